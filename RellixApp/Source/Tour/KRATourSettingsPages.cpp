/*
 * Draws its pages from fixtures built in memory, with no model root or account behind them. Each
 * page goes through show(), which wraps it in a new navigation controller, lays it out and
 * advances the stage. The feedback scene calls show() twice: the first page is rendered to make
 * the screenshot, then the feedback page replaces it in the same window. That scene also sets
 * device facts shared by the whole process, clears them again, and polls for logs that arrive from
 * another queue.
 */
#include "RellixApp/Source/Tour/KRATourSettingsPages.h"

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbModel.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

using Stage = KRAScreenTour::Stage;

constexpr const char* kTourEmail = "demo@rellix.test";
// The row shown while its choice waits for the server: two hours.
constexpr int kTourPendingRow = 2;

// An account whose do-not-disturb requests wait for ever.
class TourDndModel : public KRADoNotDisturbModel {
 public:
  // Stores the handler and never calls it, so the request does not complete and the chosen row
  // stays in its waiting state. The duration is ignored.
  std::shared_ptr<KRCAsyncRequest> doNotDisturbForDuration_completionHandler(double, plat::Completion<> handler) override {
    held_.push_back(std::move(handler));
    return KRCAsyncRequest::directServerRequest();
  }

 private:
  std::vector<plat::Completion<>> held_;
};

// The application's own lines of the last minutes, one of them with a
// token the report cuts.
class TourLogs : public KRMSystemLogSource {
 public:
  std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int) override {
    // Clock microseconds divided by 1e6 give seconds, and the messages are dated back from there:
    // 95, 60 and 12 seconds old, oldest first. The argument is ignored, so the same three lines
    // come back for any span asked for.
    const double now = static_cast<double>(plat::Clock::wallMicros()) / 1e6;
    return {{now - 95, "Rellix", "signed in as demo@rellix.test"},
            {now - 60, "Rellix", "fetch https://chat.rellix.test/sync?access_token=abc123"},
            {now - 12, "Rellix", "synced 3 conversations"}};
  }
};

void show(Stage& stage, const std::shared_ptr<plat::ViewController>& page) {
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  auto navigation = KRFNavigationController::initWithRootViewController(page);
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneDoNotDisturb(Stage& stage) {
  auto page = KRADoNotDisturbNavigationPageViewController::initWithModel(std::make_shared<TourDndModel>());
  show(stage, page);
  auto table = page->tableViewController();
  // Selects section 0, row 2 by calling the table's own selection method, as a tap would. The
  // model holds the handler, so the choice is still pending when the short advance below ends.
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{0, kTourPendingRow});
  stage.window->layoutIfNeeded();
  stage.advance(0.1);
}

std::shared_ptr<KTLVexoiCircleChatLevel> level(const std::string& focusId, const std::string& value) {
  auto entry = KTLVexoiCircleChatLevel::object();
  entry->setCircleId(focusId);
  entry->setLevel(value);
  return entry;
}

std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController> circleNotificationsPage(Stage& stage) {
  // Two of the four circles get a level of their own, "family" RING and "work" INVITE; "friends"
  // and "acquaintances" have no entry, so the page shows both cases. The ids here must match those
  // in the circle list below, or a level belongs to no circle shown.
  auto ktl = KTLVexoiChatAclSettings::object();
  ktl->setCustomCircleLevel(std::vector<std::shared_ptr<KTLVexoiCircleChatLevel>>{level("family", "RING"),
                                                                                  level("work", "INVITE")});
  ktl->setPublicLevel(std::string("INVITE"));
  // The syncer is null: the scene draws these values and changes none of them.
  auto settings = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, ktl);
  KRACircles circles;
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"family", "Family"}, {"friends", "Friends"}, {"work", "Work"}, {"acquaintances", "Acquaintances"}})
    circles.push_back(
        KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, id, name, 1, 0));
  // The page is drawn after this function has returned, so the stage holds the settings until
  // then.
  stage.keep.push_back(settings);
  return KRACustomizeCircleNotificationsNavigationPageViewController::initWithChatAclSettings_circles(settings, circles);
}

void sceneCircleNotifications(Stage& stage) { show(stage, circleNotificationsPage(stage)); }

void sceneFeedback(Stage& stage) {
  // The screenshot is of the page the user shook the phone on.
  show(stage, circleNotificationsPage(stage));
  // Rendered now, while the first page is still the window's root; the later show() replaces it.
  // If there is no render, the feedback page is given a null screenshot.
  auto render = stage.window->render(1);
  auto screenshot = render ? render->makeImage() : nullptr;
  // The device's facts would differ from machine to machine; the version
  // is the application's own, the one its settings page shows.
  KRMFeedbackReport::setDeviceFactsForTesting(KRMFeedbackReport::DeviceFacts{
      KRCBundleUtilities::versionString().value_or(std::string()), "x86_64", "Linux 6.1.0"});
  auto page = KRAFeedbackPageViewController::initWithUserEmail_screenshot(
      kTourEmail, screenshot, std::make_shared<TourLogs>(),
      [](const std::shared_ptr<KRMFeedbackReport>&, plat::Completion<> handler) {
        // Stands in for sending: the handler is called at once with 0 and no request is returned,
        // so nothing goes out.
        handler(0);
        return std::shared_ptr<KRCAsyncRequest>();
      });
  // The facts are set through a static function and would stay in force for later scenes, so they
  // are cleared as soon as the page has been made with them.
  KRMFeedbackReport::setDeviceFactsForTesting(std::nullopt);
  show(stage, page);
  page->feedbackTableViewController()->descriptionCell()->textView()->setText("The call dropped when I switched to video.");
  // The logs come from the analytics queue.
  const std::string logTitle = KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_system_log);
  // Waits at most 200 * 0.05 = 10 seconds of stage time and stops early once the preview text
  // contains the log section's title. The cell is fetched anew each round, since it may be null at
  // first. When the logs do not come, the loop runs out and the page is drawn as it is.
  for (int i = 0; i < 200; ++i) {
    auto cell = page->feedbackTableViewController()->previewCell();
    if (cell && cell->previewTextView()->text().find(logTitle) != std::string::npos) break;
    stage.advance(0.05);
  }
  // The description and the logs were filled in after the layout in show(), so a last pass fits
  // the rows to them.
  stage.window->layoutIfNeeded();
}

}  // namespace

std::vector<KRAScreenTour::Entry> KRATourSettingsPagesEntries() {
  return {{"do-not-disturb", sceneDoNotDisturb}, {"circle-notifications", sceneCircleNotifications}, {"feedback", sceneFeedback}};
}
