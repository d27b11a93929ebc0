// The notification pages rendered at @2 on both phone sizes and compared
// with their goldens (tests/RellixApp/Source/Notifications/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them): do not disturb while the
// two-hour choice is applied, and the circle notifications card.
#include <gtest/gtest.h>

#include <filesystem>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"
#include "tests/RellixApp/Source/Notifications/NotificationsFakes.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Runs once for each screen size and compares the whole window with a stored image. Each test
// builds its page, calls show, and moves the clock to the moment to be captured.
class NotificationsGoldenTest : public rellix::test::ScreenGoldenTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the window below takes its frame from the main screen.
    ScreenGoldenTest::SetUp();
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  }
  void TearDown() override {
    // Gives running animations and timers five seconds of the clock to end while the page still
    // exists; only then is the root taken away and the queue drained.
    advance(5);
    if (window_) window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    ScreenGoldenTest::TearDown();
  }
  // Wraps the page in a navigation controller, so the image includes its bar, and lets half a
  // second pass so that the appearance has settled before anything is captured.
  void show(const std::shared_ptr<plat::ViewController>& page) {
    window_->setRootViewController(KRFNavigationController::initWithRootViewController(page));
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    advance(0.5);
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  void expectGolden(const std::string& name) {
    expectWindowMatchesGolden(window_, "tests/RellixApp/Source/Notifications/goldens", name);
  }

  rellix::test::TemporaryHome home_;
  // Declared before the window and so destroyed after it, which keeps the virtual clock in place
  // for as long as the window lives.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

TEST_P(NotificationsGoldenTest, DoNotDisturbWhileTwoHoursAreApplied) {
  // The images depend on the exact glyphs, so a missing font is reported as such and not as a
  // mismatch.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  // This model is never answered, so the chosen row keeps its "applying" text for the image.
  auto model = std::make_shared<notificationstest::FakeDndModel>();
  auto page = KRADoNotDisturbNavigationPageViewController::initWithModel(model);
  show(page);
  auto table = page->tableViewController();
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{0, 2});
  // Enough for the row to be redrawn with its new text; the time is fixed, so anything moving is
  // caught at the same point in each run.
  advance(0.1);
  expectGolden("do-not-disturb");
}

TEST_P(NotificationsGoldenTest, CircleNotificationsWithTheirLevels) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  auto ktl = KTLVexoiChatAclSettings::object();
  auto entry = KTLVexoiCircleChatLevel::object();
  // Only Work has an entry. Family and Friends therefore ring, and the image shows both kinds of
  // subtext in one section, with the public row as INVITE.
  entry->setCircleId(std::string("work"));
  entry->setLevel(std::string("INVITE"));
  ktl->setCustomCircleLevel(std::vector<std::shared_ptr<KTLVexoiCircleChatLevel>>{entry});
  ktl->setPublicLevel(std::string("INVITE"));
  auto settings = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, ktl);
  KRACircles circles;
  // The order of this list is the order of the rows, so Work with its different level comes third.
  for (const auto& [id, name] :
       std::vector<std::pair<std::string, std::string>>{{"family", "Family"}, {"friends", "Friends"}, {"work", "Work"}})
    circles.push_back(
        KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, id, name, 1, 0));
  show(KRACustomizeCircleNotificationsNavigationPageViewController::initWithChatAclSettings_circles(settings, circles));
  expectGolden("circle-notifications");
}

// Parameterized tests run only when they are instantiated; this supplies the screen sizes for both
// tests above.
RELLIX_SCREEN_GOLDEN_SIZES(NotificationsGoldenTest);

}  // namespace
