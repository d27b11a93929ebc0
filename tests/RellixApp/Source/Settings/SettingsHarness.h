// The settings pages on a model root with real accounts over fake parts (the
// archived-conversation queries held for the test to answer), shown in a
// navigation stack in a window, with an opener that records which pages
// the rows asked for.
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRASettingsPageOpener.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace rellix::test {

// A titled page standing for one the opener would make.
class NamedPage : public KRFNavigationPageViewController {
 public:
  // The title is what tells one of these pages from another: a test reads it back through
  // frontTitle().
  static std::shared_ptr<NamedPage> named(const std::string& name) {
    std::shared_ptr<NamedPage> p(new NamedPage());
    p->setTitle(name);
    return p;
  }
};

// Each request is logged in `asked` as a fixed phrase, with the account's address where there is
// one, before the page is made. Entries pile up in order until the test clears them, so a test can
// compare the whole vector at once.
class RecordingOpener : public KRASettingsPageOpener {
 public:
  std::shared_ptr<plat::ViewController> makeDoNotDisturbPage(const std::shared_ptr<KRMUserClient>& client) override {
    asked.push_back("do not disturb " + email(client));
    return NamedPage::named("do not disturb");
  }
  void makeCircleNotificationsPage_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                     PageHandler handler) override {
    asked.push_back("circle notifications " + email(client));
    if (holdCircles) {
      // The request stays open until the test calls heldCircles itself. A second request made
      // meanwhile replaces the first handler.
      heldCircles = std::move(handler);
      return;
    }
    // Without a hold the handler runs before this method returns. It gets a page only when
    // circlesCode counts as a success, otherwise the code with a null page.
    handler(circlesCode, KRMIsSuccessResultCode(circlesCode) ? NamedPage::named("circle notifications") : nullptr);
  }
  std::shared_ptr<plat::ViewController> makeFeedbackPage(const std::string& emailAddress) override {
    asked.push_back("feedback " + emailAddress);
    return NamedPage::named("feedback");
  }
  std::shared_ptr<plat::ViewController> makeInvitedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override {
    asked.push_back("invitations " + email(client));
    return NamedPage::named("invitations");
  }
  std::shared_ptr<plat::ViewController> makeArchivedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override {
    asked.push_back("archived " + email(client));
    return NamedPage::named("archived");
  }
  std::shared_ptr<plat::ViewController> makeAddUserClientPage(const std::shared_ptr<KRMRoot>&,
                                                              AddUserClientCompletion completion) override {
    asked.push_back("sign in");
    // The page and its completion are kept together so that a test can end the sign-in with
    // signInCompletion(signIn, code). The next request overwrites both.
    signIn = NamedPage::named("sign in");
    signInCompletion = std::move(completion);
    return signIn;
  }
  static std::string email(const std::shared_ptr<KRMUserClient>& client) {
    // A request made without an account is still logged, as "(none)", rather than dereferencing
    // null.
    return client ? client->selfEmailAddress() : "(none)";
  }

  std::vector<std::string> asked;
  int32_t circlesCode = 0;
  bool holdCircles = false;
  PageHandler heldCircles;
  std::shared_ptr<NamedPage> signIn;
  AddUserClientCompletion signInCompletion;
};

// Counts what the root tells of removed accounts.
class RemovalCounter : public KRMRootObserver {
 public:
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client,
                                           int32_t) override {
    removed.push_back(client ? client->selfEmailAddress() : "");
  }
  std::vector<std::string> removed;
};

// The self-info answer that add() gives to the fake chats, so that the account signs in with
// `terrelId` as its participant id.
inline std::shared_ptr<CPBClientGetSelfInfoResponse> settingsSelfInfo(const std::string& terrelId) {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId(terrelId);
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(static_cast<CPBClientEntityProperties_ProfileType>(1));
  self->setProperties(properties);
  response->setSelfEntity(self);
  // Chat is allowed for the account's domain and its archive disclosed, or
  // the sign-in stops there.
  for (auto type : {CPBClientConfigurationBitTypeAllowedForDomain, CPBClientConfigurationBitTypePostixChatArchiveEnabled}) {
    auto bit = CPBClientConfigurationBit::message();
    bit->setConfigurationBitType(type);
    bit->setValue(true);
    response->configurationBitArray()->addObject(bit);
  }
  return response;
}

class SettingsHarness {
 public:
  // Preferences and the application backend are put in place before the root is built. If the root
  // fails to build, the assertion returns from here with `root` null; gtest then skips the test
  // body but still runs TearDown, so stop() has to cope with that.
  void start() {
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
    plat::UserDefaults::resetStandardUserDefaults();
    app = std::make_shared<plat::ScriptedApplicationBackend>();
    plat::Application::setBackendForTesting(app);
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 21234, {"cap"}, "rellix", false, factory);
    ASSERT_TRUE(root);
    root->addObserver(removals);
  }
  // The pages go first, while the root they were built on still exists; then the root goes offline
  // and the model queues are drained before it is released. The window is null in a test that
  // never showed one.
  void stop() {
    if (window) window->setRootViewController(nullptr);
    navigation.reset();
    settings.reset();
    plat::MainLoop::drainMainQueue();
    if (root) root->goOfflineWithShutdown(true);
    drainModelQueues();
    root.reset();
    pumpMainQueue();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // `name`, when given, is the account's own person.
  std::shared_ptr<KRMUserClient> add(const std::string& email, const std::string& terrelId, const std::string& name = "") {
    // The fakes must be with the factory before the root is asked to add the account. Adding the
    // same address again replaces its held queries with a fresh set.
    syncers[email] = std::make_shared<HeldQueriesSyncers>();
    if (!name.empty())
      syncers[email]->fakeSelfPerson = KRMPerson::
          initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
              {}, KRMPersonId(terrelId), 1, name, name.substr(0, name.find(' ')), false, "", false, true);
    // The first name is the text before the first space: "Dana Demo" gives "Dana", and a name
    // without a space is used whole.
    factory->partsFor(email).syncers = syncers[email];
    factory->partsFor(email).chat->selfInfoResponse = settingsSelfInfo(terrelId);
    // This chat belongs to the factory and not to one address, so each add() overwrites its answer
    // with the newest account's id.
    factory->checkChat->selfInfoResponse = settingsSelfInfo(terrelId);
    std::shared_ptr<KRMUserClient> client;
    // -1 stands for "not answered yet", which lets the wait below tell a missing answer from code
    // 0.
    int32_t answer = -1;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(
        makeAuthentication(email, "rt-" + email), [&](int32_t code, std::shared_ptr<KRMUserClient> added) {
          answer = code;
          client = added;
        });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    // A successful answer is not taken to mean that the client is ready, so its state is waited
    // for separately.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return client && client->state() >= KRMUserClient::kStateInitialized; }));
    return client;
  }
  // Signs the account out through the root, as another page would.
  void remove(const std::shared_ptr<KRMUserClient>& client) {
    // Needs a window, since it ends in relayout(). A failed assertion returns from here before
    // that layout is done.
    int32_t code = -1;
    root->removeUserClient_completionHandler(client, [&](int32_t c) { code = c; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
    ASSERT_EQ(code, 0);
    relayout();
  }
  // Can be called again in one test: the old window lets go of its pages, and a new settings page,
  // stack and window replace them.
  void show(plat::Rect frame = plat::RectMake(0, 0, 320, 568)) {
    if (window) window->setRootViewController(nullptr);
    settings = KRAApplicationSettingsNavigationPageViewController::initWithModelRoot_pageOpener(root, opener);
    navigation = KRFNavigationController::initWithRootViewController(settings);
    window = plat::Window::windowWithFrame(frame);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    relayout();
  }
  void advance(double seconds) {
    plat::InputScript(window).advance(seconds);
    window->layoutIfNeeded();
  }
  // The main queue is emptied first, so that changes made by queued work are part of the half
  // second and the layout that follow. `window` must be set, by show() or by the test itself.
  void relayout() {
    pumpMainQueue();
    advance(0.5);
  }
  // This and the helpers built on it need the settings page that show() makes.
  std::shared_ptr<KRAApplicationSettingsTableViewController> table() const { return settings->tableViewController(); }
  std::shared_ptr<KRFTableView> tableView() const { return table()->tableView(); }
  int sections() const { return table()->numberOfSectionsInTableView(*tableView()); }
  // Selects the section's row as a tap would.
  void select(int section) {
    table()->tableView_didSelectRowAtIndexPath(*tableView(), plat::IndexPath{section, 0});
    relayout();
  }
  plat::Point inWindow(const std::shared_ptr<plat::View>& view) const {
    // The centre is taken from the bounds with their origin, which need not be zero: bounds at (0,
    // 10) sized 320 by 50 give (160, 35), which is then converted to the window's coordinates for
    // tap().
    const plat::Rect b = view->bounds();
    return view->convertPoint_toView(plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window);
  }
  void tap(plat::Point at) {
    plat::InputScript(window).tap(at);
    relayout();
  }
  std::shared_ptr<plat::ViewController> front() const { return navigation->frontViewController(); }
  std::string frontTitle() const { return front() ? front()->title() : std::string(); }
  // An alert on the front page comes first; if that page has none, the settings page's alert is
  // returned, which may be null.
  std::shared_ptr<KRFAlertView> alert() const {
    for (auto page = front(); page;) {
      if (auto framework = std::dynamic_pointer_cast<KRFViewController>(page))
        if (auto shown = framework->alertView()) return shown;
      break;
    }
    return settings->alertView();
  }
  // Answers every archived-conversation query of the account with `rows`,
  // once the first has reached the account's syncers (through the sync queue).
  void answerArchived(const std::string& email, const std::vector<std::shared_ptr<KRMConversation>>& rows) {
    // `email` must be an address already given to add(), because its held queries are looked up
    // here.
    auto held = syncers[email];
    EXPECT_TRUE(pumpMainQueueUntil([&] { return held->count() > 0; })) << "no archived-conversation query";
    auto client = root->userClientForEmailAddress(email);
    auto marker = [&](int32_t type) {
      KRMConversationRecord record;
      // The counter is raised here and reused on the next line, so the first marker gets row id
      // 800001 and conversation id "m1", the second 800002 and "m2". It lives in the harness, so
      // ids stay distinct across calls.
      record.rowId = KRMConversationRowId(800000 + ++markers);
      record.conversationId = KRMConversationId("m" + std::to_string(markers));
      return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(client, record, type);
    };
    // An answer may lead to further queries, so the search is repeated, at most five times. With
    // one query, round 0 answers it, round 1 finds nothing and the loop ends. An empty round 0
    // does not end it, which gives the queue another turn.
    for (int round = 0; round < 5; ++round) {
      bool any = false;
      while (auto query = held->takeForGroup(KRFConversationsGroupArchive)) {
        // The rows stand between a newest and an oldest marker, so an empty `rows` still yields
        // two entries.
        std::vector<std::shared_ptr<KRMConversation>> full;
        full.push_back(marker(KRMConversationTypeNewestMarker));
        for (const auto& row : rows) full.push_back(row);
        full.push_back(marker(KRMConversationTypeOldestMarker));
        // The handler is run on the sync queue with code 0. The main queue is pumped afterwards,
        // so that what the answer posts there is handled before the next query is taken.
        KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { query->handler(0, full); });
        pumpMainQueue();
        any = true;
      }
      if (!any && round > 0) break;
      pumpMainQueue();
    }
    relayout();
  }

  // Members are destroyed in reverse order, so the clock, the temporary home and the analytics
  // outlast the root, the pages and the window declared after them.
  plat::ScopedVirtualClock clock;
  TemporaryHome home;
  ScopedTestAnalytics analytics;
  std::shared_ptr<plat::ScriptedApplicationBackend> app;
  std::shared_ptr<FakePartsFactory> factory = std::make_shared<FakePartsFactory>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<RemovalCounter> removals = std::make_shared<RemovalCounter>();
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<KRAApplicationSettingsNavigationPageViewController> settings;
  std::shared_ptr<KRFNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
  std::map<std::string, std::shared_ptr<HeldQueriesSyncers>> syncers;
  int64_t markers = 0;
};

}  // namespace rellix::test
