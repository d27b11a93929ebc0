// Incoming video and the speaker history of a call: the screens' requests,
// the participants' SSRCs from the session's streams, the history the
// speaker monitor feeds, the streams that carry each wanted source, the
// view request that tells the room what to forward, and the audio levels
// passed to the requesters. Signaling thread, except the public hops and
// participantForSpeakerIndex (main queue).
#include <algorithm>
#include <map>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoStreams.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/session/mediamessages.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/session.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// The observer is held weakly and locked only on the callback queue, so one released in the
// meantime is skipped. A null participant is passed on and means the observer's source has gone.
void tellObserverParticipantChanged(const KRMTavloWeakObserver& weak,
                                    const std::shared_ptr<KRMTavlosParticipant>& participant, uint32_t index) {
  queues()->dispatchOnCallbackQueue([weak, participant, index] {
    if (auto observer = weak.lock()) observer->participantDidChange_atSpeakerIndex(participant, index);
  });
}

}  // namespace

// ---- Public requests (main queue) ----

void KRMTavlos::startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
    const std::shared_ptr<KRMTavloParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
    const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  // Requests are found and removed by their observer, so one without an observer could never be
  // stopped.
  if (!observer) return;
  auto ours = std::dynamic_pointer_cast<KRMTavlosParticipant>(participant);
  auto request = KRMTavloVideoRequest::initWithParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      ours, width, height, frameRate, observer);
  postVideoRequest(request);
}

void KRMTavlos::startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
    uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
    const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  if (!observer) return;
  auto request = KRMTavloVideoRequest::initWithSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      speakerIndex, width, height, frameRate, observer);
  postVideoRequest(request);
}

void KRMTavlos::updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
    uint32_t width, uint32_t height, uint32_t frameRate, const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  if (!observer) return;
  // Held weakly so that a pending size change doesn't keep the screen's observer alive.
  KRMTavloWeakObserver target = observer;
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, target, width, height, frameRate] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    for (const auto& request : tavlo->requests_) {
      if (!request->isForObserver(target)) continue;
      request->setPreferredWidth(width);
      request->setPreferredHeight(height);
      request->setPreferredFrameRate(frameRate);
      tavlo->changeVideoStreamsIfNeeded();
      // The first match is enough: postVideoRequest removes an observer's earlier request before
      // it adds the new one.
      return;
    }
  });
}

void KRMTavlos::updatePreferredWidth_preferredHeight_preferredFrameRate(uint32_t, uint32_t, uint32_t) {}

void KRMTavlos::stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>&,
                                                         const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  if (!observer) return;
  auto weak = weakSelf();
  // The observer is captured strongly, unlike in the update above, so it is still there to be
  // matched when the removal runs. The participant is ignored, as the observer alone identifies
  // the request.
  queues()->dispatchOnSignalingThread([weak, observer] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    tavlo->removeRequestForObserver(observer);
    tavlo->changeVideoStreamsIfNeeded();
  });
}

std::shared_ptr<KRMTavloParticipant> KRMTavlos::participantForSpeakerIndex(uint32_t speakerIndex) const {
  // The main queue reads its own copy of the history and its own array of
  // participants; the signaling thread keeps the copy current.
  if (!mediaSide_) return nullptr;
  // One copy serves both the bounds check and the lookup, so a change of the history in between
  // can't put the index out of range.
  const std::vector<std::string> history = mediaSide_->historyCopy();
  if (speakerIndex >= history.size()) return nullptr;
  for (const auto& participant : participants_) {
    // A JID that is in the history but not yet in the main queue's participants gives null, the
    // same answer as an index past the end.
    if (participant && participant->jid() == history[speakerIndex]) return participant;
  }
  return nullptr;
}

// ---- Requests (signaling thread) ----

void KRMTavlos::postVideoRequest(const std::shared_ptr<KRMTavloVideoRequest>& request) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, request] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    // Removing first keeps at most one request per observer. A screen that moves from one speaker
    // index to another therefore replaces its request instead of receiving two sources.
    tavlo->removeRequestForObserver(request->observer());
    tavlo->requests_.push_back(request);
    tavlo->changeVideoStreamsIfNeeded();
  });
}

void KRMTavlos::removeRequestForObserver(const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  KRMTavloWeakObserver target = observer;
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [&](const std::shared_ptr<KRMTavloVideoRequest>& r) { return r->isForObserver(target); });
  if (it == requests_.end()) return;
  requests_.erase(it);
  // The observer is taken off the streams here because changeVideoStreamsIfNeeded, which otherwise
  // resets their observers, returns early while media or XMPP is not connected.
  for (auto& [jid, stream] : sourceJidToStreamMap_) stream->removeObserver(target);
}

// ---- History ----

std::shared_ptr<KRMTavlosParticipant> KRMTavlos::participantForAudioSsrc(uint32_t ssrc) const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!mucJidToTavloParticipantMap_) return nullptr;
  for (const auto& participant : mucJidToTavloParticipantMap_->allValues()) {
    if (participant && participant->audioSsrc() == ssrc) return participant;
  }
  return nullptr;
}

std::shared_ptr<KRMTavlosParticipant> KRMTavlos::participantForVideoSsrc(uint32_t ssrc) const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Zero stands for a video SSRC that isn't known yet. Looked up, it would match the first
  // participant still without video.
  if (!mucJidToTavloParticipantMap_ || ssrc == 0) return nullptr;
  for (const auto& participant : mucJidToTavloParticipantMap_->allValues()) {
    if (participant && participant->videoSsrc() == ssrc) return participant;
  }
  return nullptr;
}

bool KRMTavlos::isInLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>& participant) const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return participant && std::find(loudestSpeakerHistory_.begin(), loudestSpeakerHistory_.end(), participant->jid()) !=
                            loudestSpeakerHistory_.end();
}

// The index is the position in the history, with the most recent speaker at 0: for the history a,
// b, c, participant b gives 1. Null and anyone outside the history give kKRMTavloNoSpeakerIndex,
// so callers needn't check first.
uint32_t KRMTavlos::speakerIndexForParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!participant) return kKRMTavloNoSpeakerIndex;
  auto it = std::find(loudestSpeakerHistory_.begin(), loudestSpeakerHistory_.end(), participant->jid());
  if (it == loudestSpeakerHistory_.end()) return kKRMTavloNoSpeakerIndex;
  return static_cast<uint32_t>(it - loudestSpeakerHistory_.begin());
}

void KRMTavlos::removeFromLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!participant) return;
  auto it = std::find(loudestSpeakerHistory_.begin(), loudestSpeakerHistory_.end(), participant->jid());
  if (it == loudestSpeakerHistory_.end()) return;
  // Worked out before the erase, which invalidates the iterator.
  const bool wasHead = it == loudestSpeakerHistory_.begin();
  loudestSpeakerHistory_.erase(it);
  // Each change of the history is followed by this copy, since participantForSpeakerIndex reads
  // only the copy on the main queue.
  if (mediaSide_) mediaSide_->setHistoryCopy(loudestSpeakerHistory_);
  // Only the loss of the head changes the current speaker. From a, b, c, removing a announces b,
  // while removing b leaves a in place and announces nothing. When the last entry goes, null is
  // announced. Requests are not matched again here; mediaSourcesDidUpdate does that once at its
  // end.
  if (!wasHead) return;
  dispatchCurrentSpeakerDidChangeTo(loudestSpeakerHistory_.empty()
                                        ? nullptr
                                        : tavloParticipantFromJid(loudestSpeakerHistory_.front()));
}

void KRMTavlos::dispatchCurrentSpeakerDidChangeTo(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  // Captured strongly, so the call outlives the notification that names it.
  auto tavlo = std::static_pointer_cast<KRMTavlo>(self());
  std::shared_ptr<KRMTavloParticipant> speaker = participant;
  tellTavloObservers([tavlo, speaker](const std::shared_ptr<KRMTavloObserver>& o) {
    o->tavlo_changedCurrentSpeaker(tavlo, speaker);
  });
}

void KRMTavlos::currentSpeakerDidChangeTo(uint32_t ssrc) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Zero names no source, and looked up it would match a participant whose audio SSRC is still
  // unset.
  if (ssrc == 0) return;
  // Recorded before the lookup, so a speaker whose participant or video isn't known yet is
  // remembered all the same.
  media().setLastSpeakerSsrc(ssrc);
  auto participant = participantForAudioSsrc(ssrc);
  // The history holds participants with both audio and video, because its entries are used as
  // video sources. Someone heard but without video leaves the order as it is.
  if (!participant || participant->videoSsrc() == 0) return;
  // The same speaker going on changes nothing, so neither the streams nor the observers are
  // troubled.
  if (!loudestSpeakerHistory_.empty() && loudestSpeakerHistory_.front() == participant->jid()) return;
  // Moves the speaker to the front and keeps the others in order: with a, b, c, when c speaks the
  // history becomes c, a, b. Erasing the old entry first keeps each JID in the history once.
  auto it = std::find(loudestSpeakerHistory_.begin(), loudestSpeakerHistory_.end(), participant->jid());
  if (it != loudestSpeakerHistory_.end()) loudestSpeakerHistory_.erase(it);
  loudestSpeakerHistory_.insert(loudestSpeakerHistory_.begin(), participant->jid());
  if (mediaSide_) mediaSide_->setHistoryCopy(loudestSpeakerHistory_);
  changeVideoStreamsIfNeeded();
  dispatchCurrentSpeakerDidChangeTo(participant);
}

// ---- Media sources ----

void KRMTavlos::mediaSourcesDidUpdate(const corvid::MediaStreams& streams) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  std::vector<std::shared_ptr<KRMTavlosParticipant>> collected;
  // A participant usually turns up in both lists, so it is collected once to be handled once
  // below.
  auto collect = [&collected](const std::shared_ptr<KRMTavlosParticipant>& p) {
    if (std::find(collected.begin(), collected.end(), p) == collected.end()) collected.push_back(p);
  };
  for (const corvid::StreamParams& stream : streams.audio) {
    if (auto participant = tavloParticipantFromNickname(stream.groupid)) {
      participant->setAudioSsrc(stream.first_ssrc());
      collect(participant);
    }
  }
  for (const corvid::StreamParams& stream : streams.video) {
    if (auto participant = tavloParticipantFromNickname(stream.groupid)) {
      participant->setVideoSsrc(stream.first_ssrc());
      collect(participant);
    }
  }
  // Judged only after both lists have been read. Judged during the audio pass, a newcomer would
  // still have no video SSRC and would be treated as having no source.
  for (const auto& participant : collected) {
    const std::string& jid = participant->jid();
    const bool isSelf = selfParticipant_ && jid == selfParticipant_->jid();
    // A participant counts as a source only with both SSRCs set. If an update leaves either at
    // zero, the else branch takes the participant out of the history and drops its stream.
    if (participant->audioSsrc() != 0 && participant->videoSsrc() != 0) {
      auto it = sourceJidToStreamMap_.find(jid);
      if (it != sourceJidToStreamMap_.end()) {
        // The stream object is kept when its SSRCs change, so its observers and preferred size
        // stay with it.
        it->second->ssrcsDidChange();
      } else if (auto stream = KRMTavloVideoStream::initWithParticipant_call_session_useLocalLoopBackVideo(
                     participant, media().call(), media().session(), isSelf, queues())) {
        sourceJidToStreamMap_[jid] = stream;
      }
      // The user's own stream is kept for the self view but is not added here, so joining doesn't
      // put the user among the speakers.
      if (!isSelf && !isInLoudestSpeakerHistory(participant)) {
        // Newcomers go to the end, behind those already listed. They move to the front when
        // currentSpeakerDidChangeTo reports them.
        loudestSpeakerHistory_.push_back(jid);
        if (mediaSide_) mediaSide_->setHistoryCopy(loudestSpeakerHistory_);
        // The first entry becomes the current speaker without having spoken, so observers have
        // someone to show from the start.
        if (loudestSpeakerHistory_.size() == 1) dispatchCurrentSpeakerDidChangeTo(participant);
      }
    } else {
      removeFromLoudestSpeakerHistory(participant);
      removeVideoStreamForJid(jid);
    }
  }
  // Runs once after all participants are settled, so the room gets at most one view request for
  // the whole update.
  changeVideoStreamsIfNeeded();
}

// Gives the user's own participant the SSRCs from the session's local description and makes the
// loopback stream that shows the camera.
void KRMTavlos::adoptLocalStreams() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  corvid::Session* session = media().session();
  if (!selfParticipant_ || session == nullptr || session->local_description() == nullptr) return;
  auto firstSsrc = [](const corvid::ContentInfo* content) -> uint32_t {
    const auto* media = content ? static_cast<const corvid::MediaContentDescription*>(content->description) : nullptr;
    // Zero covers missing content, a missing description and an empty stream list alike, so the
    // check below needs just one test for each kind.
    return media && !media->streams.empty() ? media->streams.front().first_ssrc() : 0;
  };
  const uint32_t audio = firstSsrc(corvid::GetFirstAudioContent(session->local_description()));
  const uint32_t video = firstSsrc(corvid::GetFirstVideoContent(session->local_description()));
  // Nothing is set until both SSRCs are there, so the participant is not left half filled from the
  // local description.
  if (audio == 0 || video == 0) return;
  selfParticipant_->setAudioSsrc(audio);
  selfParticipant_->setVideoSsrc(video);
  const std::string& jid = selfParticipant_->jid();
  // An existing stream for the user is kept, which makes repeated calls harmless to its observers.
  if (sourceJidToStreamMap_.count(jid) != 0) return;
  if (auto stream = KRMTavloVideoStream::initWithParticipant_call_session_useLocalLoopBackVideo(
          selfParticipant_, media().call(), session, true, queues()))
    sourceJidToStreamMap_[jid] = stream;
}

void KRMTavlos::removeVideoStreamForJid(const std::string& jid) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto it = sourceJidToStreamMap_.find(jid);
  if (it == sourceJidToStreamMap_.end()) return;
  // The stream is switched off and unregistered before the erase, because afterwards
  // changeVideoStreamsIfNeeded can't reach it through the map.
  it->second->activate(false);
  it->second->unregister();
  sourceJidToStreamMap_.erase(it);
}

void KRMTavlos::terminateVideoStreams() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The streams are stopped but stay in the map, and the requests are left as they are.
  for (auto& [jid, stream] : sourceJidToStreamMap_) {
    stream->activate(false);
    stream->unregister();
  }
}

// ---- Matching requests to sources ----

void KRMTavlos::changeSpeakerIndexForParticipant_withJid(const std::shared_ptr<KRMTavlosParticipant>& participant,
                                                         const std::string& jid) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // An empty JID stands for no source: it matches a request without one.
  for (const auto& request : requests_) {
    const auto& selected = request->selectedSourceJid();
    const bool same = jid.empty() ? !selected.has_value() : (selected.has_value() && *selected == jid);
    if (!same) continue;
    tellObserverParticipantChanged(request->weakObserver(), participant, request->speakerIndex());
    return;
  }
}

// Brings streams in line with requests in three steps: find each request's source and merge the
// requests per source, apply the result to the streams, and send the room a new view request if
// anything it should know has changed. It can be called after any change to requests, history or
// SSRCs, and repeated calls without a change send nothing as long as each wanted source has a
// stream.
void KRMTavlos::changeVideoStreamsIfNeeded() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Requests, SSRCs and history gathered before the connection is up stay stored, and the first
  // call that gets past this line applies them.
  if (sigConnectionState_ != KRMTavloConnectionStateMediaConnected || !isXmppConnected()) return;

  std::map<std::string, KRMTavloVideoStreamInfo> wanted;
  for (const auto& request : requests_) {
    std::optional<std::string> source;
    // A request for a participant follows that participant and has no source until both SSRCs are
    // known. Otherwise the speaker index picks from the history, and an index past its end gives
    // no source: with two entries, index 2 stays empty until a third arrives.
    if (const auto& participant = request->participant()) {
      if (participant->audioSsrc() != 0 && participant->videoSsrc() != 0) source = participant->jid();
    } else if (request->speakerIndex() < loudestSpeakerHistory_.size()) {
      source = loudestSpeakerHistory_[request->speakerIndex()];
    }
    // Two empty optionals compare equal, so a request that still has no source doesn't tell its
    // observer again.
    if (source != request->selectedSourceJid()) {
      // Must come before the notification below: changeSpeakerIndexForParticipant_withJid looks
      // for requests by their selected source and has to see the new one.
      request->setSelectedSourceJid(source);
      if (const auto& participant = request->participant()) {
        // The observer of a participant's request is told null when the source goes, and the
        // participant again when it returns.
        tellObserverParticipantChanged(request->weakObserver(), source ? participant : nullptr,
                                       speakerIndexForParticipant(participant));
      } else {
        changeSpeakerIndexForParticipant_withJid(source ? tavloParticipantFromJid(*source) : nullptr,
                                                 source.value_or(""));
      }
    }
    if (source) {
      KRMTavloVideoStreamInfo& info = wanted[*source];
      info.addObserver(request->weakObserver());
      // The widest request decides all three values together, so the size is never mixed from two
      // screens. With 320x180 at 15 and 640x360 at 30, the stream is asked for 640x360 at 30. At
      // equal widths the earlier request stands.
      if (info.preferredWidth < request->preferredWidth()) {
        info.preferredWidth = request->preferredWidth();
        info.preferredHeight = request->preferredHeight();
        info.preferredFrameRate = request->preferredFrameRate();
      }
    }
    if (const auto& previous = request->previouslySelectedSourceJid()) {
      // This adds the previous source to the wanted map even if no request selects it now. Its
      // stream then goes through the loop that hands out frame observers, not the later one that
      // only switches streams off.
      wanted[*previous].addFrameObserver(request->weakObserver());
    }
  }

  bool changed = false;
  for (const auto& [jid, info] : wanted) {
    auto it = sourceJidToStreamMap_.find(jid);
    if (it == sourceJidToStreamMap_.end()) {
      // There is no stream to set up for this source, but it still counts as a change, so the view
      // request is sent.
      changed = true;
      continue;
    }
    KRMTavloVideoStream& stream = *it->second;
    const bool hasObservers = !info.observers().empty();
    // Compared before the setters below overwrite the old values. Observers and speaker index are
    // updated without counting as a change, since the room needs only sizes, rates and which
    // streams are active.
    if (stream.preferredWidth() != info.preferredWidth || stream.preferredHeight() != info.preferredHeight ||
        stream.preferredFrameRate() != info.preferredFrameRate || stream.isActive() != hasObservers) {
      changed = true;
    }
    stream.setObservers(info.observers());
    stream.setFrameObservers(info.frameObservers());
    stream.setSpeakerIndex(speakerIndexForParticipant(stream.participant()));
    stream.setPreferredWidth(info.preferredWidth);
    stream.setPreferredHeight(info.preferredHeight);
    stream.setPreferredFrameRate(info.preferredFrameRate);
    stream.activate(hasObservers);
  }
  // Streams that no request mentions are switched off but kept in the map, ready to be activated
  // when a request selects them again.
  for (auto& [jid, stream] : sourceJidToStreamMap_) {
    if (wanted.count(jid) != 0 || !stream->isActive()) continue;
    stream->activate(false);
    changed = true;
  }

  if (!changed || media().call() == nullptr) return;
  // Lists every active remote stream, not just those that changed. When the last one is switched
  // off, an empty request goes out.
  corvid::ViewRequest viewRequest;
  for (const auto& [jid, stream] : sourceJidToStreamMap_) {
    // The self view is shown from the camera: the room sends it nothing.
    if (!stream->isActive() || stream->useLocalLoopBackVideo()) continue;
    viewRequest.static_video_views.emplace_back(corvid::StreamSelector(stream->participant()->videoSsrc()),
                                                static_cast<int>(stream->preferredWidth()),
                                                static_cast<int>(stream->preferredHeight()),
                                                static_cast<int>(stream->preferredFrameRate()));
  }
  media().call()->SendViewRequest(media().session(), viewRequest);
}

// ---- Audio levels ----

void KRMTavlos::audioMonitorForCall_didReceiveInfo(corvid::Call*, const corvid::AudioInfo& info) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  std::map<std::string, uint32_t> levels;
  for (const auto& [ssrc, level] : info.active_streams) {
    auto participant = participantForAudioSsrc(ssrc);
    if (!participant || participant->jid().empty()) continue;
    // Negative levels become 0, because a plain cast would turn -1 into 4294967295.
    levels[participant->jid()] = level < 0 ? 0u : static_cast<uint32_t>(level);
  }
  for (const auto& request : requests_) {
    const auto& source = request->selectedSourceJid();
    if (!source) continue;
    auto it = levels.find(*source);
    // A source missing from the active streams is reported as 0, so a level shown on a screen
    // falls back when the participant goes quiet.
    const uint32_t level = it == levels.end() ? 0 : it->second;
    auto participant = tavloParticipantFromJid(*source);
    // Index and participant are looked up here, on the signaling thread that owns the history. The
    // callback queue gets only the finished values.
    const uint32_t index = speakerIndexForParticipant(participant);
    KRMTavloWeakObserver weak = request->weakObserver();
    queues()->dispatchOnCallbackQueue([weak, level, participant, index] {
      if (auto observer = weak.lock()) observer->didSampleAudioLevel_forParticipant_atSpeakerIndex(level, participant, index);
    });
  }
}
