#include "RellixApp/Source/Demo/DemoSession.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Foundation/Date.h"
#include "RellixApp/Source/Demo/ConversationText.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"
#include "RellixApp/Source/Demo/FailureText.h"

using namespace demo_session;

// How far the session is: the user client's state, the history sync and
// the step that waits for something.
void DemoSession::didChangeState(int32_t state) {
  if (!client_) return;
  // The user client tells each step of its connection, some twice, and
  // each retry of a spell offline again; the reader hears of the first
  // connection only (the spells offline are told by their own messages).
  const int32_t was = shownState_;
  if (state == was) return;
  shownState_ = state;
  AppOutputDiagnostic("rellix: user client state " + std::to_string(state) + " (previous disconnection code " +
                      std::to_string(client_->previousDisconnectionResultCode()) + ")");
  if (state == KRMUserClient::kStateConnecting && !saidConnecting_) {
    saidConnecting_ = true;
    say("rellix: connecting to the XMPP server " + options_.xmppServer);
  }
  if (state == KRMUserClient::kStateConnected && step_ == Step::Connecting) {
    step_ = Step::Syncing;
    connectedAtNanos_ = nowNanos();
    say("rellix: online: signed in to the chat server, which tells this device of what is new as it comes (from " +
        options_.pushSenderJid + ")");
    poll();
  }
}

// Once per spell offline (the user client tells it once). The first
// connection failing ends a run that does not stay.
void DemoSession::didGoOffline(int32_t code, bool willRetry) {
  if (!client_ || failed_) return;
  const std::string why = whyOffline(code);
  if (step_ == Step::Connecting && !options_.stay) return didFail(why);
  if (saidOffline_) return;
  saidOffline_ = true;
  offlineSinceMicros_ = static_cast<int64_t>(plat::Date::now().timeIntervalSince1970() * 1e6);
  std::string retry = "; not trying again until the next start";
  if (willRetry) {
    // The user client has set its next sign-in by the time we hear of it.
    char next[96];
    std::snprintf(next, sizeof next, "; trying again by itself in %.1f s, then after longer waits (up to a minute)",
                  client_->pendingReconnectDelaySeconds());
    retry = client_->hasPendingReconnect() ? next : "; trying again by itself";
  }
  say("rellix: offline: " + why + retry);
}

void DemoSession::didComeBackOnline() {
  if (!client_ || !saidOffline_) return;
  saidOffline_ = false;
  catchUpPending_ = step_ == Step::Staying;
  say("rellix: back online; a sync catches up on what came meanwhile");
}

// Why the connection to the XMPP server ended, by the user client's public
// code.
std::string DemoSession::whyOffline(int32_t code) const {
  const std::string server = "the XMPP server " + options_.xmppServer;
  switch (code) {
    case 5:
      return server + " did not answer in time";
    case 6: {
      const std::string reach = FailureTextForTcpConnect(settings_.xmppHost, settings_.xmppPort);
      return reach.empty() ? "lost the connection to " + server : "cannot reach " + server + ": " + reach;
    }
    case 8:
      return server + " refused the account's token";
    case 13:
    case 14:
      return "the account is in use elsewhere: " + server + " replaced this session with another one of " +
             options_.account;
    default: {
      // The code means nothing to the reader; the log keeps it.
      AppOutputDiagnostic("rellix: the XMPP connection ended with code " + std::to_string(code));
      const std::string reach = FailureTextForTcpConnect(settings_.xmppHost, settings_.xmppPort);
      return reach.empty() ? "the connection to " + server + " failed" : "cannot reach " + server + ": " + reach;
    }
  }
}

std::shared_ptr<KRMConversationsSyncer> DemoSession::conversationsSyncer() const {
  auto deferred = std::dynamic_pointer_cast<KRMDeferredConversationsClient>(client_ ? client_->conversationsClient() : nullptr);
  return std::dynamic_pointer_cast<KRMConversationsSyncer>(deferred ? deferred->syncer() : nullptr);
}

void DemoSession::didChangeSyncOngoing() {
  if (!client_) return;
  if (client_->isConversationSyncOngoing()) {
    if (!sawSyncStart_) say("rellix: history sync under way");
    sawSyncStart_ = true;
  } else if (sawSyncStart_ && !sawSyncEnd_ && !checkingSync_) {
    // The sync also ends when its requests failed: only a full forward pass
    // since going online is caught up.
    auto syncer = conversationsSyncer();
    if (!syncer) {
      sawSyncEnd_ = true;
      return say("rellix: history sync ended");
    }
    checkingSync_ = true;
    std::weak_ptr<int> alive = alive_;
    queues_->dispatchOnSyncQueue([this, alive, syncer, queues = queues_] {
      auto history = syncer->historySync();
      auto info = history ? history->conversationSyncInfo() : nullptr;
      const bool caughtUp = info && info->didFullForwardSyncSinceOnline();
      queues->dispatchOnMainQueue([this, alive, caughtUp] {
        if (!alive.lock()) return;
        checkingSync_ = false;
        sawSyncEnd_ = true;
        if (caughtUp) return say("rellix: history sync caught up");
        const std::string held = "; what is shown is what this device holds";
        // The chat API is blamed only when it cannot be reached: a sync
        // also stops when the XMPP connection goes, or when a request
        // failed at a chat API that answers.
        const std::string front = settings_.apiFrontEndHost;
        const size_t colon = front.rfind(':');
        const std::string reach = colon == std::string::npos
                                      ? std::string()
                                      : FailureTextForTcpConnect(front.substr(0, colon), std::atoi(front.c_str() + colon + 1));
        if (!reach.empty()) {
          return say("rellix: the history sync did not catch up: the chat API at " + front + " did not answer it (" +
                     reach + ")" + held);
        }
        if (!client_ || client_->state() != KRMUserClient::kStateConnected) {
          return say("rellix: the history sync did not catch up before the account went offline" + held);
        }
        say("rellix: the history sync did not catch up: a request of it failed (the diagnostic log says which)" + held);
      });
    });
  } else if (step_ == Step::Staying && !saidOffline_ && catchUpPending_ && !client_->isConversationSyncOngoing()) {
    // The round after a spell offline has brought what came meanwhile.
    printCatchUp();
  }
}

// One look at the step that waits for something, again after a moment
// until it moved on.
void DemoSession::poll() {
  if (failed_) return;
  switch (step_) {
    case Step::Syncing:
      if (sawSyncEnd_ || (!sawSyncStart_ && !client_->isConversationSyncOngoing() &&
                          nowNanos() - connectedAtNanos_ > kQuietSyncWait)) {
        return synced();
      }
      break;
    case Step::Sending:
      checkSent();
      break;
    case Step::Receiving:
      if (!forwardSyncAsked_ && nowNanos() - answeredAtNanos_ > kPushWait) askForForwardSync();
      if (hasControl_) {
        checkAnswers();
      } else {
        checkOwnAnswers();
      }
      break;
    default:
      return;
  }
  later(kPollInterval, [this] { poll(); });
}

void DemoSession::synced() {
  step_ = Step::Creating;
  showConversations(false);
}
