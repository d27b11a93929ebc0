// The root page's routing on model fakes: URLs by launch type with the
// account ready or not, links of the application's own scheme from content,
// push payloads with the application active or not, the front page, the
// settings and feedback pages, and the signed-out accounts.
#include <gtest/gtest.h>

#include "tests/RellixApp/Source/Root/RootRoutingHarness.h"

namespace {

using namespace rellix::test;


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
