#include "RellixApp/Source/Shell/KRAShellLaunch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/ApplicationMain.h"
#include "Platform/UI/DesktopURLHandlers.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Shell/KRACrashReporting.h"
#include "RellixApp/Source/Shell/KRAFirstRunViewController.h"
#include "RellixApp/Source/Shell/KRAShellScreenshots.h"

namespace {
// Often enough to catch an alert that comes and goes with the demo.
constexpr double kScreenshotIntervalSeconds = 0.25;
}  // namespace

bool KRAShellOpensWindow(const KRAShellLaunchOptions& options) {
  return !options.headless && plat::DisplayWindow::displayAvailable();
}

int KRARunShell(const KRAShellLaunchOptions& options) {
  // Only a launch that dies of a crash leaves the marker the next launch
  // counts, and its dump waits for the user's consent.
  KRAStartCrashReporting(
      KRACrashReportingOptions{options.crashReportHost, options.trustedCAFile, options.say, options.fail});
#ifndef NDEBUG
  if (options.crashNow) KRACrashNow();
#endif
  // Without a window nobody sees the question about a waiting report.
  if (!KRAShellOpensWindow(options) && KRACrashReportIsWaiting()) KRATellUser(options.say, kKRAWaitingCrashReportLine);
  KRAApplicationDelegate::Parts parts;
  if (options.modelRoot) {
    auto modelRoot = options.modelRoot;
    parts.makeModelRoot = [modelRoot](bool) { return modelRoot(); };
    parts.modelRootIsShared = true;
    parts.makeRootViewController = [](const std::shared_ptr<KRMRoot>& root) -> std::shared_ptr<plat::ViewController> {
      if (!root) return KRAFirstRunViewController::controller();
      return KRAPhoneRootViewController::initWithModelRoot(root);
    };
  }
  auto delegate = KRAApplicationDelegate::delegateWithParts(std::move(parts));
  // Links outside the application go to the desktop's handlers.
  plat::DesktopURLHandlers::installOnApplication(*plat::ScreenApplication::sharedApplication());
  std::unique_ptr<KRAShellScreenshots> shots;
  if (!options.screenshotFolder.empty()) {
    // A testing aid: each picture's visible texts into the folder the
    // environment names, for the window tests to wait on.
    const char* texts = std::getenv("RELLIX_SCREEN_TEXTS");
    shots = std::make_unique<KRAShellScreenshots>(options.screenshotFolder, texts ? texts : "");
    if (!shots->prepare()) {
      std::fprintf(stderr, "rellix: cannot make the screenshot folder %s\n", options.screenshotFolder.c_str());
      return 1;
    }
    // The first turn after the launch: the first screen, then each change.
    KRAShellScreenshots* raw = shots.get();  // lives until after the loop
    plat::DispatchQueue::mainQueue()->async([raw] {
      raw->recordIfChanged();
      raw->startTimer(kScreenshotIntervalSeconds);
    });
  }
  int status = plat::ApplicationMain(delegate, "Rellix", {}, options.scale, options.headless);
  if (shots) {
    // Not once more here: the terminated shell has taken its page down.
    shots->stopTimer();
    for (const auto& path : shots->written()) std::printf("rellix: screenshot %s\n", path.c_str());
    std::fflush(stdout);
    if (shots->failed() || shots->written().empty()) status = 1;
  }
  return status;
}
