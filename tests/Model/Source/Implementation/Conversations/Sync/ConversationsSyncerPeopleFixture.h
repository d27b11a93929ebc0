// The conversations syncer and the people model, against the stand-in: the
// syncer started for one account whose social network writes blocks down
// and whose user client notes the conversations new to it, and an observer
// of a conversation's new events.
#pragma once

#include <mutex>

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Base64.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/SyncerTestSupport.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"

namespace syncer_people_test {

using namespace outgoing_test;

// The social network as the conversations use it: the circles added to
// it; blocks are written down (with whether they came on the main queue)
// and answered with `code` on the callback queue, as the social-network
// syncer does.
class BlockingVexo : public KRMConversationsVexoClient {
 public:
  // One call to block, as it arrived. The onMainQueue field is taken at the moment of the call, so
  // it tells which thread the caller used, not the one the answer comes back on.
  struct Block {
    bool block;
    std::string personId, displayName;
    bool onMainQueue;
  };
  // Ids without a circle are skipped, so the result can be shorter than focusIds and must not be
  // matched to it by index. With circles for a and c, asking for a, b, c gives two entries, in the
  // order asked.
  std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<KRMConversationsCircle>> found;
    for (const auto& id : focusIds) {
      if (auto it = circles_.find(id); it != circles_.end()) found.push_back(it->second);
    }
    return found;
  }
  // Adding a second circle under the same id replaces the first for later look-ups. The returned
  // pointer is the very object a look-up hands out.
  std::shared_ptr<KRMConversationsCircle> addCircle(const std::string& focusId, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto circle = std::make_shared<live_test::FakeCircle>(focusId, name);
    circles_[focusId] = circle;
    return circle;
  }
  void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& personId,
                                                              const std::string& displayName,
                                                              plat::Completion<> handler) override {
    {
      // The lock covers just the note and is gone before the answer is dispatched, so a handler
      // that calls blocks() does not meet a mutex still held here.
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back({block, personId, displayName, plat::isMainThread()});
    }
    // Read at the time of the call: changing code afterwards affects later blocks, not an answer
    // already on its way.
    const int32_t answer = code;
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler = std::move(handler), answer]() mutable { handler(answer); });
  }
  // A copy, so a test can walk through it while the syncer adds further blocks on another thread.
  std::vector<Block> blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
  }
  // The result code for the blocks to come, 0 unless a test sets another. It is atomic because the
  // test writes it while another thread may be reading it.
  std::atomic<int32_t> code{0};

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::map<std::string, std::shared_ptr<KRMConversationsCircle>> circles_;
};

// The account: what it heard of new conversations, beside the rest.
class AccountUserClient : public live_test::FakeUserClient {
 public:
  using FakeUserClient::FakeUserClient;
  // Replaces the base class's handling rather than adding to it. The references are kept as
  // received, in order and with repeats, so a conversation raised twice shows up twice.
  void raiseObservationReceivedNewConversation(const ConversationRef& c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    newConversations_.push_back(c);
  }
  std::vector<ConversationRef> newConversations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return newConversations_;
  }

 private:
  std::mutex mutex_;
  std::vector<ConversationRef> newConversations_;
};

// Notes new events and counts metadata changes; the other callbacks keep what the base class does.
// Events are stored as references, so fields read from them later show their state at that time,
// not at the time of the call.
class EventsHeard : public KRMConversationObserver {
 public:
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    newEvents_.push_back(e);
  }
  void conversationChangedMetadata(const ConversationRef&) override { ++metadata; }
  std::vector<KRMEventRef> newEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return newEvents_;
  }
  std::atomic<int> metadata{0};

 private:
  std::mutex mutex_;
  std::vector<KRMEventRef> newEvents_;
};

class ConversationsSyncerPeople : public SyncerFixture {
 protected:
  // When the account cannot be set up, userClient stays null and no syncer is started. The vexo
  // member already exists at this point because it is made together with the fixture.
  void SetUp() override {
    if (!setUpAccount()) return;
    userClient = std::make_shared<AccountUserClient>(&clientLog);
    startSyncer(userClient, vexo, "people");
  }
  // The observers are released inside the callback given to stopSyncer, which leaves the moment of
  // release to the shutdown sequence.
  void TearDown() override {
    stopSyncer([&] { observers.clear(); });
  }

  // One look-up without waiting: the result is null when the conversation has not reached the live
  // objects yet, so a test has to let the sync bring it first.
  KRMConversation::Ref conversationNamed(const std::string& id) {
    KRMConversation::Ref out;
    onSync([&] {
      syncer->liveConversations()->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(id), false, &out);
    });
    return out;
  }
  // The ids of the events the syncer's store holds for a conversation.
  std::set<std::string> storedEventIds(const std::string& conversationId) {
    std::set<std::string> ids;
    onSync([&] {
      auto store = syncer->conversationsStore();
      KRMConversationsStore::ConversationRef record;
      // An unknown conversation gives an empty set, just as one without events does. The return
      // leaves the lambda alone; ids is still returned below.
      if (store->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(conversationId), false, &record) != 0 ||
          !record) {
        return;
      }
      std::vector<KRMEventRecord> events;
      // Reads backwards from the highest possible sort id and stops at 1000 events, so in a longer
      // conversation the oldest ones would be absent from the set.
      store->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(record->rowId, false, INT64_MAX,
                                                                                     1000, &events);
      for (const auto& e : events) ids.insert(e.eventId);
    });
    return ids;
  }
  // The group in the stored record, or -1 when the store has no record for that row. Both the row
  // id and the record are read on the sync queue.
  int32_t storedGroup(const KRMConversation::Ref& conversation) {
    int32_t group = -1;
    onSync([&] {
      KRMConversationsStore::ConversationRef record;
      syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(conversation->syncRowId(),
                                                                                        false, &record);
      if (record) group = record->group;
    });
    return group;
  }
  // Runs a sync-queue operation of the syncer and waits for its code.
  int32_t await(const std::function<void(std::function<void(int32_t)>)>& start) {
    // The value -1 stands for no answer yet, so an operation that ended with -1 would look as if
    // it never finished. The code is shared with the completion, which can then still write to it
    // after the wait has given up.
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    // Queued rather than run in place, so the main queue can be pumped while the operation is
    // under way and steps that need that queue can complete.
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([start, code] { start([code](int32_t c) { *code = c; }); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    return *code;
  }
  std::shared_ptr<EventsHeard> observe(const KRMConversation::Ref& conversation) {
    auto heard = std::make_shared<EventsHeard>();
    conversation->addObserver(heard);
    // Keeps the observer alive until TearDown, whatever hold the conversation itself has on it.
    observers.push_back(heard);
    return heard;
  }

  std::shared_ptr<BlockingVexo> vexo = std::make_shared<BlockingVexo>();
  std::shared_ptr<AccountUserClient> userClient;
  std::vector<std::shared_ptr<EventsHeard>> observers;
};

}  // namespace syncer_people_test
