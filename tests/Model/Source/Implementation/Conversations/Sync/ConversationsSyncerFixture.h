// The conversations syncer as the account uses it, against the stand-in:
// the syncer started for one account with fake user client and social
// network, and an observer that notes what each conversation heard.
#pragma once

#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include <mutex>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Base64.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/SyncerTestSupport.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"

namespace syncer_test {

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

}  // namespace syncer_test
