// The conversations syncer as the account uses it, against the stand-in:
// what the live conversation objects send goes out and comes back as the
// server's, what others write arrives by push and by the forward sync, and
// the observers of the objects hear each change in its order.
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include <mutex>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Base64.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/ConversationsSync/SyncerTestSupport.h"
#include "tests/Model/Source/Implementation/ConversationsSync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

// What a conversation's observer heard, in order, with the event objects
// themselves (their fields are read later, on the sync queue).
class Heard : public KRMConversationObserver {
 public:
  struct Note {
    std::string kind;
    KRMEventRef event;
  };
  void conversationChangedMetadata(const ConversationRef&) override { add("metadata", nullptr); }
  void conversationMerged(const ConversationRef&) override { add("merged", nullptr); }
  void conversationWasLeft(const ConversationRef&) override { add("left", nullptr); }
  void conversationWasPruned(const ConversationRef&) override { add("pruned", nullptr); }
  void conversation_receivedFocusState_forParticipant(const ConversationRef&, int32_t state,
                                                      const ParticipantRef&) override {
    add("focus " + std::to_string(state), nullptr);
  }
  void conversation_receivedTypingState_forParticipant(const ConversationRef&, int32_t state,
                                                       const ParticipantRef&) override {
    add("typing " + std::to_string(state), nullptr);
  }
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& e) override { add("new", e); }
  void conversation_eventChanged(const ConversationRef&, const KRMEventRef& e) override { add("changed", e); }
  void conversation_eventWasPruned(const ConversationRef&, const KRMEventRef& e) override { add("pruned", e); }
  std::vector<Note> notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  // The position of the first note of that kind (about that event), or -1.
  int indexOf(const std::string& kind, const KRMEventRef& event = nullptr, int after = -1) {
    auto all = notes();
    for (int i = after + 1; i < static_cast<int>(all.size()); ++i) {
      if (all[i].kind == kind && (!event || all[i].event == event)) return i;
    }
    return -1;
  }

 private:
  void add(const std::string& kind, const KRMEventRef& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back({kind, event});
  }
  std::mutex mutex_;
  std::vector<Note> notes_;
};

class ConversationsSyncer : public SyncerFixture {
 protected:
  void SetUp() override {
    if (!setUpAccount()) return;
    userClient = std::make_shared<live_test::FakeUserClient>(&clientLog);
    startSyncer(userClient, std::make_shared<live_test::FakeVexo>(), "syncer");
  }
  void TearDown() override {
    stopSyncer([&] { observed.clear(); });
  }

  // The live object of a conversation once the syncer's store has it.
  KRMConversation::Ref conversationNamed(const std::string& id) {
    KRMConversation::Ref out;
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      onSync([&] {
        syncer->liveConversations()->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(id), false, &out);
      });
      return out != nullptr;
    })) << id;
    return out;
  }
  std::shared_ptr<Heard> observe(const KRMConversation::Ref& conversation) {
    auto heard = std::make_shared<Heard>();
    conversation->addObserver(heard);
    observed.push_back(heard);
    return heard;
  }
  // The conversation's events as the live objects show them, oldest first:
  // (event id, state) of the chat messages.
  std::vector<std::pair<std::string, int32_t>> liveMessages(const KRMConversation::Ref& conversation) {
    std::vector<std::pair<std::string, int32_t>> out;
    onSync([&] {
      std::vector<KRMEventRef> events;
      syncer->liveConversations()->queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(
          conversation->currentConversation(), false, INT64_MAX, 100, &events);
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if ((*it)->eventType() == 1) out.emplace_back((*it)->syncEventId(), (*it)->syncEventState());
      }
    });
    return out;
  }
  KRMEventRef send(const KRMConversation::Ref& conversation, const std::string& text, int32_t* outCode = nullptr) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    auto result = std::make_shared<KRMEventRef>();
    conversation->sendChatEventContent_completionHandler(
        KRMChatEventContent::chatEventContentWithText_photoAttachments(text, {}),
        [done, code, result](int32_t c, KRMEventRef event) {
          *result = std::move(event);
          *code = c;
          *done = true;
        });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
    if (outCode) *outCode = *code;
    return *result;
  }
  std::pair<std::string, int32_t> idAndState(const KRMEventRef& event) {
    std::pair<std::string, int32_t> out;
    onSync([&] { out = {event->syncEventId(), event->syncEventState()}; });
    return out;
  }
  // Hands every batch queued for Ann to the syncer, as her push channel does.
  void deliverPushedBatches() {
    applyPushedUpdates("ann@example.com", [&](const std::shared_ptr<CPBClientStateUpdate>& update) {
      for (int field : {2, 3, 4, 5, 6, 7, 8, 11, 15}) syncer->processStateUpdateField(field, update, KRMConversationId());
    });
  }
  // Forward passes until `done`: a pass asked for while one is on its way
  // is not started, and the one on its way may have begun too early.
  bool forwardSyncUntil(const std::function<bool()>& done) {
    int turns = 0;
    return pumpMainQueueUntil([&] {
      if (turns++ % 50 == 0) onSync([&] { syncer->historySync()->scheduleForwardSync(); });
      return done();
    });
  }

  // The row of a conversation in the syncer's store, or -1.
  // The record is read on the sync queue, where the store rewrites it.
  int64_t storedRowId(const std::string& id) {
    int64_t rowId = -1;
    onSync([&] {
      KRMConversationsStore::ConversationRef found;
      syncer->conversationsStore()->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(id), false, &found);
      if (found) rowId = found->rowId.value();
    });
    return rowId;
  }
  std::string newGroupConversation() {
    return servers->control("/conversations", "POST",
                            R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2,"status":"active"})")
        .find("id")
        ->stringValue();
  }
  // A conversation Bob wrote in, as the live objects show it after a sync.
  KRMConversation::Ref syncedConversationWithMessages(const std::string& id, size_t messages) {
    for (size_t i = 0; i < messages; ++i) bobSays(id, "message " + std::to_string(i));
    if (!forwardSyncUntil([&] { return storedRowId(id) >= 0; })) return nullptr;
    auto conversation = conversationNamed(id);
    if (!conversation || !forwardSyncUntil([&] { return liveMessages(conversation).size() == messages; })) return nullptr;
    return conversation;
  }
  // Ann deletes the history of a conversation on another device of hers.
  void deleteHistoryElsewhere(const std::string& id) {
    const auto conversation = servers->control("/conversations/" + id);
    auto events = conversation.find("events")->arrayIf();
    ASSERT_TRUE(events && !events->empty());
    const auto upper = static_cast<uint64_t>(events->back().find("ts")->int64Value());
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    client->deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
        KRMConversationId(id), upper, 0,
        [code](int32_t c, std::shared_ptr<CPBClientDeleteConversationResponse>) { *code = c; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    ASSERT_EQ(code->load(), 0);
  }

  size_t pendingReadMarks() {
    std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
    onSync([&] { EXPECT_EQ(syncer->conversationsStore()->queryPendingSelfWatermarks(&pending), 0); });
    return pending.size();
  }
  // A read mark of the conversation recorded here and not yet sent.
  void markReadHere(const std::string& id, int64_t watermark) {
    const int64_t rowId = storedRowId(id);
    ASSERT_GE(rowId, 0) << id;
    onSync([&] {
      ASSERT_EQ(syncer->conversationsStore()
                    ->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
                        KRMConversationRowId(rowId), watermark),
                0);
    });
  }
  // One pass over the pending read marks, with all its answers in.
  int32_t watermarkPass() {
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    onSync([&] { syncer->performLocalWatermarkSync_completionHandler([code](int32_t c) { *code = c; }); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    settle();
    return code->load();
  }
  bool watermarkPassWaiting() {
    auto task = syncer->localWatermarksSyncer();
    return task && !task->isDone();
  }

  struct EventPage {
    int32_t code = -1;
    std::vector<std::string> messageIds;  // chat messages, oldest first
    KRMEventRef oldest;                  // the oldest chat message
  };
  // A page of events as a conversation asks for it: the answers in order
  // (a stored page with code 1 first when the server is asked too).
  std::vector<EventPage> queryEvents(const KRMConversation::Ref& conversation, const KRMEventRef& anchor,
                                     int32_t queryType, uint32_t maxResults) {
    auto answers = std::make_shared<std::vector<EventPage>>();
    auto mutex = std::make_shared<std::mutex>();
    onSync([&] {
      syncer->queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
          conversation->currentConversation(), anchor, queryType, maxResults,
          [answers, mutex](int32_t code, std::vector<KRMEventRef> events) {
            EventPage page;
            page.code = code;
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
              if ((*it)->eventType() != 1) continue;
              page.messageIds.push_back((*it)->syncEventId());
              if (!page.oldest) page.oldest = *it;
            }
            std::lock_guard<std::mutex> lock(*mutex);
            answers->push_back(std::move(page));
          });
    });
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      std::lock_guard<std::mutex> lock(*mutex);
      return !answers->empty() && answers->back().code != 1;
    }));
    settle();
    std::lock_guard<std::mutex> lock(*mutex);
    return *answers;
  }
  // What the last conversation fetch sent as its continuation token.
  std::string lastFetchToken() {
    auto fetches = recorded("conversations/getconversation");
    if (fetches.empty()) return "no fetch";
    const auto* token = fetches.back().find("request")->find("eventContinuationToken");
    if (!token) return "";
    const auto* storage = token->find("storageContinuationToken");
    return storage ? storage->stringValue() : "";
  }

  std::shared_ptr<live_test::FakeUserClient> userClient;
  std::vector<std::shared_ptr<Heard>> observed;
};

// A message just written goes in the send queue's first pass: it has
// failed nothing, so it does not back off (which would hold it 0 or 1 s at
// random: eight rounds all going at once would be luck of one in 256).
TEST_F(ConversationsSyncer, AMessageJustWrittenGoesInTheFirstPass) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto queue = syncer->sendQueue();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    onSync([&] { queue->setOnline(false); });
    int32_t code = -1;
    auto mine = send(conversation, "round " + std::to_string(round), &code);
    ASSERT_EQ(code, 0);
    int32_t inFlight = -1;
    onSync([&] {
      queue->setOnline(true);
      queue->performLocalEventsSync();
      inFlight = queue->operationsInFlight();
    });
    EXPECT_EQ(inFlight, 1);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(mine).second == KRMEventStateServer; }));
  }
}

TEST_F(ConversationsSyncer, SentMessageBecomesTheServersAndOthersArriveByPushAndByForwardSync) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);

  // Ann's message: a local event at once, then the very same object turns
  // into the server's event.
  int32_t code = -1;
  auto mine = send(conversation, "hello bob", &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(mine);
  EXPECT_EQ(idAndState(mine).first.rfind("e:", 0), 0u) << "a local event first";
  ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(mine).second == KRMEventStateServer; }));
  ASSERT_EQ(serverChatEventIds(conversationId).size(), 1u);
  EXPECT_EQ(idAndState(mine).first, serverChatEventIds(conversationId)[0]);
  EXPECT_EQ(liveMessages(conversation),
            (std::vector<std::pair<std::string, int32_t>>{{serverChatEventIds(conversationId)[0], 201}}))
      << "the server's event replaced the local one, no copy of it";
  settle();
  const int created = heard->indexOf("new", mine);
  ASSERT_GE(created, 0);
  EXPECT_GE(heard->indexOf("changed", mine, created), 0) << "the change is heard after the creation";

  // Bob's answer comes by push (the echoes of Ann's own send first).
  deliverPushedBatches();
  const std::string pushed = bobSays(conversationId, "hi ann");
  const int before = static_cast<int>(heard->notes().size()) - 1;
  deliverPushedBatches();
  settle();
  const int arrival = heard->indexOf("new", nullptr, before);
  ASSERT_GE(arrival, 0);
  EXPECT_EQ(idAndState(heard->notes()[arrival].event).first, pushed);
  ASSERT_EQ(liveMessages(conversation).size(), 2u);
  EXPECT_EQ(liveMessages(conversation)[1].first, pushed);

  // And the next one by the forward sync, with no push at all.
  servers->control("/people/ann@example.com/outbox?drain=1");
  const std::string fetched = bobSays(conversationId, "see you");
  const int beforeForward = static_cast<int>(heard->notes().size()) - 1;
  ASSERT_TRUE(forwardSyncUntil([&] {
    auto messages = liveMessages(conversation);
    return messages.size() == 3 && messages[2].first == fetched;
  }));
  settle();
  EXPECT_GE(heard->indexOf("metadata", nullptr, beforeForward), 0) << "the conversation told of its new content";
}

TEST_F(ConversationsSyncer, NewConversationIsCreatedOnceAndOnlyThenItsMessagesGo) {
  goOnlineAndCatchUp();
  ASSERT_TRUE(conversationNamed(conversationId));
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, true, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->conversationId().value().rfind("c:", 0), 0u);
  auto heard = observe(local);
  send(local, "first");
  send(local, "second");
  // Both messages wait for the one creation, then go in their order.
  std::string serverId;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    onSync([&] { serverId = local->currentConversation()->syncConversationId().value(); });
    return serverId.rfind("c:", 0) != 0 && serverChatEventIds(serverId).size() == 2;
  }));
  EXPECT_EQ(recorded("conversations/createconversation").size(), 1u);
  const auto sent = serverChatEventIds(serverId);
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    auto messages = liveMessages(local);
    return messages.size() == 2 && messages[0].first == sent[0] && messages[1].first == sent[1];
  }));
  settle();
  EXPECT_GE(heard->indexOf("metadata"), 0);
}

TEST_F(ConversationsSyncer, LocalConversationWithTheSamePeopleMergesIntoTheServersOne) {
  goOnlineAndCatchUp();
  ASSERT_TRUE(conversationNamed(conversationId));
  // A one-to-one conversation the store has not heard of yet.
  const std::string oneToOne = servers->control("/conversations", "POST",
                                                R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":1,"status":"active"})")
                                   .find("id")
                                   ->stringValue();
  syncer->goOfflineWithShutdown(false);  // the merge waits for the message
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, false, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  auto message = send(local, "found you");
  ASSERT_TRUE(message);
  syncer->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(oneToOne).size() == 1; })) << [&] {
    std::string shown;
    for (const auto& [id, state] : liveMessages(local)) shown += id + "/" + std::to_string(state) + " ";
    onSync([&] { shown += " in " + local->currentConversation()->syncConversationId().value(); });
    return shown + " heard " + std::to_string(heard->notes().size());
  }();
  EXPECT_TRUE(recorded("conversations/createconversation").empty()) << "merged, not created";
  settle();
  EXPECT_GE(heard->indexOf("merged"), 0);
  std::string current;
  onSync([&] { current = local->currentConversation()->syncConversationId().value(); });
  EXPECT_EQ(current, oneToOne);
  // The moved message, now the server's, is the merged conversation's.
  const std::vector<std::pair<std::string, int32_t>> expected = {{serverChatEventIds(oneToOne)[0], 201}};
  EXPECT_TRUE(pumpMainQueueUntil([&] { return liveMessages(local) == expected; })) << [&] {
    std::string shown;
    for (const auto& [id, state] : liveMessages(local)) shown += id + "/" + std::to_string(state) + " ";
    return shown;
  }();
  KRMConversationsStore::ConversationRef gone;
  onSync([&] {
    syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(local->syncRowId(), false, &gone);
  });
  EXPECT_FALSE(gone) << "the local row is deleted";
}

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

TEST_F(ConversationsSyncer, FailedEventsAreResentOrRemovedAndOthersLeftAlone) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  syncer->goOfflineWithShutdown(false);
  auto heard = observe(conversation);
  // Three local rows as a restart finds them: failed twice, and one pending.
  auto insert = [&](const std::string& text, int32_t state) {
    KRMEventRowId row;
    onSync([&] {
      const int64_t ts = KRMLocalEventClockNow();
      EXPECT_EQ(syncer->conversationsStore()
                    ->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                        chatMessage(text)->data(), conversation->syncRowId(), state, KRMLocalEventTypeChatMessage, ts,
                        ts | KRMEventSortIdPendingBit, &row),
                0);
    });
    KRMEventRef event;
    onSync([&] {
      syncer->liveConversations()->conversationEventForRowId_forConversation_outEvent(row, conversation, &event);
    });
    return event;
  };
  auto toResend = insert("again", KRMEventStateFailed);
  auto toRemove = insert("never mind", KRMEventStateFailed);
  auto pending = insert("on its way", KRMEventStatePending);
  ASSERT_TRUE(toResend && toRemove && pending);

  auto call = [&](const KRMEventRef& event, bool resend) {
    int32_t code = -1;
    onSync([&] {
      auto done = [&](int32_t c) { code = c; };
      if (resend) {
        syncer->resendErroredEvent_forConversation_completionHandler(event, conversation, done);
      } else {
        syncer->removeLocalEvent_forConversation_completionHandler(event, conversation, done);
      }
    });
    return code;
  };
  EXPECT_EQ(call(pending, true), 0);
  EXPECT_EQ(idAndState(pending).second, KRMEventStatePending);
  EXPECT_EQ(idAndState(toResend).second, KRMEventStateFailed);
  EXPECT_EQ(call(toResend, true), 0);
  EXPECT_EQ(idAndState(toResend).second, KRMEventStatePending) << "back in the queue";
  EXPECT_EQ(call(toRemove, false), 0);
  settle();
  EXPECT_GE(heard->indexOf("pruned", toRemove), 0);
  EXPECT_GE(heard->indexOf("changed", toResend), 0);

  // Online, the resent and the pending one go out; the removed one never.
  syncer->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 2; }));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(toResend).second == KRMEventStateServer; }));
  const auto sentToServer = serverChatEventIds(conversationId);
  EXPECT_EQ(idAndState(toResend).first, sentToServer[1]) << "a resent event sorts after the pending one";
  const std::string serverEventId = idAndState(pending).first;
  EXPECT_EQ(call(pending, false), 0);
  EXPECT_EQ(liveMessages(conversation).size(), 2u) << "a server event is not removed: " << serverEventId;
}

TEST_F(ConversationsSyncer, ConversationChangesShowAtOnceAndReachTheServer) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);
  struct Change {
    const char* method;
    std::function<void(KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const std::vector<Change> changes = {
      {"conversations/renameconversation",
       [&](auto done) { syncer->renameConversation_toName_expectedOTRStatus_completionHandler(conversation, "Lunch club", 2, std::move(done)); }},
      {"conversations/setconversationnotificationlevel",
       [&](auto done) { syncer->setNotificationLevel_forConversation_completionHandler(0, conversation, std::move(done)); }},
      {"conversations/modifyconversationview",
       [&](auto done) { syncer->setArchivedGroup_forConversation_completionHandler(1, conversation, std::move(done)); }},
      {"conversations/modifyotrstatus",
       [&](auto done) { syncer->setOtrStatus_forConversation_expectedOTRStatus_completionHandler(1, conversation, 2, std::move(done)); }},
  };
  for (const auto& change : changes) {
    int32_t code = -1;
    onSync([&] { change.run([&](int32_t c) { code = c; }); });
    EXPECT_EQ(code, 0) << change.method;
    EXPECT_TRUE(pumpMainQueueUntil([&] { return recorded(change.method).size() == 1; })) << change.method;
  }
  std::string name;
  onSync([&] { name = conversation->syncName(); });
  EXPECT_EQ(name, "Lunch club");
  EXPECT_TRUE(pumpMainQueueUntil([&] {
    return servers->control("/conversations/" + conversationId).find("name")->stringValue() == "Lunch club";
  }));
  // The same off-the-record status again asks nothing of the server.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    int32_t otr = 0;
    onSync([&] { otr = conversation->syncOtrStatus(); });
    return otr == 1;
  }));
  onSync([&] {
    syncer->setOtrStatus_forConversation_expectedOTRStatus_completionHandler(1, conversation, 1,
                                                                            [](int32_t c) { EXPECT_EQ(c, 0); });
  });
  settle();
  EXPECT_EQ(recorded("conversations/modifyotrstatus").size(), 1u);
  EXPECT_GE(heard->indexOf("metadata"), 0);

  // Leaving: the conversation goes from the store once the server agrees.
  int32_t code = -1;
  onSync([&] { syncer->leaveConversation_expectedOTRStatus_completionHandler(conversation, 2, [&](int32_t c) { code = c; }); });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorded("conversations/removeuser").size() == 1; }));
  EXPECT_TRUE(pumpMainQueueUntil([&] {
    KRMConversationsStore::ConversationRef found;
    onSync([&] {
      syncer->conversationsStore()->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(conversationId), false,
                                                                                                 &found);
    });
    return found == nullptr;
  }));
}

TEST_F(ConversationsSyncer, PushedFocusTypingAndReadPositionsReachTheObjects) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);
  auto act = [&](const std::string& who, const std::string& method, const std::string& request) {
    servers->control("/act", "POST",
                     R"({"as":")" + who + R"(","method":"conversations/)" + method + R"(","request":)" + request + "}");
  };
  const std::string id = R"({"id_p":")" + conversationId + R"("})";
  auto readPositions = [&] {
    std::pair<int64_t, int64_t> out;
    onSync([&] {
      out.first = conversation->conversationParticipantFromCacheForPersonId(KRMPersonId(bobId))->syncLastReadTimestamp();
      out.second = conversation->syncSelfParticipant()->syncLastReadTimestamp();
    });
    return out;
  };
  // Ann read up to the conversation's start; her other device reads on.
  const int64_t start = readPositions().second;
  servers->control("/clock", "POST", R"({"advanceSeconds":2})");
  auto watermark = [&](const std::string& who, int64_t at) {
    act(who, "updatewatermark", R"({"conversationId":)" + id + R"(,"latestReadTimestamp":")" + std::to_string(at) + R"("})");
  };
  servers->control("/people/ann@example.com/outbox?drain=1");
  act("bob@example.com", "setfocus", R"({"conversationId":)" + id + R"(,"type":1,"timeoutSecs":120})");
  act("bob@example.com", "setfocus", R"({"conversationId":)" + id + R"(,"type":1,"timeoutSecs":120})");
  act("bob@example.com", "settyping", R"({"conversationId":)" + id + R"(,"type":1})");
  act("bob@example.com", "settyping", R"({"conversationId":)" + id + R"(,"type":3})");
  watermark("bob@example.com", start + 500000);
  watermark("ann@example.com", start + 1000000);
  deliverPushedBatches();
  settle();
  std::vector<std::string> kinds;
  for (const auto& note : heard->notes()) kinds.push_back(note.kind);
  // A repeated focus is no change; a cleared typing state is "not typing".
  EXPECT_EQ(kinds, (std::vector<std::string>{"focus 1", "typing 1", "typing 0", "metadata", "metadata"}));
  EXPECT_EQ(readPositions(), (std::pair<int64_t, int64_t>{start + 500000, start + 1000000}));

  // Older read positions move nothing back.
  watermark("bob@example.com", start + 100000);
  watermark("ann@example.com", start + 200000);
  deliverPushedBatches();
  settle();
  EXPECT_EQ(readPositions(), (std::pair<int64_t, int64_t>{start + 500000, start + 1000000}));
  EXPECT_EQ(heard->notes().size(), kinds.size());
}

TEST_F(ConversationsSyncer, OwnReadPositionFocusAndTypingGoOut) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  bobSays(conversationId, "read me");
  ASSERT_TRUE(forwardSyncUntil([&] { return liveMessages(conversation).size() == 1; }));
  struct Call {
    const char* method;
    std::function<void(KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const std::vector<Call> calls = {
      {"conversations/updatewatermark",
       [&](auto done) { syncer->updateSelfWatermarkForConversation_completionHandler(conversation, std::move(done)); }},
      {"conversations/setfocus",
       [&](auto done) {
         syncer->sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(1, conversation, 120.0,
                                                                                                  false, std::move(done));
       }},
      {"conversations/settyping",
       [&](auto done) { syncer->sendTypingState_forConversation_completionHandler(1, conversation, std::move(done)); }},
  };
  for (const auto& call : calls) {
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    onSync([&] { call.run([code](int32_t c) { *code = c; }); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code->load() == 0; })) << call.method << " answered " << code->load();
    EXPECT_EQ(recorded(call.method).size(), 1u) << call.method;
  }
  // Read already: a second watermark asks nothing.
  auto code = std::make_shared<std::atomic<int32_t>>(-1);
  onSync([&] { syncer->updateSelfWatermarkForConversation_completionHandler(conversation, [code](int32_t c) { *code = c; }); });
  EXPECT_EQ(code->load(), 0);
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
  std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
  onSync([&] { EXPECT_EQ(syncer->conversationsStore()->queryPendingSelfWatermarks(&pending), 0); });
  EXPECT_TRUE(pending.empty()) << "the sent watermark is no longer pending";
}

TEST_F(ConversationsSyncer, EmptyConversationsArePrunedWhenTheAccountComesOnline) {
  goOnlineAndCatchUp();
  auto kept = conversationNamed(conversationId);
  ASSERT_TRUE(kept);
  send(kept, "keep this one");
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 1; }));
  syncer->goOfflineWithShutdown(false);
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, false, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  const KRMConversationRowId localRow = local->syncRowId();
  auto exists = [&](KRMConversationRowId rowId) {
    KRMConversationsStore::ConversationRef found;
    onSync([&] { syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &found); });
    return found != nullptr;
  };
  ASSERT_TRUE(exists(localRow));
  syncer->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !exists(localRow); })) << "a local conversation nobody wrote in";
  settle();
  EXPECT_GE(heard->indexOf("pruned"), 0);
  EXPECT_TRUE(exists(kept->syncRowId()));
  EXPECT_TRUE(recorded("conversations/createconversation").empty());
}

TEST_F(ConversationsSyncer, EmptyConversationsTheServerCannotAnswerForAreAskedAboutOnce) {
  // Twelve empty conversations the server knows nothing of: each check
  // fails, so the ten of the first step are all that is asked.
  onSync([&] {
    for (int i = 0; i < 12; ++i) {
      KRMConversationRowId rowId;
      bool isNew = false;
      ASSERT_EQ(syncer->conversationsStore()->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    conversations_test::ConversationsStoreTest::serverConversation("Ugone" + std::to_string(i), 100 + i),
                    &rowId, &isNew),
                0);
    }
  });
  goOnlineAndCatchUp();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorded("conversations/getconversation").size() >= 10; }));
  for (int i = 0; i < 100; ++i) {
    onSync([] {});
    pumpMainQueue();
  }
  EXPECT_EQ(recorded("conversations/getconversation").size(), 10u);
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
  int32_t code = -1;
  onSync([&] { syncer->replyToInvite_forConversation_completionHandler(0, conversation, [&](int32_t c) { code = c; }); });
  EXPECT_EQ(code, 0);
  // Accepted here at once, then on the server, and the conversation is Ann's.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return state() == KRMConversationStateActive; })) << state();
  EXPECT_GE(recorded("conversations/replytoinvite").size(), 1u);
  send(conversation, "thanks for the invite");
  EXPECT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(invited).size() == 1; }));
}

// A message in a one-to-one conversation names the other person, with the
// name the conversation shows for them: the invited person while the
// conversation is only here, and the server sees it; a group message names
// no one.
TEST_F(ConversationsSyncer, OneToOneMessagesNameTheOtherPerson) {
  auto otherInvitee = [&](const std::string& text) {
    std::string out = "(none)";
    onSync([&] {
      std::vector<KRMLocalEventRecord> rows;
      ASSERT_EQ(syncer->conversationsStore()->queryLocalEvents(&rows), 0);
      for (const auto& row : rows) {
        if (!row.event.eventData) continue;
        auto message = KRPBLocalEvent::parseFromData(*row.event.eventData)->chatMessage();
        if (!message || message->segmentArray()->count() == 0 ||
            message->segmentArray()->objectAtIndexAs<Segment>(0)->text() != text) {
          continue;
        }
        out = message->hasOtherInviteeId()
                  ? message->otherInviteeId()->terrelId() + "/" + message->otherInviteeId()->fallbackName()
                  : "";
      }
    });
    return out;
  };
  // Offline, the conversation and its message stay here.
  int32_t created = -1;
  auto oneToOne = createConversation(syncer, {persons->bob()}, false, &created);
  ASSERT_EQ(created, 0);
  ASSERT_TRUE(oneToOne);
  ASSERT_EQ(oneToOne->conversationType(), KRMConversationTypeOneToOne);
  int32_t code = -1;
  send(oneToOne, "hello Bob", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(otherInvitee("hello Bob"), bobId + "/Bob Example");

  goOnlineAndCatchUp();
  auto group = conversationNamed(conversationId);
  ASSERT_TRUE(group);
  send(group, "hello all", &code);
  EXPECT_EQ(code, 0);
  // first segment's text -> other invitee; an entry still being handled
  // has no request yet.
  std::map<std::string, std::string> sent;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    sent.clear();
    for (const auto& entry : recorded("conversations/sendchatmessage")) {
      const plat::Value* request = entry.find("request");
      const plat::Value* content = request ? request->find("messageContent") : nullptr;
      const plat::Value* segments = content ? content->find("segmentArray") : nullptr;
      if (!segments || !segments->arrayIf() || segments->arrayIf()->empty()) continue;
      const auto* other = request->find("otherInviteeId");
      sent[(*segments->arrayIf())[0].find("text")->stringValue()] =
          other ? other->find("terrelId")->stringValue() + "/" + other->find("fallbackName")->stringValue() : "";
    }
    return sent.count("hello Bob") && sent.count("hello all");
  }));
  EXPECT_EQ(sent["hello Bob"], bobId + "/Bob Example");
  EXPECT_EQ(sent["hello all"], "");
}

TEST_F(ConversationsSyncer, MessageWhosePhotosCannotBeStoredIsNotSent) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  // The fixture's photo store refuses every photo.
  std::vector<uint32_t> pixels(16 * 16, 0xff808080);
  auto attachment = KRMPhotoAttachment::initWithPhoto(plat::Image::imageWithPixels(16, 16, pixels));
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto code = std::make_shared<std::atomic<int32_t>>(-1);
  conversation->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments("look", KRMChatEventContent::Photos{attachment}),
      [done, code](int32_t c, KRMEventRef event) {
        EXPECT_FALSE(event);
        *code = c;
        *done = true;
      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
  EXPECT_NE(code->load(), 0);
  EXPECT_TRUE(liveMessages(conversation).empty());
  std::vector<KRMLocalEventRecord> rows;
  onSync([&] { EXPECT_EQ(syncer->conversationsStore()->queryLocalEvents(&rows), 0); });
  EXPECT_TRUE(rows.empty());
}

}  // namespace

TEST_F(ConversationsSyncer, HistoryDeletedElsewhereIsCheckedWithTheServerAndPrunedWhenNothingIsLeft) {
  goOnlineAndCatchUp();
  struct Case {
    const char* how;
    bool byPush;
    bool writtenInAgain;
  };
  // The pushed case goes last and offline, so no forward pass can be the
  // one that did it.
  const Case cases[] = {{"forward sync", false, false},
                        {"forward sync, written in again after the delete", false, true},
                        {"pushed", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string id = newGroupConversation();
    auto conversation = syncedConversationWithMessages(id, 2);
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    const int64_t rowId = storedRowId(id);
    if (c.byPush) syncer->goOfflineWithShutdown(false);
    servers->control("/people/ann@example.com/outbox?drain=1");
    servers->control("/requests", "DELETE");
    deleteHistoryElsewhere(id);
    std::string newer;
    if (c.writtenInAgain) newer = bobSays(id, "after the delete");
    if (c.byPush) {
      deliverPushedBatches();
      ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; }));
    } else if (c.writtenInAgain) {
      ASSERT_TRUE(forwardSyncUntil([&] {
        return !recorded("conversations/getconversation").empty() && liveMessages(conversation).size() == 1;
      }));
      settle();
      EXPECT_EQ(storedRowId(id), rowId) << "a conversation with a message after the delete is kept";
      EXPECT_EQ(liveMessages(conversation)[0].first, newer) << "only the message after the delete is left";
      continue;
    } else {
      ASSERT_TRUE(forwardSyncUntil([&] { return storedRowId(id) < 0; }));
    }
    EXPECT_FALSE(recorded("conversations/getconversation").empty()) << "the server was asked before pruning";
    settle();
    const auto notes = heard->notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const auto& n) { return n.kind == "pruned" && !n.event; }))
        << "the conversation's observers heard it was pruned";
  }
}

// Time that moves only when the test says, starting from now.
struct VirtualTime {
  VirtualTime() { plat::VirtualClock::install(plat::Clock::monotonicNanos(), plat::Clock::wallMicros()); }
  ~VirtualTime() { plat::VirtualClock::uninstall(); }
};

TEST_F(ConversationsSyncer, PendingReadMarksGoOutTenAtATimeFiveSecondsApart) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(newGroupConversation());
  goOnlineAndCatchUp();
  VirtualTime time;
  const int64_t now = plat::Clock::wallMicros();
  for (const auto& id : ids) markReadHere(id, now);
  ASSERT_EQ(pendingReadMarks(), 25u);
  servers->control("/requests", "DELETE");

  EXPECT_EQ(watermarkPass(), 0);
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 10u);
  EXPECT_EQ(pendingReadMarks(), 15u);
  ASSERT_TRUE(watermarkPassWaiting()) << "more are left, so another pass is set";
  EXPECT_GE(plat::BackgroundTasks::activeBackgroundTaskCount(), 1u) << "the wait holds a background grant";
  plat::VirtualClock::advanceSeconds(4.9);
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 10u) << "not before 5 s";

  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 5u; }));
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 20u) << "the next ten still pending, none twice";
  settle();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return watermarkPassWaiting(); }));
  plat::VirtualClock::advanceSeconds(5.1);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 25u);
  EXPECT_FALSE(watermarkPassWaiting()) << "nothing left, no further pass";
  plat::VirtualClock::advanceSeconds(10);
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 25u);
}

TEST_F(ConversationsSyncer, ReadMarkThatFailedIsSentAgainWhenTheFailureMayPass) {
  goOnlineAndCatchUp();
  VirtualTime time;
  struct Case {
    const char* what;
    int status;       // the stand-in's answer status
    bool retriedIn5s;
  };
  // Busy maps to a failure worth another try; a rejected request does not
  // get better by asking again, so it waits for the next time online.
  const Case cases[] = {{"server busy", 2, true}, {"request rejected", 4, false}};
  int64_t watermark = plat::Clock::wallMicros();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    markReadHere(conversationId, ++watermark);
    servers->control("/requests", "DELETE");
    servers->control("/faults", "POST",
                     R"({"service":"chat","method":"conversations/updatewatermark","kind":"status","status":)" +
                         std::to_string(c.status) + "}");
    EXPECT_NE(watermarkPass(), 0);
    EXPECT_EQ(pendingReadMarks(), 1u) << "a failed mark stays pending";
    EXPECT_EQ(watermarkPassWaiting(), c.retriedIn5s);
    plat::VirtualClock::advanceSeconds(5.1);
    if (c.retriedIn5s) {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
      EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
      settle();
      EXPECT_FALSE(watermarkPassWaiting());
      continue;
    }
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
    // The next time online sends it.
    syncer->goOfflineWithShutdown(false);
    syncer->goOnline();
    ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
  }
}

// Events the store has not got come from the server: a first look at a
// conversation fetches its newest page, and each older page goes on from
// the continuation token the server gave, until the server has no more;
// then the store answers alone.
TEST_F(ConversationsSyncer, PagesOfEventsTheStoreLacksComeFromTheServerFollowingItsContinuationTokens) {
  goOnlineAndCatchUp();
  // Written after the sync caught up and never pushed: only the server has them.
  for (int i = 0; i < 45; ++i) {
    servers->control("/conversations/" + conversationId + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":"line )" + std::to_string(i) + R"("})");
  }
  const auto all = serverChatEventIds(conversationId);
  ASSERT_EQ(all.size(), 45u);
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  servers->control("/requests", "DELETE");
  // Whether `ids` are the messages of the server just before position `end`.
  auto endsAt = [&](const std::vector<std::string>& ids, size_t end) {
    return !ids.empty() && ids.size() <= end && std::equal(ids.begin(), ids.end(), all.begin() + (end - ids.size()));
  };
  auto position = [&](const std::vector<std::string>& ids) {
    return static_cast<size_t>(std::find(all.begin(), all.end(), ids.front()) - all.begin());
  };

  auto first = queryEvents(conversation, nullptr, 0, 20);
  ASSERT_EQ(first.size(), 2u) << "the stored page first, then the server's";
  EXPECT_EQ(first[0].code, 1);
  EXPECT_TRUE(first[0].messageIds.empty());
  EXPECT_EQ(first[1].code, 0);
  EXPECT_TRUE(endsAt(first[1].messageIds, 45)) << "the newest messages";
  EXPECT_EQ(lastFetchToken(), "") << "the newest page needs no token";

  // Older pages, each the messages just before the last one shown, until
  // the first message; the server is asked with its token while the store
  // has not got them.
  auto shown = first[1].messageIds;
  auto anchor = first[1].oldest;
  size_t tokenFetches = 0;
  for (int turn = 0; turn < 10 && position(shown) > 0; ++turn) {
    const size_t fetchesBefore = recorded("conversations/getconversation").size();
    auto anchorPages = queryEvents(conversation, anchor, 0, 20);
    ASSERT_FALSE(anchorPages.empty());
    ASSERT_EQ(anchorPages.back().code, 0);
    if (recorded("conversations/getconversation").size() > fetchesBefore) {
      EXPECT_NE(lastFetchToken(), "") << "an older page goes on from the server's token";
      ++tokenFetches;
    }
    auto page = anchorPages.back().messageIds;
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), shown.front()) << "the anchor's row is part of its page";
    page.pop_back();
    ASSERT_TRUE(endsAt(page, position(shown))) << "no message left out between pages";
    shown = page;
    anchor = anchorPages.back().oldest;
  }
  EXPECT_EQ(position(shown), 0u) << "paged back to the first message";
  EXPECT_GE(tokenFetches, 2u);
  bool fullySynced = false;
  onSync([&] { fullySynced = conversation->currentConversation()->syncIsFullySyncedBackwards(); });
  EXPECT_TRUE(fullySynced) << "the server gave no token with its last page";

  const size_t fetches = recorded("conversations/getconversation").size();
  auto last = queryEvents(conversation, anchor, 0, 20);
  ASSERT_EQ(last.size(), 1u) << "fully synced: the store answers alone";
  EXPECT_EQ(last[0].code, 0);
  EXPECT_EQ(recorded("conversations/getconversation").size(), fetches);
  auto storeOnly = queryEvents(conversation, nullptr, 1, 100);
  ASSERT_EQ(storeOnly.size(), 1u);
  EXPECT_EQ(storeOnly[0].messageIds, all) << "every page was stored, none twice";
}

// A conversation longer than a page of the first sync keeps the token of
// that sync, and paging back goes on from it.
TEST_F(ConversationsSyncer, PagingBackGoesOnFromWhereTheFirstSyncStopped) {
  for (int i = 0; i < 104; ++i) {
    servers->control("/conversations/" + conversationId + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":"old )" + std::to_string(i) + R"("})");
  }
  const auto all = serverChatEventIds(conversationId);
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto stored = queryEvents(conversation, nullptr, 1, 200);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].messageIds, std::vector<std::string>(all.begin() + 4, all.end())) << "a page of 100";
  bool hasToken = false;
  onSync([&] { hasToken = conversation->currentConversation()->syncEventsStorageContinuationToken().has_value(); });
  EXPECT_TRUE(hasToken) << "the sync kept where older events go on";

  servers->control("/requests", "DELETE");
  // Not fully synced, but the store holds exactly a page at and before the
  // anchor: it answers alone, with no request to the server.
  // (The newest 82 events: 81 messages and one that is not a message.)
  auto newest = queryEvents(conversation, nullptr, 1, 82);
  ASSERT_EQ(newest.size(), 1u);
  ASSERT_EQ(newest[0].messageIds.front(), all[23]);
  auto exact = queryEvents(conversation, newest[0].oldest, 0, 20);
  ASSERT_EQ(exact.size(), 1u) << "the store had the whole page";
  EXPECT_EQ(exact[0].code, 0);
  EXPECT_EQ(exact[0].messageIds, std::vector<std::string>(all.begin() + 4, all.begin() + 24));
  EXPECT_TRUE(recorded("conversations/getconversation").empty());

  auto pages = queryEvents(conversation, stored[0].oldest, 0, 20);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(lastFetchToken(), "");
  EXPECT_EQ(pages[1].code, 0);
  EXPECT_EQ(pages[1].messageIds, std::vector<std::string>(all.begin(), all.begin() + 5));

  // A token the server does not take any more is forgotten.
  onSync([&] {
    auto state = KRPBConversationEventSyncState::message();
    state->setStorageContinuationToken({'x', 'y'});
    state->setIsFullySyncedBackwards(false);
    ASSERT_EQ(syncer->conversationsStore()->updateConversationEventSyncStateForConversationRowId_eventSyncState(
                  conversation->syncRowId(), state->data()),
              0);
    syncer->liveConversations()->updateCachedConversationData(conversation->currentConversation());
  });
  auto refused = queryEvents(conversation, pages[1].oldest, 0, 20);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1].code, 20);
  onSync([&] { hasToken = conversation->currentConversation()->syncEventsStorageContinuationToken().has_value(); });
  EXPECT_FALSE(hasToken);
}

// Leaving on another device reaches this one by the forward sync: the
// conversation is deleted here and the observers of its live object hear it
// (the store's delete takes the object out of the live caches first).
TEST_F(ConversationsSyncer, AConversationLeftOnAnotherDeviceIsDeletedHereAndItsObserversHear) {
  goOnlineAndCatchUp();
  // The pushed case goes last and offline, so no forward pass can be the
  // one that deleted it.
  for (const bool byPush : {false, true}) {
    SCOPED_TRACE(byPush ? "pushed" : "forward sync");
    const std::string id = newGroupConversation();
    auto conversation = syncedConversationWithMessages(id, 1);
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    if (byPush) syncer->goOfflineWithShutdown(false);
    servers->control("/people/ann@example.com/outbox?drain=1");
    servers->control("/act", "POST",
                     R"({"as":"ann@example.com","method":"conversations/removeuser","request":{"eventRequestHeader":)"
                     R"({"conversationId":{"id_p":")" + id + R"("}},"participantId":{"chatId":")" + annId + R"("}}})");
    if (byPush) {
      deliverPushedBatches();
      ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; })) << "the pushed leave deletes it here";
    } else {
      servers->control("/people/ann@example.com/outbox?drain=1");
      ASSERT_TRUE(forwardSyncUntil([&] { return storedRowId(id) < 0; })) << "the conversation left is deleted here";
    }
    settle();
    EXPECT_GE(heard->indexOf("left"), 0) << "its observers heard it was left";
    EXPECT_GE(storedRowId(conversationId), 0) << "the others stay";
  }
}

// Leaving, declining and deleting done here: once the server agrees the
// conversation goes from the store, and the observers of the live object
// the screens hold hear it (the delete takes it out of the live caches).
TEST_F(ConversationsSyncer, AConversationLeftHereIsDeletedOnceTheServerAgreesAndItsObserversHear) {
  goOnlineAndCatchUp();
  struct Case {
    const char* method;
    bool invited;
    const char* heardKind;
    std::function<void(const KRMConversation::Ref&, KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const Case cases[] = {
      {"conversations/removeuser", false, "left",
       [&](const auto& c, auto done) { syncer->leaveConversation_expectedOTRStatus_completionHandler(c, 2, std::move(done)); }},
      {"conversations/deleteconversation", false, "pruned",
       [&](const auto& c, auto done) { syncer->deleteConversation_completionHandler(c, std::move(done)); }},
      {"conversations/replytoinvite", true, "left",
       [&](const auto& c, auto done) { syncer->replyToInvite_forConversation_completionHandler(1, c, std::move(done)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string id;
    KRMConversation::Ref conversation;
    if (c.invited) {
      servers->control("/people/ann@example.com/outbox?drain=1");
      id = servers->control("/conversations", "POST",
                            R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2})")
               .find("id")
               ->stringValue();
      deliverPushedBatches();
      conversation = conversationNamed(id);
    } else {
      id = newGroupConversation();
      conversation = syncedConversationWithMessages(id, 1);
    }
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    servers->control("/requests", "DELETE");
    int32_t code = -1;
    onSync([&] { c.run(conversation, [&](int32_t answer) { code = answer; }); });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; })) << "deleted once the server agreed";
    EXPECT_EQ(recorded(c.method).size(), 1u);
    settle();
    EXPECT_GE(heard->indexOf(c.heardKind), 0) << "the live object's observers heard it";
    EXPECT_GE(storedRowId(conversationId), 0) << "the others stay";
  }
}

// A read mark whose own send meets a failure that may pass gets the 5 s
// pass, rather than waiting for the next time online.
TEST_F(ConversationsSyncer, ReadMarkWhoseOwnSendFailedIsSentAgainSoonWhenTheFailureMayPass) {
  goOnlineAndCatchUp();
  struct Case {
    const char* what;
    int status;  // the stand-in's answer status
    bool retriedIn5s;
    KRMConversation::Ref conversation;
  };
  Case cases[] = {{"server busy", 2, true, nullptr}, {"request rejected", 4, false, nullptr}};
  // Bob's unread message in each, so that there is something to mark read.
  for (Case& c : cases) {
    c.conversation = syncedConversationWithMessages(newGroupConversation(), 1);
    ASSERT_TRUE(c.conversation);
  }
  VirtualTime time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers->control("/requests", "DELETE");
    servers->control("/faults", "POST",
                     R"({"service":"chat","method":"conversations/updatewatermark","kind":"status","status":)" +
                         std::to_string(c.status) + "}");
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    onSync([&] {
      syncer->updateSelfWatermarkForConversation_completionHandler(c.conversation, [code](int32_t r) { *code = r; });
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    EXPECT_NE(code->load(), 0);
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
    EXPECT_EQ(pendingReadMarks(), 1u) << "a failed mark stays pending";
    EXPECT_EQ(watermarkPassWaiting(), c.retriedIn5s);
    plat::VirtualClock::advanceSeconds(4.9);
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u) << "not before 5 s";
    plat::VirtualClock::advanceSeconds(0.2);
    if (c.retriedIn5s) {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
      EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
      settle();
      EXPECT_FALSE(watermarkPassWaiting()) << "sent, so no further pass";
      continue;
    }
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u) << "a rejected mark waits for the next time online";
    EXPECT_EQ(pendingReadMarks(), 1u);
  }
}

namespace {

// A conversation's live call as the syncer feeds it (main queue).
class RecordedLiveTavlo : public KRMConversationLiveTavlo {
 public:
  void addParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("add", ids); }
  void removeParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("remove", ids); }
  void updateParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("all", ids); }
  void setStartTime(plat::Date) override { steps.push_back("start"); }
  std::vector<std::string> steps;

 private:
  void note(const std::string& what, const std::vector<KRMPersonId>& ids) {
    std::string text = what;
    for (const auto& id : ids) text += " " + id.value();
    steps.push_back(text);
  }
};

}  // namespace

// The call events pushed to a conversation feed its live call: a start
// names everyone in the call (and dates it), a join adds, a leave removes;
// the end is the conversation's, not the live call's. A conversation whose
// live call nobody holds any more is written as before.
TEST_F(ConversationsSyncer, PushedCallEventsFeedTheConversationsLiveCall) {
  goOnlineAndCatchUp();
  const std::string id = newGroupConversation();
  auto conversation = syncedConversationWithMessages(id, 1);
  ASSERT_TRUE(conversation);
  auto live = std::make_shared<RecordedLiveTavlo>();
  conversation->setLiveTavlo(live);
  syncer->goOfflineWithShutdown(false);
  servers->control("/people/ann@example.com/outbox?drain=1");
  auto call = [&](const std::string& person, const std::string& action) {
    servers->control("/calls", "POST",
                     R"({"conversation":")" + id + R"(","person":")" + person + R"(","action":")" + action + R"("})");
  };
  call("bob@example.com", "join");
  call("ann@example.com", "join");
  call("bob@example.com", "leave");
  call("ann@example.com", "leave");
  deliverPushedBatches();
  const std::vector<std::string> expected = {"all " + bobId, "start", "add " + annId, "remove " + bobId};
  EXPECT_TRUE(pumpMainQueueUntil([&] { return live->steps.size() >= expected.size(); })) << live->steps.size();
  settle();
  EXPECT_EQ(live->steps, expected);

  // Gone: the next call's events find no live call and change nothing.
  std::weak_ptr<RecordedLiveTavlo> gone = live;
  live.reset();
  EXPECT_TRUE(gone.expired());
  call("bob@example.com", "join");
  deliverPushedBatches();
  settle();
  EXPECT_EQ(conversation->syncLiveTavlo(), nullptr);
}
