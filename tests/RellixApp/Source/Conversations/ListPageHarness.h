// The conversation list page on a model root with real accounts over fake
// parts (their conversation queries held for the test to answer), in a
// window: accounts added and removed through the root, the page shown, the
// inbox answered with given rows, taps and time.
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "Common/Source/KRMAssociatedStore.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRASwitchAccountsOverlayViewController.h"
#include "RellixApp/Source/Tour/KRATourListPages.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace rellix::test {
// Opens nothing: the page's own behaviour is under test.
using NoPages = KRATourListPages;

// Builds the answer an account gets when it asks who it is. The id is the part that differs
// between accounts, so tests give each one its own: "t1", "t2", "t3".
inline std::shared_ptr<CPBClientGetSelfInfoResponse> selfInfo(const std::string& terrelId) {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId(terrelId);
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(static_cast<CPBClientEntityProperties_ProfileType>(1));
  self->setProperties(properties);
  response->setSelfEntity(self);
  for (auto type : {CPBClientConfigurationBitTypeAllowedForDomain, CPBClientConfigurationBitTypePostixChatArchiveEnabled}) {
    auto bit = CPBClientConfigurationBit::message();
    bit->setConfigurationBitType(type);
    bit->setValue(true);
    response->configurationBitArray()->addObject(bit);
  }
  return response;
}

// A plain class rather than a gtest fixture, so that it can be mixed in beside ::testing::Test or
// another base. The order is start(), then accounts and show() as the test needs, then stop().
// Whatever goes through page() or the window needs show() first, since both are null until then.
class ListPageHarness {
 public:
  // Strings, defaults and the application backend are shared by the whole process, so they are put
  // in a known state before the root is made. A failed ASSERT here leaves start() alone; the
  // calling SetUp goes on.
  void start() {
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
    plat::UserDefaults::resetStandardUserDefaults();
    app = std::make_shared<plat::ScriptedApplicationBackend>();
    plat::Application::setBackendForTesting(app);
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 21234, {"cap"}, "rellix", false, factory);
    ASSERT_TRUE(root);
    first = add("first@example.com", "t1");
    ASSERT_TRUE(first);
  }
  // Takes things down from the outside in: the window lets go of the pages, the navigation
  // controller is released, and what they left on the main queue runs while the root still exists.
  // Then the root goes offline, and its queues are drained before it is released. The null checks
  // let this run after a failed start() or without show().
  void stop() {
    if (window) window->setRootViewController(nullptr);
    navigation.reset();
    plat::MainLoop::drainMainQueue();
    if (root) root->goOfflineWithShutdown(true);
    drainModelQueues();
    root.reset();
    pumpMainQueue();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // Returns once the client is initialized. ASSERT can't be used in a function that returns a
  // value, so a failure is recorded and the caller may get null. The fakes are set under the
  // address before the root is asked, so they are in place when the client is built.
  std::shared_ptr<KRMUserClient> add(const std::string& email, const std::string& terrelId) {
    // The list's queries wait unanswered: an empty list that is still loading.
    syncers[email] = std::make_shared<HeldQueriesSyncers>();
    factory->partsFor(email).syncers = syncers[email];
    factory->partsFor(email).chat->selfInfoResponse = selfInfo(terrelId);
    // This one is shared by all accounts and overwritten each time; it works because add() waits
    // for one account to finish before the next can begin.
    factory->checkChat->selfInfoResponse = selfInfo(terrelId);
    std::shared_ptr<KRMUserClient> client;
    // -1 stands for no answer yet, so a failure code ends the wait too and is then caught by the
    // check for 0.
    int32_t answer = -1;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(
        makeAuthentication(email, "rt-" + email), [&](int32_t code, std::shared_ptr<KRMUserClient> added) {
          answer = code;
          client = added;
        });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    // The completion may come before the client has finished initializing, so this is a second
    // wait; the null test covers a failed add.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return client && client->state() >= KRMUserClient::kStateInitialized; }));
    return client;
  }
  // May be called again on the same root: it then builds a new page and window in place of the old
  // ones, which is how a test looks at several starting states.
  void show(plat::Rect frame = plat::RectMake(0, 0, 320, 568),
            std::shared_ptr<KRAConversationsListPages> pages = std::make_shared<NoPages>()) {
    navigation = KRAConversationsNavigationController::initWithModelRoot_pages(root, pages);
    window = plat::Window::windowWithFrame(frame);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    advance(0.5);
  }
  std::shared_ptr<KRAConversationsNavigationPageViewController> page() const {
    return navigation->conversationsRootViewController();
  }
  std::shared_ptr<KRAConversationsNavigationPageView> pageView() const { return page()->navigationPageView(); }
  // Moves the virtual clock through the window's input script, so it needs show() first. The
  // layout afterwards brings frames up to date before a test reads them.
  void advance(double seconds) {
    plat::InputScript(window).advance(seconds);
    window->layoutIfNeeded();
  }
  // The table's frame in the page's content.
  plat::Rect tableFrame() const { return pageView()->contentView()->frame(); }
  // The model tells of a new end for the account (as a push would).
  static void setDnd(const std::shared_ptr<KRMUserClient>& client, double inSeconds) {
    client->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(inSeconds));
    // Announcing is a step of its own. Tests that want the page to find the value when it loads
    // set it on the account and leave this out.
    client->raiseObservationChangedDoNotDisturbState();
    pumpMainQueue();
  }
  std::shared_ptr<plat::View> titleView() const { return page()->conversationsNavigationItem()->item()->titleView(); }
  plat::Point inWindow(const std::shared_ptr<plat::View>& view) const {
    // The middle is taken from the bounds with their origin, so it also holds for a scrolled view:
    // an origin of y 100 and a height of 40 give 120.
    const plat::Rect b = view->bounds();
    return view->convertPoint_toView(plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window);
  }
  void tap(plat::Point at) {
    plat::InputScript(window).tap(at);
    advance(0.5);
  }
  // Taps Resume and waits for the model's answer (it comes through the sync
  // queue), then lets the bar's animation end.
  void tapResume() {
    auto bar = pageView()->dndNotificationBarView();
    plat::InputScript(window).tap(inWindow(bar->resumeButton()));
    // Success ends the paused state and failure raises an alert; waiting for the first alone would
    // run out of time on a failed Resume.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return !bar->isShowingPausedState() || page()->isShowingAlert(); }));
    advance(0.5);
  }
  std::shared_ptr<KRASwitchAccountsOverlayViewController> switcher() const {
    // Null when no overlay is open and also when it is of another kind, so tests use the result as
    // a yes or no.
    return std::dynamic_pointer_cast<KRASwitchAccountsOverlayViewController>(page()->overlayViewController());
  }

  // Answers the account's inbox with `rows` (newest first), and its two
  // invitation groups with `known` and `others` (none by default).
  void answerInbox(const std::string& email, const std::vector<std::shared_ptr<KRMConversation>>& rows,
                   const std::vector<std::shared_ptr<KRMConversation>>& known = {},
                   const std::vector<std::shared_ptr<KRMConversation>>& others = {}) {
    // The address must be one given to add(): for another one the map would create an empty entry
    // and there would be no queries to take.
    auto held = syncers[email];
    auto client = root->userClientForEmailAddress(email);
    auto marker = [&](int32_t type) {
      KRMConversationRecord record;
      // The counter runs on across calls, so markers stay distinct from each other and far from
      // the small row ids of the tests: the first is 900001 with "m1".
      record.rowId = KRMConversationRowId(900000 + ++markers);
      record.conversationId = KRMConversationId("m" + std::to_string(markers));
      return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(client, record, type);
    };
    // Puts the rows between a newest and an oldest marker, so the answer covers the group from end
    // to end. Five rows make seven entries, and an empty group still gets its two markers.
    auto answer = [&](HeldQueriesSyncers::Query& query, std::vector<std::shared_ptr<KRMConversation>> page) {
      std::vector<std::shared_ptr<KRMConversation>> full;
      full.push_back(marker(KRMConversationTypeNewestMarker));
      for (const auto& row : page) full.push_back(row);
      full.push_back(marker(KRMConversationTypeOldestMarker));
      // The dispatch waits for the block to finish, which is why it can capture locals by
      // reference. The main queue is then pumped so that the list takes in the result.
      KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { query.handler(0, full); });
      pumpMainQueue();
    };
    // The list asks again for a source still waiting when the sync catches
    // up: every ask gets the same answer.
    for (int round = 0; round < 5; ++round) {
      bool any = false;
      while (auto query = held->takeForGroup(KRFConversationsGroupInbox)) {
        answer(*query, rows);
        any = true;
      }
      while (auto query = held->takeForGroup(KRFConversationsGroupHighAffinityInvitations)) {
        answer(*query, known);
        any = true;
      }
      while (auto query = held->takeForGroup(KRFConversationsGroupOtherInvitations)) {
        answer(*query, others);
        any = true;
      }
      // An empty first round doesn't end the loop, as the list may not have asked yet: the queue
      // is pumped and the next round looks again. After that, a round with nothing to answer is
      // the end, and five rounds are the limit.
      if (!any && round > 0) break;
      pumpMainQueue();
    }
    window->layoutIfNeeded();
  }

  // Members are destroyed from the bottom up, so the clock and the temporary home declared first
  // outlast the root, the pages and the window.
  plat::ScopedVirtualClock clock;
  TemporaryHome home;
  ScopedTestAnalytics analytics;
  std::shared_ptr<plat::ScriptedApplicationBackend> app;
  std::shared_ptr<FakePartsFactory> factory = std::make_shared<FakePartsFactory>();
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<KRMUserClient> first;
  std::shared_ptr<KRAConversationsNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
  std::map<std::string, std::shared_ptr<HeldQueriesSyncers>> syncers;
  int64_t markers = 0;
};

}  // namespace rellix::test
