// How a call ends: the user's exit, the enter timeout and the empty-room
// exit; and what the user client's state changes do to a call.
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "libdrellmobile/xmpp/chatroommodule.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace

// ---- Leaving ----

void KRMTavlos::exit() {
  // A repeated exit stops here once inManualExitMode_ is set, and an idle call has nothing to
  // leave. Both are tested on the caller's side, so no second leave is queued.
  if (inManualExitMode_ || connectionState_ == KRMTavloConnectionStateIdle) return;
  // The leave is on its way before anyone hears of it: an observer of the
  // state may wait for the signaling thread to fall idle (the root does in
  // the background), which it never does while the media still runs.
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak] {
    if (auto tavlo = weak.lock()) tavlo->sigExit();
  });
  // The visible state turns idle at once, without waiting for sigExit. The signaling thread's own
  // steps test sigConnectionState_ instead.
  setConnectionState(KRMTavloConnectionStateIdle);
  inManualExitMode_ = true;
}

// Shared by the user's exit and the empty-room timer. The media stops first, then the room handler
// is detached before the exit request, so the room's answers to the leave no longer reach that
// handler.
void KRMTavlos::sigExit() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  sigStopMediaConnection();
  if (mucModule_) {
    mucModule_->set_chatroom_handler(nullptr);
    // Without a connection there is nobody to ask, but the disconnect step below still runs, so
    // the call ends locally either way.
    if (isXmppConnected()) mucModule_->RequestExitChatroom();
  }
  didDisconnectWithResultCode_errorMessage(KRMResultCodeSuccess, "");
}

void KRMTavlos::enterTimedOut() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The task is already running, so its id is dropped first and no later step has a stale one to
  // cancel.
  enterTimeoutTaskId_ = 0;
  if (sigConnectionState_ != KRMTavloConnectionStateInRoom) {
    didDisconnectWithResultCode_errorMessage(KRMResultCodeTimeout, "");
  }
}

// ---- Empty-room exit ----

void KRMTavlos::startEmptyRoomTimerIfNeeded() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Each call starts afresh: a pending timer is cancelled even if the test below then starts none.
  // With one participant and one invitee still open, the old timer is gone and no new one runs.
  stopEmptyRoomTimer();
  if (sigConnectionState_ != KRMTavloConnectionStateMediaConnected || mucJidToTavloParticipantMap_->count() != 1 ||
      !pendingTavloParticipantsMucJid_.empty() || !invitees_.empty())
    return;
  // Copied once, so the warning now and the notice after the exit carry the same reason even if
  // the field changes during the delay.
  const int32_t reason = sigTavloAutoExitReason_;
  auto weak = weakSelf();
  tellTavloObservers([weak, reason](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_willExitEmptyTavloWithReason(tavlo, reason);
  });
  autoExitTimeoutTaskId_ =
      queues()->dispatchAfterDelay_onSignalingThread(KRMTavlosGetTimings().autoExitDelaySeconds, [weak, reason] {
        auto tavlo = weak.lock();
        if (!tavlo) return;
        // Zeroed before sigExit, so that a stopEmptyRoomTimer reached during the exit returns
        // early instead of cancelling the running task and announcing a cancellation.
        tavlo->autoExitTimeoutTaskId_ = 0;
        tavlo->sigExit();
        tavlo->tellTavloObservers([weak, reason](const std::shared_ptr<KRMTavloObserver>& observer) {
          if (auto call = weak.lock()) observer->tavlo_didExitEmptyTavloWithReason(call, reason);
        });
      });
}

void KRMTavlos::stopEmptyRoomTimer() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (autoExitTimeoutTaskId_ == 0) return;
  queues()->cancelDispatchOnSignalingThread(autoExitTimeoutTaskId_);
  autoExitTimeoutTaskId_ = 0;
  // Relies on the order of the state values: observers hear of the cancellation from in-room
  // upwards, while a timer dropped in a lower state goes silently.
  if (sigConnectionState_ >= KRMTavloConnectionStateInRoom) {
    auto weak = weakSelf();
    tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
      if (auto tavlo = weak.lock()) observer->tavloCanceledPendingAutoExit(tavlo);
    });
  }
}

// ---- The user client ----

void KRMTavlos::userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& userClient, int32_t /*oldState*/) {
  if (!userClient) return;
  const int32_t state = userClient->state();
  auto weak = weakSelf();
  if (state == KRMUserClient::kStateInitialized) {
    // Read here and carried by value, so the task reports the code of this disconnection, not one
    // the client may hold by the time it runs.
    const int32_t code = userClient->previousDisconnectionResultCode();
    queues()->dispatchOnSignalingThread([weak, code] {
      if (auto tavlo = weak.lock()) tavlo->didDisconnectWithResultCode_errorMessage(code, "");
    });
  } else if (state == KRMUserClient::kStateConnected) {
    // The join waits for the client's connection and runs as a signaling-thread step. States other
    // than these two leave the call untouched.
    queues()->dispatchOnSignalingThread([weak] {
      if (auto tavlo = weak.lock()) tavlo->sigJoinTavlo();
    });
  }
}

// ---- Bookkeeping for tests ----

size_t KRMTavlos::activeTaskCount() const {
  // The containers behind these counts carry no lock here; the thread check is what keeps a read
  // from meeting a change.
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return activeTasks_.size();
}

size_t KRMTavlos::pendingParticipantCount() const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return pendingTavloParticipantsMucJid_.size();
}

size_t KRMTavlos::inviteeCount() const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return invitees_.size();
}
