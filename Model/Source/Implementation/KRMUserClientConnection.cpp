// The user client's connection: its state from the XMPP client, signing in
// again after a failure, going online and offline, the device
// registration and the active-client lease.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Platform/Clock/Clock.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"

using namespace krm_user_client;

namespace {

// A self info younger than this is not fetched again on going online.
constexpr int64_t kFreshSelfInfoNanos = 60LL * 1000 * 1000 * 1000;

}  // namespace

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
    tellObservers(&KRMUserClientObserver::userClient_didGoOfflineWithResultCode_willRetry, KRMPublicResultCode(code),
                  willRetry);
  }
  if (!willRetry || !parts_.xmppClient) return;
  std::weak_ptr<KRMUserClient> weak = self();
  reconnectDelaySeconds_ = reconnectSchedule_.nextDelaySecondsAfterFailure();
  reconnectBackgroundTask_ = queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
      KRCThreadAffinityMain, reconnectDelaySeconds_, debugIdentity(), "XmppReconnectTask",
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
  tellObservers(&KRMUserClientObserver::userClientDidComeBackOnline);
  // The root took the syncers offline with the connection, and what was
  // written meanwhile came by no push: going online again starts them, and
  // the conversations' forward sync fetches it.
  goOnline();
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
