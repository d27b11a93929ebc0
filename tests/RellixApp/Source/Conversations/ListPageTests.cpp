// The conversation list page on a model root with real accounts over fake
// parts, in a window: the do-not-disturb bar (shown by the selected
// account's end, slid open when the model reports a new end, Resume and its
// "resumed" notice hiding 5 s later unless do-not-disturb came back on, the
// failed Resume's alert) and the title's account switcher (a plain title
// for one account, the arrowed button for several; the drop-down picks,
// toggles from the title and closes on a tap outside; removal falls back
// to the first account).
#include <gtest/gtest.h>

#include "Common/Source/KRMAssociatedStore.h"
#include "Framework/Source/KRAStrings.h"
#include "Framework/Source/KRFAlertView.h"
#include "Framework/Source/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRASwitchAccountsOverlayViewController.h"
#include "tests/Framework/Source/HeldConversationQueries.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace rellix::test;

// Opens nothing: the page's own behaviour is under test.
class NoPages : public KRAConversationsListPages {
 public:
  std::shared_ptr<plat::ViewController> conversationPage(const std::shared_ptr<KRMConversation>&,
                                                         const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>&, const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>&,
                                                    const KRMAppLaunchOptions::Entities&, const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> invitedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> archivedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return nullptr;
  }
  bool isPage_showingConversation(const std::shared_ptr<plat::ViewController>&,
                                  const std::shared_ptr<KRMConversation>&) const override {
    return false;
  }
};

std::shared_ptr<CPBClientGetSelfInfoResponse> selfInfo(const std::string& terrelId) {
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

class ListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  void TearDown() override {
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
  std::shared_ptr<KRMUserClient> add(const std::string& email, const std::string& terrelId) {
    // The list's queries wait unanswered: an empty list that is still loading.
    factory->partsFor(email).syncers = std::make_shared<HeldQueriesSyncers>();
    factory->partsFor(email).chat->selfInfoResponse = selfInfo(terrelId);
    factory->checkChat->selfInfoResponse = selfInfo(terrelId);
    std::shared_ptr<KRMUserClient> client;
    int32_t answer = -1;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(
        makeAuthentication(email, "rt-" + email), [&](int32_t code, std::shared_ptr<KRMUserClient> added) {
          answer = code;
          client = added;
        });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(pumpMainQueueUntil([&] { return client && client->state() >= KRMUserClient::kStateInitialized; }));
    return client;
  }
  void show() {
    navigation = KRAConversationsNavigationController::initWithModelRoot_pages(root, std::make_shared<NoPages>());
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 568));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    advance(0.5);
  }
  std::shared_ptr<KRAConversationsNavigationPageViewController> page() const {
    return navigation->conversationsRootViewController();
  }
  std::shared_ptr<KRAConversationsNavigationPageView> pageView() const { return page()->navigationPageView(); }
  void advance(double seconds) {
    plat::InputScript(window).advance(seconds);
    window->layoutIfNeeded();
  }
  // The table's frame in the page's content.
  plat::Rect tableFrame() const { return pageView()->contentView()->frame(); }
  // The model tells of a new end for the account (as a push would).
  static void setDnd(const std::shared_ptr<KRMUserClient>& client, double inSeconds) {
    client->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(inSeconds));
    client->raiseObservationChangedDoNotDisturbState();
    pumpMainQueue();
  }
  std::shared_ptr<plat::View> titleView() const { return page()->conversationsNavigationItem()->item()->titleView(); }
  plat::Point inWindow(const std::shared_ptr<plat::View>& view) const {
    const plat::Rect b = view->bounds();
    return view->convertPoint_toView(plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window);
  }
  void tap(plat::Point at) {
    plat::InputScript(window).tap(at);
    advance(0.5);
  }
  std::shared_ptr<KRASwitchAccountsOverlayViewController> switcher() const {
    return std::dynamic_pointer_cast<KRASwitchAccountsOverlayViewController>(page()->overlayViewController());
  }

  plat::ScopedVirtualClock clock;
  TemporaryHome home;
  ScopedTestAnalytics analytics;
  std::shared_ptr<plat::ScriptedApplicationBackend> app;
  std::shared_ptr<FakePartsFactory> factory = std::make_shared<FakePartsFactory>();
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<KRMUserClient> first;
  std::shared_ptr<KRAConversationsNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
};

// ---- Do-not-disturb bar ----

TEST_F(ListPageTest, TheBarShowsByTheSelectedAccountsEndWhenThePageLoads) {
  struct Case {
    const char* name;
    double endInSeconds;
    bool shown;
  };
  for (const Case& c : {Case{"on", 3600, true}, Case{"ended", -10, false}, Case{"never set", 0, false}}) {
    SCOPED_TRACE(c.name);
    if (c.endInSeconds != 0)
      first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(c.endInSeconds));
    show();
    EXPECT_EQ(pageView()->isDndNotificationBarShown(), c.shown);
    EXPECT_EQ(pageView()->dndNotificationBarView()->isHidden(), !c.shown);
    // The table keeps 5 points on either side and starts under the bar.
    EXPECT_EQ(tableFrame(), plat::RectMake(5, c.shown ? 40 : 0, 310, pageView()->bounds().size.height - (c.shown ? 40 : 0)));
    if (c.shown) {
      EXPECT_TRUE(pageView()->dndNotificationBarView()->isShowingPausedState());
    }
    window->setRootViewController(nullptr);
  }
}

TEST_F(ListPageTest, ANewEndSlidesTheBarOpenAndResumeHidesItFiveSecondsLater) {
  show();
  ASSERT_FALSE(pageView()->isDndNotificationBarShown());
  setDnd(first, 7200);
  EXPECT_FALSE(pageView()->dndNotificationBarView()->isHidden());
  advance(0.4);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  EXPECT_EQ(tableFrame().origin.y, 40);
  auto bar = pageView()->dndNotificationBarView();
  EXPECT_TRUE(bar->isShowingPausedState());

  tap(inWindow(bar->resumeButton()));
  auto sent = factory->partsFor("first@example.com").chat->lastDndSetting;
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->doNotDisturb());
  EXPECT_EQ(sent->timeoutSecs(), 0u);
  EXPECT_FALSE(first->userAccount()->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow() > 0);
  EXPECT_FALSE(bar->isShowingPausedState()) << "the resumed notice";
  EXPECT_EQ(bar->resumeMessageView()->alpha(), 1);
  advance(4.0);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown()) << "the notice stays for 5 s";
  EXPECT_FALSE(bar->isHidden());
  advance(1.5);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(tableFrame().origin.y, 0);
  EXPECT_FALSE(page()->isShowingAlert());
}

TEST_F(ListPageTest, DoNotDisturbBackOnWithinTheNoticeKeepsTheBar) {
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  show();
  auto bar = pageView()->dndNotificationBarView();
  tap(inWindow(bar->resumeButton()));
  ASSERT_FALSE(bar->isShowingPausedState());
  advance(2);
  setDnd(first, 1800);
  EXPECT_TRUE(bar->isShowingPausedState());
  advance(6);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(tableFrame().origin.y, 40);
}

TEST_F(ListPageTest, AnEndReportedAsPassedShowsTheNoticeThenHides) {
  show();
  setDnd(first, 30);
  auto bar = pageView()->dndNotificationBarView();
  advance(29);
  EXPECT_TRUE(bar->isShowingPausedState());
  // The model tells again just after the end.
  advance(2.5);
  EXPECT_FALSE(bar->isShowingPausedState());
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  advance(5.5);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ListPageTest, AFailedResumeSaysSoAndTheBarStaysPaused) {
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  factory->partsFor("first@example.com").chat->dndCode = 7;
  show();
  auto bar = pageView()->dndNotificationBarView();
  tap(inWindow(bar->resumeButton()));
  ASSERT_TRUE(page()->isShowingAlert());
  const auto& alert = *page()->alertView()->alertView();
  EXPECT_EQ(alert.title(), KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_title));
  EXPECT_EQ(alert.message(), KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_message));
  ASSERT_EQ(alert.numberOfButtons(), 1);
  EXPECT_EQ(alert.buttonTitleAtIndex(alert.cancelButtonIndex()), KRAStrings::stringForId(KRAStringId::common_ok));
  EXPECT_TRUE(bar->isShowingPausedState());
  advance(6);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
}

// ---- Account switcher ----

TEST_F(ListPageTest, TheTitleBecomesTheSwitcherWithASecondAccount) {
  show();
  auto item = page()->conversationsNavigationItem();
  EXPECT_FALSE(item->titleButton());
  ASSERT_TRUE(item->titleLabel());
  EXPECT_EQ(item->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title));
  EXPECT_EQ(titleView(), item->titleLabel());

  auto second = add("second@example.com", "t2");
  ASSERT_TRUE(second);
  ASSERT_TRUE(item->titleButton());
  EXPECT_EQ(titleView(), item->titleButton());
  EXPECT_EQ(item->titleButton()->labelView()->text(), "first@example.com");
  EXPECT_EQ(item->titleButton()->contentEdgeInsets(), (plat::EdgeInsets{0, 10, 0, 10}));
}

TEST_F(ListPageTest, TheSwitcherListsTheAccountsAndPickingOneSelectsIt) {
  auto second = add("second@example.com", "t2");
  show();
  ASSERT_EQ(page()->selectedUserClient(), first);
  tap(inWindow(titleView()));
  auto overlay = switcher();
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->isShown());
  ASSERT_EQ(overlay->rowButtons().size(), 2u);
  EXPECT_EQ(overlay->rowButtons()[0]->titleForState(plat::kControlStateNormal), "first@example.com");
  EXPECT_EQ(overlay->rowButtons()[1]->titleForState(plat::kControlStateNormal), "second@example.com");
  // Over the top of the list, under the bar.
  EXPECT_EQ(overlay->view()->frame().size.height, 2 * KRASwitchAccountsOverlayViewController::kRowHeight);
  EXPECT_EQ(overlay->view()->frame().origin.y, page()->contentView()->frame().origin.y);

  tap(inWindow(overlay->rowButtons()[1]));
  EXPECT_EQ(page()->selectedUserClient(), second);
  EXPECT_EQ(page()->tableViewController()->userClient(), second);
  EXPECT_EQ(root->associatedStore()->stringForKey(KRAConversationsNavigationPageViewController::kSelectedUserEmailAddressKey),
            std::optional<std::string>("second@example.com"));
  EXPECT_FALSE(page()->overlayViewController());
  EXPECT_FALSE(overlay->view()->superview()) << "gone once its fade ended";
  EXPECT_EQ(page()->conversationsNavigationItem()->titleButton()->labelView()->text(), "second@example.com");
}

TEST_F(ListPageTest, TheTitleTogglesTheSwitcherAndATapOutsideClosesIt) {
  add("second@example.com", "t2");
  show();
  // Title, title: open, then closed (the second tap is no tap outside that
  // closes and reopens).
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  tap(inWindow(titleView()));
  EXPECT_FALSE(switcher());
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  // A tap on the list below the rows closes it and selects nothing.
  tap(plat::Point{160, 450});
  EXPECT_FALSE(switcher());
  EXPECT_EQ(page()->selectedUserClient(), first);
}

TEST_F(ListPageTest, RemovingTheSelectedAccountSelectsTheFirstLeft) {
  auto second = add("second@example.com", "t2");
  auto third = add("third@example.com", "t3");
  show();
  page()->setSelectedUserClient(second);
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  int32_t removed = -1;
  root->removeUserClient_completionHandler(second, [&](int32_t code) { removed = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return removed != -1; }));
  EXPECT_FALSE(switcher()) << "an account change closes the switcher";
  EXPECT_EQ(page()->selectedUserClient(), first);
  EXPECT_EQ(root->associatedStore()->stringForKey(KRAConversationsNavigationPageViewController::kSelectedUserEmailAddressKey),
            std::optional<std::string>("first@example.com"));
  // Down to one account: the plain title again.
  removed = -1;
  root->removeUserClient_completionHandler(third, [&](int32_t code) { removed = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return removed != -1; }));
  EXPECT_FALSE(page()->conversationsNavigationItem()->titleButton());
  EXPECT_EQ(page()->selectedUserClient(), first);
}

TEST_F(ListPageTest, SwitchingAccountsShowsTheNewAccountsBarAtOnce) {
  auto second = add("second@example.com", "t2");
  second->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(600));
  show();
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  page()->setSelectedUserClient(second);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown()) << "no animation";
  EXPECT_TRUE(pageView()->dndNotificationBarView()->isShowingPausedState());
  // The other account's do-not-disturb is none of this page's business.
  setDnd(first, 900);
  page()->setSelectedUserClient(first);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(-1));
  page()->setSelectedUserClient(second);
  page()->setSelectedUserClient(first);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(pageView()->dndNotificationBarView()->isHidden());
}

}  // namespace
