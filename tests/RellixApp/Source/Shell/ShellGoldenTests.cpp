// The alerts a launch can show first, rendered at @2 on both phone sizes
// through the delegate's own launch and compared with their goldens
// (tests/RellixApp/Source/Shell/goldens; RELLIX_UPDATE_GOLDENS=1 rewrites
// them, see tools/make-ui-goldens.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "tests/RellixApp/Source/Shell/FakeCrashEnvironment.h"
#include "tests/Support/GoldenImage.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Renders the launch alert of five scenes at each of two screen sizes and compares each picture
// with a stored PNG. A scene is a row of inputs: the stored crash state and upgrade state that
// make the wanted alert come up. They are written before the delegate launches, since the launch
// reads them, and the alert is answered before the scene ends. Each scene has its own temporary
// home, clock and fake record, so that one scene does not steer the next.
struct Scene {
  const char* name;
  int32_t storedCrashState;  // before this launch, which crashed
  int32_t upgradeState;      // 0 none, 1 suggested, 2 forced
};

class ShellGoldenTest : public testing::TestWithParam<plat::Size> {
 protected:
  // The main screen is shared by the whole process, so its size is kept here and put back after
  // each run.
  void SetUp() override { saved_ = plat::Screen::mainScreen()->bounds().size; }
  void TearDown() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  plat::Size saved_;
};

TEST_P(ShellGoldenTest, LaunchAlertsMatchTheirGoldens) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  const plat::Size size = GetParam();
  // Set before the launch, so that the delegate's window is laid out for this size.
  plat::Screen::mainScreen()->setSize(size);
  const Scene scenes[] = {
      {"crash-reset", 2, 0},       // the second crash in a row: accounts reset
      {"crash-clear-data", 3, 0},  // asks before it deletes everything
      {"crash-reinstall", 4, 0},   // the last state, with its way out
      {"upgrade-suggested", 0, 1},
      {"upgrade-forced", 0, 2},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    rellix::test::TemporaryHome home;
    plat::ScopedVirtualClock clock;
    auto app = plat::ScreenApplication::sharedApplication();
    app->resetForTesting();
    auto defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setInteger_forKey(scene.storedCrashState, kCrashRecoveryStateKey);
    auto heard = std::make_shared<rellix::test::Heard>();
    // True for stored states 2, 3 and 4; false for both upgrade scenes, which then have no crash
    // to ask about.
    heard->marker = scene.storedCrashState > 0;
    auto upgrade = KRAUpgradeAlertViewController::controllerWithUserDefaults(defaults);
    // Keeps the upgrade controller from ending the test process.
    upgrade->setExitProcess([](int) {});
    if (scene.upgradeState) {
      upgrade->setPersistentUpgradeState(scene.upgradeState);
      upgrade->setPersistentUpgradeUrl("https://example.invalid/update");
    }
    KRAApplicationDelegate::Parts parts;
    parts.crashDetector =
        KRACrashDetector::detectorWithUserDefaults_environment(defaults, rellix::test::fakeCrashEnvironment(heard));
    parts.upgradeAlert = upgrade;
    // An empty wipe, so the scene that asks about deleting everything has nothing real to delete.
    parts.obliterateAllData = [] {};
    auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
    delegate->application_didFinishLaunchingWithOptions(*app, {});
    plat::pumpMainQueueUntilIdle();
    // Upgrade state 1 or 2 takes the upgrade controller's alert, 0 the crash detector's.
    auto alert = scene.upgradeState ? upgrade->currentAlert() : delegate->crashDetector()->currentAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    auto window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->subviews().back(), alert) << "the alert is over the page";
    window->layoutIfNeeded();
    // Drawn at scale 2. The file name joins scene and height in points: "crash-reset" at height
    // 568 gives crash-reset-568.png, so renaming a scene needs its goldens renamed too.
    rellix::test::ExpectRenderMatchesGolden([&](const std::string& path) { return window->renderToPng(path, 2); },
                                            std::filesystem::path(RELLIX_SOURCE_DIR) /
                                                "tests/RellixApp/Source/Shell/goldens",
                                            std::string(scene.name) + "-" + std::to_string(int(size.height)) + ".png");
    // Answered without a delegate, so that nothing of the launch runs on.
    alert->setDelegate({});
    // Closed without animation; the pump after it runs what that queued while this scene's objects
    // still exist.
    alert->dismissWithClickedButtonIndex_animated(alert->cancelButtonIndex(), false);
    plat::pumpMainQueueUntilIdle();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ShellGoldenTest, testing::Values(plat::kScreenSize480, plat::kScreenSize568),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           // Test name suffixes must be unique and hold no punctuation, so the
                           // height is cut to a whole number: 568 gives Height568.
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
