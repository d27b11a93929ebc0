// The call's connection state: set on the signaling thread and mirrored
// to the callback queue for its observers, the disconnect that ends a call
// with its code, and the reset that lets go of everything the room gave.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace

// ---- State ----

void KRMTavlos::setSigConnectionState(int32_t state) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Setting the same state again stops here, so it neither notifies anyone nor repeats the timer
  // and invite steps below.
  if (state == sigConnectionState_) return;
  sigConnectionState_ = state;
  if (mediaSide_) mediaSide_->connectionState = state;
  auto weak = weakSelf();
  // The state travels by value, so the callback queue gets this change even if sigConnectionState_
  // has moved on by then.
  queues()->dispatchOnCallbackQueue([weak, state] {
    if (auto tavlo = weak.lock()) tavlo->setConnectionState(state);
  });
  switch (state) {
    case 0:
    case 1:
      stopEmptyRoomTimer();
      break;
    case 2:
      if (ringMode_ == KRMTavloRingModeStartRinging) sigTavloAutoExitReason_ = KRMTavloAutoExitReasonOutgoingRing;
      if (ringMode_ == KRMTavloRingModeAnswer) sigTavloAutoExitReason_ = KRMTavloAutoExitReasonAnsweredRing;
      break;
    case 4:
      // An outgoing ring sends its invites first and checks for an empty room only after a delay,
      // while an answered ring checks at once. Other ring modes start no timer here.
      if (ringMode_ == KRMTavloRingModeStartRinging) {
        sigSendInitialInvitesIfNeeded();
        queues()->dispatchAfterDelay_onSignalingThread(KRMTavlosGetTimings().ringEmptyRoomCheckDelaySeconds, [weak] {
          if (auto tavlo = weak.lock()) tavlo->startEmptyRoomTimerIfNeeded();
        });
      } else if (ringMode_ == KRMTavloRingModeAnswer) {
        startEmptyRoomTimerIfNeeded();
      }
      break;
    default:
      break;
  }
}

void KRMTavlos::setConnectionState(int32_t state) {
  // While inManualExitMode_ is set, changes are dropped and connectionState_ stays as it was.
  if (state == connectionState_ || inManualExitMode_) return;
  connectionState_ = state;
  auto tavlo = self();
  if (auto userClient = userClient_.lock()) userClient->receivedTavlo_connectionStateChange(tavlo, state);
  // Each change is told with its own state: a later one may have been set
  // before this message reaches the observers.
  std::weak_ptr<KRMTavlos> weak = tavlo;
  tellTavloObservers([weak, state](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto call = weak.lock()) observer->tavlo_changedConnectionState(call, state);
  });
}

void KRMTavlos::sigTellError(int32_t code, const std::string& errorMessage) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto weak = weakSelf();
  queues()->dispatchOnCallbackQueue([weak, code, errorMessage] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    if (errorMessage.empty()) {
      tavlo->dispatchErrorToObservers(code);
    } else {
      tavlo->dispatchErrorToObservers_errorMessage(code, errorMessage);
    }
  });
}

void KRMTavlos::didDisconnectWithResultCode_errorMessage(int32_t code, const std::string& errorMessage) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The flag stops a second disconnect that is raised while the reset below is still running, and
  // an idle call has nothing to end. Either way the later code is discarded, so the first one is
  // the one reported.
  if (isDisconnecting_ || sigConnectionState_ == KRMTavloConnectionStateIdle) return;
  isDisconnecting_ = true;
  // A code of 0 ends the call without an error. Any other is queued before the reset posts its
  // Idle change to the same callback queue.
  if (code != 0) sigTellError(code, errorMessage);
  if (!tavloJid_.empty()) {
    auto userClient = userClient_.lock();
    // This has to come before the reset, which clears selfParticipantJid_.
    if (auto analytics = userClient ? userClient->modelAnalytics() : nullptr) {
      analytics->endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
          tavloJid_, xmppClient_ ? xmppClient_->userLocalResource() : "", selfParticipantJid_, code, true);
    }
  }
  resetConnectedState();
  isDisconnecting_ = false;
}

// Lets go of timers, media, tasks and room clients first and changes the state to Idle last.
// Except for the lists emptied on the main queue, the call's room state is already cleared when
// the Idle change is posted.
void KRMTavlos::resetConnectedState() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  stopEmptyRoomTimer();
  if (enterTimeoutTaskId_ != 0) {
    queues()->cancelDispatchOnSignalingThread(enterTimeoutTaskId_);
    enterTimeoutTaskId_ = 0;
  }
  sigStopMediaConnection();
  // The tasks are moved to a local before they are aborted, so anything that touches activeTasks_
  // during an Abort cannot disturb this loop. The clear() that follows gives the moved-from
  // container a definite empty state.
  auto tasks = std::move(activeTasks_);
  activeTasks_.clear();
  for (auto& [task, receiver] : tasks) task->Abort(false);
  tasks.clear();  // the receivers go with their completions, which answer their drop codes
  autoStartMediaConnection_ = false;
  mucJidToTavloParticipantMap_->removeAllObjects();
  pendingTavloParticipantsMucJid_.clear();
  cancelInviteeTimer();
  invitees_.clear();
  // The arrays the screens read belong to the main queue: they are emptied there.
  auto weak = weakSelf();
  // This runs later than the rest of the reset, so the lists can still hold the old call's entries
  // for a short while after the state is Idle.
  queues()->dispatchOnMainQueue([weak] {
    if (auto tavlo = weak.lock()) tavlo->resetMainQueueState();
  });
  roomFeatures_.clear();
  selfParticipantJid_.clear();
  {
    // The lock covers only the release of this pointer; the other fields here are reset without
    // it.
    std::lock_guard<plat::ShortLock> hold(selfParticipantLock_);
    selfParticipant_.reset();
  }
  sigInvitationSent_ = false;
  sigTavloStartTime_.reset();
  sigTavloAutoExitReason_ = KRMTavloAutoExitReasonNone;
  pubSubClient_.reset();
  notificationPubSubClient_.reset();
  if (conversationIdListener_) {
    // The signal is disconnected before the abort, so the handler hears nothing more from this
    // listener, and the pointer is then cleared so that a second reset skips it.
    conversationIdListener_->SignalConversationId.disconnect(conversationIdSignalHandler_.get());
    conversationIdListener_->Abort(false);
    conversationIdListener_ = nullptr;
  }
  // The handler is detached before our reference is dropped, so a module that lives on elsewhere
  // no longer calls it.
  if (mucModule_) mucModule_->set_chatroom_handler(nullptr);
  mucModule_.reset();
  // This must be cleared before the Idle change is posted, because setConnectionState ignores
  // changes while it is set and observers would never hear of Idle.
  inManualExitMode_ = false;
  setSigConnectionState(KRMTavloConnectionStateIdle);
}

void KRMTavlos::resetMainQueueState() {
  notificationMessages_.clear();
  participants_.clear();
  invitedEntities_.clear();
  // Comes last so that the display properties are updated from the emptied lists.
  updateDisplayProperties();
}
