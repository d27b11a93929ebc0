/*
 * Filters a call's video frames down to the followed speaker and keeps the newest accepted one for
 * the main thread to fetch. A speaker change remembers the old speaker so that its picture can
 * continue until the new one's first frame arrives. Shared fields change under mutex_, while the
 * delegate and the call object are used outside it.
 */
#include "Framework/Source/Media/KRFTavloVideoProxy.h"

#include "Platform/Dispatch/Queue.h"

std::shared_ptr<KRFTavloVideoProxy> KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(
    std::shared_ptr<KRMTavlo> tavlo, std::weak_ptr<KRFTavloVideoProxyDelegate> delegate) {
  std::shared_ptr<KRFTavloVideoProxy> proxy(new KRFTavloVideoProxy());
  proxy->tavlo_ = std::move(tavlo);
  proxy->tavloVideoProxyDelegate_ = std::move(delegate);
  // Registered last, so callbacks find the fields already set.
  if (proxy->tavlo_) proxy->tavlo_->addObserver(proxy);
  return proxy;
}

std::shared_ptr<KRMTavloParticipant> KRFTavloVideoProxy::speaker() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return speaker_;
}

void KRFTavloVideoProxy::setSpeaker(std::shared_ptr<KRMTavloParticipant> speaker) {
  std::lock_guard<std::mutex> lock(mutex_);
  speaker_ = std::move(speaker);
}

float KRFTavloVideoProxy::lastVideoFrameAspectRatio() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastVideoFrameAspectRatio_;
}

std::shared_ptr<KRMTavloIncomingVideoFrame> KRFTavloVideoProxy::currentFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentFrame_;
}

void KRFTavloVideoProxy::stopIncomingVideo() {
  std::shared_ptr<KRMTavloParticipant> speaker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previousSpeaker_.reset();
    speaker = speaker_;
  }
  // Called on a copy after the lock is released: mutex_ is not recursive, so a callback into this
  // proxy from here would deadlock.
  if (tavlo_) tavlo_->stopIncomingVideoForParticipant_observer(speaker, shared_from_this());
}

void KRFTavloVideoProxy::didReceiveVideoFrame_forParticipant_atSpeakerIndex(
    const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame, const std::shared_ptr<KRMTavloParticipant>& participant,
    uint32_t /*speakerIndex*/) {
  if (!frame) return;
  // Asked before taking the lock: the call answers from its own state.
  const bool mirrored =
      tavlo_ && participant && participant == tavlo_->selfParticipant() && tavlo_->isUsingFrontCamera();
  bool adopted = false, mirroringChanged = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a change from A to B, frames of A and B pass and others are dropped. B's first frame
    // clears A, and from then on A is dropped too. With no speaker at all, the first frame's
    // participant is adopted.
    if (previousSpeaker_) {
      if (participant == speaker_)
        previousSpeaker_.reset();  // the new speaker's first frame
      else if (participant != previousSpeaker_)
        return;
    } else if (!speaker_) {
      speaker_ = participant;
      adopted = true;
    } else if (participant != speaker_) {
      return;
    }
    if (mirrored != isMirrored_) {
      isMirrored_ = mirrored;
      mirroringChanged = true;
    }
    currentFrame_ = frame;
    // The casts avoid integer division: 640 by 480 gives about 1.33, not 1.
    lastVideoFrameAspectRatio_ = static_cast<float>(frame->width()) / static_cast<float>(frame->height());
  }
  // Ordinary frames end here; the main queue is troubled only when the speaker or the mirroring
  // changed.
  if (!adopted && !mirroringChanged) return;
  std::weak_ptr<KRFTavloVideoProxyDelegate> delegate = tavloVideoProxyDelegate_;
  plat::DispatchQueue::mainQueue()->async([delegate, adopted, mirroringChanged, mirrored] {
    auto strongDelegate = delegate.lock();
    if (!strongDelegate) return;
    if (adopted) strongDelegate->speakerChanged();
    if (mirroringChanged) strongDelegate->setIsMirrored(mirrored);
  });
}

void KRFTavloVideoProxy::participantDidChange_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                                             uint32_t speakerIndex) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated report of the same speaker leaves a pending handover alone. A null participant
    // clears both speakers, so the next frame's sender is adopted.
    if (participant != speaker_) {
      previousSpeaker_.reset();
      if (participant) previousSpeaker_ = speaker_;
      speaker_ = participant;
    }
  }
  if (auto delegate = tavloVideoProxyDelegate_.lock()) delegate->didChangeParticipant_atSpeakerIndex(participant, speakerIndex);
}

void KRFTavloVideoProxy::didSampleAudioLevel_forParticipant_atSpeakerIndex(
    uint32_t level, const std::shared_ptr<KRMTavloParticipant>& /*participant*/, uint32_t /*speakerIndex*/) {
  if (auto delegate = tavloVideoProxyDelegate_.lock()) delegate->setAudioLevel(level);
}
