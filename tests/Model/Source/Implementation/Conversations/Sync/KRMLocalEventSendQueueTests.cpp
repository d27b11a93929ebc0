// The send queue against the stand-in chat API: each conversation's
// messages reach the server in the order they were written, however many
// conversations send at once; no more than ten operations run at a time;
// an event still backing off holds back the later events of its
// conversation but not those of others.
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventSendQueue.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

class LocalEventSendQueue : public OutgoingEventOperations {
 protected:
  void SetUp() override {
    OutgoingEventOperations::SetUp();
    queue = KRMLocalEventSendQueue::initWithContext(context);
    queue->setOnline(true);
  }
  void TearDown() override {
    queue->setOnline(false);
    queue.reset();
    OutgoingEventOperations::TearDown();
  }
  bool drained() {
    bool empty = false;
    onSync([&] {
      std::vector<KRMLocalEventRecord> rows;
      empty = store_->queryLocalEvents(&rows) == 0 && rows.empty() && queue->operationsInFlight() == 0;
    });
    return empty;
  }
  std::vector<std::string> serverIdsOf(const std::vector<KRMEventRowId>& rowIds) {
    std::vector<std::string> out;
    for (auto id : rowIds) {
      auto row = eventRow(id);
      out.push_back(row ? row->eventId : "?");
    }
    return out;
  }

  std::shared_ptr<KRMLocalEventSendQueue> queue;
};

TEST_F(LocalEventSendQueue, EachConversationsMessagesArriveInTheirOrderWithTenAtMostInFlight) {
  std::vector<std::pair<std::string, KRMConversationRowId>> conversations{{conversationId, conversationRowId}};
  for (int i = 0; i < 11; ++i) conversations.push_back(addConversation());
  std::map<KRMConversationRowId, std::vector<KRMEventRowId>> written;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [id, rowId] : conversations) {
      written[rowId].push_back(
          insertLocal(chatMessage("round " + std::to_string(round)), KRMLocalEventTypeChatMessage, rowId));
    }
  }
  int32_t inFlight = -1;
  onSync([&] {
    // New rows may wait up to a second; these are long due.
    std::vector<KRMLocalEventRecord> rows;
    ASSERT_EQ(store_->queryLocalEvents(&rows), 0);
    for (const auto& r : rows) {
      ASSERT_EQ(store_->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
                    r.event.rowId, r.event.timestamp, r.event.sortId, r.event.state, r.event.eventType, 0, 0),
                0);
    }
    queue->performLocalEventsSync();
    inFlight = queue->operationsInFlight();
  });
  EXPECT_EQ(inFlight, 10) << "twelve conversations ready, ten may go";
  ASSERT_TRUE(pumpMainQueueUntil([&] { return drained(); }));
  for (const auto& [id, rowId] : conversations) {
    EXPECT_EQ(serverChatEventIds(id), serverIdsOf(written[rowId])) << id;
  }
  EXPECT_EQ(recorded("conversations/sendchatmessage").size(), 36u) << "each message sent once";
}

// A message just written has failed nothing: it goes in the first pass.
// Unmarked, a row just written waits 0 or 1 s at random, so eight rows in
// eight conversations all starting at once would be luck of one in 256.
TEST_F(LocalEventSendQueue, NewEventsGoInTheFirstPassWithoutBackingOff) {
  std::vector<std::pair<std::string, KRMConversationRowId>> conversations{{conversationId, conversationRowId}};
  for (int i = 0; i < 7; ++i) conversations.push_back(addConversation());
  std::vector<KRMEventRowId> rows;
  for (const auto& [id, rowId] : conversations) {
    rows.push_back(insertLocal(chatMessage("just written"), KRMLocalEventTypeChatMessage, rowId));
  }
  int32_t inFlight = -1;
  onSync([&] {
    for (KRMEventRowId row : rows) queue->sendNewEventWithoutBackOff(row);
    queue->performLocalEventsSync();
    inFlight = queue->operationsInFlight();
  });
  EXPECT_EQ(inFlight, 8);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return drained(); }));
  EXPECT_EQ(recorded("conversations/sendchatmessage").size(), 8u);
}

TEST_F(LocalEventSendQueue, AnEventBackingOffHoldsBackItsConversationOnly) {
  auto [otherId, otherRowId] = addConversation();
  const KRMEventRowId waiting = insertLocal(chatMessage("first, waiting"), KRMLocalEventTypeChatMessage);
  const KRMEventRowId behind = insertLocal(chatMessage("second, behind it"), KRMLocalEventTypeChatMessage);
  const KRMEventRowId elsewhere = insertLocal(chatMessage("elsewhere"), KRMLocalEventTypeChatMessage, otherRowId);
  onSync([&] {
    // Tried a moment ago for the fifth time: a wait of a minute at least.
    std::optional<KRMEventRecord> row;
    store_->conversationEventForRowId_outEvent(waiting, &row);
    ASSERT_TRUE(row);
    ASSERT_EQ(store_->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
                  waiting, row->timestamp, row->sortId, KRMEventStateRetrying, KRMLocalEventTypeChatMessage,
                  KRMLocalEventClockNow() + 60'000'000, 5),
              0);
    queue->performLocalEventsSync();
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return eventRow(elsewhere)->state == KRMEventStateServer; }));
  EXPECT_EQ(eventRow(waiting)->state, KRMEventStateRetrying);
  EXPECT_EQ(eventRow(behind)->state, KRMEventStatePending);
  EXPECT_EQ(recorded("conversations/sendchatmessage").size(), 1u);
  EXPECT_TRUE(serverChatEventIds(conversationId).empty());
}

// A conversation held back (created here, not yet on the server) waits for
// the gate. A gate that loses its answer must not hold the conversation's
// events for good: the lost answer comes back as a failure, which the
// waiting event bears, and nothing is sent for it.
TEST_F(LocalEventSendQueue, AGateThatLosesItsAnswerFailsTheWaitingEventInsteadOfHoldingItForGood) {
  std::atomic<int> asked{0};
  queue->setConversationGate(
      [&](const KRMLocalEventRecord&, plat::Completion<std::shared_ptr<CPBClientResponseHeader>> reply) {
        ++asked;
        reply.drop();  // as a gate that forgot to answer
      });
  onSync([&] { ASSERT_EQ(store_->updateConversationStateForConversationRowId_state(conversationRowId, 1), 0); });
  const KRMEventRowId waiting = insertLocal(chatMessage("waits for its conversation"), KRMLocalEventTypeChatMessage);
  onSync([&] { queue->performLocalEventsSync(); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return asked.load() >= 1; }));
  EXPECT_TRUE(pumpMainQueueUntil([&] { return drained(); })) << "the event is still waiting for its conversation";
  EXPECT_NE(eventRow(waiting)->state, KRMEventStatePending);
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());
}

TEST_F(LocalEventSendQueue, OfflineNothingIsSent) {
  queue->setOnline(false);
  insertLocal(chatMessage("not yet"), KRMLocalEventTypeChatMessage);
  onSync([&] { queue->performLocalEventsSync(); });
  pumpMainQueue();
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());
}

}  // namespace
