// A call's mutes and notices: the user's own microphone and camera mutes
// (applied to the call and published in the room), others' mute states,
// remote mutes and media blocks from the room's publish-subscribe client,
// and the in-call notices with the interruption a confirm notice brings.
#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace

// ---- Own mutes ----

void KRMTavlos::muteOutgoingAudio(bool mute) {
  // The own-mute entry points can be called from another thread, so the change is queued and the
  // mute flags are touched on the signaling thread alone. The weak reference keeps a queued task
  // from prolonging the call's life; if the call is gone, the request is dropped.
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, mute] {
    if (auto tavlo = weak.lock()) tavlo->sigMuteOutgoingAudio(mute);
  });
}

void KRMTavlos::muteOutgoingVideo(bool mute) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, mute] {
    if (auto tavlo = weak.lock()) tavlo->sigMuteOutgoingVideo(mute);
  });
}

void KRMTavlos::sigMuteOutgoingAudio(bool mute) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The comparison is with the last wish, not with what the call has applied, so repeating a wish
  // neither reaches the media call nor publishes again.
  if (mute == isOutgoingAudioMuted_) return;
  isOutgoingAudioMuted_ = mute;
  // In any other state the wish is only stored: nothing is applied or published from here until
  // the state is MediaConnected.
  if (sigConnectionState_ == KRMTavloConnectionStateMediaConnected) muteAudio(mute);
}

void KRMTavlos::sigMuteOutgoingVideo(bool mute) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (mute == isOutgoingVideoMuted_) return;
  isOutgoingVideoMuted_ = mute;
  if (sigConnectionState_ == KRMTavloConnectionStateMediaConnected) muteVideo(mute);
}

void KRMTavlos::muteAudio(bool mute) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The three steps are guarded separately: without a media call the state is still published, and
  // without a room connection the call and the own participant still change.
  if (media().call()) media().call()->Mute(mute);
  if (pubSubClient_ && isXmppConnected()) pubSubClient_->PublishAudioMuteState(mute, nullptr);
  // The own participant takes the same path as everybody else, so observers learn of an own mute
  // through the same callback. Should the room report the same state back, the comparison there
  // stops a second announcement.
  if (selfParticipant_) didChangeAudioMuteState_forParticipant(mute, selfParticipant_);
}

void KRMTavlos::muteVideo(bool mute) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Same three independent steps as for audio, using the video flag of the call, the room and the
  // own participant.
  if (media().call()) media().call()->MuteVideo(mute);
  if (pubSubClient_ && isXmppConnected()) pubSubClient_->PublishVideoMuteState(mute, nullptr);
  if (selfParticipant_) didChangeVideoMuteState_forParticipant(mute, selfParticipant_);
}

// ---- Others' mutes, remote mutes and media blocks ----

void KRMTavlos::didChangeAudioMuteState_forUser(bool isMuted, const std::string& nick) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The lookup finds only members already made participants. A nick whose person is still being
  // looked up, or one arriving while the call is idle, gives null and the change is logged and
  // dropped.
  auto participant = tavloParticipantFromNickname(nick);
  if (!participant) {
    KRCLogFailure("Mutee with nickname=%s not found", nick.c_str());
    return;
  }
  didChangeAudioMuteState_forParticipant(isMuted, participant);
}

void KRMTavlos::didChangeVideoMuteState_forUser(bool isMuted, const std::string& nick) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto participant = tavloParticipantFromNickname(nick);
  if (!participant) {
    KRCLogFailure("Mutee with nickname=%s not found", nick.c_str());
    return;
  }
  didChangeVideoMuteState_forParticipant(isMuted, participant);
}

void KRMTavlos::didChangeAudioMuteState_forParticipant(bool isMuted,
                                                       const std::shared_ptr<KRMTavlosParticipant>& participant) {
  // Observers hear of real changes only; a repeated state ends here.
  if (participant->isAudioMuted() == isMuted) return;
  // The new value is set before observers are told, so one that reads the participant instead of
  // the argument sees the same state.
  participant->setIsAudioMuted(isMuted);
  auto weak = weakSelf();
  tellTavloObservers([weak, isMuted, participant](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didChangeAudioMuteState_forParticipant(tavlo, isMuted, participant);
  });
}

void KRMTavlos::didChangeVideoMuteState_forParticipant(bool isMuted,
                                                       const std::shared_ptr<KRMTavlosParticipant>& participant) {
  if (participant->isVideoMuted() == isMuted) return;
  participant->setIsVideoMuted(isMuted);
  auto weak = weakSelf();
  tellTavloObservers([weak, isMuted, participant](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didChangeVideoMuteState_forParticipant(tavlo, isMuted, participant);
  });
}

void KRMTavlos::remoteMuteParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, participant] {
    if (auto tavlo = weak.lock()) tavlo->sigRemoteMuteParticipant(participant);
  });
}

void KRMTavlos::mediaBlockParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, participant] {
    if (auto tavlo = weak.lock()) tavlo->sigMediaBlockParticipant(participant);
  });
}

void KRMTavlos::sigRemoteMuteParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // This only sends the request. No participant state changes here, and without a room connection
  // the request is dropped without an answer to the caller.
  if (pubSubClient_ && isXmppConnected()) pubSubClient_->RemoteMute(nickNameForParticipant(participant), nullptr);
}

void KRMTavlos::sigMediaBlockParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // As with the remote mute, nothing is marked locally at this point; the blocked flags are set in
  // didMediaBlockFor_from.
  if (pubSubClient_ && isXmppConnected()) pubSubClient_->BlockMedia(nickNameForParticipant(participant), nullptr);
}

void KRMTavlos::didRemoteMuteFor_from(const std::string& muteeNick, const std::string& muterNick) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto mutee = tavloParticipantFromNickname(muteeNick);
  if (!mutee) {
    KRCLogFailure("Mutee with nickname=%s not found", muteeNick.c_str());
    return;
  }
  // The own microphone is muted before the muter is looked up, so an unknown muter can't prevent
  // it. Going through sigMuteOutgoingAudio keeps the stored wish, the call and the published state
  // in step, and does nothing if already muted. With an unknown muter the mute holds, but the
  // remote-mute callback is not sent.
  if (mutee == selfParticipant_) sigMuteOutgoingAudio(true);
  auto muter = tavloParticipantFromNickname(muterNick);
  if (!muter) {
    KRCLogFailure("Muter with nickname=%s not found", muterNick.c_str());
    return;
  }
  auto weak = weakSelf();
  tellTavloObservers([weak, mutee, muter](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didReceiveRemoteMuteFor_from(tavlo, mutee, muter);
  });
}

void KRMTavlos::didMediaBlockFor_from(const std::string& blockeeNick, const std::string& blockerNick) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto blockee = tavloParticipantFromNickname(blockeeNick);
  if (!blockee) {
    KRCLogFailure("Blockee with nickname=%s not found", blockeeNick.c_str());
    return;
  }
  auto blocker = tavloParticipantFromNickname(blockerNick);
  if (!blocker) {
    KRCLogFailure("Blocker with nickname=%s not found", blockerNick.c_str());
    return;
  }
  // The flag goes on the other person, whichever side the block came from: if Ann blocks the user,
  // Ann is marked; if the user blocks Bob, Bob is marked. A block between two others marks nobody,
  // yet observers are still told.
  if (blockee == selfParticipant_) blocker->setIsBlocked(true);
  if (blocker == selfParticipant_) blockee->setIsBlocked(true);
  auto weak = weakSelf();
  tellTavloObservers([weak, blockee, blocker](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didReceiveMediaBlockFor_from(tavlo, blockee, blocker);
  });
}

// ---- In-call notices (main queue) ----

void KRMTavlos::didReceiveNotification_unsupportedMessageType_notificationType_message(const std::string& noticeId,
                                                                                       int32_t type,
                                                                                       const std::string& /*kindText*/,
                                                                                       const std::string& message) {
  auto notice = KRMTavloNotificationMessage::initWithMessage_messageId_messageType(message, noticeId, type);
  auto& notices = notificationMessages_;
  if (notices.empty()) {
    notices.push_back(notice);
  } else {
    const int32_t headType = notices.front()->messageType();
    // An information notice gives way to whatever comes next. Since one is only accepted into an
    // empty list or in place of another, it stands alone and replacing the head loses nothing
    // else.
    if (headType == KRMTavloNotificationTypeInformation) {
      notices.front() = notice;
    } else if (type == KRMTavloNotificationTypeInformation) {
      return;  // an information notice never hides a standing one
    } else if (type == KRMTavloNotificationTypeStays) {
      notices.push_back(notice);
    } else {
      // A standing notice goes first, or second behind an interrupting head.
      const std::size_t at = headType == KRMTavloNotificationTypeInterrupts ? 1 : 0;
      // Interrupting notices come here too, so one always ends up at the head if any is present,
      // and the earliest keeps that place. From [S1], I1 gives [I1, S1]; then I2 goes to index 1,
      // giving [I1, I2, S1]. Inserting ahead of an interrupting head would swap the notice shown
      // first.
      notices.insert(notices.begin() + static_cast<std::ptrdiff_t>(at), notice);
    }
  }
  // The interruption is brought in line with the new head before observers are told of the list.
  updateInterruptionsOnNotificationChange();
  auto weak = weakSelf();
  tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavloUpdatedNotifications(tavlo);
  });
}

void KRMTavlos::didRevokeNotification(const std::string& noticeId) {
  auto& notices = notificationMessages_;
  auto it = std::find_if(notices.begin(), notices.end(), [&](const auto& n) { return n->messageId() == noticeId; });
  // Revoking an unknown id, such as an information notice already replaced, changes nothing and
  // tells nobody.
  if (it == notices.end()) return;
  notices.erase(it);
  updateInterruptionsOnNotificationChange();
  auto weak = weakSelf();
  tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavloUpdatedNotifications(tavlo);
  });
}

void KRMTavlos::removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message) {
  auto& notices = notificationMessages_;
  // Matching is by object, not by id, unlike a revocation. Observers are not told of this removal,
  // though the interruption is still re-evaluated.
  auto it = std::find(notices.begin(), notices.end(), message);
  if (it == notices.end()) return;
  notices.erase(it);
  updateInterruptionsOnNotificationChange();
}

void KRMTavlos::updateInterruptionsOnNotificationChange() {
  // Looking at the head is enough because insertion keeps interrupting notices in front. This runs
  // after each list change, even when the head stayed the same: adding a notice behind an
  // interrupting head calls startInterruption again, so both calls must bear repetition.
  if (!notificationMessages_.empty() &&
      notificationMessages_.front()->messageType() == KRMTavloNotificationTypeInterrupts) {
    startInterruption();
  } else {
    endInterruption();
  }
}
