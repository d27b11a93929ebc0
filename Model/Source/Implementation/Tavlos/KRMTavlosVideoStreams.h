// Incoming video of a call: what the screens ask for (a request for one
// participant or for the n-th loudest speaker), the scratch record that
// gathers a source's requesters while the call matches requests to
// sources, and the stream that carries one source's decoded frames to its
// observers and keeps the participant's receiving-video flag.
//
// Requests and stream infos belong to the call's signaling thread. A
// stream too, except didReceiveFrame, which the video engine calls on its
// rendering thread: the observer lists and the speaker index are read
// there, so they sit behind the stream's own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMTavlo.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosValues.h"
#include "Platform/Dispatch/Affinity.h"
#include "libdrellmobile/media/videorenderer.h"

class KRCAsyncQueues;
class KRMTavloVideoStream;

namespace corvid {
class Call;
class Session;
class VideoFrame;
}  // namespace corvid

using KRMTavloWeakObserver = std::weak_ptr<KRMTavloIncomingVideoObserver>;
using KRMTavloWeakObservers = std::vector<KRMTavloWeakObserver>;

// Whether a weak reference names the given observer (also once it is gone).
bool KRMTavloSameObserver(const KRMTavloWeakObserver& a, const KRMTavloWeakObserver& b);

// One requester's wish: a participant's video, or the video of whoever is
// at a position of the speaker history, at a preferred size and rate.
class KRMTavloVideoRequest {
 public:
  static std::shared_ptr<KRMTavloVideoRequest> initWithParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavlosParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer);
  static std::shared_ptr<KRMTavloVideoRequest> initWithSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer);

  // Null for a speaker request.
  const std::shared_ptr<KRMTavlosParticipant>& participant() const { return participant_; }
  // 0 for a participant request.
  uint32_t speakerIndex() const { return speakerIndex_; }
  std::shared_ptr<KRMTavloIncomingVideoObserver> observer() const { return observer_.lock(); }
  const KRMTavloWeakObserver& weakObserver() const { return observer_; }
  bool isForObserver(const KRMTavloWeakObserver& observer) const { return KRMTavloSameObserver(observer_, observer); }

  uint32_t preferredWidth() const { return preferredWidth_; }
  uint32_t preferredHeight() const { return preferredHeight_; }
  uint32_t preferredFrameRate() const { return preferredFrameRate_; }
  void setPreferredWidth(uint32_t width) { preferredWidth_ = width; }
  void setPreferredHeight(uint32_t height) { preferredHeight_ = height; }
  void setPreferredFrameRate(uint32_t frameRate) { preferredFrameRate_ = frameRate; }

  // The source chosen for the request (a room JID), none while nothing fits.
  const std::optional<std::string>& selectedSourceJid() const { return selectedSourceJid_; }
  // Keeps the old choice as the previous one, so that its frames still
  // reach the view until the new source delivers.
  void setSelectedSourceJid(const std::optional<std::string>& jid);
  const std::optional<std::string>& previouslySelectedSourceJid() const { return previouslySelectedSourceJid_; }

 private:
  KRMTavloVideoRequest() = default;

  std::shared_ptr<KRMTavlosParticipant> participant_;
  uint32_t speakerIndex_ = 0;
  KRMTavloWeakObserver observer_;
  uint32_t preferredWidth_ = 0;
  uint32_t preferredHeight_ = 0;
  uint32_t preferredFrameRate_ = 0;
  std::optional<std::string> selectedSourceJid_;
  std::optional<std::string> previouslySelectedSourceJid_;
};

// The requesters of one wanted source while the call matches requests.
class KRMTavloVideoStreamInfo {
 public:
  // Each observer at most once, in the order added.
  void addObserver(const KRMTavloWeakObserver& observer);
  void addFrameObserver(const KRMTavloWeakObserver& observer);
  const KRMTavloWeakObservers& observers() const { return observers_; }
  const KRMTavloWeakObservers& frameObservers() const { return frameObservers_; }

  uint32_t preferredWidth = 0;
  uint32_t preferredHeight = 0;
  uint32_t preferredFrameRate = 0;

 private:
  KRMTavloWeakObservers observers_;
  KRMTavloWeakObservers frameObservers_;
};

// The renderer a stream registers with the call; it forwards frames to its
// stream while the stream exists.
class KRMTavloVideoReceiver : public corvid::VideoRenderer {
 public:
  explicit KRMTavloVideoReceiver(std::weak_ptr<KRMTavloVideoStream> stream) : stream_(std::move(stream)) {}
  bool SetSize(int width, int height, int reserved) override;
  bool RenderFrame(const corvid::VideoFrame* frame) override;

 private:
  std::weak_ptr<KRMTavloVideoStream> stream_;
};

// One received source (or the local preview) of a call.
class KRMTavloVideoStream : public std::enable_shared_from_this<KRMTavloVideoStream> {
 public:
  // How long a stream waits for a frame before it reports no video.
  static constexpr double kNotReceivingVideoTimeoutSeconds = 3.0;

  // Registers at once. The call and session are borrowed: the call model
  // unregisters the stream before either goes.
  static std::shared_ptr<KRMTavloVideoStream> initWithParticipant_call_session_useLocalLoopBackVideo(
      const std::shared_ptr<KRMTavlosParticipant>& participant, corvid::Call* call, corvid::Session* session,
      bool useLocalLoopBackVideo, std::shared_ptr<KRCAsyncQueues> queues);
  ~KRMTavloVideoStream();

  const std::shared_ptr<KRMTavlosParticipant>& participant() const { return participant_; }
  uint32_t speakerIndex() const { return speakerIndex_.load(); }
  void setSpeakerIndex(uint32_t index) { speakerIndex_ = index; }
  uint32_t preferredWidth() const { return preferredWidth_; }
  uint32_t preferredHeight() const { return preferredHeight_; }
  uint32_t preferredFrameRate() const { return preferredFrameRate_; }
  void setPreferredWidth(uint32_t width) { preferredWidth_ = width; }
  void setPreferredHeight(uint32_t height) { preferredHeight_ = height; }
  void setPreferredFrameRate(uint32_t frameRate) { preferredFrameRate_ = frameRate; }
  uint32_t registeredVideoSsrc() const { return registeredVideoSsrc_; }
  bool isRegistered() const { return isRegistered_; }
  bool isReceivingVideo() const { return isReceivingVideo_; }
  bool useLocalLoopBackVideo() const { return useLocalLoopBackVideo_; }

  void registerStream();
  void unregister();
  // Registers again with the participant's current SSRCs (only when
  // registered).
  void ssrcsDidChange();
  void activate(bool active);
  bool isActive() const { return isActive_.load(); }

  void setObservers(const KRMTavloWeakObservers& observers);
  void setFrameObservers(const KRMTavloWeakObservers& observers);
  void removeObserver(const KRMTavloWeakObserver& observer);
  // The live observers, then (when asked) the live frame observers.
  void enumerateObservers_usingBlock(bool includeFrameObservers,
                                     const std::function<void(const std::shared_ptr<KRMTavloIncomingVideoObserver>&)>& block) const;

  // Rendering thread.
  void didReceiveFrame(const corvid::VideoFrame& frame);
  // Signaling thread.
  void updateIsReceivingVideo(bool receiving);

 private:
  KRMTavloVideoStream() = default;
  void armNoVideoTimer();
  std::function<void()> noVideoBlock();

  std::shared_ptr<KRMTavlosParticipant> participant_;
  std::atomic<uint32_t> speakerIndex_{kKRMTavloNoSpeakerIndex};
  corvid::Call* call_ = nullptr;        // borrowed
  corvid::Session* session_ = nullptr;  // borrowed
  std::unique_ptr<KRMTavloVideoReceiver> receiver_;
  std::shared_ptr<KRCAsyncQueues> queues_;
  std::atomic<bool> isActive_{false};
  mutable std::mutex observersLock_;  // the rendering thread walks the lists
  KRMTavloWeakObservers observers_;
  KRMTavloWeakObservers frameObservers_;
  std::atomic<bool> isRegistered_{false};
  uint32_t registeredAudioSsrc_ = 0;
  uint32_t registeredVideoSsrc_ = 0;
  std::atomic<uint32_t> notReceivingVideoTimeoutTaskID_{0};
  uint32_t preferredWidth_ = 0;
  uint32_t preferredHeight_ = 0;
  uint32_t preferredFrameRate_ = 0;
  bool useLocalLoopBackVideo_ = false;
  bool isReceivingVideo_ = false;
  plat::AffinityChecker signalingThreadAffinity_;
};
