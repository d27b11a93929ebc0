// The feedback page: its rows with and without a screenshot, the preview
// and its switches, logs whose secrets never reach the preview or the
// report, and sending: one report per tap, closed when sent, kept with its
// text and an alert when the send failed.
#include <gtest/gtest.h>

#include <string>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"

namespace {

// The bare values from the first three lines of FakeLogs, without their keys: a line may keep the
// word "password" and still pass, as long as its value is gone. A secret added to FakeLogs has to
// be added here too, or its leak goes unnoticed.
const char* const kSecrets[] = {"tok3nS3cret", "hunter2pass", "b3arerS3cret"};

class FakeLogs : public KRMSystemLogSource {
 public:
  // Three lines hide a secret in a different shape each: a URL's query parameter, a key=value pair
  // and an authorization header. The fourth has none and must survive, which shows that the logs
  // were filtered and not simply dropped.
  std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int) override {
    const double now = static_cast<double>(plat::Clock::wallMicros()) / 1e6;
    return {{now, "Rellix", "fetch https://example.com/x?access_token=tok3nS3cret&page=2"},
            {now, "Rellix", "sign-in password=hunter2pass user=me"},
            {now, "Rellix", "Authorization: Bearer b3arerS3cret"},
            {now, "Rellix", "synced 3 conversations"}};
  }
};

// Lies at the bottom of the navigation stack, so that the feedback page has something to uncover
// when it closes.
class BasePage : public KRFNavigationPageViewController {
 public:
  BasePage() = default;
};

// Each test calls open() first, since base and page are null until then. The send function given
// to the page only records what it is asked to send; a test decides the outcome later by calling
// the stored completion in held with a result code, 0 for accepted or 6 for a failure.
class FeedbackPageTest : public ::testing::Test {
 protected:
  // The application's name picks its lines out of the log.
  void SetUp() override {
    plat::Dictionary info;
    info["CFBundleName"] = plat::Value(std::string("Rellix"));
    info["CFBundleVersion"] = plat::Value(std::string("4.2.0"));
    KRCBundleUtilities::setMainBundleInfoDictionary(info);
  }
  void open(const std::string& email, std::shared_ptr<plat::Image> screenshot) {
    base = KRFNavigationController::initWithRootViewController(std::make_shared<BasePage>());
    window->setRootViewController(base);
    base->view()->setFrame(window->bounds());
    // The window is not made key and visible here, so the appearance calls are made by hand before
    // the feedback page is pushed.
    base->viewWillAppear(false);
    base->viewDidAppear(false);
    page = KRAFeedbackPageViewController::initWithUserEmail_screenshot(
        email, std::move(screenshot), std::make_shared<FakeLogs>(),
        [this](const std::shared_ptr<KRMFeedbackReport>& report, plat::Completion<> handler) {
          // The text is copied at the moment of sending, so later edits to the report do not
          // change what the test compares.
          sentDescriptions.push_back(report->userDescription());
          auto request = KRCAsyncRequest::directServerRequest();
          // The completion is kept and not called, which leaves the send in progress until the
          // test ends it. Calling it here would leave no time in which a second tap could be
          // tried.
          held.push_back(std::make_shared<plat::Completion<>>(std::move(handler)));
          return request;
        });
    base->pushViewController_animated(page, false);
    layout();
  }
  // Runs the pending layout and then the work queued on the main loop. Logs that have not yet been
  // delivered are not covered by this; waitForLogs() is there for them.
  void layout() {
    base->view()->layoutIfNeeded();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRAFeedbackTableViewController> table() const { return page->feedbackTableViewController(); }
  // Asks the table's delegate method directly, so a row that is hidden with height 0 can be
  // measured as well.
  float heightOfRow(int row) {
    auto t = table();
    return t->tableView_heightForRowAtIndexPath(*t->tableView(), plat::IndexPath{0, row});
  }
  // Selects the row through the delegate method, without a touch; a second call on the same row
  // turns its switch back.
  void toggle(int row) {
    auto t = table();
    t->tableView_didSelectRowAtIndexPath(*t->tableView(), plat::IndexPath{0, row});
    layout();
  }
  std::string preview() { return table()->previewCell()->previewTextView()->text(); }
  // Looks for the heading of the log section, not for a log line, so it tells that the logs have
  // come whatever the filter left of them. The result says whether the heading appeared.
  bool waitForLogs() {
    const std::string title = KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_system_log);
    return plat::pumpMainQueueUntil([&] { return preview().find(title) != std::string::npos; });
  }
  // Closing is judged by the top of the navigation stack: once the page is popped, the base page
  // is on top.
  bool pageIsShown() const { return base->topViewController() == page; }

  std::shared_ptr<plat::Window> window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  std::shared_ptr<KRFNavigationController> base;
  std::shared_ptr<KRAFeedbackPageViewController> page;
  std::vector<std::string> sentDescriptions;
  std::vector<std::shared_ptr<plat::Completion<>>> held;
};

// One plain colour is enough, as only the presence and the size matter: a quarter of 320 by 480 is
// the 80 by 120 checked below.
std::shared_ptr<plat::Image> screenshot() {
  return plat::Image::imageWithPixels(320, 480, std::vector<uint32_t>(320 * 480, 0xFF3366CCu));
}

TEST_F(FeedbackPageTest, WithoutAScreenshotItsRowIsHiddenAndThePreviewTakesTheRest) {
  open("", nullptr);
  const float tableHeight = table()->tableView()->bounds().size.height;
  // The two visible rows above the preview take 70 points each, 140 in all; a table no higher than
  // that would leave the preview nothing and make the height check below meaningless.
  ASSERT_GT(tableHeight, 140);
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kDescriptionRow), 70);
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kSystemDataRow), 70);
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kScreenshotRow), 0);
  EXPECT_TRUE(table()->screenshotCell()->isHidden());
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kPreviewRow), tableHeight - 140);
  EXPECT_FALSE(table()->previewCell()->screenShotPreview());
  EXPECT_FALSE(page->feedbackReport()->shouldIncludeScreenshot());
  const std::string text = preview();
  for (KRAStringId id : {KRAStringId::feedback_preview_category_title_description,
                         KRAStringId::feedback_preview_category_title_application_version,
                         KRAStringId::feedback_preview_category_title_device_model,
                         KRAStringId::feedback_preview_category_title_os_version,
                         KRAStringId::feedback_preview_category_title_time})
    EXPECT_NE(text.find(KRAStrings::stringForId(id)), std::string::npos) << KRAStrings::keyForId(id);
  // The page was opened with an empty address, and an empty address leaves out the whole entry,
  // its heading included.
  EXPECT_EQ(text.find(KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_email_address)), std::string::npos)
      << "no account, no e-mail entry";
  EXPECT_NE(text.find(page->feedbackReport()->bundleVersion()), std::string::npos);
}

TEST_F(FeedbackPageTest, AScreenshotShowsAtAQuarterInTheTopRightUntilItsSwitchIsTurnedOff) {
  open("me@example.com", screenshot());
  const float tableHeight = table()->tableView()->bounds().size.height;
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kScreenshotRow), 70);
  // Three rows of 70 points now stand above the preview, so it gets 210 less than the table's
  // height.
  EXPECT_EQ(heightOfRow(KRAFeedbackTableViewController::kPreviewRow), tableHeight - 210);
  EXPECT_TRUE(page->feedbackReport()->shouldIncludeScreenshot());
  EXPECT_NE(preview().find("me@example.com"), std::string::npos);
  auto cell = table()->previewCell();
  // A fixed frame makes the expected numbers independent of the table's height. With 5 points of
  // margin the picture's right edge is at 305, so it spans 225 to 305 across and 5 to 125 down.
  cell->setFrame(plat::RectMake(0, 0, 310, 200));
  cell->layoutIfNeeded();
  auto image = cell->screenShotPreview();
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->isHidden());
  const plat::Rect f = image->frame();
  EXPECT_EQ(f.size.width, 80);
  EXPECT_EQ(f.size.height, 120);
  EXPECT_EQ(f.origin.x + f.size.width, 310 - 5);
  EXPECT_EQ(f.origin.y, 5);
  toggle(KRAFeedbackTableViewController::kScreenshotRow);
  EXPECT_FALSE(page->feedbackReport()->shouldIncludeScreenshot());
  EXPECT_EQ(table()->screenshotCell()->accessoryType(), plat::TableViewCellAccessoryType::None);
  // The cell is fetched again in case the toggle gave the table a new one, and marked for layout
  // so that layoutIfNeeded has work to do. The picture's view still exists afterwards and is only
  // hidden, unlike on a page opened without a screenshot.
  cell = table()->previewCell();
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_TRUE(cell->screenShotPreview()->isHidden());
}

// The logs arrive after the page opened; their secrets are cut before the
// preview or the report sees them, and the switch takes them out and back.
TEST_F(FeedbackPageTest, TheLogsShowWithoutTheirSecretsAndTheirSwitchTakesThemOutAndBack) {
  open("me@example.com", nullptr);
  // Without this wait the searches for secrets would pass on a preview that has no logs in it yet.
  ASSERT_TRUE(waitForLogs()) << preview() << "\nlogs: " << page->feedbackReport()->logContents().value_or("(none)");
  std::string text = preview();
  EXPECT_NE(text.find("synced 3 conversations"), std::string::npos);
  for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the preview";
  page->feedbackReport()->setUserDescription("it froze");
  const auto body = page->feedbackReport()->exportProto();
  ASSERT_TRUE(body);
  // The export is searched as raw bytes. Finding the harmless line first proves that log text is
  // readable in them, so that not finding a secret means something.
  const std::string bytes(body->begin(), body->end());
  EXPECT_NE(bytes.find("synced 3 conversations"), std::string::npos) << "the logs did not go into the report";
  for (const char* secret : kSecrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in the report";

  const std::string logTitle = KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_system_log);
  toggle(KRAFeedbackTableViewController::kSystemDataRow);
  EXPECT_FALSE(page->feedbackReport()->shouldIncludeSystemData());
  EXPECT_EQ(preview().find(logTitle), std::string::npos);
  toggle(KRAFeedbackTableViewController::kSystemDataRow);
  EXPECT_TRUE(page->feedbackReport()->shouldIncludeSystemData());
  EXPECT_NE(preview().find(logTitle), std::string::npos);
}

// A failed send keeps the page and what the user wrote, and says so; the
// next tap sends again, and an accepted send closes the page.
TEST_F(FeedbackPageTest, AFailedSendKeepsThePageAndItsTextAndSaysSo) {
  open("me@example.com", nullptr);
  table()->descriptionCell()->textView()->setText("The call dropped twice");
  // Two taps with no completion between them: the second has to be ignored while the first send is
  // still open.
  page->didSelectDone();
  page->didSelectDone();
  ASSERT_EQ(held.size(), 1u) << "a second tap while sending sent another report";
  EXPECT_TRUE(page->isSendInProgress());
  EXPECT_TRUE(page->feedbackNavigationItem()->isSendInProgress());
  EXPECT_EQ(sentDescriptions, std::vector<std::string>{"The call dropped twice"});
  (*held[0])(6);
  // Work the completion left on the main queue has to run before the page's state is read.
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(pageIsShown()) << "the page closed as if the report had been sent";
  EXPECT_FALSE(page->isSendInProgress());
  EXPECT_FALSE(page->feedbackNavigationItem()->isSendInProgress());
  ASSERT_TRUE(page->isShowingAlert());
  EXPECT_EQ(page->alertView()->alertView()->title(), KRAStrings::stringForId(KRAStringId::feedback_send_failed_title));
  EXPECT_EQ(table()->userDescription(), "The call dropped twice");
  page->alertView()->clickedButtonAtIndex(0);
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(pageIsShown());

  // The failure cleared the sending state, so this tap is taken and adds a second completion; the
  // text was not typed again, which shows that it was kept.
  page->didSelectDone();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(sentDescriptions.back(), "The call dropped twice");
  (*held[1])(0);
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(pageIsShown());
  EXPECT_FALSE(page->isShowingAlert());
}

// A tap on a row while typing closes the keyboard, and the row still
// takes the tap.
TEST_F(FeedbackPageTest, ATapWhileTypingClosesTheKeyboardAndStillReachesTheRow) {
  open("me@example.com", nullptr);
  auto text = table()->descriptionCell()->textView();
  // The keyboard must be up before the tap, or the check that it closes would pass without testing
  // anything.
  ASSERT_TRUE(text->becomeFirstResponder());
  ASSERT_TRUE(text->isFirstResponder());
  auto t = table()->tableView();
  const plat::Rect row = t->rectForRowAtIndexPath(plat::IndexPath{0, KRAFeedbackTableViewController::kSystemDataRow});
  // The row's rectangle is in the table's coordinates, while the script taps at points of the
  // window; unconverted, the tap could land on another row.
  const plat::Rect inWindow = t->convertRect_toView(row, window);
  plat::InputScript(window).tap(plat::Point{inWindow.origin.x + inWindow.size.width / 2,
                                            inWindow.origin.y + inWindow.size.height / 2});
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return !text->isFirstResponder(); }, 2000000000LL)) << "the keyboard stayed";
  // The switch starts on, so a tap that reached the row leaves it off.
  EXPECT_FALSE(page->feedbackReport()->shouldIncludeSystemData()) << "the tap was swallowed";
}

TEST_F(FeedbackPageTest, AnEmptyDescriptionIsSentEmptyNotAsThePlaceholder) {
  open("", nullptr);
  // The field shows a placeholder while it is empty; that text must not be taken for the user's,
  // neither here nor in the description handed to the send function.
  EXPECT_EQ(table()->userDescription(), "");
  page->didSelectDone();
  ASSERT_EQ(sentDescriptions.size(), 1u);
  EXPECT_EQ(sentDescriptions[0], "");
}

}  // namespace
