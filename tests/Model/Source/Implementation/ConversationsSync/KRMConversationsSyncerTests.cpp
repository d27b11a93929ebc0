// The conversations syncer as the account uses it, against the stand-in:
// what the live conversation objects send goes out and comes back as the
// server's, what others write arrives by push and by the forward sync, and
// the observers of the objects hear each change in its order.
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"

#include <mutex>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Platform/Foundation/Base64.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/ConversationsSync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

// Ann's persons: herself by her stand-in id, and Bob.
class AccountPersons : public KRMConversationsPersonsClient {
 public:
  AccountPersons(const std::string& selfId, const std::string& bobId)
      : self_(std::make_shared<live_test::FakePerson>(selfId, "Ann Example", "Ann")),
        bob_(std::make_shared<live_test::FakePerson>(bobId, "Bob Example", "Bob")) {}
  KRMPersonRef selfPerson() const override { return self_; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const std::string& id, bool partial,
                                                         KRMPersonRef* out) override {
    *out = find(id, partial);
    return *out ? 0 : 6;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<std::string>& ids, bool partial, std::unordered_map<std::string, KRMPersonRef>* out) override {
    for (const auto& id : ids) {
      if (auto person = find(id, partial)) (*out)[id] = person;
    }
    return 0;
  }
  KRMPersonRef bob() const { return bob_; }

 private:
  KRMPersonRef find(const std::string& id, bool partial) {
    if (id == self_->personId()) return self_;
    if (id == bob_->personId()) return bob_;
    return partial ? std::make_shared<live_test::FakePerson>(id, "", "") : nullptr;
  }
  KRMPersonRef self_, bob_;
};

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

class ConversationsSyncer : public OutgoingEventOperations {
 protected:
  void SetUp() override {
    OutgoingEventOperations::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    annId = servers->control("/people/ann@example.com").find("id")->stringValue();
    persons = std::make_shared<AccountPersons>(annId, bobId);
    userClient = std::make_shared<live_test::FakeUserClient>(&clientLog);
    onSync([&] {
      database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home.path() + "/syncer.sqlite"), 3);
      ASSERT_TRUE(database->load());
      syncer = KRMConversationsSyncer::
          initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
              userClient, database, client, persons, std::make_shared<live_test::FakeVexo>(), photos,
              KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[syncer]"));
      ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(0));
    });
  }
  void TearDown() override {
    if (syncer) syncer->goOfflineWithShutdown(true);
    onSync([&] {
      observed.clear();
      syncer.reset();
      if (database) database->shutdownSqlDB();
      database.reset();
    });
    pumpMainQueue();
    OutgoingEventOperations::TearDown();
  }

  // The live object of a conversation once the syncer's store has it.
  KRMConversation::Ref conversationNamed(const std::string& id) {
    KRMConversation::Ref out;
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      onSync([&] {
        syncer->liveConversations()->conversationForConversationId_cacheOnlyLookup_outConversation(id, false, &out);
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
    auto batches = servers->control("/people/ann@example.com/outbox?drain=1");
    ASSERT_TRUE(batches.find("batches") && batches.find("batches")->arrayIf());
    onSync([&] {
      for (const auto& b : *batches.find("batches")->arrayIf()) {
        auto bytes = plat::base64Decode(b.find("data")->stringValue());
        ASSERT_TRUE(bytes);
        auto batch = CPBClientBatchUpdate::parseFromData(*bytes);
        for (uint32_t i = 0; i < batch->stateUpdateArray()->count(); ++i) {
          auto update = batch->stateUpdateArray()->objectAtIndexAs<CPBClientStateUpdate>(i);
          for (int field : {2, 3, 6, 7, 11, 15}) syncer->processStateUpdateField(field, update, "");
        }
      }
    });
  }
  std::string bobSays(const std::string& id, const std::string& text) {
    servers->control("/conversations/" + id + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":")" + text + R"("})");
    return serverChatEventIds(id).back();
  }
  // Settles the queues, then every observer note queued so far is in.
  void settle() {
    onSync([] {});
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([done] { *done = true; });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
  }

  std::string annId;
  std::shared_ptr<AccountPersons> persons;
  live_test::Log clientLog;
  std::shared_ptr<live_test::FakeUserClient> userClient;
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMConversationsSyncer> syncer;
  std::vector<std::shared_ptr<Heard>> observed;
};

TEST_F(ConversationsSyncer, SentMessageBecomesTheServersAndOthersArriveByPushAndByForwardSync) {
  syncer->goOnline();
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
  onSync([&] { syncer->historySync()->scheduleForwardSync(); });
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    auto messages = liveMessages(conversation);
    return messages.size() == 3 && messages[2].first == fetched;
  }));
  settle();
  EXPECT_GE(heard->indexOf("metadata", nullptr, beforeForward), 0) << "the conversation told of its new content";
}

}  // namespace
