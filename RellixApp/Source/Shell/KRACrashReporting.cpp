#include "RellixApp/Source/Shell/KRACrashReporting.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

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
  auto say = options.say, fail = options.fail;
  controller->setUploadOutcomeHandler([say, fail](const TarnwickUploadOutcome& outcome) {
    KRATellUser(outcome.sent ? say : fail, KRACrashUploadOutcomeLine(outcome));
  });
}

void KRATellUser(const KRAUserLine& to, const std::string& line) {
  if (to) {
    to(line);
    return;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string KRACrashUploadOutcomeLine(const TarnwickUploadOutcome& outcome) {
  if (outcome.sent) return "rellix: the crash report was sent (the collector's id: " + outcome.reportId + ")";
  return "rellix: the crash report could not be sent: " + (outcome.failure.empty() ? "no answer" : outcome.failure) +
         (outcome.willRetry ? "; it is tried again later" : "; it is not tried again");
}

bool KRACrashReportIsWaiting() {
  // Bounded all the same: a launch must not hang on its crash reporter.
  constexpr auto kAnswerWait = std::chrono::seconds(5);
  auto answer = std::make_shared<std::promise<bool>>();
  auto waiting = answer->get_future();
  KavoraTarnwickController::sharedInstance()->hasReportToUpload([answer](bool has) { answer->set_value(has); });
  return waiting.wait_for(kAnswerWait) == std::future_status::ready && waiting.get();
}

// Kept out of line and away from the sanitizers, so that the fault is the
// processor's own and a backtrace names this function.
__attribute__((noinline, no_sanitize("address", "undefined"))) void KRACrashNow() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  std::abort();
}
