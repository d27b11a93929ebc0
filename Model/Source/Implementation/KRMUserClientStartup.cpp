// The user client's start-up: building it from its parts factory, and the
// chains that open each database and start its syncers, retried while a
// store fails to start.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"

using namespace krm_user_client;

std::shared_ptr<KRMUserClient> KRMUserClient::initWithRoot_partsFactory_userAccount(
    const std::shared_ptr<KRMUserClientRoot>& root, const std::shared_ptr<KRMUserClientPartsFactory>& factory,
    const std::shared_ptr<KRMUserAccount>& userAccount) {
  if (!userAccount || !factory) return nullptr;
  std::shared_ptr<KRMUserClient> client(new KRMUserClient());
  client->construct(root, factory, userAccount);
  return client;
}

KRMUserClient::~KRMUserClient() {
  if (activeClientPingBackgroundTask_) activeClientPingBackgroundTask_->cancel();
  if (reconnectBackgroundTask_) reconnectBackgroundTask_->cancel();
}

void KRMUserClient::construct(const std::shared_ptr<KRMUserClientRoot>& root,
                              const std::shared_ptr<KRMUserClientPartsFactory>& factory,
                              const std::shared_ptr<KRMUserAccount>& userAccount) {
  root_ = root;
  factory_ = factory;
  userAccount_ = userAccount;
  // Stores written by an older version we cannot migrate: start over, and
  // forget what the sync infos remember about them.
  if (KRMAbstractStore::migrateActionForCurrentVersion(userAccount_->persistentDataStoreVersion()) == 1) {
    userAccount_->deleteStore();
    const std::string personsKey = userAccount_->personsSyncInfoKey();
    const std::string conversationKey = userAccount_->conversationSyncInfoKey();
    const std::string vexoKey = userAccount_->vexoSyncInfoKey();
    queues()->dispatchOnSyncQueue([personsKey, conversationKey] {
      auto defaults = plat::UserDefaults::standardUserDefaults();
      defaults->removeObjectForKey(personsKey);
      defaults->removeObjectForKey(conversationKey);
      defaults->synchronize();
    });
    queues()->dispatchOnSyncKVexoQueue([vexoKey] {
      auto defaults = plat::UserDefaults::standardUserDefaults();
      defaults->removeObjectForKey(vexoKey);
      defaults->synchronize();
    });
  }
  userAccount_->initializeStore();
  sqliteChatDatabase_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
      plat::URL::fileURLWithPath(userAccount_->persistentChatDataStoreUrl()), KRCThreadAffinitySync);
  sqliteKVexoDatabase_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
      plat::URL::fileURLWithPath(userAccount_->persistentKVexoDataStoreUrl()), KRCThreadAffinitySyncKVexo);
  if (sqliteChatDatabase_) sqliteChatDatabase_->setDelegate(self());
  if (sqliteKVexoDatabase_) sqliteKVexoDatabase_->setDelegate(self());
  // The image caches go to the syncers; the user client keeps neither.
  auto rootNow = root_.lock();
  parts_ = factory->partsForUserClient(self(), userAccount_,
                                       {sqliteChatDatabase_, sqliteKVexoDatabase_,
                                        rootNow ? rootNow->avatarsClient() : nullptr,
                                        rootNow ? rootNow->photosClient() : nullptr});
  pendingStartCounter_ = 2;
  willInitialize();
  startStoreChain(StoreChain::Chat, 0);
  startStoreChain(StoreChain::KVexo, 0);
}

// A chain that failed on a damaged file has raised it to us
// (sqliteDatabaseHadUnrecoverableError), and that rebuilds the account's
// data. Any other failure (a full disk, an I/O error, a folder we may not
// write) loses nothing if we wait: the data stays, the failure is logged
// and the whole chain runs again later, from opening the file.
void KRMUserClient::startStoreChain(StoreChain chain, int failures) {
  const bool isChat = chain == StoreChain::Chat;
  const uint32_t version = userAccount_->persistentDataStoreVersion();
  std::weak_ptr<KRMUserClient> weak = self();
  auto database = isChat ? sqliteChatDatabase_ : sqliteKVexoDatabase_;
  // A syncer this build does not have yet has nothing to start; counting it
  // as failed would keep the client from starting at all.
  std::vector<std::shared_ptr<KRMSyncerLifecycle>> syncers;
  if (isChat) {
    if (parts_.personsSyncer) syncers.push_back(parts_.personsSyncer);
    if (parts_.conversationsSyncer) syncers.push_back(parts_.conversationsSyncer);
  } else if (parts_.vexoSyncer) {
    syncers.push_back(parts_.vexoSyncer);
  }
  auto run = [weak, chain, failures, database, syncers, version] {
    bool started = database && database->load();
    for (const auto& syncer : syncers) started = started && syncer->initializeSyncerWithDataStoreFromVersion(version);
    const bool damaged = database && database->inFatalErrorState();
    std::string why = database ? database->lastErrorMessage() : std::string("no database");
    if (!started && !damaged && database) {
      // The retry opens the file again, as the next start would.
      database->shutdownSqlDB();
    }
    queues()->dispatchOnMainQueue([weak, chain, failures, started, damaged, why] {
      auto client = weak.lock();
      if (!client || client->state() == kStateShutdown) return;
      if (started) {
        client->lowerPendingStartCounter();
        return;
      }
      if (damaged) return;  // the database told us: the reset is on its way
      const double delay = KRMDoublingRetryDelay(client->storeStartRetryBaseDelaySeconds_, failures, 60.0);
      KRCLogFailure("The %s stores could not start (%s); they are kept, and tried again in %.0f s",
                    chain == StoreChain::Chat ? "chat" : "people", why.c_str(), delay);
      queues()->dispatchAfterDelay_onMainQueue(static_cast<int64_t>(delay * 1e9), [weak, chain, failures] {
        auto again = weak.lock();
        if (again && again->state() == kStateInitializing) again->startStoreChain(chain, failures + 1);
      });
    });
  };
  if (isChat) {
    queues()->dispatchOnSyncQueue(std::move(run));
  } else {
    queues()->dispatchOnSyncKVexoQueue(std::move(run));
  }
}

void KRMUserClient::lowerPendingStartCounter() {
  if (--pendingStartCounter_ == 0) didInitializeWithDataStoreVersion(KRMDataStoreVersion);
}
