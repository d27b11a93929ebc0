// The root page's routing on model fakes: URLs by launch type with the
// account ready or not, links of the application's own scheme from content,
// push payloads with the application active or not, the new-event toast's
// conditions and its mute, the front page and the signed-out accounts.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/KRAResources.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"
#include "RellixApp/Source/Root/KRAOpenInAppController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "tests/RellixApp/Source/Root/RootFakes.h"

namespace {

using rellix::test::FakePages;
using rellix::test::FakeRootModel;
using rellix::test::identityToken;

class FakeCall : public KRMTavloProtocol {
 public:
  explicit FakeCall(std::shared_ptr<KRMTavlo> tavlo) : tavlo_(std::move(tavlo)) {}
  std::string tavloId() const override { return "h1"; }
  void exit() override {}
  void startInterruption() override {}
  std::shared_ptr<KRMTavlo> asTavlo() override { return tavlo_; }

 private:
  std::shared_ptr<KRMTavlo> tavlo_;
};

class RecordingOpenIn : public KRAOpenInAppController {
 public:
  RecordingOpenIn() = default;
  void presentOpenInMenuForURL_withTags_inView(const plat::URL& url, const std::optional<std::set<std::string>>&,
                                               const std::shared_ptr<plat::View>&) override {
    menus.push_back(url.absoluteString());
  }
  std::vector<std::string> menus;
};

class TakingHandler : public KRAConversationEventHandler {
 public:
  explicit TakingHandler(bool takes) : takes_(takes) {}
  bool handleNewEventForConversation(const std::shared_ptr<KRMConversation>& conversation) override {
    offered.push_back(conversation);
    return takes_;
  }
  std::vector<std::shared_ptr<KRMConversation>> offered;

 private:
  bool takes_;
};

std::shared_ptr<KRMConversation> makeConversation() {
  return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType({}, KRMConversationRecord{}, 3);
}

std::shared_ptr<KRMAppLaunchOptions> options(int32_t type, std::shared_ptr<KRMConversation> conversation = nullptr,
                                             std::shared_ptr<KRMTavlo> tavlo = nullptr, const char* done = nullptr,
                                             KRMAppLaunchOptions::Entities entities = {}) {
  return KRMAppLaunchOptions::initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
      type, nullptr, std::move(entities), std::move(conversation), std::move(tavlo),
      done ? plat::URL::URLWithString(done) : plat::URL());
}

class RootRoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    app()->resetForTesting();
    app()->becomeActive();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
  }
  void TearDown() override {
    if (root_) root_->dismissAlertView();
    advance(1);  // slides still running hold their pages
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  void show() {
    root_ = KRAPhoneRootViewController::initWithModel_pages(model_, pages_);
    openIn_ = std::make_shared<RecordingOpenIn>();
    root_->setOpenInAppController(openIn_);
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    pages_->log.clear();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  std::vector<std::string> log() {
    auto l = pages_->log;
    pages_->log.clear();
    return l;
  }
  // Taps the button of the alert the root shows.
  void answerAlert(int index) {
    auto alert = root_->alertView();
    ASSERT_TRUE(alert);
    alert->alertView()->dismissWithClickedButtonIndex_animated(index, false);
  }

  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<FakeRootModel> model_ = std::make_shared<FakeRootModel>();
  std::shared_ptr<FakePages> pages_ = std::make_shared<FakePages>();
  std::shared_ptr<RecordingOpenIn> openIn_;
  std::shared_ptr<KRAPhoneRootViewController> root_;
};

TEST_F(RootRoutingTest, IncomingURLsOpenThePageOfTheirLaunchType) {
  show();
  auto conversation = makeConversation();
  auto call = identityToken<KRMTavlo>();
  struct Case {
    std::shared_ptr<KRMAppLaunchOptions> options;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {options(0), {"select account"}},  // no account named: the list keeps its selection
      {nullptr, {}},                     // no options read as home
      {options(2), {}},
      {options(3, nullptr, nullptr, "app://back", {identityToken<void>(), identityToken<void>()}),
       {"compose to 2 done app://back"}},
      {options(4, conversation, nullptr, "app://back"), {"conversation done app://back"}},
      {options(5, nullptr, call, "app://back"), {"call done app://back"}},
      {options(1), {"make settings", "settings: add account"}},
      {options(6), {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    model_->launchAnswer = {0, cases[i].options};
    root_->openIncomingURL(plat::URL::URLWithString("com.kavora.tavlos://x"));
    plat::pumpMainQueueUntilIdle();
    auto got = log();
    std::erase(got, "make list");
    std::erase(got, "select account");
    auto want = cases[i].pages;
    std::erase(want, "select account");
    EXPECT_EQ(got, want) << "case " << i;
    root_->rootMultiPageViewController()->removePresentedViewControllersAnimated_completion(false, nullptr);
  }
  EXPECT_EQ(pages_->conversations->shownConversation, conversation);
  EXPECT_EQ(pages_->conversations->shownTavlo, call);
  EXPECT_EQ(root_->rootMultiPageViewController()->frontViewController(), pages_->conversations);
}

TEST_F(RootRoutingTest, AURLWaitsForItsAccountAndOnlyTheNewestWaits) {
  show();
  model_->launchAnswer = {2, nullptr};
  root_->openIncomingURL(plat::URL::URLWithString("com.kavora.tavlos://compose?p=g1"));
  EXPECT_EQ(root_->queuedIncomingURL().absoluteString(), "com.kavora.tavlos://compose?p=g1");
  EXPECT_TRUE(log().empty());
  // Still starting: nothing yet.
  root_->userClientDidChangeToState(1);
  EXPECT_TRUE(log().empty());
  model_->launchAnswer = {0, options(3)};
  root_->userClientDidChangeToState(3);
  EXPECT_EQ(log(), std::vector<std::string>{"compose to 0"});
  EXPECT_FALSE(root_->queuedIncomingURL().isValid());
  EXPECT_EQ(model_->askedURLs.size(), 2u);

  // A payload opened while its account starts waits too, and goes first;
  // queuing it drops the waiting URL.
  model_->launchAnswer = {2, nullptr};
  root_->openIncomingURL(plat::URL::URLWithString("com.kavora.tavlos://textchat"));
  model_->notificationAnswer = {2, nullptr};
  root_->didReceiveRemoteNotification_wasApplicationActive({{"c", plat::Value("c1")}}, false);
  EXPECT_TRUE(root_->queuedRemoteNotificationUserInfo().has_value());
  EXPECT_FALSE(root_->queuedIncomingURL().isValid());
  auto conversation = makeConversation();
  auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
  answer->conversation = conversation;
  model_->notificationAnswer = {0, answer};
  root_->userClientDidChangeToState(4);
  EXPECT_EQ(pages_->conversations->shownConversation, conversation);
  EXPECT_EQ(model_->askedURLs.size(), 3u);  // the dropped URL was not asked again

  // Without accounts nothing is asked at all.
  model_->hasAccounts = false;
  root_->openIncomingURL(plat::URL::URLWithString("com.kavora.tavlos://home"));
  EXPECT_EQ(model_->askedURLs.size(), 3u);
}

TEST_F(RootRoutingTest, AnOwnSchemeLinkFromAMessageAsksBeforeActingAndDropsItsDoneURL) {
  show();
  auto call = identityToken<KRMTavlo>();
  model_->launchAnswer = {0, options(5, nullptr, call, "https://elsewhere.example/steal")};
  // The scheme as a message may write it, in capitals.
  root_->openOutgoingURL(plat::URL::URLWithString("COM.KAVORA.TAVLOS://videochat?h=h1"));
  EXPECT_TRUE(openIn_->menus.empty());
  ASSERT_TRUE(root_->linkConfirmation());
  EXPECT_EQ(root_->linkConfirmation()->alertView()->title(), "Start a call from this link?");
  EXPECT_TRUE(log().empty());
  answerAlert(0);  // cancel
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(root_->linkConfirmation());

  root_->openOutgoingURL(plat::URL::URLWithString("com.kavora.tavlos://videochat?h=h1"));
  answerAlert(1);
  plat::pumpMainQueueUntilIdle();
  auto got = log();
  EXPECT_EQ(got.back(), "call");  // no done URL to send the user on to
  EXPECT_TRUE(app()->openedURLs().empty());

  // Composing and adding an account name themselves too.
  model_->launchAnswer = {0, options(3)};
  root_->openOutgoingURL(plat::URL::URLWithString("com.kavora.tavlos://compose?p=g1"));
  EXPECT_EQ(root_->linkConfirmation()->alertView()->title(), "Start a new message from this link?");
  answerAlert(0);
  model_->launchAnswer = {0, options(1)};
  root_->openOutgoingURL(plat::URL::URLWithString("com.kavora.tavlos://home?a=999"));
  EXPECT_EQ(root_->linkConfirmation()->alertView()->title(), "Add an account from this link?");
  answerAlert(0);
  EXPECT_TRUE(log().empty());

  // Showing a list acts on nobody's behalf: no question.
  model_->launchAnswer = {0, options(2)};
  root_->openOutgoingURL(plat::URL::URLWithString("com.kavora.tavlos://convlist"));
  EXPECT_FALSE(root_->linkConfirmation());

  // A link that waits for its account still asks when it is replayed.
  model_->launchAnswer = {2, nullptr};
  root_->openOutgoingURL(plat::URL::URLWithString("com.kavora.tavlos://videochat?h=h2"));
  model_->launchAnswer = {0, options(5, nullptr, call, "https://elsewhere.example/steal")};
  log();
  root_->userClientDidChangeToState(4);
  ASSERT_TRUE(root_->linkConfirmation());
  EXPECT_TRUE(log().empty());
  answerAlert(0);

  // Other schemes go to the open-in menu.
  root_->openOutgoingURL(plat::URL::URLWithString("https://example.com/a"));
  EXPECT_EQ(openIn_->menus, std::vector<std::string>{"https://example.com/a"});
}

TEST_F(RootRoutingTest, PushPayloadsByWhatTheyLeadToAndWhetherTheApplicationWasActive) {
  show();
  auto conversation = makeConversation();
  auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
  answer->conversation = conversation;
  model_->notificationAnswer = {0, answer};
  // Arrived while in use: no page change.
  root_->didReceiveRemoteNotification_wasApplicationActive({}, true);
  EXPECT_TRUE(log().empty());
  // Opened by the user: the conversation, unless it is already on screen.
  root_->conversation_didShow(conversation, true);
  root_->didReceiveRemoteNotification_wasApplicationActive({}, false);
  EXPECT_TRUE(log().empty());
  root_->conversation_didShow(conversation, false);
  root_->didReceiveRemoteNotification_wasApplicationActive({}, false);
  EXPECT_EQ(log().back(), "conversation");

  // A ringing call comes to the front at once, active or not; the same
  // call already active: nothing.
  auto tavlo = identityToken<KRMTavlo>();
  auto invite = std::make_shared<KRMRemoteNotificationAnswer>();
  invite->tavlo = std::make_shared<FakeCall>(tavlo);
  model_->notificationAnswer = {0, invite};
  root_->didReceiveRemoteNotification_wasApplicationActive({}, true);
  EXPECT_EQ(log(), std::vector<std::string>{"incoming call"});
  EXPECT_EQ(root_->rootMultiPageViewController()->frontViewController(), pages_->incoming);
  pages_->accept();
  EXPECT_EQ(pages_->conversations->shownTavlo, tavlo);
  log();
  model_->calls = {tavlo};
  root_->didReceiveRemoteNotification_wasApplicationActive({}, true);
  EXPECT_TRUE(log().empty());

  // A failure shows nothing.
  model_->notificationAnswer = {8, answer};
  root_->didReceiveRemoteNotification_wasApplicationActive({}, false);
  EXPECT_TRUE(log().empty());
}

TEST_F(RootRoutingTest, ANewEventShowsAToastOnlyWhenEveryConditionHolds) {
  show();
  auto conversation = makeConversation();
  auto base = [&] {
    KRAPhoneRootModel::EventFacts f;
    f.eventType = 1;
    f.conversation = conversation;
    f.senderName = "Alex";
    f.messageText = "Hello";
    return f;
  };
  struct Case {
    const char* what;
    std::function<void(KRAPhoneRootModel::EventFacts&)> change;
    bool toast;
  };
  const std::vector<Case> cases = {
      {"a chat message", [](auto&) {}, true},
      {"a rename", [](auto& f) { f.eventType = 4; }, true},
      {"people joined", [](auto& f) { f.eventType = 2; }, true},
      {"an unknown event", [](auto& f) { f.eventType = 0; }, true},
      {"someone leaving", [](auto& f) { f.eventType = 3; }, false},
      {"a call event", [](auto& f) { f.eventType = 6; }, false},
      {"one's own other account", [](auto& f) { f.senderIsSignedInAccount = true; }, false},
      {"do not disturb", [](auto& f) { f.accountInDoNotDisturb = true; }, false},
  };
  auto stack = root_->rootMultiPageViewController();
  for (const auto& c : cases) {
    auto facts = base();
    c.change(facts);
    model_->nextEvent = facts;
    root_->root_receivedNewEvent(nullptr, nullptr);
    EXPECT_EQ(stack->overlayViewController() != nullptr, c.toast) << c.what;
    stack->dismissToast();
  }
  model_->nextEvent = base();
  // The conversation on screen, or the application not active: none.
  root_->conversation_didShow(conversation, true);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  root_->conversation_didShow(nullptr, false);
  app()->resignActive();
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  app()->becomeActive();

  // Tapped: out of the slot, and the conversation opens.
  root_->root_receivedNewEvent(nullptr, nullptr);
  auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->messageView()->text(), "Alex: Hello");
  log();
  toast->onToastTap();
  EXPECT_FALSE(stack->overlayViewController());
  EXPECT_EQ(log().back(), "conversation animated");

  // Dismissed: no toast for 5 s; one 3 s later is muted, 6 s later shows.
  root_->root_receivedNewEvent(nullptr, nullptr);
  std::static_pointer_cast<KRFToastViewController>(stack->overlayViewController())->dismiss();
  advance(3);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  advance(3);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_TRUE(stack->overlayViewController());
  EXPECT_FALSE(root_->muteToastsExpirationDate());
}

TEST_F(RootRoutingTest, WithoutAccountsTheFirstRunPageLeadsToSignInOrSettings) {
  model_->hasAccounts = false;
  show();
  auto stack = root_->rootMultiPageViewController();
  EXPECT_EQ(stack->frontViewController(), pages_->firstRun);
  EXPECT_FALSE(root_->conversationsNavigationController());
  pages_->firstRunChoice(0);
  EXPECT_EQ(log(), std::vector<std::string>{"sign in cancelable"});
  ASSERT_TRUE(pages_->signIn);
  EXPECT_EQ(stack->presentedViewController(), pages_->signIn->navigationController());
  // A sign-in that fails: the page goes and the error is shown.
  pages_->signIn->finish(7, false);
  advance(0.5);
  EXPECT_FALSE(stack->presentedViewController());
  ASSERT_TRUE(root_->alertView());
  EXPECT_EQ(root_->alertView()->alertView()->title(), "Could not sign in");
  answerAlert(0);
  // Signed in: the conversation list comes to the front.
  pages_->firstRunChoice(0);
  model_->hasAccounts = true;
  pages_->signIn->finish(0, true);
  advance(0.5);
  EXPECT_EQ(stack->frontViewController(), pages_->conversations);

  model_->hasAccounts = false;
  root_->loadProperFrontViewController();
  log();
  pages_->firstRunChoice(1);
  EXPECT_EQ(log(), std::vector<std::string>{"make settings"});
}

TEST_F(RootRoutingTest, TheListsSettingsButtonOpensTheSettingsOnceOverTheList) {
  show();
  auto stack = root_->rootMultiPageViewController();
  ASSERT_EQ(stack->frontViewController(), pages_->conversations);
  log();
  // The button's action travels up from the list's front page.
  KRFHandleAction_withObject(pages_->conversations->frontViewController(), "didSelectSettings", nullptr);
  advance(0.5);
  EXPECT_EQ(log(), std::vector<std::string>{"make settings"});
  ASSERT_TRUE(pages_->settings);
  EXPECT_EQ(stack->presentedViewController(), pages_->settings->navigationController());
  // Asked again while shown: the same page, no second one.
  KRFHandleAction_withObject(pages_->conversations->frontViewController(), "didSelectSettings", nullptr);
  advance(0.5);
  EXPECT_TRUE(log().empty());
}

TEST_F(RootRoutingTest, SignedOutAccountsAreOfferedOneAfterAnother) {
  model_->signedOut = {"a@example.com", "b@example.com"};
  show();
  ASSERT_TRUE(root_->alertView());
  EXPECT_EQ(root_->alertView()->alertView()->message(),
            "a@example.com was signed out. Sign in again to keep getting messages.");
  answerAlert(1);  // remove: the next one is offered
  EXPECT_EQ(model_->removedSignedOut, std::vector<std::string>{"a@example.com"});
  ASSERT_TRUE(root_->alertView());
  answerAlert(2);  // sign in now, with the address filled in
  EXPECT_EQ(log(), std::vector<std::string>{"sign in b@example.com"});
  pages_->signIn->finish(0, true);
  EXPECT_EQ(model_->removedSignedOut, (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_FALSE(root_->alertView());
}

// The model root's messages about accounts: a sign-in gone bad asks to
// sign in again (remind later keeps what is in front), a removal that
// leaves no account brings the first-run page, and a reset forgets the
// pages and handlers of the account that was.
TEST_F(RootRoutingTest, RemovedAndResetAccountsChangeTheFrontPageAsTheirReasonSays) {
  struct Case {
    const char* what;
    int32_t reason;
    bool accountsLeft;
    bool alert;
    bool firstRunInFront;
  };
  const Case cases[] = {
      {"signed out, other accounts", 1, true, true, false},
      {"signed out, the last account", 1, false, true, false},
      {"removed, others left", 0, true, false, false},
      {"removed, none left", 0, false, false, true},
      {"removed by the user, none left", 2, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_->hasAccounts = true;
    show();
    auto stack = root_->rootMultiPageViewController();
    ASSERT_EQ(stack->frontViewController(), pages_->conversations);
    model_->hasAccounts = c.accountsLeft;
    root_->root_didRemoveUserClient_withReason(nullptr, nullptr, c.reason);
    EXPECT_EQ(root_->alertView() != nullptr, c.alert);
    if (c.firstRunInFront)
      EXPECT_EQ(stack->frontViewController(), pages_->firstRun);
    else
      EXPECT_EQ(stack->frontViewController(), pages_->conversations);
    if (!c.alert) continue;
    auto alert = root_->alertView()->alertView();
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Remind me later");
    // Remind later: whatever the accounts now call for comes to the front.
    answerAlert(alert->cancelButtonIndex());
    EXPECT_FALSE(root_->alertView());
    EXPECT_EQ(stack->frontViewController(), c.accountsLeft ? std::static_pointer_cast<plat::ViewController>(pages_->conversations)
                                                          : std::static_pointer_cast<plat::ViewController>(pages_->firstRun));
    EXPECT_TRUE(model_->removedSignedOut.empty());
    root_->dismissAlertView();
  }

  // A reset: the conversation on screen and the handlers are forgotten, the
  // status bar goes, and the list is made anew.
  model_->hasAccounts = true;
  show();
  auto conversation = makeConversation();
  root_->conversation_didShow(conversation, true);
  auto handler = std::make_shared<TakingHandler>(true);
  root_->setConversationEventHandler(handler);
  model_->connectionError = true;
  root_->userClientDidChangeToState(3);
  ASSERT_EQ(root_->phoneRootView()->notificationType(), KRANotificationTypeConnectionError);
  auto listBefore = pages_->conversations;
  model_->connectionError = false;
  root_->root_didResetUserClient_toUserClient(nullptr, nullptr, nullptr);
  EXPECT_FALSE(root_->isShowingConversation(conversation));
  EXPECT_FALSE(root_->conversationEventHandler());
  EXPECT_EQ(root_->phoneRootView()->notificationType(), KRANotificationTypeNone);
  EXPECT_NE(pages_->conversations, listBefore) << "a new list for the new account";
  EXPECT_EQ(root_->rootMultiPageViewController()->frontViewController(), pages_->conversations);
}

// A tapped toast goes to the conversation event handler first; only when
// there is none, or it does not take it, does the root open the chat.
TEST_F(RootRoutingTest, ATappedToastGoesToTheHandlerThatTakesIt) {
  show();
  auto conversation = makeConversation();
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.conversation = conversation;
  facts.senderName = "Alex";
  facts.messageText = "Hello";
  auto stack = root_->rootMultiPageViewController();
  const struct {
    const char* what;
    std::optional<bool> takes;  // no handler when empty
    bool opensTheChat;
  } cases[] = {{"a handler that takes it", true, false}, {"a handler that does not", false, true}, {"no handler", {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<TakingHandler> handler = c.takes ? std::make_shared<TakingHandler>(*c.takes) : nullptr;
    root_->setConversationEventHandler(handler);
    model_->nextEvent = facts;
    root_->root_receivedNewEvent(nullptr, nullptr);
    auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
    ASSERT_TRUE(toast);
    log();
    toast->onToastTap();
    EXPECT_FALSE(stack->overlayViewController());
    if (handler) {
      EXPECT_EQ(handler->offered, std::vector<std::shared_ptr<KRMConversation>>{conversation});
    }
    const auto shown = log();
    EXPECT_EQ(!shown.empty() && shown.back() == "conversation animated", c.opensTheChat);
  }
}

TEST_F(RootRoutingTest, StatusBarsFollowTheConnectionAndTheCall) {
  show();
  auto rootView = root_->phoneRootView();
  model_->connectionError = true;
  root_->userClientDidChangeToState(3);
  EXPECT_EQ(rootView->notificationType(), KRANotificationTypeConnectionError);
  rootView->networkDisconnectedErrorBarView()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(model_->wentOnline, 1);
  // A call page going away with a call active: the error bar keeps its place.
  auto tavlo = identityToken<KRMTavlo>();
  model_->calls = {tavlo};
  root_->tavlo_didShow(tavlo, false);
  EXPECT_EQ(rootView->notificationType(), KRANotificationTypeConnectionError);
  model_->connectionError = false;
  root_->userClientDidChangeToState(4);
  advance(0.4);
  root_->tavlo_didShow(tavlo, false);
  EXPECT_EQ(rootView->notificationType(), KRANotificationTypeOngoingTavlo);
  // Showing another call page while this one runs: the bar stays.
  bool ran = false;
  EXPECT_FALSE(root_->hideOngoingTavloBarForTavlo_animated_completion(identityToken<KRMTavlo>(), true, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(rootView->notificationType(), KRANotificationTypeOngoingTavlo);
  root_->root_changedActiveTavlos(nullptr, {});
  EXPECT_EQ(rootView->notificationType(), KRANotificationTypeNone);
}

// The feedback page gets the window as the user left it, at the window's
// size in points; asking again while it is presented opens no second one.
TEST_F(RootRoutingTest, SendFeedbackTakesTheWindowAsItWasAndOpensOnce) {
  show();
  window_->layoutIfNeeded();
  auto before = window_->render(1);
  ASSERT_TRUE(before);
  const auto expected = before->makeImage();
  root_->showSendFeedback();
  EXPECT_EQ(log(), std::vector<std::string>{"feedback me@example.com"});
  ASSERT_TRUE(pages_->screenshot);
  EXPECT_EQ(pages_->screenshot->pixelWidth(), 320);
  EXPECT_EQ(pages_->screenshot->pixelHeight(), 480);
  EXPECT_TRUE(pages_->screenshot->pixels() == expected->pixels()) << "not the window's content";
  EXPECT_EQ(root_->rootMultiPageViewController()->presentedViewController(), pages_->feedback);
  advance(0.5);
  root_->showSendFeedback();
  EXPECT_TRUE(log().empty());

  // No key window: the page comes without a screenshot.
  root_->rootMultiPageViewController()->removePresentedViewControllersAnimated_completion(false, nullptr);
  app()->setKeyWindow(nullptr);
  root_->showSendFeedback();
  EXPECT_EQ(log(), std::vector<std::string>{"feedback me@example.com"});
  EXPECT_FALSE(pages_->screenshot);
}

// The toast's views come from its interface file: the sender's avatar with
// its border, the message, the rounded strip. A file that cannot be loaded
// shows no toast view, and the toast still leaves on time.
TEST_F(RootRoutingTest, TheToastShowsTheSendersAvatarFromItsInterfaceFile) {
  show();
  KRMPerson::Collaborators none;
  auto alex = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          none, KRMPersonId("alex"), 1, "Alex Rivera", "Alex", false, "", false, true);
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.conversation = makeConversation();
  facts.sender = alex;
  facts.senderName = "Alex";
  facts.messageText = "Hello";
  model_->nextEvent = facts;
  auto stack = root_->rootMultiPageViewController();
  root_->root_receivedNewEvent(nullptr, nullptr);
  auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  ASSERT_TRUE(toast->toastView() && toast->avatarView() && toast->messageView());
  EXPECT_EQ(toast->avatarView()->superview(), toast->toastView());
  EXPECT_EQ(toast->avatarView()->person(), alex);
  EXPECT_EQ(toast->avatarView()->avatarType(), 0);
  EXPECT_EQ(toast->avatarView()->layer()->borderWidth(), 1.0f);
  EXPECT_EQ(toast->avatarView()->layer()->borderColor(), KRAColors::kraAvatarViewNotificationBorder());
  EXPECT_EQ(toast->toastView()->layer()->cornerRadius(), 2.0f);
  EXPECT_EQ(toast->toastView()->layer()->shadowRadius(), 2.0f);
  EXPECT_EQ(toast->messageView()->text(), "Alex: Hello");
  EXPECT_EQ(toast->toastView()->frame().size.width, window_->bounds().size.width) << "across the top";
  stack->dismissToast();

  // The message keeps its own styles and links after the sender's name.
  facts.messageRuns = {{"See ", {}}, {"the map", {{kKRMAttributeLinkUrl, "https://example.com/map"}}}};
  model_->nextEvent = facts;
  root_->root_receivedNewEvent(nullptr, nullptr);
  toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  const auto& shown = toast->messageView()->attributedString();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->string(), "Alex: See the map");
  EXPECT_EQ(shown->attributesAtIndex(std::string("Alex: See ").size()).link, "https://example.com/map");
  EXPECT_EQ(shown->attributesAtIndex(0).link, "");
  stack->dismissToast();

  KRAConversationEventToastViewController::setInterfaceFilePathForTesting("/nonexistent/toast.plist");
  root_->root_receivedNewEvent(nullptr, nullptr);
  toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  EXPECT_FALSE(toast->toastView());
  EXPECT_FALSE(toast->avatarView());
  advance(3.5);
  EXPECT_FALSE(stack->overlayViewController()) << "it still times out";
  KRAConversationEventToastViewController::setInterfaceFilePathForTesting("");
}

}  // namespace

namespace {

// What waits on a dismissal (the settings page's busy state) always hears:
// 0 when the account on screen closed the conversation's pages, a failure
// code when another account, or none, is on screen.
TEST_F(RootRoutingTest, DismissingAConversationAlwaysAnswersWithACode) {
  show();
  plat::pumpMainQueueUntilIdle();
  auto onScreen = identityToken<KRMUserClient>();
  auto other = identityToken<KRMUserClient>();
  ASSERT_TRUE(pages_->conversations);
  pages_->conversations->selected = onScreen;
  struct Case {
    std::shared_ptr<KRMUserClient> account;
    int32_t code;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {onScreen, KRMResultCodeSuccess, {"dismiss conversation"}},
      {other, KRMResultCodeNotFoundOrNoAccess, {}},
      {nullptr, KRMResultCodeNotFoundOrNoAccess, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    model_->conversationAccount = cases[i].account;
    std::vector<int> codes;
    root_->dismissConversation_animated_completion(makeConversation(), false,
                                                   [&codes](int code) { codes.push_back(code); });
    plat::pumpMainQueueUntilIdle();
    EXPECT_EQ(codes, std::vector<int>{cases[i].code}) << "case " << i;
    auto got = log();
    std::erase(got, "select account");
    std::erase(got, "make list");
    EXPECT_EQ(got, cases[i].pages) << "case " << i;
  }
}

// Opening a call of another account switches the screens to that account
// before the call's page comes, as a conversation does; a call whose
// account is gone leaves the selection as it is.
TEST_F(RootRoutingTest, ACallOpensUnderItsOwnAccount) {
  show();
  plat::pumpMainQueueUntilIdle();
  auto onScreen = identityToken<KRMUserClient>();
  auto other = identityToken<KRMUserClient>();
  ASSERT_TRUE(pages_->conversations);
  for (auto account : {other, onScreen, std::shared_ptr<KRMUserClient>()}) {
    pages_->conversations->selected = onScreen;
    model_->callAccount = account;
    log();
    auto call = identityToken<KRMTavlo>();
    root_->showTavlo_animated_doneURL(call, false, plat::URL());
    plat::pumpMainQueueUntilIdle();
    EXPECT_EQ(pages_->conversations->shownTavlo, call);
    EXPECT_EQ(pages_->conversations->selected, account ? account : onScreen);
    auto got = log();
    std::erase(got, "make list");
    const std::vector<std::string> want =
        account ? std::vector<std::string>{"select account", "call"} : std::vector<std::string>{"call"};
    EXPECT_EQ(got, want);
  }
}

}  // namespace
