// What the conversations syncer asks of the people model, against the
// stand-in: the persons named by history answers, pushed batches and
// fetched conversations are fetched before anything is written (and a
// failed fetch writes nothing); blocking goes to the social network and
// files the conversation away; the account hears of conversations new to
// it; invitees the server refused come back as a failed event, and no
// invitee stays pending once the server answered.
#include <mutex>

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Base64.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/ConversationsSync/SyncerTestSupport.h"
#include "tests/Model/Source/Implementation/ConversationsSync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

// The social network as the conversations use it: the circles added to
// it; blocks are written down (with whether they came on the main queue)
// and answered with `code` on the callback queue, as the social-network
// syncer does.
class BlockingVexo : public KRMConversationsVexoClient {
 public:
  struct Block {
    bool block;
    std::string personId, displayName;
    bool onMainQueue;
  };
  std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<KRMConversationsCircle>> found;
    for (const auto& id : focusIds) {
      if (auto it = circles_.find(id); it != circles_.end()) found.push_back(it->second);
    }
    return found;
  }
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
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back({block, personId, displayName, plat::isMainThread()});
    }
    const int32_t answer = code;
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler = std::move(handler), answer]() mutable { handler(answer); });
  }
  std::vector<Block> blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
  }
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
  void SetUp() override {
    if (!setUpAccount()) return;
    userClient = std::make_shared<AccountUserClient>(&clientLog);
    startSyncer(userClient, vexo, "people");
  }
  void TearDown() override {
    stopSyncer([&] { observers.clear(); });
  }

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
      if (store->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(conversationId), false, &record) != 0 ||
          !record) {
        return;
      }
      std::vector<KRMEventRecord> events;
      store->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(record->rowId, false, INT64_MAX,
                                                                                     1000, &events);
      for (const auto& e : events) ids.insert(e.eventId);
    });
    return ids;
  }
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
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([start, code] { start([code](int32_t c) { *code = c; }); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    return *code;
  }
  std::shared_ptr<EventsHeard> observe(const KRMConversation::Ref& conversation) {
    auto heard = std::make_shared<EventsHeard>();
    conversation->addObserver(heard);
    observers.push_back(heard);
    return heard;
  }

  std::shared_ptr<BlockingVexo> vexo = std::make_shared<BlockingVexo>();
  std::shared_ptr<AccountUserClient> userClient;
  std::vector<std::shared_ptr<EventsHeard>> observers;
};

TEST_F(ConversationsSyncerPeople, HistoryAnswersArePrimedAndAFailedPrimingWritesNothing) {
  auto oneToOne = servers->control("/conversations", "POST",
                                   R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":1,"status":"active"})");
  const std::string oneToOneId = oneToOne.find("id")->stringValue();
  bobSays(oneToOneId, "hello Ann");

  goOnlineAndCatchUp();
  EXPECT_TRUE(persons->primedSince(0).count(bobId));
  EXPECT_TRUE(persons->primedSince(0).count(annId));
  // Only the one-to-one conversation with a message in it counts as one.
  EXPECT_EQ(persons->oneToOne(), std::vector<std::string>{bobId});
  ASSERT_TRUE(conversationNamed(oneToOneId));

  // Bob's next message names him again; while he cannot be fetched, the
  // forward sync writes none of it, and writes it once he can.
  persons->primeCode = 23;
  const std::string later = bobSays(oneToOneId, "still there?");
  const size_t before = persons->primeCalls();
  // (A backward page with nobody in it may be primed meanwhile.)
  int attempts = 0;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    if (attempts++ % 50 == 0) onSync([&] { syncer->historySync()->scheduleForwardSync(); });
    return persons->primedSince(before).count(bobId) > 0;
  }));
  settle();
  EXPECT_FALSE(storedEventIds(oneToOneId).count(later));

  persons->primeCode = 0;
  int turns = 0;
  EXPECT_TRUE(pumpMainQueueUntil([&] {
    if (turns++ % 50 == 0) onSync([&] { syncer->historySync()->scheduleForwardSync(); });
    return storedEventIds(oneToOneId).count(later) > 0;
  }));
}

TEST_F(ConversationsSyncerPeople, TheAccountsPersonsLearnEveryoneTheFirstSyncNames) {
  auto pat = servers->control("/people", "POST", R"({"email":"pat@example.com","displayName":"Pat Person"})");
  const std::string patId = pat.find("id")->stringValue();
  servers->control("/conversations", "POST",
                   R"({"creator":"bob@example.com","participants":["ann@example.com","pat@example.com"],"type":2,"status":"active"})");
  // Another syncer of Ann's, over the persons the application gives it.
  std::shared_ptr<KRMSqliteDatabase> chat;
  std::shared_ptr<KRMPersonsSyncer> realPersons;
  std::shared_ptr<KRMConversationsSyncer> withRealPersons;
  onSync([&] {
    chat = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
        plat::URL::fileURLWithPath(home.path() + "/real-persons.sqlite"), 3);
    ASSERT_TRUE(chat->load());
    realPersons = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
        {}, nullptr, nullptr, account, client, chat, KRMPersonsSyncInfo::initWithUserDefaultsKey("people-persons"));
    ASSERT_TRUE(realPersons->initializeSyncerWithDataStoreFromVersion(0));
    withRealPersons = KRMConversationsSyncer::
        initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
            userClient, chat, client, realPersons, vexo, photos,
            KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[real-persons]"));
    ASSERT_TRUE(withRealPersons->initializeSyncerWithDataStoreFromVersion(0));
  });
  auto caughtUp = std::make_shared<std::atomic<bool>>(false);
  onSync([&] {
    withRealPersons->setSyncOngoingHandler([caughtUp](bool ongoing) {
      if (!ongoing) *caughtUp = true;
    });
  });
  withRealPersons->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp->load(); }));
  // Known by name in the persons store, not made up as a partial.
  onSync([&] {
    KRMPersonRef known;
    ASSERT_EQ(realPersons->personFromPersonId_partialIfNotFound_outPerson(KRMPersonId(patId), false, &known), 0);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->syncDisplayName(), "Pat Person");
  });
  EXPECT_FALSE(recorded("contacts/getentitybyid").empty());
  withRealPersons->goOfflineWithShutdown(true);
  realPersons->goOfflineWithShutdown(true);
  onSync([&] {
    withRealPersons->setSyncOngoingHandler(nullptr);
    withRealPersons.reset();
    realPersons.reset();
    chat->shutdownSqlDB();
  });
  pumpMainQueue();
}

TEST_F(ConversationsSyncerPeople, PushedBatchesAndFetchedConversationsArePrimed) {
  goOnlineAndCatchUp();
  drainPushedBatches("ann@example.com");
  bobSays(conversationId, "pushed to Ann");
  auto batches = drainPushedBatches("ann@example.com");
  ASSERT_FALSE(batches.empty());
  for (int32_t code : {23, 0}) {
    persons->primeCode = code;
    const size_t before = persons->primeCalls();
    EXPECT_EQ(await([&](std::function<void(int32_t)> done) {
                syncer->primePersonsForBatchUpdate_completionHandler(batches[0], done);
              }),
              code);
    EXPECT_TRUE(persons->primedSince(before).count(bobId)) << code;
  }

  // A conversation the account has not synced yet, asked for by id: not
  // stored while its people cannot be fetched.
  auto fresh = servers->control("/conversations", "POST",
                                R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2,"status":"active"})");
  const std::string freshId = fresh.find("id")->stringValue();
  for (int32_t code : {23, 0}) {
    persons->primeCode = code;
    const size_t before = persons->primeCalls();
    auto answer = std::make_shared<std::atomic<int32_t>>(-1);
    auto found = std::make_shared<KRMConversation::Ref>();
    syncer->queryConversationFromConversationId_completionHandler(KRMConversationId(freshId), [answer, found](int32_t c, auto conversation) {
      *found = conversation;
      *answer = c;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answer->load() != -1; }));
    EXPECT_EQ(answer->load(), code);
    EXPECT_EQ(*found != nullptr, code == 0);
    EXPECT_EQ(conversationNamed(freshId) != nullptr, code == 0);
    EXPECT_TRUE(persons->primedSince(before).count(bobId)) << code;
  }
}

TEST_F(ConversationsSyncerPeople, BlockingGoesToTheSocialNetworkAndFilesTheConversationAway) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);
  auto block = [&](bool on) {
    return await([&](std::function<void(int32_t)> done) {
      syncer->block_conversation_completionHandler(on, conversation, done);
    });
  };

  EXPECT_EQ(block(true), 0);
  ASSERT_EQ(vexo->blocks().size(), 1u);
  const auto first = vexo->blocks()[0];
  EXPECT_TRUE(first.block);
  EXPECT_EQ(first.personId, bobId);
  EXPECT_EQ(first.displayName, "Bob Example");
  EXPECT_TRUE(first.onMainQueue);
  EXPECT_EQ(storedGroup(conversation), 1);
  settle();
  EXPECT_GT(heard->metadata.load(), 0);

  // The social network said no: the conversation stays where it is.
  vexo->code = 7;
  EXPECT_EQ(block(false), 7);
  EXPECT_EQ(storedGroup(conversation), 1);

  vexo->code = 0;
  EXPECT_EQ(block(false), 0);
  ASSERT_EQ(vexo->blocks().size(), 3u);
  EXPECT_FALSE(vexo->blocks()[2].block);
  EXPECT_EQ(storedGroup(conversation), 0);

  // Nobody to block: a failure, and nothing asked of the social network.
  EXPECT_EQ(await([&](std::function<void(int32_t)> done) {
              syncer->block_conversation_completionHandler(true, nullptr, done);
            }),
            KRMResultCodeGenericFailure);
  EXPECT_EQ(vexo->blocks().size(), 3u);
}

TEST_F(ConversationsSyncerPeople, AccountHearsOfNewConversationsMadeHereOrPushed) {
  goOnlineAndCatchUp();
  drainPushedBatches("ann@example.com");
  auto create = [&](const std::vector<KRMEntityRef>& entities, bool force) {
    int32_t code = -1;
    auto made = createConversation(syncer, entities, force, &code);
    EXPECT_EQ(code, 0);
    return made;
  };

  auto oneToOne = create({persons->person(bobId)}, false);
  ASSERT_TRUE(oneToOne);
  settle();
  ASSERT_EQ(userClient->newConversations().size(), 1u);
  EXPECT_EQ(userClient->newConversations()[0], oneToOne);
  EXPECT_EQ(persons->oneToOne(), std::vector<std::string>{bobId});
  EXPECT_EQ(persons->persisted(), 1u);
  // Asked again, it is the same conversation, and nothing new is told.
  EXPECT_EQ(create({persons->person(bobId)}, true), oneToOne);
  settle();
  EXPECT_EQ(userClient->newConversations().size(), 1u);

  // Asked from another thread, as the application's links ask for it, the
  // answer comes on the callback queue.
  auto answer = std::make_shared<std::atomic<int32_t>>(-1);
  auto viaLink = std::make_shared<KRMConversation::Ref>();
  syncer->conversationWithInvitedEntities_forceCreate_completionHandler(
      {persons->person(bobId)}, false, [answer, viaLink](int32_t code, KRMConversation::Ref c) {
        EXPECT_TRUE(KRCSharedAsyncQueues()->queueWithAffinity(KRCThreadAffinityCallback)->isCurrent());
        *viaLink = c;
        *answer = code;
      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answer->load() != -1; }));
  EXPECT_EQ(answer->load(), 0);
  EXPECT_EQ(*viaLink, oneToOne);

  // After a database failure the account's observers hear nothing.
  onSync([&] { syncer->setCanFireObservers(false); });
  ASSERT_TRUE(create({persons->person(bobId), persons->person("carol-id")}, true));
  settle();
  EXPECT_EQ(userClient->newConversations().size(), 1u);
  onSync([&] { syncer->setCanFireObservers(true); });

  // A conversation someone else began reaches the account by push.
  servers->addAccount("carol@example.com");
  auto pushed = servers->control("/conversations", "POST",
                                 R"({"creator":"carol@example.com","participants":["ann@example.com"],"type":1,"status":"active"})");
  const std::string pushedId = pushed.find("id")->stringValue();
  auto batches = drainPushedBatches("ann@example.com");
  ASSERT_FALSE(batches.empty());
  onSync([&] {
    for (const auto& batch : batches) {
      for (uint32_t i = 0; i < batch->stateUpdateArray()->count(); ++i) {
        auto update = batch->stateUpdateArray()->objectAtIndexAs<CPBClientStateUpdate>(i);
        for (int field : {2, 3}) syncer->processStateUpdateField(field, update, KRMConversationId());
      }
    }
  });
  settle();
  auto told = userClient->newConversations();
  ASSERT_EQ(told.size(), 2u);
  std::string toldId;
  onSync([&] { toldId = told[1]->syncConversationId().value(); });
  EXPECT_EQ(toldId, pushedId);
}

TEST_F(ConversationsSyncerPeople, RefusedInviteesBecomeAFailedEventAndNoneStayPending) {
  goOnlineAndCatchUp();
  // Someone the stand-in does not know is refused; Bob is added.
  int32_t created = -1;
  KRMConversation::Ref local =
      createConversation(syncer, {persons->person(bobId), persons->person("nobody-here")}, true, &created);
  ASSERT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  // Made on the server, the conversation takes the server's id.
  std::string id;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    onSync([&] { id = local->currentConversation()->syncConversationId().value(); });
    return id.rfind("c:", 0) != 0;
  }));
  settle();

  auto failedInvitees = [&](const KRMConversation::Ref& conversation) {
    std::vector<std::string> out;
    onSync([&] {
      std::vector<KRMEventRecord> events;
      syncer->conversationsStore()->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
          conversation->syncRowId(), false, INT64_MAX, 100, &events);
      for (const auto& e : events) {
        if (e.state != KRMEventStateFailedBeforeSend || e.eventType != 2 || !e.eventData) continue;
        auto ids = KRPBLocalEvent::parseFromData(*e.eventData)->addUsers()->inviteeIds()->inviteeIdArray();
        for (uint32_t i = 0; i < ids->count(); ++i) out.push_back(ids->objectAtIndexAs<CPBClientInviteeId>(i)->chatId());
      }
    });
    return out;
  };
  auto pendingInvitees = [&](const KRMConversation::Ref& conversation) {
    size_t count = 0;
    onSync([&] {
      KRMConversationsStore::ConversationRef record;
      syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(conversation->syncRowId(),
                                                                                        false, &record);
      if (record && record->localInviteeIds) {
        count = KRPBClientInviteeIds::parseFromData(*record->localInviteeIds)->inviteeIdArray()->count();
      }
    });
    return count;
  };
  EXPECT_EQ(failedInvitees(local), std::vector<std::string>{"nobody-here"});
  EXPECT_EQ(pendingInvitees(local), 0u);
  EXPECT_FALSE(heard->newEvents().empty());

  // Inviting people to a server conversation shows them as pending at
  // once; the server's answer settles them, the refused one as a failed
  // event again.
  const std::string carolId = servers->addAccount("carol@example.com");
  auto server = conversationNamed(conversationId);
  ASSERT_TRUE(server);
  auto serverHeard = observe(server);
  const int32_t code = await([&](std::function<void(int32_t)> done) {
    syncer->inviteEntities_toConversation_expectedOTRStatus_completionHandler(
        {persons->person(carolId), persons->person("someone-else")}, server, 2, done);
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(pendingInvitees(server), 2u);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return failedInvitees(server) == std::vector<std::string>{"someone-else"}; }));
  EXPECT_EQ(pendingInvitees(server), 0u);
  settle();
  EXPECT_FALSE(serverHeard->newEvents().empty());
}

// "chat:<id>" or "circle:<focus id>" for each invitee of a recorded request.
std::vector<std::string> recordedInvitees(const plat::Value* invitees) {
  std::vector<std::string> out;
  if (!invitees || !invitees->arrayIf()) return out;
  for (const auto& invitee : *invitees->arrayIf()) {
    if (const auto* circle = invitee.find("circleId")) {
      out.push_back("circle:" + circle->stringValue());
    } else if (const auto* chat = invitee.find("chatId")) {
      out.push_back("chat:" + chat->stringValue());
    } else {
      out.push_back("(empty)");
    }
  }
  return out;
}

// A conversation with a person and a circle is a group at both ends: the
// server is asked for (and creates) it with the circle among the invitees,
// and the circle's members join it; a circle alone makes a group as well.
TEST_F(ConversationsSyncerPeople, CirclesAreInvitedWithThePersonsAndMakeAGroup) {
  const std::string carolId = servers->addAccount("carol@example.com");
  servers->control("/people/ann@example.com/circles", "POST",
                   R"({"name":"Hikers","members":["carol@example.com"],"focusId":"hikers-1"})");
  auto hikers = vexo->addCircle("hikers-1", "Hikers");
  goOnlineAndCatchUp();
  servers->control("/requests", "DELETE");

  struct Case {
    const char* what;
    std::vector<KRMEntityRef> entities;
    std::vector<std::string> invitees;
    std::vector<std::string> members;  // besides Ann
  } cases[] = {
      {"a person and a circle", {persons->person(bobId), hikers}, {"chat:" + bobId, "circle:hikers-1"},
       {bobId, carolId}},
      {"a circle alone", {hikers}, {"circle:hikers-1"}, {carolId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers->control("/requests", "DELETE");
    int32_t created = -1;
    KRMConversation::Ref local = createConversation(syncer, c.entities, false, &created);
    ASSERT_EQ(created, 0);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->conversationType(), KRMConversationTypeGroup);
    std::vector<KRMEntityRef> invited;
    onSync([&] { invited = local->syncInvitedEntities(); });
    ASSERT_EQ(invited.size(), c.entities.size()) << "the circle is among the invited entities";
    EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsCircle>(invited.back()));

    std::string id;
    ASSERT_TRUE(pumpMainQueueUntil([&] {
      onSync([&] { id = local->currentConversation()->syncConversationId().value(); });
      return id.rfind("c:", 0) != 0;
    }));
    settle();
    auto lookups = recorded("conversations/getconversation");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(recordedInvitees(lookups.front().find("request")->find("conversationSpec")->find("inviteeIdArray")),
              c.invitees);
    auto creates = recorded("conversations/createconversation");
    ASSERT_EQ(creates.size(), 1u);
    const plat::Value* request = creates[0].find("request");
    ASSERT_TRUE(request);
    EXPECT_EQ(recordedInvitees(request->find("inviteeIdArray")), c.invitees);
    EXPECT_EQ(request->find("type")->stringValue(), "CPBClientConversationType_Group");

    auto server = servers->control("/conversations/" + id);
    const plat::Value* members = server.find("members");
    ASSERT_TRUE(members);
    for (const auto& member : c.members) EXPECT_TRUE(members->find(member)) << member << " joined";
  }
}

TEST_F(ConversationsSyncerPeople, ConversationPagesAskTheServerOnlyWhenTheStoreMayBeShort) {
  goOnlineAndCatchUp();
  // No backward page on its way either, so every request counted below is
  // the query's.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    bool complete = true;
    onSync([&] {
      for (int32_t group : {0, 1, 2}) {
        complete = complete && syncer->historySync()->conversationSyncInfo()->isBackwardSyncCompleteForGroup(group);
      }
    });
    return complete;
  }));
  settle();
  // Begun at the server after the sync caught up, and not pushed here.
  auto later = servers->control("/conversations", "POST",
                                R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2,"status":"active"})");
  const std::string laterId = later.find("id")->stringValue();
  struct Answer {
    int32_t code;
    std::vector<std::string> ids;
  };
  auto page = [&](int32_t queryType, uint32_t maxResults, size_t answers) {
    auto heard = std::make_shared<std::vector<Answer>>();
    auto mutex = std::make_shared<std::mutex>();
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([&, heard, mutex, queryType, maxResults] {
      syncer->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
          std::nullopt, 0, queryType, maxResults, [heard, mutex](int32_t code, std::vector<KRMConversation::Ref> cs) {
            Answer answer{code, {}};
            for (const auto& c : cs) answer.ids.push_back(c->syncConversationId().value());
            std::lock_guard<std::mutex> lock(*mutex);
            heard->push_back(answer);
          });
    });
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      std::lock_guard<std::mutex> lock(*mutex);
      return heard->size() >= answers;
    }));
    settle();
    std::lock_guard<std::mutex> lock(*mutex);
    return *heard;
  };
  auto contains = [&](const Answer& answer, const std::string& id) {
    return std::find(answer.ids.begin(), answer.ids.end(), id) != answer.ids.end();
  };

  // The store's page alone: asked for so (type 1), or a page that is full.
  servers->control("/requests", "DELETE");
  for (auto [type, max] : {std::pair<int32_t, uint32_t>{1, 50}, {0, 1}}) {
    auto answers = page(type, max, 1);
    ASSERT_EQ(answers.size(), 1u) << type;
    EXPECT_EQ(answers[0].code, 0) << type;
    EXPECT_FALSE(contains(answers[0], laterId)) << type;
  }
  EXPECT_TRUE(recorded("conversations/syncrecentconversations").empty());
  // Always asked (type 2): the stored page first, then the page with what
  // the server added.
  auto answers = page(2, 50, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].code, 1);
  EXPECT_FALSE(contains(answers[0], laterId));
  EXPECT_EQ(answers[1].code, 0);
  EXPECT_TRUE(contains(answers[1], laterId));
  EXPECT_TRUE(contains(answers[1], conversationId));
  EXPECT_EQ(recorded("conversations/syncrecentconversations").size(), 1u);

  // Offline, only the store answers.
  syncer->goOfflineWithShutdown(false);
  answers = page(2, 50, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, 0);
  EXPECT_TRUE(contains(answers[0], laterId));
  EXPECT_EQ(recorded("conversations/syncrecentconversations").size(), 1u);
}

}  // namespace
