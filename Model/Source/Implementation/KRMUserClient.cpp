#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"

namespace {

constexpr int32_t kNotConnectedResultCode = 11;
constexpr int32_t kSelfInfoInvalidatesTokenCode = 8;
// A self info younger than this is not fetched again on going online.
constexpr int64_t kFreshSelfInfoNanos = 60LL * 1000 * 1000 * 1000;
// What an operation answers when this build lacks the part that does the
// work: a plain failure, never a success.
constexpr int32_t kMissingPartResultCode = 3;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace

double KRMDoublingRetryDelay(double base, int failures, double cap) {
  if (!(base > 0) || !(cap > 0)) return 0;
  double delay = base;
  // Doubling in floating point and stopping at the cap: no shift, so no
  // overflow however many failures came before.
  for (int i = 0; i < failures && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

uint64_t KRMUnsignedSecondsFromDouble(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  if (seconds >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(seconds);
}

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
      const double delay = KRMDoublingRetryDelay(client->storeStartRetryBaseDelay_, failures, 60.0);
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

std::string KRMUserClient::selfEmailAddress() const { return userAccount_->emailAddress(); }

std::string KRMUserClient::debugIdentity() const { return "KRMUserClient(" + userAccount_->emailAddress() + ")"; }

std::string KRMUserClient::description() const {
  return debugIdentity() + " (state: " + std::to_string(state()) +
         ") (prevDiscError: " + std::to_string(previousDisconnectionResultCode()) +
         ") (userAccount: " + userAccount_->debugDescription() + ")";
}

bool KRMUserClient::hasPendingActiveClientPing() const {
  return activeClientPingBackgroundTask_ && !activeClientPingBackgroundTask_->isDone();
}

void KRMUserClient::setState(int32_t state) {
  const int32_t old = state_.exchange(state);
  raiseObservationChangedStateFrom(old);
}

void KRMUserClient::willInitialize() { setState(kStateInitializing); }

void KRMUserClient::didInitializeWithDataStoreVersion(uint32_t version) {
  userAccount_->setPersistentDataStoreVersion(version);
  setState(kStateInitialized);
  goOnline();
}

void KRMUserClient::willShutdown() { setState(kStateShutdown); }

void KRMUserClient::willConnect() {
  previousDisconnectionResultCode_ = 0;
  setState(kStateConnecting);
}

void KRMUserClient::didConnect() {
  setState(kStateConnected);
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnMainQueue([weak] {
    if (auto client = weak.lock()) client->connectionDidComeBack();
  });
}

void KRMUserClient::didDisconnectWithResultCode(int32_t code) {
  previousDisconnectionResultCode_ = code;
  setState(kStateInitialized);
  if (code == 0) return;  // a sign-out of ours
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnMainQueue([weak, code] {
    if (auto client = weak.lock()) client->connectionDidFailWithResultCode(code);
  });
}

bool KRMUserClient::hasPendingReconnect() const { return reconnectBackgroundTask_ && !reconnectBackgroundTask_->isDone(); }

void KRMUserClient::cancelPendingReconnect() {
  if (reconnectBackgroundTask_) reconnectBackgroundTask_->cancel();
  reconnectBackgroundTask_.reset();
}

void KRMUserClient::connectionDidFailWithResultCode(int32_t code) {
  // Gone offline or shut down meanwhile, nobody wants the connection back;
  // connected again meanwhile, nothing is missing.
  if (!wantsConnection_ || state() == kStateShutdown || state() == kStateConnected) return;
  cancelPendingReconnect();
  // A refused sign-in drops the account's authorization, and a session
  // replaced by another of this installation's resource would evict that
  // one in turn: neither is tried again until asked.
  const bool willRetry = code != KRMResultCodeAuthenticationFailure && code != KRMXmppResultCodeSessionReplaced;
  if (!isOffline_) {
    isOffline_ = true;
    auto client = self();
    const int32_t publicCode = KRMPublicResultCode(code);
    dispatchToObserversWithProtocol<KRMUserClientObserver>(
        [client, publicCode, willRetry](const std::shared_ptr<KRMUserClientObserver>& o) {
          o->userClient_didGoOfflineWithResultCode_willRetry(client, publicCode, willRetry);
        });
  }
  if (!willRetry || !parts_.xmppClient) return;
  std::weak_ptr<KRMUserClient> weak = self();
  reconnectBackgroundTask_ = queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinityMain, reconnectSchedule_.nextDelaySecondsAfterFailure(), debugIdentity(), "XmppReconnectTask",
      [weak] {
        auto client = weak.lock();
        if (!client || !client->wantsConnection_ || client->state() == kStateShutdown) return;
        client->reconnectBackgroundTask_.reset();
        client->parts_.xmppClient->signIn();
      });
}

void KRMUserClient::connectionDidComeBack() {
  reconnectSchedule_.reset();
  cancelPendingReconnect();
  if (!isOffline_) return;
  isOffline_ = false;
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClientDidComeBackOnline(client); });
  // The root took the syncers offline with the connection, and what was
  // written meanwhile came by no push: going online again starts them, and
  // the conversations' forward sync fetches it.
  goOnline();
}

void KRMUserClient::raiseObservationChangedStateFrom(int32_t oldState) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client, oldState](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClient_didChangeStateFrom(client, oldState); });
  if (auto root = root_.lock()) root->raiseObservationUserClient_changedStateFrom(client, oldState);
}

void KRMUserClient::raiseObservationChangedDoNotDisturbState() {
  const double remaining = userAccount_->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970() -
                           plat::Date::now().timeIntervalSince1970();
  const double wholeSeconds = std::trunc(remaining);
  if (std::isfinite(wholeSeconds) && wholeSeconds > 0) {
    // Told again just after the expiry, so the screens can drop the badge.
    const double capped = std::min(wholeSeconds, 9.0e9);  // keeps the nanoseconds inside 64 bits
    const int64_t delay = static_cast<int64_t>(capped) * 1000000000LL + 1000000000LL;
    std::weak_ptr<KRMUserClient> weak = self();
    queues()->dispatchAfterDelay_onMainQueue(delay, [weak] {
      if (auto client = weak.lock()) client->raiseObservationChangedDoNotDisturbState();
    });
  }
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClientDidChangeDoNotDisturbState(client); });
}

void KRMUserClient::updateAndRaiseObservationIsConversationSyncOngoing(bool ongoing) {
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnMainQueue([weak, ongoing] {
    if (auto client = weak.lock()) client->isConversationSyncOngoing_ = ongoing;
  });
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClientDidChangeIsConversationSyncOngoing(client); });
}

void KRMUserClient::raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, conversation](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_receivedNewConversation(client, conversation);
  });
  if (auto root = root_.lock()) root->raiseObservationReceivedNewConversation(conversation);
}

void KRMUserClient::raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, conversation](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_leftConversation(client, conversation);
  });
  if (auto root = root_.lock()) root->raiseObservationLeftConversation(conversation);
}

void KRMUserClient::raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, conversation](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_prunedConversation(client, conversation);
  });
  if (auto root = root_.lock()) root->raiseObservationPrunedConversation(conversation);
}

void KRMUserClient::raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>& conversation) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, conversation](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_conversationChangedMetadata(client, conversation);
  });
  if (auto root = root_.lock()) root->raiseObservationConversationChangedMetadata(conversation);
}

void KRMUserClient::raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, conversation](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_mergedConversation(client, conversation);
  });
  if (auto root = root_.lock()) root->raiseObservationMergedConversation(conversation);
}

void KRMUserClient::raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>& event) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client, event](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClient_receivedNewEvent(client, event); });
  if (auto root = root_.lock()) root->raiseObservationReceivedNewEvent(event);
}

void KRMUserClient::raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>& event) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client, event](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClient_eventChanged(client, event); });
  if (auto root = root_.lock()) root->raiseObservationEventChanged(event);
}

void KRMUserClient::raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>& event) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>(
      [client, event](const std::shared_ptr<KRMUserClientObserver>& o) { o->userClient_eventWasPruned(client, event); });
  if (auto root = root_.lock()) root->raiseObservationEventWasPruned(event);
}

void KRMUserClient::raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string& obfuscatedTerrelId) {
  std::weak_ptr<KRMUserClient> weak = self();
  auto tell = [weak](int32_t code, std::shared_ptr<void> entity) {
    auto client = weak.lock();
    if (code != 0 || !entity || !client) return;
    client->dispatchToObserversWithProtocol<KRMUserClientObserver>([client, entity](const std::shared_ptr<KRMUserClientObserver>& o) {
      o->userClient_locallyChangedBlockedForEntity(client, entity);
    });
  };
  // Only what the caches hold: a person no cache knows is on no screen.
  if (parts_.vexoSyncer) {
    parts_.vexoSyncer->vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(obfuscatedTerrelId, true, tell);
  }
  if (parts_.personsSyncer) {
    parts_.personsSyncer->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
        obfuscatedTerrelId, false, true, tell);
  }
}

void KRMUserClient::receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) {
  auto client = self();
  dispatchToObserversWithProtocol<KRMUserClientObserver>([client, tavlo, state](const std::shared_ptr<KRMUserClientObserver>& o) {
    o->userClient_tavlo_changedConnectionState(client, tavlo, state);
  });
  if (auto root = root_.lock()) root->receivedTavlo_connectionStateChange(tavlo, state);
}

void KRMUserClient::clearConversationData() {
  std::weak_ptr<KRMUserClient> weak = self();
  auto conversations = parts_.conversationsSyncer;
  if (!conversations) return;
  queues()->dispatchOnSyncQueue([weak, conversations] {
    conversations->resetWithCompletionHandler([weak](int32_t) {
      queues()->dispatchOnMainQueue([weak] {
        auto client = weak.lock();
        auto root = client ? client->root_.lock() : nullptr;
        if (root) root->raiseObservationDidResetUserClient_toUserClient(client, client);
      });
    });
  });
}

namespace {
// Bad SQL alone is an ordinary failure of our databases (only a damaged file
// is fatal), so the crash says it is fatal itself: the point is to run the
// reset that follows.
void crashDatabase(const std::shared_ptr<KRMSqliteDatabase>& database, const char* sql) {
  if (database && !database->execSqlStatement(sql)) database->raiseUnrecoverableError();
}
}  // namespace

void KRMUserClient::crashConversationDatabase() {
  auto database = sqliteChatDatabase_;
  queues()->dispatchOnSyncQueue([database] { crashDatabase(database, "Bad SQL"); });
}

void KRMUserClient::crashKVexoDatabase() {
  auto database = sqliteKVexoDatabase_;
  queues()->dispatchOnSyncKVexoQueue([database] { crashDatabase(database, "Bad vexo SQL"); });
}

void KRMUserClient::resetXmppConnection() {
  if (!parts_.xmppClient) return;
  parts_.xmppClient->signOut();
  parts_.xmppClient->signIn();
}

void KRMUserClient::invalidateAuthentication() {
  userAccount_->invalidateAuthenticationWithRefreshToken(userAccount_->refreshToken());
}

void KRMUserClient::resetAllData() {
  std::weak_ptr<KRMUserClient> weak = self();
  std::weak_ptr<KRMUserClientRoot> weakRoot = root_;
  queues()->dispatchOnMainQueue([weak, weakRoot] {
    auto client = weak.lock();
    auto root = weakRoot.lock();
    if (client && root) root->resetUserClient(client);
  });
}

void KRMUserClient::sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) {
  if (!database || (database != sqliteChatDatabase_ && database != sqliteKVexoDatabase_)) return;
  auto conversations = parts_.conversationsSyncer;
  queues()->dispatchOnSyncQueue([conversations] {
    if (conversations) conversations->setCanFireObservers(false);
  });
  resetAllData();
}

void KRMUserClient::goOnline() {
  // The network came back, or the app: an attempt now rather than at the
  // end of the wait.
  cancelPendingReconnect();
  wantsConnection_ = true;
  if (parts_.xmppClient) parts_.xmppClient->signIn();
  if (parts_.vexoSyncer) parts_.vexoSyncer->goOnline();
  if (parts_.personsSyncer) parts_.personsSyncer->goOnline();
  if (parts_.conversationsSyncer) parts_.conversationsSyncer->goOnline();
  const std::string refreshToken = userAccount_->refreshToken();
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  auto account = userAccount_;
  // The root took the self info of an account it has just added: the
  // first goOnline, a moment later, would only ask for it again.
  const int64_t taken = account->selfInfoMonotonicNanos();
  const bool fresh = taken != 0 && plat::Clock::monotonicNanos() - taken < kFreshSelfInfoNanos;
  if (!fresh) queues()->dispatchOnSyncQueue([weak, chat, account, refreshToken] {
    if (!chat) return;
    chat->fetchSelfInfoWithCompletionHandler(
        [weak, account, refreshToken](int32_t code, int64_t skew, std::shared_ptr<CPBClientGetSelfInfoResponse> response) {
          const bool isVexoUser = code == 0 && response && KRMIsKavoraVexoUser(*response);
          if (isVexoUser) {
            queues()->dispatchOnMainQueue([weak, account, response, skew] {
              bool changed = false;
              account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, skew, &changed);
              auto client = weak.lock();
              if (changed && client) client->raiseObservationChangedDoNotDisturbState();
            });
          } else if (code == 0 || code == kSelfInfoInvalidatesTokenCode) {
            account->invalidateAuthenticationWithRefreshToken(refreshToken);
          }
        });
  });
  registerDevice();
}

void KRMUserClient::registerDevice() {
  auto root = root_.lock();
  if (!root) return;
  const plat::Data token = root->deviceToken();
  if (token.empty()) return;
  const int64_t now = userAccount_->serverTimestampFromLocalClock();
  if (KRMDeviceRegistrationIsRecent(now, userAccount_->lastDeviceRegistrationTimestamp()) &&
      token == userAccount_->lastDeviceRegistrationToken()) {
    return;
  }
  const std::vector<std::string> capabilities = root->capabilities();
  std::weak_ptr<KRMUserClient> weak = self();
  std::weak_ptr<KRMUserClientRoot> weakRoot = root;
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, weakRoot, chat, token, capabilities] {
    if (!chat) return;
    chat->registerDeviceWithToken_capabilities_completionHandler(
        token, capabilities, [weak, weakRoot, token](int32_t code, std::shared_ptr<CPBClientRegisterDeviceResponse> response) {
          if (code != 0 || !response) return;
          const int32_t type = response->hasUpgradeType() ? static_cast<int32_t>(response->upgradeType()) : 0;
          const int32_t upgradeState = (type == 1 || type == 2) ? type : 0;
          if (auto root = weakRoot.lock()) {
            root->raiseObservationReceivedUpgradeState_upgradeUrl(upgradeState, response->upgradeExplanationUrl());
          }
          queues()->dispatchOnMainQueue([weak, response, token] {
            auto client = weak.lock();
            if (!client) return;
            client->userAccount_->setDeviceRegistrationWithResponse_deviceToken(response, token);
            client->setActiveClient(true);
          });
        });
  });
}

void KRMUserClient::setActiveClient(bool active) {
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  const std::string fullJid = userAccount_->fullJid();  // read here: the account is the main queue's
  queues()->dispatchOnSyncQueue([weak, chat, active, fullJid] {
    if (!chat) return;
    chat->setActiveClient_fullJid_timeoutSecs_completionHandler(active, fullJid, kActiveClientTimeoutSecs, [weak, active](int32_t) {
      queues()->dispatchOnMainQueue([weak, active] {
        auto client = weak.lock();
        if (!client) return;
        if (active) {
          client->sendRepeatedActiveClientRequest();
        } else if (client->activeClientPingBackgroundTask_) {
          client->activeClientPingBackgroundTask_->cancel();
          client->activeClientPingBackgroundTask_.reset();
        }
      });
    });
  });
}

void KRMUserClient::sendRepeatedActiveClientRequest() {
  if (activeClientPingBackgroundTask_) activeClientPingBackgroundTask_->cancel();
  activeClientPingBackgroundTask_.reset();
  if (state() == kStateShutdown) return;
  std::weak_ptr<KRMUserClient> weak = self();
  std::weak_ptr<KRMDorvanChatApi> weakChat = parts_.dorvanChatClient;
  const std::string fullJid = userAccount_->fullJid();
  activeClientPingBackgroundTask_ =
      queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
          KRCThreadAffinitySync, kActiveClientPingDelay, debugIdentity(), "ActiveClientTask", [weak, weakChat, fullJid] {
            auto chat = weakChat.lock();
            if (!weak.lock() || !chat) return;
            chat->setActiveClient_fullJid_timeoutSecs_completionHandler(true, fullJid, kActiveClientTimeoutSecs, [weak](int32_t code) {
              if (code != 0) return;
              queues()->dispatchOnMainQueue([weak] {
                if (auto client = weak.lock()) client->sendRepeatedActiveClientRequest();
              });
            });
          });
}

void KRMUserClient::exitActiveTavlos() {
  auto calls = std::move(activeTavlos_);
  activeTavlos_.clear();
  for (auto& [id, weakCall] : calls) {
    if (auto call = weakCall.lock()) call->exit();
  }
}

void KRMUserClient::goOfflineWithShutdown(bool shutdown) {
  if (shutdown) willShutdown();
  // The root takes an account whose connection failed offline (the screens
  // show their error bar); while it stays signed in, the client goes on
  // trying to come back. Any other offline is meant: nothing tries.
  if (shutdown || previousDisconnectionResultCode_ == 0) {
    wantsConnection_ = false;
    cancelPendingReconnect();
    reconnectSchedule_.reset();
    isOffline_ = false;
  }
  exitActiveTavlos();
  if (activeClientPingBackgroundTask_) activeClientPingBackgroundTask_->cancel();
  activeClientPingBackgroundTask_.reset();
  if (parts_.conversationsSyncer) parts_.conversationsSyncer->goOfflineWithShutdown(shutdown);
  if (parts_.personsSyncer) parts_.personsSyncer->goOfflineWithShutdown(shutdown);
  if (parts_.vexoSyncer) parts_.vexoSyncer->goOfflineWithShutdown(shutdown);
  if (parts_.xmppClient) parts_.xmppClient->signOut();
  if (shutdown) {
    auto chatDatabase = sqliteChatDatabase_;
    auto vexoDatabase = sqliteKVexoDatabase_;
    queues()->dispatchOnSyncQueue([chatDatabase] {
      if (chatDatabase) chatDatabase->shutdownSqlDB();
    });
    queues()->dispatchOnSyncKVexoQueue([vexoDatabase] {
      if (vexoDatabase) vexoDatabase->shutdownSqlDB();
    });
  }
}

void KRMUserClient::xmppClient_didReceiveBatchUpdatePush(KRMXmppClient*, const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  receiveBatchUpdate(batch);
}

void KRMUserClient::receiveBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  if (!batch) return;
  auto client = self();
  // Observers get a tree of their own, parsed again from the batch's bytes
  // (a copy would share its sub-messages): the syncer works on the batch on
  // its queue meanwhile, and reading an array field through its getter
  // creates the array, a write into the tree.
  auto observed = CPBClientBatchUpdate::parseFromData_extensionRegistry(batch->data(), RellixProtocolBuffers::registry());
  if (observed) {
    dispatchToObserversWithProtocol<KRMTestUserClientObserver>([client, observed](const std::shared_ptr<KRMTestUserClientObserver>& o) {
      o->userClient_receivedBatchUpdate(client, observed);
    });
  }
  // Batches wait their turn: a later one must not overtake an earlier one
  // whose persons are still being fetched.
  pendingBatches_.push_back(batch);
  if (!isPrimingBatch_) primeNextBatch();
}

void KRMUserClient::primeNextBatch() {
  if (pendingBatches_.empty() || isPrimingBatch_) return;
  auto conversations = parts_.conversationsSyncer;
  if (!conversations || state() == kStateShutdown) {
    pendingBatches_.clear();
    return;
  }
  isPrimingBatch_ = true;
  auto batch = pendingBatches_.front();
  std::weak_ptr<KRMUserClient> weak = self();
  conversations->primePersonsForBatchUpdate_completionHandler(batch, [weak, batch](int32_t code) {
    auto client = weak.lock();
    if (!client) return;
    if (code == 0) {
      client->pendingBatches_.pop_front();
      client->batchPrimingFailures_ = 0;
      const auto updates = batch->stateUpdateArray();
      for (uint32_t i = 0; updates && i < updates->count(); ++i) {
        client->processStateUpdate(updates->objectAtIndexAs<CPBClientStateUpdate>(i));
      }
      client->isPrimingBatch_ = false;
      client->primeNextBatch();
      return;
    }
    // Kept and tried again later; dropping it would lose the changes it
    // carries until the next full sync.
    const double delay = KRMDoublingRetryDelay(client->batchRetryBaseDelay_, client->batchPrimingFailures_++, 60.0);
    queues()->dispatchAfterDelay_onSyncQueue(static_cast<int64_t>(delay * 1e9), [weak] {
      auto again = weak.lock();
      if (!again) return;
      again->isPrimingBatch_ = false;
      again->primeNextBatch();
    });
  });
}

void KRMUserClient::processStateUpdate(const std::shared_ptr<CPBClientStateUpdate>& update) {
  auto conversations = parts_.conversationsSyncer;
  if (!update || !conversations) return;
  // The first field present decides, in this order; settings and easter
  // eggs stop the search without doing anything.
  if (update->hasConversationNotification()) return conversations->processStateUpdateField(2, update, "");
  if (update->hasEventNotification()) return conversations->processStateUpdateField(3, update, "");
  if (update->hasFocusNotification()) return conversations->processStateUpdateField(4, update, "");
  if (update->hasTypingNotification()) return conversations->processStateUpdateField(5, update, "");
  if (update->hasNotificationLevelNotification()) return conversations->processStateUpdateField(6, update, "");
  if (update->hasReplyToInviteNotification()) return conversations->processStateUpdateField(7, update, "");
  if (update->hasWatermarkNotification()) return conversations->processStateUpdateField(8, update, "");
  if (update->hasSettingsNotification()) return;
  if (update->hasViewModification()) return conversations->processStateUpdateField(11, update, "");
  if (update->hasEasterEggNotification()) return;
  if (update->hasDeleteNotification()) {
    const auto notification = update->deleteNotification();
    const std::string id = notification->hasConversationId() ? notification->conversationId()->id_p() : std::string();
    return conversations->processStateUpdateField(15, update, id);
  }
  if (update->hasSelfPresenceNotification()) {
    const uint64_t serverTime =
        update->hasStateUpdateHeader() ? update->stateUpdateHeader()->currentServerTime() : 0;
    const auto notification = update->selfPresenceNotification();
    std::weak_ptr<KRMUserClient> weak = self();
    queues()->dispatchOnMainQueue([weak, notification, serverTime] {
      auto client = weak.lock();
      if (!client) return;
      bool changed = false;
      client->userAccount_->processSelfPresenceNotification_serverTimestamp_outDidChangeDnd(notification, serverTime, &changed);
      if (changed) client->raiseObservationChangedDoNotDisturbState();
    });
  }
  // Presence, block and invitation watermarks are not the account's business.
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::doNotDisturbForDuration_completionHandler(double duration,
                                                                                          std::function<void(int32_t)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto setting = CPBClientDndSetting::message();
  setting->setDoNotDisturb(duration > 0);
  setting->setTimeoutSecs(KRMUnsignedSecondsFromDouble(duration));
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, chat, setting, duration, reply] {
    if (!chat) return reply(kMissingPartResultCode);
    chat->setPresenceWithDndSetting_completionHandler(setting, [weak, duration, reply](int32_t code) {
      queues()->dispatchOnMainQueue([weak, duration, reply, code] {
        auto client = weak.lock();
        if (client && code == 0) {
          client->userAccount_->setDoNotDisturbDuration(duration > 0 ? duration : 0);
          client->raiseObservationChangedDoNotDisturbState();
        }
        reply(code);
      });
    });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::enableChatWithCirclesWithCompletionHandler(std::function<void(int32_t)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto bit = CPBClientConfigurationBit::message();
  bit->setConfigurationBitType(CPBClientConfigurationBitTypeChatWithCirclesAccepted);
  bit->setValue(true);
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, chat, bit, reply] {
    if (!chat) return reply(kMissingPartResultCode);
    chat->setConfigurationBit_completionHandler(bit, [weak, reply](int32_t code, std::shared_ptr<CPBClientSetConfigurationBitResponse>) {
      queues()->dispatchOnMainQueue([weak, reply, code] {
        auto client = weak.lock();
        if (client && code == 0) client->userAccount_->setIsChatWithCirclesAccepted(true);
        reply(code);
      });
    });
  });
  return request;
}

std::shared_ptr<KRMTavloProtocol> KRMUserClient::tavloForTavloId_nickId_ringMode_isVideoEnabled(const std::string& tavloId,
                                                                                                const std::string& nickId,
                                                                                                int32_t ringMode,
                                                                                                bool isVideoEnabled) {
  auto it = activeTavlos_.find(tavloId);
  if (it != activeTavlos_.end()) {
    if (auto call = it->second.lock()) return call;
  }
  auto factory = factory_.lock();
  if (!factory) return nullptr;
  auto call = factory->tavloForUserClient(self(), tavloId, nickId, ringMode, isVideoEnabled);
  if (call) activeTavlos_[tavloId] = call;
  return call;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::verifyPhoneNumber_completionHandler(
    const std::string& phoneNumber,
    std::function<void(int32_t, std::shared_ptr<CPBClientPhoneNumberVerificationContext>)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, CPBClientPhoneNumberVerificationContext::message());
    return request;
  }
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([chat, phoneNumber, reply] {
    if (!chat) return reply(kMissingPartResultCode, CPBClientPhoneNumberVerificationContext::message());
    chat->sendStartPhoneVerificationForPhoneNumber_completionHandler(
        phoneNumber, [reply](int32_t code, std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse> response) {
          auto context = response && response->hasPhoneNumberVerificationContext()
                             ? response->phoneNumberVerificationContext()
                             : CPBClientPhoneNumberVerificationContext::message();
          reply(code, context);
        });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest>
KRMUserClient::confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
    const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
    const std::string& confirmationCode, std::function<void(int32_t)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, chat, phoneNumber, context, confirmationCode, reply] {
    if (!chat) return reply(kMissingPartResultCode);
    chat->sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        phoneNumber, context, confirmationCode,
        [weak, phoneNumber, reply](int32_t code, std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>) {
          queues()->dispatchOnMainQueue([weak, phoneNumber, reply, code] {
            auto client = weak.lock();
            if (client && code == 0) client->userAccount_->setVerifiedE164PhoneNumber(phoneNumber);
            reply(code);
          });
        });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::createConversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate,
    std::function<void(int32_t, std::shared_ptr<KRMConversation>)> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  auto conversations = parts_.conversationsSyncer;
  queues()->dispatchOnSyncQueue([conversations, entities, forceCreate, reply] {
    if (!conversations) return reply(kMissingPartResultCode, nullptr);
    conversations->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, forceCreate, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::setTavloNotificationStatus_tavlo_completionHandler(
    int32_t status, const std::shared_ptr<KRMTavloProtocol>& tavlo, std::function<void(int32_t)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  if (!parts_.conversationsSyncer || !tavlo) {
    reply(kMissingPartResultCode);
    return request;
  }
  parts_.conversationsSyncer->setTavloNotificationStatus_tavloId_completionHandler(status, tavlo->tavloId(), reply);
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloWithInvitedEntities_completionHandler(
    const std::vector<KRMEntityRef>& entities, std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  resolveTavloForInviteeIds_completionHandler(inviteeIdsForEntities(entities), reply);
  return request;
}

namespace {

// A request answered with persons, through the reply path.
std::function<void(int32_t, std::vector<std::shared_ptr<KRMPerson>>)> personsReply(
    const std::shared_ptr<KRCAsyncRequest>& request, KRMUserClient::PersonsHandler handler) {
  return [request, handler](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
    queues()->replyForAsyncRequest_resultCode_dispatchBlock(request, code, [handler, persons](int32_t publicCode) {
      if (handler) handler(publicCode, persons);
    });
  };
}

}  // namespace

std::shared_ptr<KRCAsyncRequest>
KRMUserClient::suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler(
    const std::vector<KRMEntityRef>& entityContext, bool excludeEntitiesInOneToOneConversation, uint32_t maxResults,
    PersonsHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = personsReply(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  auto persons = parts_.personsSyncer;
  // The syncer takes a signed count; more than it can hold is as good as all.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  queues()->dispatchOnSyncQueue([persons, entityContext, excludeEntitiesInOneToOneConversation, count, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    persons->suggestedPersonsForEntityContext_maxResults_completionHandler(
        entityContext, count, [excludeEntitiesInOneToOneConversation, reply](int32_t code, std::vector<std::shared_ptr<KRMPerson>> found) {
          if (!excludeEntitiesInOneToOneConversation) return reply(code, found);
          std::vector<std::shared_ptr<KRMPerson>> kept;
          for (const auto& person : found) {
            if (person && !person->syncHasOneToOneConversation()) kept.push_back(person);  // sync queue: the sync copy
          }
          reply(code, kept);
        });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::searchPersonsForQuery_maxResults_completionHandler(const std::string& query,
                                                                                                  uint32_t maxResults,
                                                                                                  PersonsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = personsReply(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  auto persons = parts_.personsSyncer;
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  queues()->dispatchOnSyncQueue([persons, query, count, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    persons->searchPersonsForQuery_maxResults_completionHandler(query, count, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::resolveLocalContact_completionHandler(
    const std::shared_ptr<KRMLocalContact>& contact, PersonsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = personsReply(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  auto persons = parts_.personsSyncer;
  queues()->dispatchOnSyncQueue([persons, contact, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    persons->personsFromLocalContact_completionHandler(contact, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::inviteLocalContact_completionHandler(
    const std::shared_ptr<KRMLocalContact>& contact, std::function<void(int32_t)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto persons = parts_.personsSyncer;
  queues()->dispatchOnSyncQueue([persons, contact, reply] {
    if (!persons) return reply(kMissingPartResultCode);
    persons->inviteLocalContact_completionHandler(contact, reply);
  });
  return request;
}

void KRMUserClient::refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) {
  if (persons.empty() || state() <= kStateInitializing || !parts_.dorvanChatClient) return;
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([chat, persons] {
    std::vector<std::shared_ptr<CPBClientParticipantId>> ids;
    for (const auto& person : persons) {
      if (person) ids.push_back(KRMParticipantIdForPerson(person->personId()));
    }
    chat->queryReachabilityForParticipantIdArray_completionHandler(
        ids, [persons](int32_t code, std::shared_ptr<CPBClientQueryPresenceResponse> response) {
          if (code != 0) return;
          // Whoever the server leaves out counts as not reachable.
          std::map<std::string, int32_t> presence;
          for (const auto& person : persons) {
            if (person) presence[person->personId()] = KRMPersonPresenceNotReachable;
          }
          const auto results = response ? response->presenceResultArray() : nullptr;
          for (uint32_t i = 0; results && i < results->count(); ++i) {
            const auto result = results->objectAtIndexAs<CPBClientPresenceResult>(i);
            if (!result || !result->hasUserId()) continue;
            auto it = presence.find(KRMPersonIdForParticipantId(result->userId()));
            if (it == presence.end()) continue;
            const bool reachable = result->hasPresence() && result->presence()->reachable();
            it->second = reachable ? KRMPersonPresenceReachable : KRMPersonPresenceNotReachable;
          }
          for (const auto& person : persons) {
            if (!person || person->syncPresence() == presence[person->personId()]) continue;
            person->updatePresence(presence[person->personId()]);
            person->raiseObservationPresenceChanged();
          }
        });
  });
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
    const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
    std::function<void(int32_t, std::vector<std::shared_ptr<KRMConversation>>)> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  // Timed per group; only a query that worked counts.
  auto root = root_.lock();
  auto analytics = root ? root->modelAnalytics() : nullptr;
  const uint32_t operation = static_cast<uint32_t>(std::max(group, 0));
  auto token = analytics ? analytics->recordStartOfTimedPerformanceOperation(operation) : nullptr;
  auto timed = [analytics, operation, token, reply](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
    if (code == 0 && analytics) analytics->recordEndOfTimedPerformanceOperation_recordToken(operation, token);
    reply(code, std::move(found));
  };
  auto conversations = parts_.conversationsSyncer;
  queues()->dispatchOnSyncQueue([conversations, sortId, group, queryType, maxResults, timed] {
    if (!conversations) return timed(kMissingPartResultCode, {});
    conversations->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(sortId, group, queryType,
                                                                                                 maxResults, timed);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloForConversation_ringMode_isVideoEnabled_completionHandler(
    const std::shared_ptr<KRMConversation>& conversation, int32_t ringMode, bool isVideoEnabled,
    std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  auto conversations = parts_.conversationsSyncer;
  if (!conversations || !parts_.dorvanTavloClient || !conversation) {
    reply(kMissingPartResultCode, nullptr);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnSyncQueue([weak, conversations, conversation, ringMode, isVideoEnabled, reply] {
    conversations->syncConversationIfNeeded_completionHandler(
        conversation, [weak, ringMode, isVideoEnabled, reply](int32_t code, const std::string& conversationId) {
          if (code != 0) return reply(code, nullptr);
          queues()->dispatchOnMainQueue([weak, conversationId, ringMode, isVideoEnabled, reply] {
            auto client = weak.lock();
            if (!client || !client->parts_.dorvanTavloClient) return reply(kMissingPartResultCode, nullptr);
            // The id after the sync: a local conversation only has its server id then.
            client->parts_.dorvanTavloClient->resolveTavloForExternalId_externalService_completionHandler(
                conversationId, "CONVERSATION",
                [weak, ringMode, isVideoEnabled, reply](int32_t code, const std::string& tavloId) {
                  queues()->dispatchOnMainQueue([weak, ringMode, isVideoEnabled, reply, code, tavloId] {
                    auto client = weak.lock();
                    if (code != 0 || !client) return reply(code != 0 ? code : kMissingPartResultCode, nullptr);
                    reply(0, client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", ringMode, isVideoEnabled));
                  });
                });
          });
        });
  });
  return request;
}

std::vector<std::shared_ptr<CPBClientInviteeId>> KRMUserClient::inviteeIdsForEntities(const std::vector<KRMEntityRef>& entities) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> invitees;
  for (const auto& entity : entities) {
    auto invitee = CPBClientInviteeId::message();
    if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
      invitee->setTerrelId(person->personId());
    } else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
      invitee->setCircleId(circle->focusId());
    }
    invitees.push_back(invitee);  // something of neither kind still takes its place
  }
  return invitees;
}

void KRMUserClient::resolveTavloForInviteeIds_completionHandler(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
    std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) {
  if (!parts_.dorvanTavloClient) {
    queues()->dispatchOnMainQueue([handler] { handler(kMissingPartResultCode, nullptr); });
    return;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  parts_.dorvanTavloClient->resolveTavloForInviteeIds_completionHandler(
      invitees, [weak, handler](int32_t code, const std::string& tavloId) {
        queues()->dispatchOnMainQueue([weak, handler, code, tavloId] {
          auto client = weak.lock();
          if (code != 0 || !client) return handler(code != 0 ? code : kMissingPartResultCode, nullptr);
          handler(0, client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", 2, true));
        });
      });
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::tavloForExternalId_externalService_isVideoEnabled_completionHandler(
    const std::string& externalId, const std::string& externalService, bool isVideoEnabled,
    std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, handler);
  if (state() <= kStateInitializing || !parts_.dorvanTavloClient) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  parts_.dorvanTavloClient->resolveTavloForExternalId_externalService_completionHandler(
      externalId, externalService, [weak, isVideoEnabled, reply](int32_t code, const std::string& tavloId) {
        queues()->dispatchOnMainQueue([weak, isVideoEnabled, reply, code, tavloId] {
          auto client = weak.lock();
          if (code != 0 || !client) return reply(code != 0 ? code : 3, nullptr);
          reply(0, client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", 0, isVideoEnabled));
        });
      });
  return request;
}
