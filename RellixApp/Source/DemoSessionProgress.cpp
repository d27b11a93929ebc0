#include "RellixApp/Source/DemoSession.h"

#include <string>

#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Foundation/Date.h"
#include "RellixApp/Source/ConversationText.h"
#include "RellixApp/Source/DemoSessionInternal.h"

using namespace demo_session;

// How far the session is: the user client's state, the history sync and
// the step that waits for something.
void DemoSession::didChangeState(int32_t state) {
  static const char* const kNames[] = {"shut down", "initializing", "not connected", "connecting", "connected"};
  if (!client_) return;
  say(std::string("rellix: user client ") + (state >= 0 && state <= 4 ? kNames[state] : "?") +
      (state == 2 && client_->previousDisconnectionResultCode() != 0
           ? " (code " + std::to_string(client_->previousDisconnectionResultCode()) + ")"
           : ""));
  if (state == KRMUserClient::kStateConnected && step_ == Step::Connecting) {
    step_ = Step::Syncing;
    connectedAtNanos_ = nowNanos();
    say("rellix: xmpp: signed in with the account's token; push subscription sent to " + options_.pushSenderJid);
    poll();
  }
}

void DemoSession::didChangeSyncOngoing() {
  if (!client_) return;
  if (client_->isConversationSyncOngoing()) {
    if (!sawSyncStart_) say("rellix: history sync under way");
    sawSyncStart_ = true;
  } else if (sawSyncStart_ && !sawSyncEnd_) {
    sawSyncEnd_ = true;
    say("rellix: history sync caught up");
  } else if (step_ == Step::Staying) {
    // The later rounds (the forward sync, a resync) while staying online.
    say("rellix: sync round done at " + ConversationTextTime(plat::Date::now().timeIntervalSince1970()));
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
