#include "RellixApp/Source/Shell/KRAShellLaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/ApplicationMain.h"
#include "Platform/UI/DesktopURLHandlers.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Shell/KRACrashReporting.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/Shell/KRAShellScreenshots.h"

namespace {
// Often enough to catch an alert that comes and goes with the demo.
constexpr double kScreenshotIntervalSeconds = 0.25;
}  // namespace

bool KRAShellOpensWindow(const KRAShellLaunchOptions& options) {
  return !options.headless && plat::DisplayWindow::displayAvailable();
}

namespace {

// The root page the shell made last (main thread).
std::weak_ptr<KRAPhoneRootViewController>& shownRootPage() {
  static std::weak_ptr<KRAPhoneRootViewController> page;
  return page;
}

std::shared_ptr<KRATavloViewController> findTavloViewController(const std::shared_ptr<plat::ViewController>& c) {
  if (!c) return nullptr;
  if (auto found = std::dynamic_pointer_cast<KRATavloViewController>(c)) return found;
  for (const auto& child : c->childViewControllers())
    if (auto found = findTavloViewController(child)) return found;
  return findTavloViewController(c->presentedViewController());
}

}  // namespace

namespace {

std::shared_ptr<KRATileHostNavigationPageViewController> findTileHost(const std::shared_ptr<plat::ViewController>& c,
                                                                      const std::shared_ptr<KRMConversation>& conversation) {
  if (!c) return nullptr;
  if (auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(c))
    if (host->conversation() == conversation) return host;
  for (const auto& child : c->childViewControllers())
    if (auto found = findTileHost(child, conversation)) return found;
  return nullptr;
}

}  // namespace

bool KRAShellShowTavlo(const std::shared_ptr<KRMTavlo>& tavlo) {
  auto root = shownRootPage().lock();
  if (!root || !tavlo) return false;
  // The call of a conversation comes up in front of its chat, as when the
  // user switches to it there, so that hanging up goes back to the chat.
  auto call = KRATavloCallForTavlo(tavlo);
  if (auto conversation = call ? call->conversation() : nullptr) {
    root->showConversation_animated_doneURL(conversation, false, plat::URL());
    std::weak_ptr<KRAPhoneRootViewController> weakRoot = root;
    plat::DispatchQueue::mainQueue()->async([weakRoot, tavlo, conversation] {
      auto root = weakRoot.lock();
      if (!root) return;
      if (auto host = findTileHost(root, conversation)) {
        host->setTavlo(tavlo);
        host->showTavloWithTransitionOption(static_cast<int32_t>(plat::kViewAnimationOptionTransitionFlipFromLeft));
        return;
      }
      root->showTavlo_animated_doneURL(tavlo, true, plat::URL());
    });
    return true;
  }
  root->showTavlo_animated_doneURL(tavlo, true, plat::URL());
  return true;
}

bool KRAShellShowRemoteNotification(const plat::Dictionary& payload) {
  auto root = shownRootPage().lock();
  if (!root) return false;
  root->didReceiveRemoteNotification_wasApplicationActive(payload, true);
  return true;
}

bool KRAShellHangUpShownTavlo() {
  auto call = findTavloViewController(shownRootPage().lock());
  if (!call) return false;
  call->tavloControlsViewController()->didSelectHangup();
  return true;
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
      if (!root) return KRAOOBViewController::initWithCompletionHandler(nullptr);
      auto page = KRAPhoneRootViewController::initWithModelRoot(root);
      shownRootPage() = page;
      return page;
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
    // On the terminal, where the user reads it (standard error may be the
    // diagnostic log).
    std::function<void(const std::string&)> fail = options.fail;
    if (!fail) fail = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    shots->setFail(fail);
    if (!shots->prepare()) {
      fail("rellix: cannot make the screenshot folder " + options.screenshotFolder + ": " + std::strerror(errno));
      return 1;
    }
    // The first turn after the launch: the first screen, then each change.
    KRAShellScreenshots* raw = shots.get();  // lives until after the loop
    plat::DispatchQueue::mainQueue()->async([raw] {
      raw->recordIfChanged();
      raw->startTimer(kScreenshotIntervalSeconds);
    });
  }
  int status = plat::ApplicationMain(delegate, options.windowTitle, {}, options.scale, options.headless,
                                     options.windowSide);
  if (shots) {
    // Not once more here: the terminated shell has taken its page down.
    shots->stopTimer();
    for (const auto& path : shots->written()) std::printf("rellix: screenshot %s\n", path.c_str());
    std::fflush(stdout);
    if (shots->failed() || shots->written().empty()) status = 1;
  }
  return status;
}
