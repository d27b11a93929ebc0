// The conversation page's call face: opened from a call it shows the call
// page at once; the call's end closes the page when no chat is behind it;
// hanging up tells the call to leave; the call page's participants button
// opens the call's list. The page on screen: it takes the root's toasts
// and call-bar taps for its own conversation and call, follows its
// conversation's merges and the call's new conversation, and closes when
// the conversation is left or pruned.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRATileHostTavloPageOpener.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "tests/RellixApp/Source/Compose/ComposeFakes.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/Support/PlainTextPage.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

// Exercises the tile host page, which can hold a chat stack and a call stack and shows one of them
// in front. This fixture opens the page straight from a connected call, so no chat is behind it;
// TileHostOnScreenTest opens it from a conversation, under a root that records what it is told,
// and attaches the call later. In both, the page is pushed on top of list, so a closed page shows
// as list being the top page again. Setup and the helpers that change state drain the main queue,
// so posted work is done before a test looks. The invite page's opener is tested by itself,
// without a host.
class TileHostTavloFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::View::setAnimationsEnabled(false);
    tavlo->state = KRMTavloConnectionStateMediaConnected;
    tavlo->people.push_back(std::make_shared<FakeParticipant>());
    host = KRATileHostNavigationPageViewController::initWithTavlo_doneURL(tavlo, plat::URL());
    nav = KRFNavigationController::initWithRootViewController(list);
    nav->pushViewController_animated(host, false);
    plat::MainLoop::drainMainQueue();
  }
  void TearDown() override {
    // The setting is static and outlives the fixture, so it is restored for the tests that follow.
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  // Looks only at the front face, so the result is null when the front is not a navigation stack
  // or when its root is some other page.
  std::shared_ptr<KRATavloNavigationPageViewController> callPage() {
    auto front = std::dynamic_pointer_cast<KRFNavigationController>(host->frontViewController());
    return front ? std::dynamic_pointer_cast<KRATavloNavigationPageViewController>(front->rootViewController()) : nullptr;
  }
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> list = ParentPage::make();
  std::shared_ptr<KRATileHostNavigationPageViewController> host;
  std::shared_ptr<KRFNavigationController> nav;
};

TEST_F(TileHostTavloFaceTest, OpenedFromACallItShowsTheCallPageAtOnce) {
  ASSERT_TRUE(callPage());
  EXPECT_EQ(callPage()->tavlo(), std::static_pointer_cast<KRATavloCall>(tavlo));
  EXPECT_EQ(host->tavloViewController(), host->frontViewController());
  EXPECT_FALSE(host->shouldShowMinorWarningDialog());
}

TEST_F(TileHostTavloFaceTest, HangingUpTellsTheCallToLeaveAndItsEndClosesThePageWithoutAChat) {
  // Called for its effect alone: the page's view is loaded before the controls inside the page are
  // reached.
  callPage()->view();
  KRFHandleAction_withObject(callPage()->tavloViewController()->tavloControlsViewController(), "didSelectExitTavlo",
                             nullptr);
  EXPECT_EQ(tavlo->count("exit"), 1u);
  // Asking to leave does not close the page. It stays until the call itself reports the idle
  // state, which the next line does.
  EXPECT_EQ(nav->topViewController(), host);
  tavlo->tellState(KRMTavloConnectionStateIdle);
  EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(TileHostTavloFaceTest, TheParticipantsButtonPushesTheCallsListOfPeople) {
  auto alex = std::make_shared<FakeParticipant>(convtest::makePerson("alex"));
  // Replaces the participant added in SetUp, so the list opened below must hold alex and nobody
  // else.
  tavlo->people = {alex};
  auto page = callPage();
  ASSERT_TRUE(page);
  page->didSelectParticipants();
  // This nav and the list below hide the fixture's members of the same names. Here nav is the
  // call's own stack inside the host, not the one the host was pushed on.
  auto nav = std::dynamic_pointer_cast<KRFNavigationController>(host->tavloViewController());
  ASSERT_TRUE(nav);
  auto list = std::dynamic_pointer_cast<KRAParticipantsNavigationPageViewController>(nav->topViewController());
  ASSERT_TRUE(list) << "the call page's opener makes the call's list";
  ASSERT_TRUE(list->tavlo());
  EXPECT_EQ(list->tavlo()->tavlo(), std::static_pointer_cast<KRMTavlo>(tavlo));
  ASSERT_EQ(list->tableViewController()->list().participants().size(), 1u);
  EXPECT_EQ(list->tableViewController()->list().participants()[0].person, alex->personValue);
}

// The invite page the call page presents: on the call, in a stack of its
// own, leaving out who is in or invited; adding invites ringing.
TEST(TileHostTavloPageOpener, TheInvitePageInvitesIntoTheCall) {
  // There is no fixture here, so the test switches animations off itself and has to switch them
  // back on at its end.
  plat::View::setAnimationsEnabled(false);
  auto tavlo = FakeTavlo::make();
  auto alex = convtest::makePerson("alex"), sam = convtest::makePerson("sam"), kim = convtest::makePerson("kim");
  tavlo->people = {std::make_shared<FakeParticipant>(alex)};
  tavlo->invited = {sam};
  auto model = std::make_shared<composetest::FakeComposeModel>();
  // The opener is given a function that supplies the model for searching people; the opener made
  // without one near the end of this test returns no page.
  auto opener = KRATileHostTavloPageOpener::opener([model](const std::shared_ptr<KRATavloCall>&) { return model; });
  auto nav = std::dynamic_pointer_cast<KRFNavigationController>(opener->inviteEntitiesPageForTavlo(tavlo));
  ASSERT_TRUE(nav);
  auto invite = std::dynamic_pointer_cast<KRAInviteEntitiesNavigationPageViewController>(nav->rootViewController());
  ASSERT_TRUE(invite);
  ASSERT_TRUE(invite->tavlo());
  const auto& excluded = invite->composeConversationViewController()->tableViewController()->excludedEntities();
  // Those already in the call come first, then those invited, so alex is at 0 and sam at 1.
  ASSERT_EQ(excluded.size(), 2u);
  EXPECT_TRUE(KRAIsSameObject(excluded[0], alex));
  EXPECT_TRUE(KRAIsSameObject(excluded[1], sam));
  invite->composeConversationViewController()->addEntity(kim);
  invite->didSelectAddInvitees();
  // Choosing kim sends nothing by itself; the add button does. Each entry in invitations is a list
  // of people, so one entry of size 1 means a single invitation carrying kim alone.
  ASSERT_EQ(tavlo->invitations.size(), 1u);
  ASSERT_EQ(tavlo->invitations[0].size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(tavlo->invitations[0][0], kim));
  EXPECT_EQ(tavlo->count("invite synchronous ringing"), 1u);
  // Without people to search (no account) there is no page.
  EXPECT_FALSE(KRATileHostTavloPageOpener::opener()->inviteEntitiesPageForTavlo(tavlo));
  // The page is released before the drain, so work posted while it goes away still runs inside
  // this test.
  nav.reset();
  plat::MainLoop::drainMainQueue();
  plat::View::setAnimationsEnabled(true);
}

// The root as the tile host sees it: the handlers it is given and the
// call bars it is asked to hide.
class RecordingRoot : public KRFViewController, public KRARootViewController {
 public:
  // The constructor is private, so a root made here is owned by a shared_ptr from the start.
  static std::shared_ptr<RecordingRoot> make() { return std::shared_ptr<RecordingRoot>(new RecordingRoot()); }
  void openOutgoingURL(const plat::URL&) override {}
  void resumeURL(const plat::URL&) override {}
  void showSendFeedback() override {}
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>&, bool, const plat::URL&) override {}
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&, bool, const plat::URL&) override {}
  void conversation_didShow(const std::shared_ptr<KRMConversation>&, bool) override {}
  void tavlo_didShow(const std::shared_ptr<KRMTavlo>&, bool) override {}
  bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>& tavlo, bool,
                                                       std::function<void()> completion) override {
    hiddenBars.push_back(tavlo);
    // Run before returning, so a caller that puts its next step in the completion is not left
    // waiting for a bar that does not exist here.
    if (completion) completion();
    return true;
  }
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>&, bool,
                                               KRADismissCompletion) override {}
  bool openIncomingURL(const plat::URL&) override { return false; }
  void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary&, bool) override {}
  std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const override { return eventHandler.lock(); }
  void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>& handler) override {
    eventHandler = handler;
  }
  std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const override { return tapHandler.lock(); }
  void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>& handler) override {
    tapHandler = handler;
  }
  // Both handlers are held weakly, as their setters receive them: the root does not keep the page
  // alive, and the getters return null once the page is gone.
  std::weak_ptr<KRAConversationEventHandler> eventHandler;
  std::weak_ptr<KRAOngoingTavloTapHandler> tapHandler;
  std::vector<std::shared_ptr<KRMTavlo>> hiddenBars;

 private:
  RecordingRoot() = default;
};

class TileHostOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::View::setAnimationsEnabled(false);
    host = KRATileHostNavigationPageViewController::initWithConversation_doneURL(world.conversation, plat::URL());
    nav = KRFNavigationController::initWithRootViewController(list);
    // The stack joins the root before the page is pushed, so the page has the root above it from
    // the moment it arrives.
    root->addChildViewController(nav);
    nav->pushViewController_animated(host, false);
    plat::MainLoop::drainMainQueue();
  }
  void TearDown() override {
    // The stack and the page are released while root, world and tavlo still exist, and the drain
    // runs what their going posted before animations come back on.
    nav.reset();
    host.reset();
    plat::MainLoop::drainMainQueue();
    plat::View::setAnimationsEnabled(true);
  }
  // Attaches the call and puts its page in front, as the shell does.
  void showTheCall() {
    tavlo->state = KRMTavloConnectionStateMediaConnected;
    // Set before the call is attached, so the call and the page name the same conversation. The
    // tests that merge or replace a conversation start from this agreement.
    tavlo->conversationValue = world.conversation;
    host->setTavlo(tavlo);
    host->showTavloWithTransitionOption(0);
    plat::MainLoop::drainMainQueue();
  }
  // Reaches only the observers of the conversation passed in, so it also shows which conversation
  // the page is listening to. The block and the conversation are captured by value and stay valid
  // however late the observers are told.
  void tellConversation(std::function<void(KRMConversationObserver&, const std::shared_ptr<KRMConversation>&)> block,
                        const std::shared_ptr<KRMConversation>& conversation) {
    conversation->dispatchToObserversWithProtocol<KRMConversationObserver>(
        [block, conversation](const std::shared_ptr<KRMConversationObserver>& o) { block(*o, conversation); });
    plat::MainLoop::drainMainQueue();
  }
  convtest::World world;
  std::shared_ptr<RecordingRoot> root = RecordingRoot::make();
  std::shared_ptr<ParentPage> list = ParentPage::make();
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<KRATileHostNavigationPageViewController> host;
  std::shared_ptr<KRFNavigationController> nav;
};

TEST_F(TileHostOnScreenTest, ItIsTheRootsToastAndCallBarHandlerOnlyWhileOnScreen) {
  // The stack is in no window here, so the test makes the appearance calls itself, in the order a
  // page coming on screen gets them.
  host->viewWillAppear(false);
  host->viewDidAppear(false);
  EXPECT_EQ(root->conversationEventHandler(), std::static_pointer_cast<KRAConversationEventHandler>(host));
  EXPECT_EQ(root->ongoingTavloTapHandler(), std::static_pointer_cast<KRAOngoingTavloTapHandler>(host));
  host->viewWillDisappear(false);
  // The fixture still owns host, so the root's weak pointer cannot have expired; a null result
  // means the page took itself off the root.
  EXPECT_FALSE(root->conversationEventHandler());
  EXPECT_FALSE(root->ongoingTavloTapHandler());
}

TEST_F(TileHostOnScreenTest, AToastForItsConversationBringsTheChatRootToTheFront) {
  showTheCall();
  ASSERT_EQ(host->frontViewController(), host->tavloViewController());
  // A second page is put on the chat stack behind the call, so the end of the test can tell a
  // return to the chat's root from a mere change of face.
  host->chatViewController()->pushViewController_animated(
      rellix::test::PlainTextPage::pageWithTitle_text("Settings", ""), false);
  convtest::World other;
  // A toast for another conversation must be refused with false and must leave the call in front.
  EXPECT_FALSE(host->handleNewEventForConversation(other.conversation));
  EXPECT_EQ(host->frontViewController(), host->tavloViewController());
  EXPECT_TRUE(host->handleNewEventForConversation(world.conversation));
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(host->frontViewController(), host->chatViewController());
  EXPECT_EQ(host->chatViewController()->topViewController(), host->chatRootViewController());
}

TEST_F(TileHostOnScreenTest, ATapOnTheCallBarOfItsCallHidesTheBarAndBringsTheCallBack) {
  showTheCall();
  // Puts the chat in front while the call stays attached, which leaves a call face for the tap to
  // bring back.
  host->didSelectSwitchToChat();
  plat::MainLoop::drainMainQueue();
  ASSERT_EQ(host->frontViewController(), host->chatViewController());
  auto otherCall = FakeTavlo::make();
  // Another call's bar is not this page's to handle: the answer is false and the root is not asked
  // to hide anything.
  EXPECT_FALSE(host->handleOngoingTavloBarTapForTavlo(otherCall));
  EXPECT_TRUE(root->hiddenBars.empty());
  EXPECT_TRUE(host->handleOngoingTavloBarTapForTavlo(tavlo));
  plat::MainLoop::drainMainQueue();
  ASSERT_EQ(root->hiddenBars.size(), 1u);
  EXPECT_EQ(root->hiddenBars[0], std::static_pointer_cast<KRMTavlo>(tavlo));
  EXPECT_EQ(host->frontViewController(), host->tavloViewController());
}

TEST_F(TileHostOnScreenTest, LeavingTheConversationEndsTheCallAndClosesThePage) {
  showTheCall();
  convtest::World other;
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationWasLeft(c); }, other.conversation);
  EXPECT_EQ(nav->topViewController(), host) << "another conversation's end leaves the page alone";
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationWasLeft(c); }, world.conversation);
  // The page leaves the call once and closes without waiting for it: no idle state is reported
  // here, unlike when the user hangs up.
  EXPECT_EQ(tavlo->count("exit"), 1u);
  EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(TileHostOnScreenTest, APrunedConversationClosesThePage) {
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationWasPruned(c); }, world.conversation);
  EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(TileHostOnScreenTest, AMergeMovesThePageToTheConversationItWasMergedInto) {
  convtest::World merged;
  // The surviving conversation is stored on the old one before the observers are told, because
  // conversationMerged hands over only the old conversation and the page has to find the new one
  // through it.
  world.conversation->updateMergedConversation(merged.conversation);
  plat::MainLoop::drainMainQueue();
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationMerged(c); }, world.conversation);
  EXPECT_EQ(host->conversation(), merged.conversation);
  // It now hears the surviving conversation, and no longer the old one.
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationWasPruned(c); }, world.conversation);
  EXPECT_EQ(nav->topViewController(), host);
  // The same notice closes the page this time, which shows that its observation moved along with
  // the merge.
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationWasPruned(c); }, merged.conversation);
  EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(TileHostOnScreenTest, TheCallsNewConversationBecomesThePages) {
  showTheCall();
  convtest::World other;
  // Changing the value tells nobody; the page learns of it from the notice on the next line, which
  // carries the call and not the new conversation.
  tavlo->conversationValue = other.conversation;
  tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_didUpdateAssociatedConversation(t); });
  EXPECT_EQ(host->conversation(), other.conversation);
  // Only the conversation changes; the call that was in front stays there.
  EXPECT_EQ(host->frontViewController(), host->tavloViewController());
}

// Merged away from the call's conversation, the page keeps the face in
// front and drops the one behind it.
TEST_F(TileHostOnScreenTest, AMergeAwayFromTheCallsConversationDropsTheFaceBehind) {
  showTheCall();
  // The two faces are the chat the page was opened with and the call attached by showTheCall.
  ASSERT_EQ(host->viewControllers().size(), 2u);
  convtest::World merged;
  // The call's own conversationValue stays at the old conversation, so after the merge the page
  // and the call no longer name the same one. That is the difference from the test above, where
  // the call leads and the page follows.
  world.conversation->updateMergedConversation(merged.conversation);
  plat::MainLoop::drainMainQueue();
  tellConversation([](KRMConversationObserver& o, const auto& c) { o.conversationMerged(c); }, world.conversation);
  EXPECT_EQ(host->conversation(), merged.conversation);
  // Two faces become one: the chat behind is dropped and the call, being in front, is kept even
  // though its conversation is no longer the page's.
  ASSERT_EQ(host->viewControllers().size(), 1u);
  EXPECT_EQ(host->frontViewController(), host->tavloViewController());
}

}  // namespace
