// What the syncer tests share: the persons of their account against the
// stand-in, making a conversation the way the account does, and the fixture
// of a syncer for Ann's account on a fresh database.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace outgoing_test {

// Ann's persons: herself and Bob by their stand-in ids, anyone else as a
// nameless partial. Records what the syncer asks of it; priming answers
// `primeCode` on the sync queue, as the persons syncer does.
class AccountPersons : public KRMConversationsPersonsClient {
 public:
  AccountPersons(const std::string& selfId, const std::string& bobId)
      : self_(std::make_shared<live_test::FakePerson>(selfId, "Ann Example", "Ann")),
        bob_(std::make_shared<live_test::FakePerson>(bobId, "Bob Example", "Bob")) {}
  KRMPersonRef selfPerson() const override { return self_; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool partial,
                                                         KRMPersonRef* out) override {
    *out = find(id.value(), partial);
    return *out ? 0 : 6;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool partial, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override {
    for (const auto& id : ids) {
      if (auto person = find(id.value(), partial)) (*out)[id] = person;
    }
    return 0;
  }
  void primePersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& ids,
                                                   plat::Completion<> handler) override {
    int32_t code = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::set<std::string> texts;
      for (const auto& id : ids) texts.insert(id.value());
      primed_.push_back(std::move(texts));
      code = primeCode;
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler), code]() mutable { handler(code); });
  }
  void ensurePersonsPersisted_completionHandler(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities,
                                                plat::Completion<> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      persisted_ += entities.size();
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)]() mutable { handler(0); });
  }
  void updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& ids) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& id : ids) oneToOne_.push_back(id.value());
  }

  KRMPersonRef person(const std::string& id) { return find(id, true); }
  KRMPersonRef bob() const { return bob_; }
  size_t primeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return primed_.size();
  }
  // Every id primed since call number `from`.
  std::set<std::string> primedSince(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> all;
    for (size_t i = from; i < primed_.size(); ++i) all.insert(primed_[i].begin(), primed_[i].end());
    return all;
  }
  std::vector<std::string> oneToOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    return oneToOne_;
  }
  size_t persisted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return persisted_;
  }
  std::atomic<int32_t> primeCode{0};

 private:
  KRMPersonRef find(const std::string& id, bool partial) {
    if (id == self_->personId().value()) return self_;
    if (id == bob_->personId().value()) return bob_;
    if (!partial) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& known = partials_[id];
    if (!known) known = std::make_shared<live_test::FakePerson>(id, "", "");
    return known;
  }
  KRMPersonRef self_, bob_;
  std::mutex mutex_;
  std::map<std::string, KRMPersonRef> partials_;
  std::vector<std::set<std::string>> primed_;
  std::vector<std::string> oneToOne_;
  size_t persisted_ = 0;
};

// Asks the syncer, on the sync queue, for a conversation with `entities`
// and runs the main queue until it answers; the answer's code goes to
// `code`, the conversation is returned (null on a failure or no answer).
inline KRMConversation::Ref createConversation(const std::shared_ptr<KRMConversationsSyncer>& syncer,
                                               const std::vector<KRMEntityRef>& entities, bool forceCreate,
                                               int32_t* code = nullptr) {
  auto answer = std::make_shared<std::atomic<int32_t>>(-1);
  auto made = std::make_shared<KRMConversation::Ref>();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([syncer, entities, forceCreate, answer, made] {
    syncer->createConversationWithInvitedEntities_forceCreate_completionHandler(
        entities, forceCreate, [answer, made](int32_t c, KRMConversation::Ref conversation) {
          *made = std::move(conversation);
          *answer = c;
        });
  });
  const bool answered = plat::pumpMainQueueUntil([&] { return answer->load() != -1; });
  if (code) *code = answered ? answer->load() : -1;
  return answered ? *made : nullptr;
}

// Ann's syncer against the stand-in, with her persons, on a fresh database
// named after the test file. A test fixture starts it in its SetUp with its
// own user client and social network, and stops it in its TearDown.
class SyncerFixture : public OutgoingEventOperations {
 protected:
  // False when the stand-ins' fixture did not come up (the test is skipped
  // or has failed already).
  bool setUpAccount() {
    OutgoingEventOperations::SetUp();
    if (IsSkipped() || HasFatalFailure()) return false;
    annId = servers->control("/people/ann@example.com").find("id")->stringValue();
    persons = std::make_shared<AccountPersons>(annId, bobId);
    return true;
  }
  // The syncer holds `userClient` weakly: the fixture keeps it.
  void startSyncer(const std::shared_ptr<KRMConversationsUserClientProtocol>& userClient,
                   const std::shared_ptr<KRMConversationsVexoClient>& vexo, const std::string& name) {
    onSync([&] {
      database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home.path() + "/" + name + ".sqlite"), 3);
      ASSERT_TRUE(database->load());
      syncer = KRMConversationsSyncer::
          initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
              userClient, database, client, persons, vexo, photos,
              KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[" + name + "]"));
      ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(0));
    });
  }
  // `dropOnSync` lets go, on the sync queue, of what the test holds there
  // (its observers) before the syncer and its database go.
  void stopSyncer(const std::function<void()>& dropOnSync) {
    if (syncer) syncer->goOfflineWithShutdown(true);
    onSync([&] {
      dropOnSync();
      syncer.reset();
      if (database) database->shutdownSqlDB();
      database.reset();
    });
    pumpMainQueue();
    OutgoingEventOperations::TearDown();
  }
  // Online, with the first history sync caught up, so that no pass of it
  // is still on its way when the test acts.
  void goOnlineAndCatchUp() {
    auto caughtUp = std::make_shared<std::atomic<bool>>(false);
    onSync([&] {
      syncer->setSyncOngoingHandler([caughtUp](bool ongoing) {
        if (!ongoing) *caughtUp = true;
      });
    });
    syncer->goOnline();
    EXPECT_TRUE(pumpMainQueueUntil([&] { return caughtUp->load(); }));
    onSync([&] { syncer->setSyncOngoingHandler(nullptr); });
  }
  // Settles the queues, then every observer note queued so far is in.
  void settle() {
    onSync([] {});
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([done] { *done = true; });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
    onSync([] {});
  }
  // Bob writes `text` in the conversation; answers the server's event id.
  std::string bobSays(const std::string& id, const std::string& text) {
    servers->control("/conversations/" + id + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":")" + text + R"("})");
    return serverChatEventIds(id).back();
  }

  std::string annId;
  std::shared_ptr<AccountPersons> persons;
  live_test::Log clientLog;
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMConversationsSyncer> syncer;
};

}  // namespace outgoing_test
