#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoStreams.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/videoframe.h"

bool KRMTavloSameObserver(const KRMTavloWeakObserver& a, const KRMTavloWeakObserver& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

namespace {

void addOnce(KRMTavloWeakObservers& list, const KRMTavloWeakObserver& observer) {
  for (const auto& existing : list) {
    if (KRMTavloSameObserver(existing, observer)) return;
  }
  list.push_back(observer);
}

bool removeFirst(KRMTavloWeakObservers& list, const KRMTavloWeakObserver& observer) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const KRMTavloWeakObserver& o) { return KRMTavloSameObserver(o, observer); });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Copies a chroma-subsampled plane of `rows` rows; an absent plane stays empty.
std::vector<uint8_t> copyPlane(const uint8_t* plane, int32_t pitch, size_t rows) {
  if (plane == nullptr || pitch <= 0) return {};
  return std::vector<uint8_t>(plane, plane + static_cast<size_t>(pitch) * rows);
}

}  // namespace

// ---------------------------------------------------------------- Request

std::shared_ptr<KRMTavloVideoRequest>
KRMTavloVideoRequest::initWithParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
    const std::shared_ptr<KRMTavlosParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
    const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  std::shared_ptr<KRMTavloVideoRequest> request(new KRMTavloVideoRequest());
  request->participant_ = participant;
  request->preferredWidth_ = width;
  request->preferredHeight_ = height;
  request->preferredFrameRate_ = frameRate;
  request->observer_ = observer;
  return request;
}

std::shared_ptr<KRMTavloVideoRequest>
KRMTavloVideoRequest::initWithSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
    uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
    const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) {
  std::shared_ptr<KRMTavloVideoRequest> request(new KRMTavloVideoRequest());
  request->speakerIndex_ = speakerIndex;
  request->preferredWidth_ = width;
  request->preferredHeight_ = height;
  request->preferredFrameRate_ = frameRate;
  request->observer_ = observer;
  return request;
}

void KRMTavloVideoRequest::setSelectedSourceJid(const std::optional<std::string>& jid) {
  previouslySelectedSourceJid_ = selectedSourceJid_;
  selectedSourceJid_ = jid;
}

// ------------------------------------------------------------- Stream info

void KRMTavloVideoStreamInfo::addObserver(const KRMTavloWeakObserver& observer) { addOnce(observers_, observer); }

void KRMTavloVideoStreamInfo::addFrameObserver(const KRMTavloWeakObserver& observer) {
  addOnce(frameObservers_, observer);
}

// ---------------------------------------------------------------- Receiver

bool KRMTavloVideoReceiver::SetSize(int, int, int) { return true; }

bool KRMTavloVideoReceiver::RenderFrame(const corvid::VideoFrame* frame) {
  auto stream = stream_.lock();
  if (stream && frame != nullptr) stream->didReceiveFrame(*frame);
  return true;
}

// ------------------------------------------------------------------ Stream

std::shared_ptr<KRMTavloVideoStream> KRMTavloVideoStream::initWithParticipant_call_session_useLocalLoopBackVideo(
    const std::shared_ptr<KRMTavlosParticipant>& participant, corvid::Call* call, corvid::Session* session,
    bool useLocalLoopBackVideo, std::shared_ptr<KRCAsyncQueues> queues) {
  if (!participant || !queues) return nullptr;
  std::shared_ptr<KRMTavloVideoStream> stream(new KRMTavloVideoStream());
  stream->participant_ = participant;
  stream->call_ = call;
  stream->session_ = session;
  stream->queues_ = std::move(queues);
  stream->receiver_ = std::make_unique<KRMTavloVideoReceiver>(stream);
  stream->useLocalLoopBackVideo_ = useLocalLoopBackVideo;
  stream->registerStream();
  return stream;
}

KRMTavloVideoStream::~KRMTavloVideoStream() {
  const uint32_t task = notReceivingVideoTimeoutTaskID_.exchange(0);
  if (task != 0 && queues_) queues_->cancelDispatchOnSignalingThread(task);
}

void KRMTavloVideoStream::registerStream() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (isRegistered_) return;
  if (call_ != nullptr) {
    if (useLocalLoopBackVideo_) {
      call_->SetLocalRenderer(receiver_.get());
    } else {
      call_->SetVideoRenderer(session_, participant_->videoSsrc(), receiver_.get());
    }
  }
  registeredAudioSsrc_ = participant_->audioSsrc();
  registeredVideoSsrc_ = participant_->videoSsrc();
  isRegistered_ = true;
}

void KRMTavloVideoStream::unregister() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!isRegistered_) return;
  if (call_ != nullptr) {
    if (useLocalLoopBackVideo_) {
      call_->SetLocalRenderer(nullptr);
    } else {
      call_->SetVideoRenderer(session_, registeredVideoSsrc_, nullptr);
    }
  }
  isRegistered_ = false;
}

void KRMTavloVideoStream::ssrcsDidChange() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!isRegistered_) return;
  unregister();
  registerStream();
}

std::function<void()> KRMTavloVideoStream::noVideoBlock() {
  std::weak_ptr<KRMTavloVideoStream> weak = weak_from_this();
  return [weak] {
    if (auto stream = weak.lock()) stream->updateIsReceivingVideo(false);
  };
}

void KRMTavloVideoStream::activate(bool active) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (isActive_ == active) return;
  isActive_ = active;
  if (active) {
    notReceivingVideoTimeoutTaskID_ =
        queues_->dispatchAfterDelay_onSignalingThread(kNotReceivingVideoTimeoutSeconds, noVideoBlock());
  } else {
    const uint32_t task = notReceivingVideoTimeoutTaskID_.exchange(0);
    queues_->cancelDispatchOnSignalingThread(task);
  }
}

void KRMTavloVideoStream::setObservers(const KRMTavloWeakObservers& observers) {
  std::lock_guard<std::mutex> lock(observersLock_);
  observers_.clear();
  for (const auto& o : observers) {
    if (!o.expired()) observers_.push_back(o);
  }
}

void KRMTavloVideoStream::setFrameObservers(const KRMTavloWeakObservers& observers) {
  std::lock_guard<std::mutex> lock(observersLock_);
  frameObservers_.clear();
  for (const auto& o : observers) {
    if (!o.expired()) frameObservers_.push_back(o);
  }
}

void KRMTavloVideoStream::removeObserver(const KRMTavloWeakObserver& observer) {
  std::lock_guard<std::mutex> lock(observersLock_);
  removeFirst(observers_, observer);
  removeFirst(frameObservers_, observer);
}

void KRMTavloVideoStream::enumerateObservers_usingBlock(
    bool includeFrameObservers,
    const std::function<void(const std::shared_ptr<KRMTavloIncomingVideoObserver>&)>& block) const {
  // The block runs outside the lock: an observer may well change the lists.
  std::vector<std::shared_ptr<KRMTavloIncomingVideoObserver>> live;
  {
    std::lock_guard<std::mutex> lock(observersLock_);
    for (const auto& o : observers_) {
      if (auto strong = o.lock()) live.push_back(std::move(strong));
    }
    if (includeFrameObservers) {
      for (const auto& o : frameObservers_) {
        if (auto strong = o.lock()) live.push_back(std::move(strong));
      }
    }
  }
  for (const auto& o : live) block(o);
}

void KRMTavloVideoStream::didReceiveFrame(const corvid::VideoFrame& frame) {
  if (!isActive_ || !isRegistered_) return;
  const uint32_t width = static_cast<uint32_t>(frame.GetWidth());
  const uint32_t height = static_cast<uint32_t>(frame.GetHeight());
  const size_t chromaRows = (height + 1) / 2;
  auto wrapped = KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
      width, height, copyPlane(frame.GetYPlane(), frame.GetYPitch(), height), frame.GetYPitch(),
      copyPlane(frame.GetUPlane(), frame.GetUPitch(), chromaRows), frame.GetUPitch(),
      copyPlane(frame.GetVPlane(), frame.GetVPitch(), chromaRows), frame.GetVPitch());
  if (!wrapped) return;
  std::weak_ptr<KRMTavloVideoStream> weak = weak_from_this();
  queues_->dispatchOnSignalingThread([weak] {
    if (auto stream = weak.lock()) stream->updateIsReceivingVideo(true);
  });
  const uint32_t index = speakerIndex_.load();
  enumerateObservers_usingBlock(true, [&](const std::shared_ptr<KRMTavloIncomingVideoObserver>& o) {
    o->didReceiveVideoFrame_forParticipant_atSpeakerIndex(wrapped, participant_, index);
  });
  const uint32_t task = notReceivingVideoTimeoutTaskID_.load();
  if (task != 0) {
    queues_->replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(task, kNotReceivingVideoTimeoutSeconds,
                                                                          noVideoBlock());
  }
}

void KRMTavloVideoStream::updateIsReceivingVideo(bool receiving) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (isReceivingVideo_ == receiving) return;
  isReceivingVideo_ = receiving;
  participant_->setIsReceivingVideo(receiving);
  const uint32_t index = speakerIndex_.load();
  auto participant = participant_;
  enumerateObservers_usingBlock(false, [&](const std::shared_ptr<KRMTavloIncomingVideoObserver>& o) {
    std::weak_ptr<KRMTavloIncomingVideoObserver> weak = o;
    queues_->dispatchOnCallbackQueue([weak, participant, index] {
      if (auto observer = weak.lock()) observer->participantDidChange_atSpeakerIndex(participant, index);
    });
  });
}
