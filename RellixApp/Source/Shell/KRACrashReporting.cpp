#include "RellixApp/Source/Shell/KRACrashReporting.h"

#include <cstdlib>

#include "Common/Source/KRCBundleUtilities.h"
#include "CrashReporter/TarnwickController.h"
#include "Platform/Application/Application.h"
#include "Platform/Net/URLConnection.h"
#include "RellixApp/Source/Shell/KRACrashMarker.h"

void KRAStartCrashReporting(const KRACrashReportingOptions& options) {
  static bool started = false;
  if (started) return;
  started = true;
  if (!options.trustedCAFile.empty()) plat::URLConnection::setAdditionalCertificateAuthorityFile(options.trustedCAFile);
  if (!options.crashReportHost.empty()) KavoraTarnwickController::setCrashReportHost(options.crashReportHost);
  auto controller = KavoraTarnwickController::sharedInstance();
  // The dumps go where the launch-recovery state looks for the marker. A
  // build without an Info dictionary beside it still names its product and
  // version, which every report must carry.
  plat::Dictionary configuration{{"TarnwickMinidumpLocation", plat::Value(KRACrashMarker::crashFolder())}};
  const plat::Dictionary info = KRCBundleUtilities::mainBundleInfoDictionary();
  if (!info.count("TarnwickProduct") && !info.count("CFBundleName")) configuration["TarnwickProduct"] = plat::Value("Rellix");
  if (!info.count("TarnwickVersion") && !info.count("CFBundleVersion"))
    configuration["TarnwickVersion"] = plat::Value(plat::Application::sharedApplication().bundleVersion());
  controller->updateConfiguration(configuration);
  controller->start(true);
}

// Kept out of line and away from the sanitizers, so that the fault is the
// processor's own and a backtrace names this function.
__attribute__((noinline, no_sanitize("address", "undefined"))) void KRACrashNow() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  std::abort();
}
