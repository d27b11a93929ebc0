// The shell in a real window on a real X server (the desktop's, or an Xvfb
// of the test's own), driven by xdotool as a user's mouse would: the
// first-run page's button clicked takes its choice, and the crash alert
// answered with a click lets the held launch go on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "tests/RellixApp/Source/Shell/FakeCrashEnvironment.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

constexpr const char* kTitle = "rellix shell window test";

class ShellWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }

  // Clicks the centre of `view` with xdotool while the window runs its
  // events and frames, until `done` holds or ten seconds have passed.
  bool clickUntil(plat::DisplayWindow& shown, const std::shared_ptr<plat::Window>& window,
                  const std::shared_ptr<plat::View>& view, const std::function<bool()>& done) {
    const plat::Rect r = view->convertRect_toView(view->bounds(), window);
    const long x = std::lround(r.origin.x + r.size.width / 2), y = std::lround(r.origin.y + r.size.height / 2);
    const pid_t xdotool = rellix::test::spawn(
        {rellix::test::findProgram("xdotool"), "search", "--sync", "--name", std::string("^") + kTitle + "$",
         "mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"},
        nullptr);
    EXPECT_GT(xdotool, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      shown.handleEvents();
      int64_t next = 0;
      plat::MainLoop::runTurn(next);
      shown.present();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rellix::test::stopProcess(xdotool);
    return done();
  }

  plat::Size saved_;
  rellix::test::TemporaryHome home_;
};

TEST_F(ShellWindowTest, TheFirstRunButtonTakesAClick) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool")) return;
  int choice = -1;
  std::shared_ptr<KRAOOBViewController> page;
  KRAApplicationDelegate::Parts parts;
  parts.crashDetector = KRACrashDetector::detectorWithUserDefaults_environment(
      plat::UserDefaults::standardUserDefaults(),
      rellix::test::fakeCrashEnvironment(std::make_shared<rellix::test::Heard>()));
  parts.upgradeAlert = KRAUpgradeAlertViewController::controllerWithUserDefaults(plat::UserDefaults::standardUserDefaults());
  parts.makeRootViewController = [&](const std::shared_ptr<KRMRoot>&) {
    page = KRAOOBViewController::initWithCompletionHandler(
        [&](const std::shared_ptr<KRAOOBViewController>&, int32_t c) { choice = c; });
    return page;
  };
  auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
  auto app = plat::ScreenApplication::sharedApplication();
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  ASSERT_EQ(delegate->launchStage(), 3);
  ASSERT_TRUE(page);
  auto shown = plat::DisplayWindow::open(delegate->window(), kTitle, 1);
  ASSERT_TRUE(shown);
  delegate->window()->layoutIfNeeded();
  // The sign-in line under the button is text: the button is what signs in.
  EXPECT_TRUE(clickUntil(*shown, delegate->window(), page->oobView()->getStartedView()->getStartedButton(), [&] { return choice >= 0; }));
  EXPECT_EQ(choice, 0);
}

// The alert before clearing all data holds the launch; a click on its OK
// wipes, and the first-run page comes.
TEST_F(ShellWindowTest, TheCrashAlertAnsweredWithAClickLetsTheLaunchGoOn) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool")) return;
  plat::ScopedVirtualClock clock;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setInteger_forKey(KRACrashRecoveryStateResetAccounts, kCrashRecoveryStateKey);
  auto heard = std::make_shared<rellix::test::Heard>();
  heard->marker = true;
  int wiped = 0;
  KRAApplicationDelegate::Parts parts;
  parts.crashDetector =
      KRACrashDetector::detectorWithUserDefaults_environment(defaults, rellix::test::fakeCrashEnvironment(heard));
  parts.upgradeAlert = KRAUpgradeAlertViewController::controllerWithUserDefaults(defaults);
  parts.obliterateAllData = [&] { ++wiped; };
  auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
  auto app = plat::ScreenApplication::sharedApplication();
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  ASSERT_EQ(delegate->launchStage(), 2) << "held at the alert";
  auto alert = delegate->crashDetector()->currentAlert();
  ASSERT_TRUE(alert);
  auto shown = plat::DisplayWindow::open(delegate->window(), kTitle, 1);
  ASSERT_TRUE(shown);
  delegate->window()->layoutIfNeeded();
  auto ok = alert->buttonAtIndex(1);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(clickUntil(*shown, delegate->window(), ok, [&] { return delegate->launchStage() == 3; }));
  EXPECT_EQ(wiped, 1);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAOOBViewController>(delegate->rootViewController()));
}

}  // namespace
