// The event table's side facing people, against a fake model: focus and
// read reports, the count of events arriving while the user reads older
// ones, and the row of participants who have the conversation open, with
// their typing bubbles.
#include <gtest/gtest.h>

#include "RellixApp/Source/Conversations/KRAConversationActiveParticipantsViews.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using convtest::World;

// Plays the model's part by hand: tests change a participant or make an event, call the table's or
// the row controller's callback themselves, then compare what the fake model, the delegate or the
// views recorded. The first fixture builds a whole table and leaves it not yet appeared, so a test
// decides when focus and read reports start. The second drives the participants row controller
// alone, without a table. Updating a participant does not stand in for the callback, so state is
// set first, the main queue drained, and the callback made last.
class CountingDelegate : public KRAConversationEventsTableDelegate {
 public:
  void conversationEventsTableNewEventsCountChanged(KRAConversationEventsTableViewController& table) override {
    // Reads the count back during the callback, so the list holds one value per notification and
    // its length shows how often the table reported.
    counts.push_back(table.newEventsCount());
  }
  std::vector<uint32_t> counts;
};

class EventsTablePeopleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table = KRAConversationEventsTableViewController::initWithModel(world.model);
    table->setDelegate(delegate);
    table->view();
    table->tableView()->setFrame(plat::Rect{{0, 0}, {320, 480}});
  }
  void TearDown() override {
    // The table goes before the drain, so blocks still queued run without it but while the world
    // and the delegate exist.
    table.reset();
    plat::MainLoop::drainMainQueue();
  }
  void appear() {
    table->viewWillAppear(false);
    table->viewDidAppear(false);
  }
  void disappear() {
    table->viewWillDisappear(false);
    table->viewDidDisappear(false);
  }
  // The participant's state as the model would post it.
  void setStates(const std::shared_ptr<KRMConversationParticipant>& participant, int32_t focus, int32_t typing) {
    participant->updateFocusState(focus);
    participant->updateTypingState(typing);
    // Runs what the two updates queued, so it cannot arrive in the middle of a later check. The
    // table still has to be told by the test.
    plat::MainLoop::drainMainQueue();
  }
  // Declared first and so destroyed last, after the table and delegate that were set up with it.
  World world;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<KRAConversationEventsTableViewController> table;
};

TEST_F(EventsTablePeopleTest, FocusFollowsTheViewAndReadingOlderEventsMarksNothingRead) {
  appear();
  EXPECT_EQ(world.model->focusStates, std::vector<int32_t>{1});
  EXPECT_EQ(world.model->reads, 1);
  disappear();
  EXPECT_EQ(world.model->focusStates, (std::vector<int32_t>{1, 0}));

  // Back while reading older events: focused again, nothing marked read.
  table->scrollViewWillBeginDragging(*table->tableView());
  // The start of a drag is enough to stop following, and no end of the drag is sent. The unchanged
  // read counts below depend on this state.
  ASSERT_FALSE(table->isTrackingLatestEvent());
  appear();
  EXPECT_EQ(world.model->focusStates, (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(world.model->reads, 1);
  // A window applied while reading older events marks nothing read either.
  table->updateTableQueriedEvents(world.renames(1, 3));
  EXPECT_EQ(world.model->reads, 1);
}

TEST_F(EventsTablePeopleTest, EventsFromOthersCountWhileTheUserReadsOlderOnes) {
  appear();
  table->updateTableQueriedEvents(world.renames(1, 30));
  table->scrollViewWillBeginDragging(*table->tableView());
  // The running count over these rows is 1, 1, 2, 3, 4, 5, 5, 5: the user's own message, the leave
  // and the off-the-record change leave it as it was.
  const struct {
    const char* what;
    int32_t type;
    bool bySelf;
    bool counts;
  } cases[] = {
      {"a message from alex", KRMConversationEventTypeChat, false, true},
      {"the user's own message", KRMConversationEventTypeChat, true, false},
      {"a join", KRMConversationEventTypeMembershipJoin, false, true},
      {"a rename", KRMConversationEventTypeRename, false, true},
      {"a call", KRMConversationEventTypeTavlo, false, true},
      {"an unknown event", KRMConversationEventTypeUnknown, false, true},
      {"a leave", KRMConversationEventTypeMembershipLeave, false, false},
      {"an off-the-record change", KRMConversationEventTypeOtrModification, false, false},
  };
  uint32_t expected = 0;
  // Events get seconds 101 to 108, newer than the 30 rows already in the window.
  int second = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t queries = world.model->queries.size();
    table->conversation_receivedNewEvent(world.conversation,
                                         world.event(c.type, c.bySelf ? world.me : world.alex, ++second));
    if (c.counts) ++expected;
    EXPECT_EQ(table->newEventsCount(), expected);
    EXPECT_EQ(world.model->queries.size(), queries) << "not added while the user reads older events";
  }
  // Five counted events give five notifications, so the uncounted ones did not call the delegate
  // at all. This has to come before the scroll below, which reports once more with 0.
  EXPECT_EQ(delegate->counts.size(), expected);

  // Back at the bottom with the newest event in the window: the count clears.
  auto window = table->tableQueriedEvents();
  // Windows run newest first, so the marker for the newest end goes to the front.
  window.insert(window.begin(), world.marker(KRMConversationEventTypeMarkerNewest));
  table->updateTableQueriedEvents(window);
  table->tableView()->scrollToBottomAnimated(false);
  EXPECT_EQ(table->newEventsCount(), 0u);
  EXPECT_EQ(delegate->counts.back(), 0u);
}

TEST_F(EventsTablePeopleTest, WhileFollowingANewEventRequeriesTheNewest) {
  appear();
  // Ends the query sent on appearance. Left in flight, it could make the table drop the next query
  // for the newest events as a duplicate.
  ASSERT_TRUE(world.model->answer(0, world.renames(1, 3)));
  const size_t queries = world.model->queries.size();
  table->conversation_receivedNewEvent(world.conversation, world.event(KRMConversationEventTypeChat, world.alex, 50));
  ASSERT_EQ(world.model->queries.size(), queries + 1);
  // No anchor means the query starts from the newest event, not from the one that has just
  // arrived.
  EXPECT_EQ(world.model->queries.back().anchor, nullptr);
  EXPECT_EQ(table->newEventsCount(), 0u);
}

TEST_F(EventsTablePeopleTest, TheRowShowsWhoHasTheConversationOpenOnceTheWindowReachesTheNewest) {
  appear();
  auto alex = world.participant(world.alex);
  auto self = world.conversation->selfParticipant();
  auto window = world.renames(1, 3);
  // The marker tells the table that its window reaches the newest event; the last step leaves it
  // out to hide the row again.
  window.insert(window.begin(), world.marker(KRMConversationEventTypeMarkerNewest));
  table->updateTableQueriedEvents(window);
  ASSERT_FALSE(table->areActiveParticipantsVisible());

  // Typing without having the conversation open shows nothing.
  setStates(alex, 0, 1);
  table->conversation_receivedTypingState_forParticipant(world.conversation, 1, alex);
  table->conversation_receivedFocusState_forParticipant(world.conversation, 0, alex);
  EXPECT_FALSE(table->areActiveParticipantsVisible());

  setStates(alex, 1, 0);
  table->conversation_receivedFocusState_forParticipant(world.conversation, 1, alex);
  EXPECT_TRUE(table->areActiveParticipantsVisible());
  // The participants' row is a section of its own after the events, so the count goes from 1 to 2,
  // and back to 1 when it hides.
  EXPECT_EQ(table->tableView()->numberOfSections(), 2);
  EXPECT_EQ(table->activeParticipantsViewController()->activeShownParticipants(),
            std::vector<std::shared_ptr<KRMConversationParticipant>>{alex});

  // The user's own participant is never shown.
  if (self) {
    setStates(self, 1, 1);
    table->conversation_receivedFocusState_forParticipant(world.conversation, 1, self);
    EXPECT_EQ(table->activeParticipantsViewController()->activeShownParticipants().size(), 1u);
  }

  // The row slid in with a scroll; windows wait for it.
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return !table->areTableUpdatesPaused(); }));
  // A window that no longer reaches the newest event hides the row.
  table->updateTableQueriedEvents(world.renames(1, 3));
  EXPECT_FALSE(table->areActiveParticipantsVisible());
  EXPECT_EQ(table->tableView()->numberOfSections(), 1);
}

TEST_F(EventsTablePeopleTest, AFocusChangeDuringAnAnimationWaitsForItsEnd) {
  appear();
  auto alex = world.participant(world.alex);
  auto window = world.renames(1, 3);
  window.insert(window.begin(), world.marker(KRMConversationEventTypeMarkerNewest));
  table->updateTableQueriedEvents(window);
  // Sets the pause by hand, so the test needs no real animation or clock.
  table->setIsTableViewAnimating(true);
  setStates(alex, 1, 0);
  table->conversation_receivedFocusState_forParticipant(world.conversation, 1, alex);
  EXPECT_FALSE(table->areActiveParticipantsVisible());
  table->setIsTableViewAnimating(false);
  // The held change is applied as soon as the flag clears, with no second focus callback.
  EXPECT_TRUE(table->areActiveParticipantsVisible());
}

class ActiveParticipantsRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = KRAConversationActiveParticipantsViewController::initWithConversation(world.conversation);
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 42}});
    alex = world.participant(world.alex);
    sam = world.participant(world.sam);
  }
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  void set(const std::shared_ptr<KRMConversationParticipant>& participant, int32_t focus, int32_t typing) {
    participant->updateFocusState(focus);
    participant->updateTypingState(typing);
    plat::MainLoop::drainMainQueue();
    // Only the participant is passed, so both states must already be set on it when the controller
    // looks.
    controller->updateForParticipant(participant);
  }
  World world;
  std::shared_ptr<KRAConversationActiveParticipantsViewController> controller;
  std::shared_ptr<KRMConversationParticipant> alex, sam;
};

TEST_F(ActiveParticipantsRowTest, TypingWidensTheViewPausingStopsThePulseClearingCollapsesIt) {
  set(alex, 1, 0);
  // One view is kept for the whole loop, so the last step also shows that a collapsed bubble opens
  // again.
  auto view = controller->row()->viewForParticipant(alex);
  ASSERT_TRUE(view);
  const struct {
    int32_t typing;
    float widthOverHeight;
    bool pulsing, collapsed;
  } steps[] = {{1, 2, true, false}, {2, 2, false, false}, {0, 1, false, true}, {1, 2, true, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typing);
    set(alex, 1, step.typing);
    EXPECT_EQ(view->typingState(), step.typing);
    const plat::Size size = view->sizeThatFits(plat::Size{24, 24});
    // At a height of 24 the view is 48 wide for typing states 1 and 2, and 24 wide for state 0.
    EXPECT_EQ(size.width, step.widthOverHeight * 24);
    EXPECT_EQ(view->isTypingBubblePulsing(), step.pulsing);
    EXPECT_EQ(view->isTypingBubbleCollapsed(), step.collapsed);
  }
}

TEST_F(ActiveParticipantsRowTest, TheLastToLeaveKeepsItsViewButTheRowShowsNobody) {
  set(alex, 1, 0);
  // Held here because the controller is later expected to take this view out of the row.
  auto first = controller->row()->viewForParticipant(alex);
  set(sam, 1, 0);
  EXPECT_EQ(controller->activeShownParticipants().size(), 2u);
  set(sam, 0, 0);
  set(alex, 0, 0);
  EXPECT_FALSE(controller->isShowingActiveParticipants());
  EXPECT_TRUE(first->superview()) << "kept until the next arrival";
  // The next first arrival clears the leftovers and needs no slide-in.
  set(sam, 1, 0);
  EXPECT_FALSE(first->superview());
  auto next = controller->row()->viewForParticipant(sam);
  EXPECT_EQ(next->frame().origin.y, 8) << "placed, not lowered for a slide";
}

TEST_F(ActiveParticipantsRowTest, ALaterArrivalSlidesUpFromBelowTheRow) {
  set(alex, 1, 0);
  // With animations off the slide's end position is there at once and can be checked without
  // waiting.
  plat::View::setAnimationsEnabled(false);
  set(sam, 1, 0);
  // The switch is shared by all views, so it is turned back on for the tests that follow.
  plat::View::setAnimationsEnabled(true);
  auto view = controller->row()->viewForParticipant(sam);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame().origin.y, 8);
  // The later arrival stands to the right of the one already there.
  EXPECT_GT(view->frame().origin.x, controller->row()->viewForParticipant(alex)->frame().origin.x);
}

}  // namespace
