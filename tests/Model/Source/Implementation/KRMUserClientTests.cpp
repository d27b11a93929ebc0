#include "Model/Source/Implementation/KRMUserClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/FailingSqliteIo.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace rellix::test;

class FakeClientRoot : public FakeAccountRoot, public KRMUserClientRoot {
 public:
  using FakeAccountRoot::FakeAccountRoot;
  plat::Data deviceToken() const override { return token; }
  std::vector<std::string> capabilities() const override { return {"cap"}; }
  void resetUserClient(const std::shared_ptr<KRMUserClient>&) override { ++resets; }
  void raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t) override { ++rootStateChanges; }
  void raiseObservationReceivedUpgradeState_upgradeUrl(int32_t state, const std::string& url) override {
    upgradeStates.push_back(state);
    upgradeUrl = url;
  }
  void raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>& o,
                                                      const std::shared_ptr<KRMUserClient>& n) override {
    resetPairs.push_back({o, n});
  }
  void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("new"); }
  void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("left"); }
  void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("pruned"); }
  void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>&) override {
    forwarded.push_back("metadata");
  }
  void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("merged"); }
  void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>&) override { forwarded.push_back("event"); }
  void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>&) override { forwarded.push_back("changed"); }
  void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>&) override {
    forwarded.push_back("eventPruned");
  }
  void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>&, int32_t state) override {
    tavloStates.push_back(state);
  }
  plat::Data token;
  std::vector<std::pair<std::shared_ptr<KRMUserClient>, std::shared_ptr<KRMUserClient>>> resetPairs;
  std::vector<std::string> forwarded;
  std::vector<int32_t> tavloStates;
  std::atomic<int> resets{0};
  std::atomic<int> rootStateChanges{0};
  std::vector<int32_t> upgradeStates;
  std::string upgradeUrl;
};

class StateRecorder : public KRMTestUserClientObserver {
 public:
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t old) override {
    oldStates.push_back(old);
  }
  void userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>&) override { ++dndChanges; }
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>& batch) override {
    ++batches;
    lastBatch = batch;
  }
  void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t code,
                                                       bool willRetry) override {
    offline.push_back(std::to_string(code) + (willRetry ? " retry" : " stop"));
  }
  void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) override { ++backOnline; }
  std::vector<int32_t> oldStates;
  std::vector<std::string> offline;
  int backOnline = 0;
  int dndChanges = 0;
  int batches = 0;
  std::shared_ptr<CPBClientBatchUpdate> lastBatch;
};

std::shared_ptr<CPBClientGetSelfInfoResponse> vexoUserSelfInfo() {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId("1234");
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(CPBClientEntityProperties_ProfileTypeVexoUser);
  self->setProperties(properties);
  response->setSelfEntity(self);
  return response;
}

class KRMUserClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    root = std::make_shared<FakeClientRoot>(home.path() + "/data");
    factory = std::make_shared<FakePartsFactory>();
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(makeAuthentication("a@example.com", "rt1"), root);
    bool ignored = false;
    account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(vexoUserSelfInfo(), 0, &ignored);
    // As if taken on an earlier run: going online asks for it again.
    account->setSelfInfoMonotonicNanosForTesting(0);
  }
  void TearDown() override {
    if (client) client->goOfflineWithShutdown(true);
    // Let the queues finish with the client before the home goes.
    drainModelQueues();
    client.reset();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  FakePartsFactory::Parts& parts() { return factory->partsByEmail["a@example.com"]; }
  // A client that finished starting (state 2 and online).
  void startClient() {
    factory->partsForUserClient(nullptr, account);  // make the fakes first, to script them
    parts().chat->selfInfoResponse = vexoUserSelfInfo();
    client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
    client->addObserver(recorder);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  }

  TemporaryHome home;
  std::shared_ptr<FakeClientRoot> root;
  std::shared_ptr<FakePartsFactory> factory;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMUserClient> client;
  std::shared_ptr<StateRecorder> recorder = std::make_shared<StateRecorder>();
};

TEST_F(KRMUserClientTest, BothStoreChainsStartThenTheClientGoesOnlineOnce) {
  startClient();
  EXPECT_EQ(account->persistentDataStoreVersion(), 81u);
  EXPECT_EQ(parts().syncers->startVersions, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(parts().xmpp->signIns, 1);
  EXPECT_EQ(parts().syncers->onlineCalls, 3);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return parts().chat->selfInfoRequests == 1; }));
  EXPECT_TRUE(plat::files::exists(account->persistentChatDataStoreUrl()));
  EXPECT_EQ(root->resets, 0);
}

// The root has just taken the self info of an account it adds: going
// online right after does not ask for it again (later ones do, above).
TEST_F(KRMUserClientTest, ASelfInfoTakenAMomentAgoIsNotAskedForAgainOnGoingOnline) {
  bool ignored = false;
  account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(vexoUserSelfInfo(), 0, &ignored);
  startClient();
  EXPECT_EQ(parts().xmpp->signIns, 1);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  pumpMainQueue();
  EXPECT_EQ(parts().chat->selfInfoRequests, 0);
}

// A start that fails for any reason but a damaged file keeps the data: no
// reset is asked for, the chains run again, and once they succeed the
// client starts as usual.
TEST_F(KRMUserClientTest, AStoreThatFailsToStartIsTriedAgainAndNeverReset) {
  factory->startSucceeds = false;
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  client->setStoreStartRetryBaseDelayForTesting(0.01);
  auto starts = [&] {
    std::lock_guard<std::mutex> lock(parts().syncers->mutex);
    return parts().syncers->startVersions.size();
  };
  // The chat chain stops at its first syncer; both chains ran three times.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return starts() >= 6; }));
  EXPECT_EQ(client->state(), KRMUserClient::kStateInitializing);
  EXPECT_EQ(parts().xmpp->signIns, 0);
  {
    std::lock_guard<std::mutex> lock(parts().syncers->mutex);
    parts().syncers->startSucceeds = true;
  }
  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  EXPECT_EQ(parts().xmpp->signIns, 1);
  EXPECT_EQ(root->resets, 0);
}

// A chat database that is not a database at all is the one start failure
// that rebuilds the account's data.
TEST_F(KRMUserClientTest, AnUnreadableStoreAsksForAResetAndNeverReachesState2) {
  account->initializeStore();
  ASSERT_TRUE(plat::files::writeAtomically(account->persistentChatDataStoreUrl(), std::string(8192, 'x')));
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  client->setStoreStartRetryBaseDelayForTesting(0.01);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return root->resets >= 1; }));
  drainModelQueues();
  EXPECT_EQ(root->resets, 1);
  EXPECT_EQ(client->state(), KRMUserClient::kStateInitializing);
  EXPECT_EQ(parts().xmpp->signIns, 0);
}

// A store of the account that breaks switches the conversations' observers
// off (a broken store must not tell of changes) as the account is reset; a
// database that is not the account's changes nothing.
TEST_F(KRMUserClientTest, ABrokenStoreSwitchesObserversOffAndAsksForAReset) {
  startClient();
  auto& syncers = *parts().syncers;
  auto told = [&] {
    std::vector<std::string> copy;
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      std::lock_guard<std::mutex> lock(syncers.mutex);
      copy = syncers.told;
    });
    return copy;
  };
  auto other = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
      plat::URL::fileURLWithPath(home.path() + "/other.sqlite"), 3);
  client->sqliteDatabaseHadUnrecoverableError(other);
  client->sqliteDatabaseHadUnrecoverableError(nullptr);
  pumpMainQueue();
  EXPECT_TRUE(told().empty());
  EXPECT_EQ(root->resets, 0);

  for (const auto& database : {client->sqliteDatabase(), client->sqliteKVexoDatabase()}) {
    ASSERT_TRUE(database);
    const int resets = root->resets;
    const size_t before = told().size();
    client->sqliteDatabaseHadUnrecoverableError(database);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resets == resets + 1; }));
    // Posted to the sync queue before the reset was asked for: whatever the
    // reset queues there finds the switch off.
    EXPECT_EQ(told(), std::vector<std::string>(before + 1, "observers off"));
  }
}

// A switch asked for before the account's conversations syncer exists is
// handed to the syncer when it is made.
TEST(KRMDeferredConversationsClientTest, TheObserverSwitchReachesTheSyncerMadeLater) {
  auto made = std::make_shared<FakeSyncers>();
  bool asked = false;
  KRMDeferredConversationsClient deferred([&]() -> std::shared_ptr<KRMConversationsClient> {
    asked = true;
    return made;
  });
  deferred.setCanFireObservers(false);
  EXPECT_FALSE(asked);
  ASSERT_TRUE(deferred.initializeSyncerWithDataStoreFromVersion(81));
  EXPECT_TRUE(asked);
  ASSERT_EQ(made->told, (std::vector<std::string>{"observers off"}));
  deferred.setCanFireObservers(true);
  EXPECT_EQ(made->told, (std::vector<std::string>{"observers off", "observers on"}));

  // Without the switch asked for, the new syncer keeps its own default.
  auto fresh = std::make_shared<FakeSyncers>();
  KRMDeferredConversationsClient untouched([&]() -> std::shared_ptr<KRMConversationsClient> { return fresh; });
  ASSERT_TRUE(untouched.initializeSyncerWithDataStoreFromVersion(81));
  EXPECT_TRUE(fresh->told.empty());
}

// The persons part runs the real persons store on the chat database, whose
// reopen writes the self person: the write a full disk refuses.
class PersonsStoreSyncer : public FakeSyncers {
 public:
  PersonsStoreSyncer(std::shared_ptr<KRMSqliteDatabase> database, std::shared_ptr<KRMUserAccount> account)
      : database_(std::move(database)), account_(std::move(account)) {}
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override {
    FakeSyncers::initializeSyncerWithDataStoreFromVersion(version);
    store_ = KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
        {}, account_, database_);
    return store_->initializeDataStoreFromVersion(version);
  }
  void goOfflineWithShutdown(bool shutdown) override {
    FakeSyncers::goOfflineWithShutdown(shutdown);
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([store = std::move(store_)] {
      if (store) store->shutdownStore();
    });
  }

 private:
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMUserAccount> account_;
  std::shared_ptr<KRMPersonsStore> store_;  // sync queue
};

class RealPersonsStoreFactory : public FakePartsFactory {
 public:
  KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>& client,
                                          const std::shared_ptr<KRMUserAccount>& account,
                                          const KRMUserClientStores& stores) override {
    auto set = FakePartsFactory::partsForUserClient(client, account, stores);
    if (stores.chatDatabase) set.personsSyncer = std::make_shared<PersonsStoreSyncer>(stores.chatDatabase, account);
    return set;
  }
};

int64_t countRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return n;
}

// A full disk or failing I/O at start-up is a failure to start, reported
// and tried again; the account's data is never deleted over it, and once
// the disk is back the same client starts with all of it.
TEST_F(KRMUserClientTest, AFullDiskAtStartUpKeepsTheDataAndStartsOnceTheDiskIsBack) {
  ASSERT_TRUE(KRMSqliteInitialize());
  auto realFactory = std::make_shared<RealPersonsStoreFactory>();
  factory = realFactory;
  startClient();
  client->goOfflineWithShutdown(true);
  drainModelQueues();
  client.reset();
  const std::string path = account->persistentChatDataStoreUrl();
  {
    // What an earlier run had stored.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO persons (persons_person_id, persons_person_type, persons_display_name) VALUES "
                           "('p1', 1, 'Alex'), ('p2', 1, 'Sam')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(countRows(path, "SELECT COUNT(*) FROM persons"), 3);

  const struct {
    const char* name;
    FailingSqliteIo::Call call;
    FailingSqliteIo::Failure failure;
  } cases[] = {
      {"disk full on every write", FailingSqliteIo::Call::Write, FailingSqliteIo::Failure::DiskFull},
      {"I/O error on every write", FailingSqliteIo::Call::Write, FailingSqliteIo::Failure::IoError},
      {"I/O error on every read", FailingSqliteIo::Call::Read, FailingSqliteIo::Failure::IoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Log lines come from the main queue and the sync queue.
    std::mutex linesMutex;
    int reported = 0;
    KRCSetLogLineSinkForTesting([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMutex);
      if (line.find("The chat stores could not start") != std::string::npos) ++reported;
    });
    const int resetsBefore = root->resets;
    {
      FailingSqliteIo io;
      io.onlyFilesContaining(path);
      io.arm(c.call, 1, c.failure, /*sticky=*/true);
      client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
      client->setStoreStartRetryBaseDelayForTesting(0.01);
      // Two failed starts in a row, each reported, and nothing reset.
      ASSERT_TRUE(pumpMainQueueUntil([&] {
        std::lock_guard<std::mutex> lock(linesMutex);
        return reported >= 2;
      }));
      EXPECT_GT(io.failures(), 0);
      EXPECT_EQ(client->state(), KRMUserClient::kStateInitializing);
      EXPECT_EQ(root->resets, resetsBefore);
      EXPECT_TRUE(plat::files::exists(path));
    }
    // The disk is back: the next try starts, with every row still there.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
    EXPECT_EQ(root->resets, resetsBefore);
    client->goOfflineWithShutdown(true);
    drainModelQueues();
    KRCSetLogLineSinkForTesting(nullptr);
    client.reset();
    EXPECT_EQ(countRows(path, "SELECT COUNT(*) FROM persons"), 3);
    EXPECT_EQ(countRows(path, "SELECT COUNT(*) FROM persons WHERE persons_person_id IN ('p1', 'p2')"), 2);
  }
}

// A build without the API clients, syncers or connection: the client
// still starts (no reset loop), goes on and off line, and every operation
// and pushed batch gets an answer or is dropped instead of crashing.
TEST_F(KRMUserClientTest, AClientWithoutItsPartsStartsAndAnswersEverything) {
  factory->noParts = true;
  root->token = {1, 2};
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  client->addObserver(recorder);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  EXPECT_EQ(root->resets, 0);
  client->registerDevice();
  client->setActiveClient(true);
  int32_t dnd = -1, circles = -1;
  client->doNotDisturbForDuration_completionHandler(60, [&](int32_t code) { dnd = code; });
  client->enableChatWithCirclesWithCompletionHandler([&](int32_t code) { circles = code; });
  client->receiveBatchUpdate(CPBClientBatchUpdate::message());
  EXPECT_TRUE(pumpMainQueueUntil([&] { return dnd != -1 && circles != -1 && recorder->batches == 1; }));
  EXPECT_NE(dnd, 0);
  EXPECT_NE(circles, 0);
  EXPECT_EQ(client->tavloForTavloId_nickId_ringMode_isVideoEnabled("t1", "", 0, false), nullptr);
  client->goOfflineWithShutdown(true);
  EXPECT_EQ(client->state(), KRMUserClient::kStateShutdown);
}

TEST_F(KRMUserClientTest, StoresOfAnOlderVersionAreDeletedBeforeTheyOpen) {
  account->setPersistentDataStoreVersion(80);
  account->initializeStore();
  const std::string stale = account->persistentDataStoreDirectory() + "/stale";
  ASSERT_TRUE(plat::files::writeAtomically(stale, std::string_view("x")));
  plat::UserDefaults::standardUserDefaults()->setInteger_forKey(5, account->conversationSyncInfoKey());
  startClient();
  EXPECT_FALSE(plat::files::exists(stale));
  EXPECT_EQ(parts().syncers->startVersions, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_TRUE(plat::UserDefaults::standardUserDefaults()->objectForKey(account->conversationSyncInfoKey()).isNull());
}

TEST_F(KRMUserClientTest, ConnectionCallbacksDriveTheStateAndEveryStepIsTold) {
  startClient();
  client->willConnect();
  client->didConnect();
  client->didDisconnectWithResultCode(5);
  client->didDisconnectWithResultCode(5);  // same state again: still told
  EXPECT_EQ(client->previousDisconnectionResultCode(), 5);
  client->willConnect();
  EXPECT_EQ(client->previousDisconnectionResultCode(), 0);
  // 0->1 and 1->2 of the start, then 2->3, 3->4, 4->2, 2->2 and 2->3.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->oldStates.size() >= 7; }));
  EXPECT_EQ(recorder->oldStates, (std::vector<int32_t>{0, 1, 2, 3, 4, 2, 2}));
  EXPECT_GE(root->rootStateChanges, 7);  // 0->1, 1->2 and the five above
}

TEST_F(KRMUserClientTest, DeviceRegistrationRules) {
  startClient();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return parts().chat->selfInfoRequests >= 1; }));
  auto& chat = *parts().chat;
  // No token: nothing registers and no ping starts.
  client->registerDevice();
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  EXPECT_TRUE(chat.registeredTokens.empty());
  // A token: registers; upgrade type 3 is reported as 0; the lease starts.
  root->token = {9, 9};
  chat.registerResponse->setUpgradeType(static_cast<CPBClientUpgradeType>(3));
  chat.registerResponse->setUpgradeExplanationUrl("https://example/upgrade");
  chat.registerResponse->setFullJid("a@chat/r");
  auto header = CPBClientResponseHeader::message();
  header->setCurrentServerTime(static_cast<uint64_t>(account->serverTimestampFromLocalClock()));
  chat.registerResponse->setResponseHeader(header);
  client->registerDevice();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->hasPendingActiveClientPing(); }));
  EXPECT_EQ(chat.registeredTokens.size(), 1u);
  EXPECT_EQ(root->upgradeStates, (std::vector<int32_t>{0}));
  EXPECT_EQ(root->upgradeUrl, "https://example/upgrade");
  EXPECT_EQ(account->fullJid(), "a@chat/r");
  EXPECT_EQ(chat.lastTimeout, 70u);
  // The same token soon after: not again. A new token: always.
  client->registerDevice();
  root->token = {7};
  client->registerDevice();
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  pumpMainQueue();
  EXPECT_EQ(chat.registeredTokens.size(), 2u);
  // Inactive: the ping goes, even when the request fails.
  chat.activeClientCode = 5;
  client->setActiveClient(false);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return !client->hasPendingActiveClientPing(); }));
}

TEST_F(KRMUserClientTest, GoingOfflineStopsEverythingAndShutdownClosesTheStores) {
  startClient();
  auto call = client->tavloForTavloId_nickId_ringMode_isVideoEnabled("t1", "", 0, false);
  EXPECT_EQ(client->tavloForTavloId_nickId_ringMode_isVideoEnabled("t1", "n", 1, true), call);
  client->goOfflineWithShutdown(false);
  EXPECT_EQ(static_cast<FakeTavlo&>(*call).exits, 1);
  EXPECT_EQ(parts().xmpp->signOuts, 1);
  EXPECT_EQ(parts().syncers->offlineCalls, 3);
  EXPECT_EQ(client->state(), KRMUserClient::kStateInitialized);
  client->goOfflineWithShutdown(true);
  EXPECT_EQ(client->state(), KRMUserClient::kStateShutdown);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { EXPECT_EQ(client->sqliteDatabase()->database(), nullptr); });
}

TEST_F(KRMUserClientTest, SelfInfoOfAnAccountOutsideTheSocialNetworkDropsItsToken) {
  factory->partsForUserClient(nullptr, account);
  parts().chat->selfInfoResponse = CPBClientGetSelfInfoResponse::message();  // profile type none, flag off
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return root->invalidations == 1; }));
}

std::shared_ptr<CPBClientStateUpdate> updateWith(const std::vector<int>& fields) {
  auto update = CPBClientStateUpdate::message();
  for (int field : fields) {
    switch (field) {
      case 3: update->setEventNotification(CPBClientEventNotification::message()); break;
      case 4: update->setFocusNotification(CPBClientSetFocusNotification::message()); break;
      case 8: update->setWatermarkNotification(CPBClientWatermarkNotification::message()); break;
      case 10: update->setSettingsNotification(CPBClientSettingsNotification::message()); break;
      case 11: update->setViewModification(CPBClientConversationViewModification::message()); break;
      case 14: update->setSelfPresenceNotification(CPBClientSelfPresenceNotification::message()); break;
      case 15: {
        auto notification = CPBClientDeleteActionNotification::message();
        auto id = CPBClientConversationId::message();
        id->setId_p("deleted-conv");
        notification->setConversationId(id);
        update->setDeleteNotification(notification);
        auto other = CPBClientConversation::message();
        update->setClientConversation(other);
        break;
      }
      case 16: update->setPresenceNotification(CPBClientPresenceNotification::message()); break;
    }
  }
  return update;
}

TEST_F(KRMUserClientTest, OnlyTheFirstFieldOfAnUpdateIsApplied) {
  startClient();
  struct Case {
    std::vector<int> fields;
    int applied;  // 0: nothing reaches the conversations syncer
  } cases[] = {
      {{3, 4}, 3}, {{10, 11}, 0}, {{8, 14}, 8}, {{15}, 15}, {{16}, 0}, {{11}, 11}, {{}, 0},
  };
  auto& syncers = *parts().syncers;
  for (const Case& c : cases) {
    syncers.applied.clear();
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->processStateUpdate(updateWith(c.fields)); });
    if (c.applied == 0) {
      EXPECT_TRUE(syncers.applied.empty()) << c.fields.size();
    } else {
      ASSERT_EQ(syncers.applied.size(), 1u);
      EXPECT_EQ(syncers.applied[0].field, c.applied);
      if (c.applied == 15) {
        EXPECT_EQ(syncers.applied[0].deleteId, "deleted-conv");
      }
    }
  }
}

TEST_F(KRMUserClientTest, BatchesApplyInOrderAndAFailedPrimingIsRetried) {
  startClient();
  client->setBatchRetryBaseDelayForTesting(0.01);
  auto& syncers = *parts().syncers;
  syncers.primingCodes = {5, 5, 0, 0};  // the first batch fails twice
  auto first = CPBClientBatchUpdate::message();
  first->stateUpdateArray()->addObject(updateWith({3}));
  first->stateUpdateArray()->addObject(updateWith({8}));
  auto second = CPBClientBatchUpdate::message();
  second->stateUpdateArray()->addObject(updateWith({11}));
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    client->receiveBatchUpdate(first);
    client->receiveBatchUpdate(second);  // must wait for the first
    EXPECT_TRUE(syncers.applied.empty());
  });
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { done = syncers.applied.size() == 3; });
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    EXPECT_EQ(syncers.primings, 4);
    EXPECT_EQ(syncers.applied[0].field, 3);
    EXPECT_EQ(syncers.applied[1].field, 8);
    EXPECT_EQ(syncers.applied[2].field, 11);
  });
  EXPECT_TRUE(pumpMainQueueUntil([&] { return recorder->batches == 2; }));
}

TEST_F(KRMUserClientTest, ObserversReadTheirOwnCopyOfAPushedBatch) {
  // The syncer works on the pushed batch on its queue while observers read
  // theirs on the main thread, where an array getter creates the array.
  startClient();
  auto batch = CPBClientBatchUpdate::message();
  batch->stateUpdateArray()->addObject(updateWith({3}));
  const auto bytes = batch->data();
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->receiveBatchUpdate(batch); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->batches == 1; }));
  ASSERT_TRUE(recorder->lastBatch);
  EXPECT_EQ(recorder->lastBatch->data(), bytes);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    auto theirs = recorder->lastBatch->stateUpdateArray();
    auto ours = batch->stateUpdateArray();
    ASSERT_EQ(theirs->count(), 1u);
    EXPECT_NE(theirs->objectAtIndexAs<CPBClientStateUpdate>(0), ours->objectAtIndexAs<CPBClientStateUpdate>(0));
  });
}

TEST_F(KRMUserClientTest, DoNotDisturbRequestsAndTheStateTest) {
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  int32_t answer = -1;
  client->doNotDisturbForDuration_completionHandler(60, [&](int32_t code) { answer = code; });  // still initializing
  EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
  EXPECT_EQ(answer, 10);  // internal 11
  EXPECT_FALSE(parts().chat->lastDndSetting);
  client->addObserver(recorder);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  struct Case {
    double duration;
    bool on;
    uint64_t seconds;
  } cases[] = {{0, false, 0}, {90.9, true, 90}, {-5, false, 0}, {std::nan(""), false, 0}, {1e30, true, UINT64_MAX}};
  for (const Case& c : cases) {
    answer = -1;
    client->doNotDisturbForDuration_completionHandler(c.duration, [&](int32_t code) { answer = code; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(parts().chat->lastDndSetting->doNotDisturb(), c.on) << c.duration;
    EXPECT_EQ(parts().chat->lastDndSetting->timeoutSecs(), c.seconds) << c.duration;
  }
  EXPECT_GE(recorder->dndChanges, 5);
}

// A reply lost below the user client (the chat client let go of it without
// answering) still reaches the screen, as a generic failure; a request the
// screen cancelled hears nothing, whether its answer comes or is lost.
TEST_F(KRMUserClientTest, ALostReplyAnswersAFailureAndACancelledOneStaysSilent) {
  startClient();
  auto& chat = *parts().chat;
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { chat.holdDnd = true; });
  auto held = [&] {
    bool holding = false;
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { holding = static_cast<bool>(chat.heldDnd); });
      return holding;
    }));
  };
  struct Case {
    const char* name;
    bool cancel;
    bool answer;  // else dropped
    int32_t heard;
  } cases[] = {{"dropped", false, false, 4}, {"cancelled, answered", true, true, -1}, {"cancelled, dropped", true, false, -1}};
  for (const Case& c : cases) {
    int32_t heard = -1;
    int calls = 0;
    auto request = client->doNotDisturbForDuration_completionHandler(60, [&](int32_t code) {
      heard = code;
      ++calls;
    });
    held();
    if (c.cancel) request->cancel();
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      auto handler = std::move(chat.heldDnd);
      chat.heldDnd = nullptr;
      if (c.answer) handler(0);
    });
    if (c.heard == -1) {
      drainModelQueues();
      pumpMainQueue();
    } else {
      EXPECT_TRUE(pumpMainQueueUntil([&] { return calls > 0; })) << c.name;
    }
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(calls, c.heard == -1 ? 0 : 1) << c.name;
  }
}

// The user's own presence pushed by the server sets the account's
// do-not-disturb expiry (the server's expiry taken relative to the header's
// server time, 0 without a header), saves the account, and tells the
// observers only when the expiry changed.
TEST_F(KRMUserClientTest, APushedSelfPresenceSetsDoNotDisturb) {
  startClient();
  auto selfPresence = [](std::optional<bool> on, int64_t expiration, std::optional<uint64_t> serverTime) {
    auto update = CPBClientStateUpdate::message();
    auto notification = CPBClientSelfPresenceNotification::message();
    if (on) {
      auto state = CPBClientDndState::message();
      state->setDoNotDisturb(*on);
      state->setExpirationTimestamp(expiration);
      notification->setDndState(state);
    }
    update->setSelfPresenceNotification(notification);
    if (serverTime) {
      auto header = CPBClientStateUpdateHeader::message();
      header->setCurrentServerTime(*serverTime);
      update->setStateUpdateHeader(header);
    }
    return update;
  };
  auto apply = [&](const std::shared_ptr<CPBClientStateUpdate>& update) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->processStateUpdate(update); });
    pumpMainQueue();
  };
  auto secondsLeft = [&] { return account->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow(); };
  auto storedSecondsLeft = [&] {
    auto stored = KRMUserAccount::initPersistedWithKey_root(account->persistenceKey(), root);
    return stored ? stored->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow() : -1e9;
  };
  ASSERT_LE(secondsLeft(), 0) << "off at the start";
  const int told = recorder->dndChanges;

  const uint64_t serverNow = 1700000000000000ull;
  apply(selfPresence(true, static_cast<int64_t>(serverNow) + 3600000000ll, serverNow));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 1; }));
  EXPECT_NEAR(secondsLeft(), 3600, 5);
  EXPECT_NEAR(storedSecondsLeft(), 3600, 5) << "the account was saved";

  // Without a header the server's time counts as 0.
  apply(selfPresence(true, 1800000000ll, std::nullopt));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 2; }));
  EXPECT_NEAR(secondsLeft(), 1800, 5);

  // Off while on ends it now; off again, or a presence without a state,
  // changes nothing and tells no one (the next change is told as one).
  apply(selfPresence(false, 0, serverNow));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 3; }));
  EXPECT_NEAR(secondsLeft(), 0, 5);
  EXPECT_NEAR(storedSecondsLeft(), 0, 5);
  apply(selfPresence(false, 0, serverNow));
  apply(selfPresence(std::nullopt, 0, serverNow));
  apply(selfPresence(true, static_cast<int64_t>(serverNow) + 60000000ll, serverNow));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges >= told + 4; }));
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, told + 4);
  EXPECT_NEAR(secondsLeft(), 60, 5);

  // The same through a pushed batch, as the push channel hands it over.
  auto batch = CPBClientBatchUpdate::message();
  batch->stateUpdateArray()->addObject(selfPresence(true, static_cast<int64_t>(serverNow) + 7200000000ll, serverNow));
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->receiveBatchUpdate(batch); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 5; }));
  EXPECT_NEAR(secondsLeft(), 7200, 5);
}

TEST_F(KRMUserClientTest, DoNotDisturbIsToldAgainJustAfterItEnds) {
  startClient();
  plat::ScopedVirtualClock clock;
  pumpMainQueue();
  const int before = recorder->dndChanges;
  account->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(10.7));
  client->raiseObservationChangedDoNotDisturbState();
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 1);
  plat::VirtualClock::advanceSeconds(10.9);  // whole seconds plus one: 11 s
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 1);
  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == before + 2; }));
  // Past the end: told once, nothing scheduled.
  plat::VirtualClock::advanceSeconds(30);
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 2);
}

// Right after construction the stores are still starting (state 1): every
// operation with a state test answers "not connected" (public 10) without
// asking anyone.
TEST_F(KRMUserClientTest, OperationsAnswerNotConnectedWhileTheStoresStart) {
  factory->partsForUserClient(nullptr, account);
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  ASSERT_EQ(client->state(), KRMUserClient::kStateInitializing);
  std::vector<int32_t> codes;
  auto code = [&](int32_t c) { codes.push_back(c); };
  client->doNotDisturbForDuration_completionHandler(10, code);
  client->enableChatWithCirclesWithCompletionHandler(code);
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto) { code(c); });
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler("+15550100", nullptr, "1",
                                                                                               code);
  client->createConversationWithInvitedEntities_forceCreate_completionHandler({}, false, [&](int32_t c, auto) { code(c); });
  client->setTavloNotificationStatus_tavlo_completionHandler(0, std::make_shared<FakeTavlo>("t"), code);
  client->tavloWithInvitedEntities_completionHandler({}, [&](int32_t c, auto) { code(c); });
  client->tavloForExternalId_externalService_isVideoEnabled_completionHandler("e", "s", false, [&](int32_t c, auto) { code(c); });
  auto persons = [&](int32_t c, auto) { code(c); };
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, true, 5, persons);
  client->searchPersonsForQuery_maxResults_completionHandler("q", 5, persons);
  client->resolveLocalContact_completionHandler(nullptr, persons);
  client->inviteLocalContact_completionHandler(nullptr, code);
  client->refreshPresenceForPersons({nullptr});  // no answer, and nothing asked
  ASSERT_TRUE(pumpMainQueueUntil([&] { return codes.size() == 12; }));
  EXPECT_EQ(codes, std::vector<int32_t>(12, 10));
  EXPECT_TRUE(parts().syncers->personQueries.empty());
  EXPECT_TRUE(parts().chat->presenceQueries.empty());
  auto& chat = *parts().chat;
  EXPECT_TRUE(chat.verifiedNumbers.empty() && chat.confirmedNumbers.empty() && !chat.lastDndSetting);
  EXPECT_TRUE(parts().syncers->created.empty());
  EXPECT_TRUE(parts().tavlos->inviteeIds.empty());
}

TEST_F(KRMUserClientTest, PhoneVerification) {
  startClient();
  auto& chat = *parts().chat;
  auto sent = CPBClientPhoneNumberVerificationContext::message();
  chat.startPhoneResponse->setPhoneNumberVerificationContext(sent);
  std::shared_ptr<CPBClientPhoneNumberVerificationContext> context;
  int32_t verified = -1;
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto ctx) {
    verified = c;
    context = ctx;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return verified != -1; }));
  EXPECT_EQ(verified, 0);
  EXPECT_EQ(context, sent);

  // A refused code leaves the number as it was; an accepted one stores it.
  chat.phoneCode = 5;
  int32_t confirmed = -1;
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      "+15550100", context, "000", [&](int32_t c) { confirmed = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return confirmed != -1; }));
  EXPECT_EQ(confirmed, 6);
  EXPECT_EQ(account->verifiedE164PhoneNumber(), "");
  chat.phoneCode = 0;
  confirmed = -1;
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      "+15550100", context, "123", [&](int32_t c) { confirmed = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return confirmed != -1; }));
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(account->verifiedE164PhoneNumber(), "+15550100");
  EXPECT_EQ(chat.confirmedNumbers, (std::vector<std::string>{"+15550100 000", "+15550100 123"}));
  // A failed start still answers a context, an empty one.
  chat.phoneCode = 9;
  verified = -1;
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto ctx) {
    verified = c;
    context = ctx;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return verified != -1; }));
  EXPECT_EQ(verified, 4);
  ASSERT_TRUE(context);
  EXPECT_NE(context, sent);
}

TEST_F(KRMUserClientTest, CallsAndConversationsForInvitees) {
  startClient();
  // A person and a circle become two invitee ids, in that order; the call
  // is taken with ring mode 2 and video on.
  std::vector<KRMEntityRef> entities{std::make_shared<FakePerson>("12"), std::make_shared<FakeCircle>("34")};
  std::shared_ptr<KRMTavloProtocol> call;
  int32_t code = -1;
  client->tavloWithInvitedEntities_completionHandler(entities, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->tavloId(), "invited-call");
  EXPECT_EQ(factory->lastRingMode, 2);
  ASSERT_EQ(parts().tavlos->inviteeIds.size(), 1u);
  const auto& ids = parts().tavlos->inviteeIds[0];
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0]->terrelId(), "12");
  EXPECT_FALSE(ids[0]->hasCircleId());
  EXPECT_EQ(ids[1]->circleId(), "34");
  EXPECT_FALSE(ids[1]->hasTerrelId());
  // A failed resolution answers its code and no call.
  parts().tavlos->resolveCode = 10;
  code = -1;
  client->tavloWithInvitedEntities_completionHandler(entities, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(call);

  // A conversation's call: the conversation is synced first, then the call
  // resolved by the id the sync gave, with the caller's ring mode.
  auto conversation = FakeSyncers::fakeConversation();
  parts().tavlos->resolveCode = 0;
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(conversation, 1, false, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->tavloId(), "ext-call");
  EXPECT_EQ(factory->lastRingMode, 1);
  EXPECT_EQ(parts().tavlos->externalKeys, std::vector<std::string>{"conv9 CONVERSATION"});
  // One that cannot be made on the server resolves nothing; none at all
  // neither.
  parts().syncers->syncConversationCode = 5;
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(conversation, 1, false,
                                                                         [&](int32_t c, auto) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 6);
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(nullptr, 1, false,
                                                                         [&](int32_t c, auto) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 4);
  EXPECT_EQ(parts().syncers->conversationSyncs, 2);
  EXPECT_EQ(parts().tavlos->externalKeys.size(), 1u);

  int32_t queried = -1;
  client->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      std::nullopt, 1, 2, 30, [&](int32_t c, auto conversations) {
        queried = c;
        EXPECT_EQ(conversations.size(), 1u);
      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return queried != -1; }));
  EXPECT_EQ(parts().syncers->conversationQueries, std::vector<std::string>{"-1 1 2 30"});

  int32_t created = -1, status = -1;
  client->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, true,
                                                                              [&](int32_t c, auto) { created = c; });
  client->setTavloNotificationStatus_tavlo_completionHandler(1, std::make_shared<FakeTavlo>("t7"),
                                                             [&](int32_t c) { status = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return created != -1 && status != -1; }));
  EXPECT_EQ(created, 0);
  EXPECT_EQ(parts().syncers->created, (std::vector<std::pair<size_t, bool>>{{2, true}}));
  EXPECT_EQ(parts().syncers->tavloNotificationStatuses, std::vector<std::string>{"1 t7"});
}

// A page of conversations is answered from the store first (code 1) and
// then again once the server answered; a conversations client that drops
// the question answers a failure instead of leaving the list waiting.
TEST_F(KRMUserClientTest, AConversationsQueryHearsTheLocalPageThenTheFinalAnswerAndADroppedOneFails) {
  startClient();
  struct Case {
    const char* name;
    std::vector<int32_t> answered;
    std::vector<int32_t> heard;
  } cases[] = {
      {"local page, then the server's", {1, 0}, {1, 0}},
      {"local page, then a failure", {1, 5}, {1, 6}},
      {"one final answer", {0}, {0}},
      {"dropped", {}, {4}},
      {"local page, then dropped", {1}, {1, 4}},
  };
  for (const Case& c : cases) {
    parts().syncers->conversationQueryCodes = c.answered;
    std::vector<int32_t> heard;
    client->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
        std::nullopt, 0, 2, 30, [&](int32_t code, std::vector<std::shared_ptr<KRMConversation>>) { heard.push_back(code); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return heard.size() >= c.heard.size(); })) << c.name;
    drainModelQueues();
    pumpMainQueue();
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

std::shared_ptr<KRMPerson> personWith(const std::string& id, bool hasOneToOneConversation) {
  return KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      {}, KRMPersonId(id), 1, "P" + id, "P", false, "", hasOneToOneConversation, true);
}

class PresenceCounter : public KRMPersonObserver {
 public:
  void personDidChangePresence(const std::shared_ptr<KRMPerson>&) override { ++changes; }
  int changes = 0;
};

TEST_F(KRMUserClientTest, PersonsOperations) {
  startClient();
  auto& syncers = *parts().syncers;
  auto alone = personWith("1", false), paired = personWith("2", true);
  syncers.suggestedPersons = {alone, paired};
  // Suggestions with the exclude flag drop whoever has a one-to-one
  // conversation; without it everyone stays.
  std::vector<std::vector<std::shared_ptr<KRMPerson>>> answers;
  auto keep = [&](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
    EXPECT_EQ(code, 0);
    answers.push_back(persons);
  };
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, true, 5, keep);
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, false, 5, keep);
  client->searchPersonsForQuery_maxResults_completionHandler("ann", 3, keep);
  client->resolveLocalContact_completionHandler(KRMLocalContact::localContactWithText("a@b.c"), keep);
  int32_t invited = -1;
  client->inviteLocalContact_completionHandler(KRMLocalContact::localContactWithText("a@b.c"), [&](int32_t c) { invited = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answers.size() == 4 && invited != -1; }));
  EXPECT_EQ(answers[0], std::vector<std::shared_ptr<KRMPerson>>{alone});
  EXPECT_EQ(answers[1].size(), 2u);
  EXPECT_EQ(syncers.personQueries,
            (std::vector<std::string>{"suggested 5", "suggested 5", "search ann 3", "resolve", "invite"}));
  EXPECT_EQ(invited, 0);
}

TEST_F(KRMUserClientTest, PresenceRefreshTellsOnlyThePersonsWhoseChanged) {
  startClient();
  auto& chat = *parts().chat;
  auto reachable = personWith("1", false), missing = personWith("2", false), away = personWith("3", false);
  away->updatePresence(KRMPersonPresenceNotReachable);
  auto counter = std::make_shared<PresenceCounter>();
  for (const auto& person : {reachable, missing, away}) person->addObserver(counter);
  // The server answers for 1 (reachable, under its chat id with a "g") and
  // 3 (not reachable); 2 is left out and so counts as not reachable.
  for (auto [id, isReachable] : {std::pair<const char*, bool>{"g1", true}, {"3", false}}) {
    auto result = CPBClientPresenceResult::message();
    auto user = CPBClientParticipantId::message();
    user->setChatId(id);
    result->setUserId(user);
    auto presence = CPBClientPresence::message();
    presence->setReachable(isReachable);
    result->setPresence(presence);
    chat.presenceResponse->presenceResultArray()->addObject(result);
  }
  client->refreshPresenceForPersons({});  // nothing to ask
  client->refreshPresenceForPersons({reachable, missing, away});
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  pumpMainQueue();
  ASSERT_EQ(chat.presenceQueries.size(), 1u);
  EXPECT_EQ(chat.presenceQueries[0], (std::vector<std::string>{"1", "2", "3"}));
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    EXPECT_EQ(reachable->syncPresence(), KRMPersonPresenceReachable);
    EXPECT_EQ(missing->syncPresence(), KRMPersonPresenceNotReachable);
    EXPECT_EQ(away->syncPresence(), KRMPersonPresenceNotReachable);
  });
  // Only the one that changed hears of it.
  EXPECT_TRUE(pumpMainQueueUntil([&] { return counter->changes == 1; }));
  pumpMainQueue();
  EXPECT_EQ(counter->changes, 1);
}

class ChangeRecorder : public KRMUserClientObserver {
 public:
  void userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("new");
  }
  void userClient_leftConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("left");
  }
  void userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("pruned");
  }
  void userClient_conversationChangedMetadata(const std::shared_ptr<KRMUserClient>&,
                                              const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("metadata");
  }
  void userClient_mergedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("merged");
  }
  void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("event");
  }
  void userClient_eventChanged(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("changed");
  }
  void userClient_eventWasPruned(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("eventPruned");
  }
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override {
    blocked.push_back(entity);
  }
  void userClient_tavlo_changedConnectionState(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMTavloProtocol>&,
                                               int32_t state) override {
    heard.push_back("tavlo " + std::to_string(state));
  }
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<void>> blocked;
};

TEST_F(KRMUserClientTest, RaisedChangesReachTheClientsObserversAndTheRoot) {
  startClient();
  auto changes = std::make_shared<ChangeRecorder>();
  client->addObserver(changes);
  auto conversation = FakeSyncers::fakeConversation();
  client->raiseObservationReceivedNewConversation(conversation);
  // The rest as the conversations and events raise them.
  std::shared_ptr<KRMConversationsUserClientProtocol> asTheirs = client;
  asTheirs->raiseObservationLeftConversation(conversation);
  asTheirs->raiseObservationPrunedConversation(conversation);
  asTheirs->raiseObservationConversationChangedMetadata(conversation);
  asTheirs->raiseObservationMergedConversation(conversation);
  asTheirs->raiseObservationReceivedNewEvent(nullptr);
  asTheirs->raiseObservationEventChanged(nullptr);
  asTheirs->raiseObservationEventWasPruned(nullptr);
  const std::vector<std::string> all{"new", "left", "pruned", "metadata", "merged", "event", "changed", "eventPruned"};
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->heard.size() == all.size(); }));
  EXPECT_EQ(changes->heard, all);
  EXPECT_EQ(root->forwarded, all);

  // A call's state goes to the client's observers and to the root.
  auto call = std::make_shared<FakeTavlo>("t9");
  client->receivedTavlo_connectionStateChange(call, 2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->heard.size() == all.size() + 1; }));
  EXPECT_EQ(changes->heard.back(), "tavlo 2");
  EXPECT_EQ(root->tavloStates, std::vector<int32_t>{2});

  // A block change: one message per cache that knows the person, none for
  // someone no cache knows.
  parts().syncers->vexoPersonIds = {"42"};
  client->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId("42");
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->blocked.size() == 2; }));
  EXPECT_EQ(*static_cast<std::string*>(changes->blocked[0].get()), "vexo:42");  // the social-network person first
  parts().syncers->personCode = 6;
  client->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId("7");
  pumpMainQueue();
  EXPECT_EQ(changes->blocked.size(), 2u);
}

TEST_F(KRMUserClientTest, DebugOperations) {
  startClient();
  // Clearing the conversation data tells the root's observers that the
  // client was reset into itself.
  client->clearConversationData();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resetPairs.size() == 1; }));
  EXPECT_EQ(parts().syncers->resets, 1);
  EXPECT_EQ(root->resetPairs[0].first, client);
  EXPECT_EQ(root->resetPairs[0].second, client);

  const int signIns = parts().xmpp->signIns, signOuts = parts().xmpp->signOuts;
  client->resetXmppConnection();
  EXPECT_EQ(parts().xmpp->signOuts, signOuts + 1);
  EXPECT_EQ(parts().xmpp->signIns, signIns + 1);

  client->invalidateAuthentication();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->invalidations == 1; }));

  // A crashed store asks for the account to be rebuilt.
  client->crashConversationDatabase();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resets == 1; }));
  client->crashKVexoDatabase();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resets == 2; }));
}

// A dropped connection that its manager gave up on: said once, tried again
// after waits that grow to the cap and start over after a success, at once
// when the network comes back, and never after a refused sign-in or a
// session taken over elsewhere.
TEST_F(KRMUserClientTest, AFailedConnectionIsTriedAgainWithGrowingWaitsAndSaidOnce) {
  startClient();
  plat::ScopedVirtualClock clock;
  pumpMainQueue();
  const int signIns = parts().xmpp->signIns;
  auto failAndWait = [&](double atLeast, double atMost) {
    const int before = parts().xmpp->signIns;
    client->didDisconnectWithResultCode(5);
    pumpMainQueue();
    ASSERT_TRUE(client->hasPendingReconnect());
    plat::VirtualClock::advanceSeconds(atLeast - 0.01);
    pumpMainQueue();
    EXPECT_EQ(parts().xmpp->signIns, before) << "tried before " << atLeast << " s";
    plat::VirtualClock::advanceSeconds(atMost - atLeast + 0.02);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return parts().xmpp->signIns == before + 1; })) << "not by " << atMost << " s";
    client->willConnect();
  };
  client->willConnect();
  client->didConnect();
  failAndWait(0.5, 1.0);
  failAndWait(1.0, 2.0);
  failAndWait(2.0, 4.0);
  EXPECT_EQ(parts().xmpp->signIns, signIns + 3);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !recorder->offline.empty(); }));
  EXPECT_EQ(recorder->offline, std::vector<std::string>{"6 retry"});  // model 5, public 6; once
  EXPECT_TRUE(client->isOffline());

  // Back: said so, a sync catches up, and the waits start over.
  const int syncerOnlineCalls = parts().syncers->onlineCalls;
  client->didConnect();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->backOnline == 1; }));
  EXPECT_FALSE(client->isOffline());
  EXPECT_EQ(parts().syncers->onlineCalls, syncerOnlineCalls + 3);
  failAndWait(0.5, 1.0);

  // The network comes back while a wait is pending: an attempt now, and the
  // pending one is dropped.
  client->didDisconnectWithResultCode(5);
  pumpMainQueue();
  ASSERT_TRUE(client->hasPendingReconnect());
  const int beforeNetwork = parts().xmpp->signIns;
  client->goOnline();
  EXPECT_EQ(parts().xmpp->signIns, beforeNetwork + 1);
  EXPECT_FALSE(client->hasPendingReconnect());
  plat::VirtualClock::advanceSeconds(120);
  pumpMainQueue();
  EXPECT_EQ(parts().xmpp->signIns, beforeNetwork + 1);

  // Refused, or in use elsewhere: nothing is tried again.
  for (int32_t code : std::vector<int32_t>{KRMResultCodeAuthenticationFailure, KRMXmppResultCodeSessionReplaced}) {
    client->didConnect();
    pumpMainQueueUntil([&] { return !client->isOffline(); });
    const int before = parts().xmpp->signIns;
    client->didDisconnectWithResultCode(code);
    pumpMainQueue();
    EXPECT_FALSE(client->hasPendingReconnect()) << code;
    plat::VirtualClock::advanceSeconds(120);
    pumpMainQueue();
    EXPECT_EQ(parts().xmpp->signIns, before) << code;
  }
  // A spell offline each: the one after coming back, then these two.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->offline.size() == 4; }));
  EXPECT_EQ(recorder->offline, (std::vector<std::string>{"6 retry", "6 retry", "8 stop", "13 stop"}));

  // The root takes a failed account offline (its error bar) before the
  // client hears: the client goes on trying all the same.
  client->willConnect();
  client->didConnect();
  client->didDisconnectWithResultCode(5);
  client->goOfflineWithShutdown(false);
  pumpMainQueue();
  EXPECT_TRUE(client->hasPendingReconnect());

  // Offline on purpose while connected: a late failure starts no wait.
  client->willConnect();
  client->didConnect();
  client->goOfflineWithShutdown(false);
  client->didDisconnectWithResultCode(5);
  pumpMainQueue();
  EXPECT_FALSE(client->hasPendingReconnect());
}

TEST(KRMReconnectScheduleTest, WaitsDoubleToTheCapWithinTheirUpperHalfAndStartOver) {
  double unit = 0;
  KRMReconnectSchedule schedule([&] { return unit; });
  // The lowest draw: half of each step.
  const double lowest[] = {0.5, 1, 2, 4, 8, 16, 30, 30, 30};
  for (double expected : lowest) EXPECT_DOUBLE_EQ(schedule.nextDelaySecondsAfterFailure(), expected);
  schedule.reset();
  EXPECT_EQ(schedule.failures(), 0);
  // The highest: the whole step, never past the cap.
  unit = 0.999999;
  const double highest[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (double expected : highest) EXPECT_NEAR(schedule.nextDelaySecondsAfterFailure(), expected, expected * 1e-5);
  // The process's own draws keep inside the bounds, however many failures.
  KRMReconnectSchedule live;
  for (int i = 0; i < 200; ++i) {
    const double step = KRMDoublingRetryDelay(KRMReconnectSchedule::kBaseDelaySeconds, i, KRMReconnectSchedule::kMaxDelaySeconds);
    const double delay = live.nextDelaySecondsAfterFailure();
    EXPECT_GE(delay, step / 2) << i;
    EXPECT_LE(delay, step) << i;
  }
  // A draw out of range is held to the step.
  unit = 7;
  KRMReconnectSchedule wild([&] { return unit; });
  EXPECT_DOUBLE_EQ(wild.nextDelaySecondsAfterFailure(), 1);
}

TEST(KRMRetryArithmeticTest, DoublingSaturatesAndConversionsClamp) {
  EXPECT_EQ(KRMDoublingRetryDelay(1, 0, 60), 1);
  EXPECT_EQ(KRMDoublingRetryDelay(1, 3, 60), 8);
  EXPECT_EQ(KRMDoublingRetryDelay(1, 31, 60), 60);  // a 1 << 31 would have overflowed
  EXPECT_EQ(KRMDoublingRetryDelay(1, std::numeric_limits<int>::max(), 60), 60);
  EXPECT_EQ(KRMDoublingRetryDelay(-1, 2, 60), 0);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(-0.5), 0u);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(-1e300), 0u);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(4294967296.5), 4294967296u);  // past 32 bits, kept
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(std::numeric_limits<double>::infinity()), UINT64_MAX);
}

}  // namespace
