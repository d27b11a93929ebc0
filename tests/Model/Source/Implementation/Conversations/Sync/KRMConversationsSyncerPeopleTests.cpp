// What the conversations syncer asks of the people model, against the
// stand-in: the persons named by history answers, pushed batches and
// fetched conversations are fetched before anything is written (and a
// failed fetch writes nothing); blocking goes to the social network and
// files the conversation away; the account hears of conversations new to
// it.
#include "tests/Model/Source/Implementation/Conversations/Sync/ConversationsSyncerPeopleFixture.h"

namespace {

using namespace syncer_people_test;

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

}  // namespace
