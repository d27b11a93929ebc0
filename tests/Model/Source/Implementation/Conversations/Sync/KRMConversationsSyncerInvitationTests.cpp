// The conversations syncer answering invitations, against the stand-in:
// an accepted invitation goes out before anything else of its
// conversation and moves it to the inbox, and a failed answer removed takes
// the conversation away.
#include "tests/Model/Source/Implementation/Conversations/Sync/ConversationsSyncerFixture.h"

namespace {

using namespace syncer_test;

// Removing a failed reply to an invitation takes the whole conversation
// away (its observers hear it was left) and nothing of it is sent later;
// the other conversations stay.
TEST_F(ConversationsSyncer, RemovingAFailedReplyToAnInvitationRemovesTheConversation) {
  goOnlineAndCatchUp();
  servers->control("/people/ann@example.com/outbox?drain=1");
  const std::string invited = servers->control("/conversations", "POST",
                                               R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2})")
                                  .find("id")
                                  ->stringValue();
  deliverPushedBatches();
  auto conversation = conversationNamed(invited);
  ASSERT_TRUE(conversation);
  syncer->goOfflineWithShutdown(false);
  auto heard = observe(conversation);
  auto reply = KRPBLocalEvent::message();
  auto decline = KRPBLocalReplyToInvite::message();
  decline->setReplyToInvite(CPBClientReplyToInviteTypeDecline);
  reply->setReplyToInvite(decline);
  KRMEventRowId row;
  onSync([&] {
    const int64_t ts = KRMLocalEventClockNow();
    EXPECT_EQ(syncer->conversationsStore()
                  ->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                      reply->data(), conversation->syncRowId(), KRMEventStateFailed, KRMLocalEventTypeReplyToInvite, ts,
                      ts | KRMEventSortIdPendingBit, &row),
              0);
  });
  KRMEventRef event;
  onSync([&] { syncer->liveConversations()->conversationEventForRowId_forConversation_outEvent(row, conversation, &event); });
  ASSERT_TRUE(event);
  ASSERT_EQ(event->eventType(), KRMLocalEventTypeReplyToInvite);

  int32_t code = -1;
  onSync([&] { syncer->removeLocalEvent_forConversation_completionHandler(event, conversation, [&](int32_t c) { code = c; }); });
  EXPECT_EQ(code, 0);
  EXPECT_LT(storedRowId(invited), 0) << "the conversation is gone from the store";
  EXPECT_GE(storedRowId(conversationId), 0) << "the others stay";
  settle();
  EXPECT_GE(heard->indexOf("left"), 0) << "its observers heard it was left";
  onSync([&] {
    std::vector<KRMLocalEventRecord> rows;
    ASSERT_EQ(syncer->conversationsStore()->queryLocalEvents(&rows), 0);
    for (const auto& r : rows) EXPECT_NE(r.event.rowId, row) << "the reply is not left to be sent";
  });

  servers->control("/requests", "DELETE");
  goOnlineAndCatchUp();
  settle();
  EXPECT_TRUE(recorded("conversations/replytoinvite").empty());
}

TEST_F(ConversationsSyncer, AcceptedInvitationIsSentBeforeAnythingElseOfTheConversation) {
  goOnlineAndCatchUp();
  servers->control("/people/ann@example.com/outbox?drain=1");
  const std::string invited = servers->control("/conversations", "POST",
                                               R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2})")
                                  .find("id")
                                  ->stringValue();
  deliverPushedBatches();
  auto conversation = conversationNamed(invited);
  ASSERT_TRUE(conversation);
  auto state = [&] {
    int32_t out = 0;
    onSync([&] { out = conversation->currentConversation()->syncConversationState(); });
    return out;
  };
  ASSERT_EQ(state(), KRMConversationStateInvited);
  // The lists decide from the group the conversation shows when they hear
  // of the change, so every notice after the answer finds it in the inbox.
  struct Heard : KRMConversationObserver {
    void conversationChangedMetadata(const ConversationRef& c) override { groups.push_back(c->conversationsGroup()); }
    std::vector<int32_t> groups;
  };
  auto heard = std::make_shared<Heard>();
  conversation->addObserver(heard);
  int32_t code = -1;
  onSync([&] { syncer->replyToInvite_forConversation_completionHandler(0, conversation, [&](int32_t c) { code = c; }); });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !heard->groups.empty(); }));
  // Accepted here at once, then on the server, and the conversation is Ann's.
  // The answer moves it out of the invitations into the inbox at once, for
  // the lists as for the store, and the server's copy keeps it there.
  auto group = [&] {
    int32_t out = -1;
    onSync([&] {
      KRMConversationsStore::ConversationRef record;
      if (syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(
              conversation->currentConversation()->syncRowId(), false, &record) == 0 &&
          record) {
        out = record->group;
      }
    });
    return out;
  };
  pumpMainQueue();
  EXPECT_EQ(conversation->conversationsGroup(), KRMConversationsGroupInbox);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return state() == KRMConversationStateActive; })) << state();
  EXPECT_GE(recorded("conversations/replytoinvite").size(), 1u);
  pumpMainQueue();
  EXPECT_EQ(group(), KRMConversationsGroupInbox);
  EXPECT_EQ(conversation->currentConversation()->conversationsGroup(), KRMConversationsGroupInbox);
  for (int32_t group : heard->groups) EXPECT_EQ(group, KRMConversationsGroupInbox);
  send(conversation, "thanks for the invite");
  EXPECT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(invited).size() == 1; }));
}

// The server's copy of the invitation, pushed after the answer was given
// here but before it went out, still says invited: once the answer is on
// the server, the conversation is in the inbox all the same.
TEST_F(ConversationsSyncer, AnInvitationCopyPushedBeforeTheAnswerWentOutDoesNotKeepItAnInvitation) {
  goOnlineAndCatchUp();
  servers->control("/people/ann@example.com/outbox?drain=1");
  const std::string invited = servers->control("/conversations", "POST",
                                               R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2})")
                                  .find("id")
                                  ->stringValue();
  deliverPushedBatches();
  auto conversation = conversationNamed(invited);
  ASSERT_TRUE(conversation);
  auto stored = [&] {
    std::pair<int32_t, int32_t> out{-1, -1};
    onSync([&] {
      KRMConversationsStore::ConversationRef record;
      if (syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(
              conversation->currentConversation()->syncRowId(), false, &record) == 0 &&
          record) {
        out = {record->state, record->group};
      }
    });
    return out;
  };
  ASSERT_NE(stored().second, KRMConversationsGroupInbox);
  syncer->goOfflineWithShutdown(false);
  settle();
  int32_t code = -1;
  onSync([&] { syncer->replyToInvite_forConversation_completionHandler(0, conversation, [&](int32_t c) { code = c; }); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stored(), std::make_pair(int32_t{KRMConversationStateAcceptedLocally}, int32_t{KRMConversationsGroupInbox}));
  servers->control("/conversations/" + invited + "/messages", "POST", R"({"sender":"bob@example.com","text":"coming?"})");
  deliverPushedBatches();
  settle();
  const auto pushed = stored();
  ASSERT_EQ(pushed.first, KRMConversationStateInvited) << "the pushed copy is the server's invitation";
  goOnlineAndCatchUp();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return stored().first == KRMConversationStateActive; }))
      << stored().first << " (after the push: " << pushed.first << "/" << pushed.second << ")";
  EXPECT_EQ(stored().second, KRMConversationsGroupInbox) << "after the push: " << pushed.first << "/" << pushed.second;
  settle();
  EXPECT_EQ(conversation->currentConversation()->conversationsGroup(), KRMConversationsGroupInbox);
}

}  // namespace
