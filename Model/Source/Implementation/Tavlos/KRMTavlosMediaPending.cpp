// Placeholders of the media side (media session, incoming video, speaker
// history) until its definitions land in KRMTavlosVideoSession.cpp: the
// call stays in the room without media. This file goes when they come.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

// No body from here to the end of the file reads its arguments or touches a member, and those with
// a result return a constant. Such a call cannot fail, needs no set order or thread, and leaves
// the object as it was.
void KRMTavlos::initializeMediaEngine() {}
// Stays true even after setIsUsingFrontCamera(false), because the setter stores nothing. It
// matches the media side's own starting value for the camera choice.
bool KRMTavlos::isUsingFrontCamera() const { return true; }
void KRMTavlos::setIsUsingFrontCamera(bool) {}
void KRMTavlos::setAudioRoute(int32_t) {}
void KRMTavlos::startMediaConnection() {}
void KRMTavlos::stopMediaConnection() {}
void KRMTavlos::startOutgoingAudio() {}
void KRMTavlos::stopOutgoingAudio() {}
void KRMTavlos::startOutgoingVideo() {}
void KRMTavlos::stopOutgoingVideo() {}
void KRMTavlos::startInterruption() {}
void KRMTavlos::endInterruption() {}
// The participant and observer come by const reference and are not copied, so a request neither
// extends their lifetime nor leaves anything that a later stop has to undo.
void KRMTavlos::startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
    const std::shared_ptr<KRMTavloParticipant>&, uint32_t, uint32_t, uint32_t,
    const std::shared_ptr<KRMTavloIncomingVideoObserver>&) {}
void KRMTavlos::startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
    uint32_t, uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) {}
void KRMTavlos::updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
    uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) {}
void KRMTavlos::updatePreferredWidth_preferredHeight_preferredFrameRate(uint32_t, uint32_t, uint32_t) {}
void KRMTavlos::stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>&,
                                                         const std::shared_ptr<KRMTavloIncomingVideoObserver>&) {}
// Null for every index, 0 included, so a caller has to test the result before using it.
std::shared_ptr<KRMTavloParticipant> KRMTavlos::participantForSpeakerIndex(uint32_t) const { return nullptr; }
void KRMTavlos::didCreateCall(corvid::Call*) {}
void KRMTavlos::didDestroyCall(corvid::Call*) {}
void KRMTavlos::jingleSession_didStateChange_call(corvid::BaseSession*, int32_t, corvid::Call*) {}
void KRMTavlos::mediaSourcesDidUpdate(const corvid::MediaStreams&) {}
void KRMTavlos::currentSpeakerDidChangeTo(uint32_t) {}
void KRMTavlos::audioMonitorForCall_didReceiveInfo(corvid::Call*, const corvid::AudioInfo&) {}
void KRMTavlos::audioInterruptionNotification(int32_t) {}
void KRMTavlos::audioRouteChangeNotification(int32_t) {}
// The image bytes are neither read nor copied, so the caller's buffer is free again as soon as
// this returns, and a null pointer or a size of 0 makes no difference.
void KRMTavlos::sendOutgoingVideoFrameWithData_ofSize_width_height_rotation(const void*, size_t, int32_t, int32_t,
                                                                            int32_t) {}
// Does not reach KRMTavlosMediaSide::createSession, so this step builds no session objects and
// destroyMediaSession has none to take down.
void KRMTavlos::createMediaSession() {}
void KRMTavlos::destroyMediaSession() {}
void KRMTavlos::initializeCurrentAudioRoute() {}
void KRMTavlos::videoSessionDidStart() {}
void KRMTavlos::videoSessionWasTerminatedRemotely() {}
void KRMTavlos::videoSessionHadStartError(int32_t) {}
void KRMTavlos::didChangeAudioRoute(int32_t) {}
void KRMTavlos::sigStartMediaConnection() {}
void KRMTavlos::sigStopMediaConnection() {}
void KRMTavlos::sigStartOutgoingAudio() {}
void KRMTavlos::sigStopOutgoingAudio() {}
void KRMTavlos::sigStartOutgoingVideo() {}
void KRMTavlos::sigStopOutgoingVideo() {}
void KRMTavlos::sigStartInterruption() {}
void KRMTavlos::sigEndInterruption() {}
void KRMTavlos::createMediaBridges() {}
void KRMTavlos::changeVideoStreamsIfNeeded() {}
void KRMTavlos::removeRequestForObserver(const std::shared_ptr<KRMTavloIncomingVideoObserver>&) {}
// Null for any SSRC, so audio is never matched to a participant here.
std::shared_ptr<KRMTavlosParticipant> KRMTavlos::participantForAudioSsrc(uint32_t) const { return nullptr; }
// Agrees with speakerIndexForParticipant below: no participant is in the history, and each one's
// index is kKRMTavloNoSpeakerIndex. A null participant is accepted, since the pointer is never
// dereferenced.
bool KRMTavlos::isInLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>&) const { return false; }
uint32_t KRMTavlos::speakerIndexForParticipant(const std::shared_ptr<KRMTavlosParticipant>&) const {
  return kKRMTavloNoSpeakerIndex;
}
void KRMTavlos::removeFromLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>&) {}
void KRMTavlos::changeSpeakerIndexForParticipant_withJid(const std::shared_ptr<KRMTavlosParticipant>&,
                                                         const std::string&) {}
void KRMTavlos::dispatchCurrentSpeakerDidChangeTo(const std::shared_ptr<KRMTavlosParticipant>&) {}
void KRMTavlos::terminateVideoStreams() {}
void KRMTavlos::removeVideoStreamForJid(const std::string&) {}
