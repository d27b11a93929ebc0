// A new message's arrival in the event table, on the virtual clock and
// against a fake model that answers from its history: the avatar slides in,
// then the bubble grows, and the table holds its windows only while that
// runs. An answer that comes during the hold shows in the frame the hold
// ends, never later.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using convtest::World;

constexpr double kFrameSeconds = 1.0 / 60;
// The avatar's slide and then the bubble's growth, 0.3 s each.
constexpr double kArrivalSeconds = 0.6;

class EventsTableArrivalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.model->answersFromHistory = true;
    world.model->newestMarker = world.marker(KRMConversationEventTypeMarkerNewest);
    world.model->oldestMarker = world.marker(KRMConversationEventTypeMarkerOldest);
    world.model->history = {world.event(KRMConversationEventTypeChat, world.alex, 20, 201, "Are you coming?"),
                            world.event(KRMConversationEventTypeRename, world.alex, 10)};
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    table = KRAConversationEventsTableViewController::initWithModel(world.model);
    table->view();
    table->tableView()->setFrame(window->bounds());
    window->addSubview(table->view());
    table->viewWillAppear(false);
    table->viewDidAppear(false);
    advance(0);
  }
  void TearDown() override {
    advance(2);
    table.reset();
    window.reset();
    plat::MainLoop::drainMainQueue();
  }
  void advance(double seconds) {
    plat::InputScript(window).advance(seconds);
    table->tableView()->layoutIfNeeded();
  }
  // The model stores `event` as the newest and tells the table.
  void arrive(const KRMEventRef& event) {
    world.model->history.insert(world.model->history.begin(), event);
    table->conversation_receivedNewEvent(world.conversation, event);
    table->tableView()->layoutIfNeeded();
  }
  bool isShown(const KRMEventRef& event) const {
    for (const auto& item : table->tableDisplayedData())
      if (const auto* shown = std::get_if<KRMEventRef>(&item); shown && *shown == event) return true;
    return false;
  }
  std::shared_ptr<KRAConversationEventChatMessageTableCellView> newestCell() {
    auto view = table->tableView();
    const int rows = view->numberOfRowsInSection(0);
    return std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(
        view->cellForRowAtIndexPath(plat::IndexPath{0, rows - 1}));
  }
  // Frames from now until `done`, or -1 when it does not happen within
  // `seconds`.
  template <typename Done>
  int framesUntil(Done done, double seconds) {
    for (int frame = 0; frame * kFrameSeconds <= seconds; ++frame) {
      if (done()) return frame;
      advance(kFrameSeconds);
    }
    return -1;
  }

  plat::ScopedVirtualClock clock;
  World world;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAConversationEventsTableViewController> table;
};

TEST_F(EventsTableArrivalTest, TheUsersMessageSlidesInAndTheTableHoldsOnlyWhileItDoes) {
  ASSERT_EQ(table->tableDisplayedData().size(), 2u);
  auto mine = world.event(KRMConversationEventTypeChat, world.me, 30, 101, "Great, I will bring the boat");
  arrive(mine);
  ASSERT_TRUE(isShown(mine));
  auto cell = newestCell();
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->isAvatarShown()) << "hidden until it slides in";
  EXPECT_FALSE(cell->isChatBubbleShown());
  EXPECT_TRUE(table->areTableUpdatesPaused());
  advance(0.3 + 2 * kFrameSeconds);
  EXPECT_TRUE(cell->isAvatarShown()) << "the avatar first";
  EXPECT_TRUE(table->areTableUpdatesPaused()) << "the bubble still grows";
  const int frames = framesUntil([&] { return !table->areTableUpdatesPaused(); }, 1);
  ASSERT_GE(frames, 0) << "the hold never ended";
  EXPECT_TRUE(cell->isChatBubbleShown());
  // The hold ends with the bubble's growth: no more than a few frames late.
  EXPECT_LE(frames * kFrameSeconds, 0.3 + 2 * kFrameSeconds);
}

// The answer's event comes while the user's own message still arrives, at
// several moments of the hold: it waits for the hold's end, then shows in
// that same frame, with its own arrival.
TEST_F(EventsTableArrivalTest, AnAnswerDuringTheHoldShowsInTheFrameTheHoldEnds) {
  for (const double after : {0.05, 0.31, 0.45, 0.58}) {
    SCOPED_TRACE(std::to_string(after) + " s into the arrival");
    const int64_t at = 100 + static_cast<int64_t>(after * 1000);
    auto mine = world.event(KRMConversationEventTypeChat, world.me, at, 101, "ping");
    arrive(mine);
    ASSERT_TRUE(table->areTableUpdatesPaused()) << "the user's message arrives";
    advance(after);
    ASSERT_TRUE(table->areTableUpdatesPaused());
    auto answer = world.event(KRMConversationEventTypeChat, world.alex, at + 1, 201, "Alex here: got ping");
    arrive(answer);
    EXPECT_FALSE(isShown(answer)) << "held while the user's message arrives";
    // Each frame until it shows, something still holds it: a frame in
    // which nothing held it and it did not show is a delay of its own.
    int heldFrames = 0;
    while (!isShown(answer) && heldFrames * kFrameSeconds < 2) {
      EXPECT_TRUE(table->areTableUpdatesPaused()) << "waited with nothing holding it, frame " << heldFrames;
      advance(kFrameSeconds);
      ++heldFrames;
    }
    ASSERT_TRUE(isShown(answer)) << "never shown";
    EXPECT_NEAR(after + heldFrames * kFrameSeconds, kArrivalSeconds, 3 * kFrameSeconds) << "the hold's length";
    auto cell = newestCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->chatEvent(), answer);
    EXPECT_FALSE(cell->isChatBubbleShown()) << "the answer arrives in its turn";
    EXPECT_TRUE(table->tableView()->hasScrolledToBottom()) << "the newest row at the foot";
    advance(1);
    EXPECT_TRUE(cell->isChatBubbleShown());
    EXPECT_FALSE(table->areTableUpdatesPaused());
  }
}

// An answer whose window the model gives only after the hold has ended is
// shown as it comes: nothing holds it any more.
TEST_F(EventsTableArrivalTest, AnAnswerAfterTheHoldShowsAtOnce) {
  auto mine = world.event(KRMConversationEventTypeChat, world.me, 100, 101, "ping");
  arrive(mine);
  ASSERT_GE(framesUntil([&] { return !table->areTableUpdatesPaused(); }, 1), 0);
  world.model->answersFromHistory = false;
  auto answer = world.event(KRMConversationEventTypeChat, world.alex, 101, 201, "Alex here: got ping");
  arrive(answer);
  EXPECT_FALSE(isShown(answer)) << "its window is still to come";
  advance(0.2);
  ASSERT_FALSE(world.model->queries.empty());
  ASSERT_TRUE(world.model->answer(0, world.model->page(nullptr, KRMEventQueryTypeOlder, 64)));
  EXPECT_TRUE(isShown(answer));
}

}  // namespace
