// The user client's start and its stores: both store chains start before
// it goes online, a store that fails is tried again or reset, a full disk
// keeps the data, and going offline stops everything.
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
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"
#include "tests/Support/FailingSqliteIo.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace user_client_test;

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

}  // namespace
