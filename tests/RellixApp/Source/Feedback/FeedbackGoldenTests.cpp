// The feedback page rendered at @2 on both phone sizes and compared with
// its goldens (tests/RellixApp/Source/Feedback/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them): with a screenshot and the logs
// loaded, and without a screenshot, the logs switched off.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/TemporaryHome.h"

namespace {

class GoldenLogs : public KRMSystemLogSource {
 public:
  // The number of seconds asked for is ignored: both lines come back on each call, dated 30 and 5
  // seconds before the clock's present. The division turns microseconds into seconds.
  std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int) override {
    const double now = static_cast<double>(plat::Clock::wallMicros()) / 1e6;
    return {{now - 30, "Rellix", "signed in as me@example.com"}, {now - 5, "Rellix", "synced 3 conversations"}};
  }
};

class FeedbackGoldenTest : public rellix::test::ScreenGoldenTest {
 protected:
  void SetUp() override {
    ScreenGoldenTest::SetUp();
    // This name equals the sender of the lines in GoldenLogs; with another one they would not be
    // picked out as the application's own.
    plat::Dictionary info;
    info["CFBundleName"] = plat::Value(std::string("Rellix"));
    KRCBundleUtilities::setMainBundleInfoDictionary(info);
    // The device's own facts would change the pictures from machine to machine.
    KRMFeedbackReport::setDeviceFactsForTesting(KRMFeedbackReport::DeviceFacts{"4.2.0", "x86_64", "Linux 6.1.0"});
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  }
  void TearDown() override {
    KRMFeedbackReport::setDeviceFactsForTesting(std::nullopt);
    // Time is advanced through window_, so this comes while the window still holds the page.
    // Dropping the root controller and then emptying the main queue lets queued work finish before
    // the base class tears down.
    advance(5);
    if (window_) window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    ScreenGoldenTest::TearDown();
  }
  // Brings the page to the state that is compared: on screen, logs loaded, description filled in.
  // A null screenshot gives the page without one.
  std::shared_ptr<KRAFeedbackPageViewController> show(std::shared_ptr<plat::Image> screenshot) {
    auto page = KRAFeedbackPageViewController::initWithUserEmail_screenshot(
        "me@example.com", std::move(screenshot), std::make_shared<GoldenLogs>(),
        [](const std::shared_ptr<KRMFeedbackReport>&, plat::Completion<>) { return KRCAsyncRequest::directServerRequest(); });
    window_->setRootViewController(KRFNavigationController::initWithRootViewController(page));
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    advance(0.5);
    const std::string logTitle = KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_system_log);
    // The logs arrive after the page is up, so the picture has to wait for their heading in the
    // preview. This is an EXPECT because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] {
      return page->feedbackTableViewController()->previewCell()->previewTextView()->text().find(logTitle) !=
             std::string::npos;
    }));
    page->feedbackTableViewController()->descriptionCell()->textView()->setText("The call dropped twice.");
    advance(0.1);
    return page;
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  void expectGolden(const std::string& name) {
    expectWindowMatchesGolden(window_, "tests/RellixApp/Source/Feedback/goldens", name);
  }

  // Members are destroyed in reverse order: the window goes first, while the virtual clock and the
  // temporary home still exist.
  rellix::test::TemporaryHome home_;
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

// A screen of blue and white bands stands for the page the user was on.
std::shared_ptr<plat::Image> bands() {
  std::vector<uint32_t> pixels(320 * 480);
  // Each band is 40 rows high: rows 0 to 39 give 0 and are blue, 40 to 79 give 1 and are white,
  // and the last, 440 to 479, give 11 and are white.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 320; ++x) pixels[static_cast<size_t>(y * 320 + x)] = (y / 40) % 2 ? 0xFFFFFFFFu : 0xFF4285F4u;
  return plat::Image::imageWithPixels(320, 480, std::move(pixels));
}

TEST_P(FeedbackGoldenTest, WithTheScreenshotAndTheLogs) {
  // Checked before anything is drawn: other fonts would change the letters and fail the comparison
  // for a reason that has nothing to do with the page.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show(bands());
  expectGolden("feedback-screenshot");
}

TEST_P(FeedbackGoldenTest, WithoutAScreenshotAndTheLogsSwitchedOff) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  auto page = show(nullptr);
  auto table = page->feedbackTableViewController();
  // The logs start switched on, so one selection of their row turns them off. show() has already
  // waited for them, so the picture has them taken out, not merely still loading.
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{0, KRAFeedbackTableViewController::kSystemDataRow});
  advance(0.1);
  expectGolden("feedback-no-logs");
}

RELLIX_SCREEN_GOLDEN_SIZES(FeedbackGoldenTest);

}  // namespace
