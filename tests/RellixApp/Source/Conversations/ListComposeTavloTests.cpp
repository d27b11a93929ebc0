// The conversation list and the video call that compose starts: the call
// comes back from compose as the call's page pushed on the list (compose
// gone), a failed start just closes compose, and with another call going
// on the list asks first: cancel opens nothing, Join ends the other call
// before the page comes; the conversation page asks the same before
// switching to a call it holds.
#include "Platform/UI/AlertView.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "tests/RellixApp/Source/Compose/ComposeFakes.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/RellixApp/Source/Conversations/ListPageHarness.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "tests/Support/PlainTextPage.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using namespace rellix::test;

// Compose over a model whose call starts wait for the test.
class HeldTavloModel : public composetest::FakeComposeModel {
 public:
  // Parks the handler instead of calling it, so compose stays waiting until the test calls it with
  // a code and a call. The returned request isn't tied to the handler: finishing or dropping it
  // answers nothing.
  std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>&, TavloHandler handler) override {
    handlers.push_back(std::move(handler));
    return KRCAsyncRequest::directServerRequest();
  }
  // Handlers are appended and not taken out, so after a second start on the same model there are
  // two, and the newest is the last.
  std::vector<TavloHandler> handlers;
};

// A call as the model's requests hand it over.
class HandedTavlo : public KRMTavloProtocol {
 public:
  // The id is read at each call, so a test may still change it after the root has been told of the
  // call.
  std::string tavloId() const override { return id; }
  // Just counts. The fake reports no state change back to the root, so a test reads the count to
  // learn whether the call was ended.
  void exit() override { ++exits; }
  void startInterruption() override {}
  std::shared_ptr<KRMTavlo> asTavlo() override { return call; }
  std::string id = "t1";
  // Each handed call makes its own inner call, so comparing pointers tells whose page was asked
  // for.
  std::shared_ptr<calls_test::FakeTavlo> call = calls_test::FakeTavlo::make();
  int exits = 0;
};

// Compose on the held model; the call's page a plain page, written down.
class ComposeAndCallPages : public NoPages {
 public:
  // Keeps the compose page so that the test can drive it directly, and returns it wrapped in a
  // navigation controller. Opening compose again replaces the kept page but reuses the same model,
  // so the handlers of both starts gather in one list. As the kept pointer outlives the closing,
  // tests look at presentedViewController() to learn whether compose went.
  std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>&,
                                                    const KRMAppLaunchOptions::Entities&, const plat::URL&) override {
    compose = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(model, "New", {}, false, plat::URL());
    return KRFNavigationController::initWithRootViewController(compose);
  }
  std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>& tavlo, const plat::URL&) override {
    shown.push_back(tavlo);
    // Runs while the list is asking for the page, so the hook sees the state at that very moment,
    // such as whether the other call has already been ended.
    if (onShow) onShow();
    return PlainTextPage::pageWithTitle_text("Call", "");
  }
  std::shared_ptr<HeldTavloModel> model = std::make_shared<HeldTavloModel>();
  std::shared_ptr<KRAComposeConversationNavigationPageViewController> compose;
  std::vector<std::shared_ptr<KRMTavlo>> shown;
  std::function<void()> onShow;
};

class ListComposeTavloTest : public ::testing::Test, public ListPageHarness {
 protected:
  // Each test begins with compose open and one start asked for but unanswered. The list has to be
  // shown with these pages, and time advanced, before pages->compose exists to be driven.
  void SetUp() override {
    start();
    show(plat::RectMake(0, 0, 320, 568), pages);
    page()->didSelectComposeConversation();
    advance(1);
    ASSERT_TRUE(pages->compose);
    ASSERT_TRUE(page()->presentedViewController());
    pages->compose->addEntity(convtest::makePerson("alex"));
    pages->compose->didSelectStartVideoTavlo();
    ASSERT_EQ(pages->model->handlers.size(), 1u);
  }
  void TearDown() override {
    // The alert goes while the page can still be reached: stop() drops the navigation controller
    // that page() reads through.
    page()->dismissAlertView();
    stop();
  }
  void answer(int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
    // The newest start is the one answered, which matters once compose was opened a second time
    // and two handlers are held. The second that follows lets the closing and the push finish.
    pages->model->handlers.back()(code, std::move(tavlo));
    advance(1);
  }
  // Another call of the account goes on.
  void anotherCallGoesOn() {
    // Tells the root directly, as a model would, that this call is in its room; from then on the
    // list finds a call going on and has to ask.
    static_cast<KRMUserClientRoot&>(*root).receivedTavlo_connectionStateChange(other, KRMTavloConnectionStateInRoom);
  }
  std::shared_ptr<ComposeAndCallPages> pages = std::make_shared<ComposeAndCallPages>();
  std::shared_ptr<HandedTavlo> started = std::make_shared<HandedTavlo>();
  std::shared_ptr<HandedTavlo> other = std::make_shared<HandedTavlo>();
};

TEST_F(ListComposeTavloTest, TheStartedCallsPageComesInComposesPlace) {
  answer(0, started);
  EXPECT_FALSE(page()->presentedViewController()) << "compose went";
  ASSERT_EQ(pages->shown.size(), 1u);
  // The page is asked for with what asTavlo() gave, not with the wrapper the handler received, so
  // the comparison is with the inner call.
  EXPECT_EQ(pages->shown[0], std::static_pointer_cast<KRMTavlo>(started->call));
  EXPECT_NE(navigation->topViewController(), page()) << "the call's page is pushed";
}

TEST_F(ListComposeTavloTest, AFailedStartClosesComposeAndOpensNothing) {
  // The failure carries a null call. Compose still has to close, and with nothing to make a page
  // of, the list stays on top.
  answer(4, nullptr);
  EXPECT_FALSE(page()->presentedViewController());
  EXPECT_TRUE(pages->shown.empty());
  EXPECT_EQ(navigation->topViewController(), page());
}

TEST_F(ListComposeTavloTest, WithAnotherCallOnCancelOpensNothingAndJoinEndsTheOtherFirst) {
  anotherCallGoesOn();
  // Both fakes start out as "t1"; without this the call going on and the started one would share
  // an id.
  other->id = "t0";
  // Cancel comes first because it leaves no page and no exit behind, so the join round can expect
  // exactly 1 of each. The other way round, the cancel round would find the counts of the join.
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join ? "join" : "cancel");
    // The cancel round uses the compose that SetUp opened. Its answer closed that one, so the join
    // round opens another and starts a call from it.
    if (join) {
      page()->didSelectComposeConversation();
      advance(1);
      pages->compose->addEntity(convtest::makePerson("alex"));
      pages->compose->didSelectStartVideoTavlo();
    }
    answer(0, started);
    auto alert = page()->alertView();
    ASSERT_TRUE(alert) << "the list asks first";
    EXPECT_EQ(alert->alertView()->title(), KRAStrings::stringForId(KRAStringId::join_video_call_alert_title));
    EXPECT_TRUE(pages->shown.empty());
    const int cancel = alert->alertView()->cancelButtonIndex();
    // Stays -1 if no page is asked for. A 0 would mean the page came before the other call was
    // ended, a 1 that the exit came first.
    int exitsWhenShown = -1;
    pages->onShow = [&] { exitsWhenShown = other->exits; };
    // With two buttons the indexes are 0 and 1, so 1 - cancel is the Join button wherever cancel
    // stands: cancel 0 gives 1, cancel 1 gives 0.
    alert->alertView()->dismissWithClickedButtonIndex_animated(join ? 1 - cancel : cancel, false);
    advance(1);
    EXPECT_EQ(pages->shown.size(), join ? 1u : 0u);
    EXPECT_EQ(other->exits, join ? 1 : 0);
    EXPECT_EQ(exitsWhenShown, join ? 1 : -1) << "the other call ends before the page comes";
  }
}

}  // namespace

namespace {

using namespace rellix::test;

// The conversation page's switch to a call it already holds while another
// call goes on: it asks, cancel keeps the chat, Join ends the other call
// and shows this one.
class TileHostJoinTest : public ::testing::Test, public ListPageHarness {
 protected:
  void SetUp() override {
    start();
    show();  // a key window for the alerts
    // The setting holds for the whole process, so TearDown turns it back on for the tests that
    // follow.
    plat::View::setAnimationsEnabled(false);
    host = KRATileHostNavigationPageViewController::initWithConversation_doneURL(world.conversation, plat::URL());
    nav = KRFNavigationController::initWithRootViewController(list);
    nav->pushViewController_animated(host, false);
    // The call is given its state and conversation before it is attached, so the page meets a call
    // already in its room and belonging to the conversation shown.
    call->state = KRMTavloConnectionStateInRoom;
    call->conversationValue = world.conversation;
    host->setTavlo(call);
    static_cast<KRMUserClientRoot&>(*root).receivedTavlo_connectionStateChange(other, KRMTavloConnectionStateInRoom);
    plat::MainLoop::drainMainQueue();
  }
  void TearDown() override {
    host->dismissAlertView();
    // The page's own controller and then the page are released before stop() takes down the root
    // they work on.
    nav.reset();
    host.reset();
    plat::View::setAnimationsEnabled(true);
    stop();
  }
  convtest::World world;
  std::shared_ptr<calls_test::ParentPage> list = calls_test::ParentPage::make();
  std::shared_ptr<calls_test::FakeTavlo> call = calls_test::FakeTavlo::make();
  std::shared_ptr<HandedTavlo> other = std::make_shared<HandedTavlo>();
  std::shared_ptr<KRATileHostNavigationPageViewController> host;
  std::shared_ptr<KRFNavigationController> nav;
};

TEST_F(TileHostJoinTest, SwitchingToItsCallAsksAndOnlyJoinEndsTheOtherAndShowsIt) {
  // The page wasn't handed a root, so this first makes sure that the shared one is the fixture's,
  // the one that was told of the other call.
  ASSERT_EQ(KRMRoot::root(), root);
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join ? "join" : "cancel");
    host->didSelectSwitchToTavlo();
    auto alert = host->alertView();
    ASSERT_TRUE(alert) << "the page asks first";
    EXPECT_EQ(alert->alertView()->title(), KRAStrings::stringForId(KRAStringId::join_video_call_alert_title));
    EXPECT_FALSE(host->tavloViewController());
    const int cancel = alert->alertView()->cancelButtonIndex();
    ASSERT_TRUE(alert->alertView()->isVisible());
    alert->alertView()->dismissWithClickedButtonIndex_animated(join ? 1 - cancel : cancel, false);
    plat::MainLoop::drainMainQueue();
    EXPECT_EQ(other->exits, join ? 1 : 0);
    // This holds after cancel as well, which is what lets the second round ask for the same switch
    // again.
    EXPECT_EQ(host->tavlo(), std::static_pointer_cast<KRMTavlo>(call)) << "the call stays attached";
    if (join) {
      ASSERT_TRUE(host->tavloViewController());
      EXPECT_EQ(host->frontViewController(), host->tavloViewController());
    } else {
      EXPECT_EQ(host->frontViewController(), host->chatViewController());
    }
  }
}

}  // namespace

namespace {

using namespace rellix::test;

// The conversation page's request for its call goes with the page.
class TileHostRequestTest : public ::testing::Test, public ListPageHarness {
 protected:
  // No window is shown here; stop() checks for one before it uses it.
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_F(TileHostRequestTest, ThePagesGoingCancelsItsPendingCallRequest) {
  convtest::World world;
  KRMConversationRecord record;
  record.rowId = KRMConversationRowId(7);
  record.conversationId = KRMConversationId("c7");
  record.conversationType = KRMConversationTypeGroup;
  record.participantPersonIds = {KRMPersonId("alex"), KRMPersonId("sam")};
  auto conversation =
      KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(first, world.persons, nullptr,
                                                                                              nullptr, record);
  auto host = KRATileHostNavigationPageViewController::initWithConversation_doneURL(conversation, plat::URL());
  // No call was attached to this page, so the switch has to ask for one first, and that leaves a
  // request pending.
  host->didSelectSwitchToTavlo();
  // The test keeps its own reference, so the request's state can still be read once the page is
  // gone.
  auto request = host->tavloCreationRequest();
  ASSERT_TRUE(request) << "the switch asks the account for the call";
  EXPECT_NE(request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  // Drops the test's reference to the page. If anything else kept the page alive, the request
  // included, it would not be cancelled here and the next check would fail.
  host.reset();
  EXPECT_EQ(request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  pumpMainQueue();
}

}  // namespace
