// The observer a video tile registers for a call's incoming video. Frames
// arrive on the thread that delivers decoded video; the proxy keeps the
// newest one of the followed speaker (and of the previous speaker until
// the new one's first frame), and passes speaker changes, mirroring and
// audio levels to its delegate on the callback (main) queue.
//
// Frame thread: didReceiveVideoFrame only. Everything else: main thread.
// The fields both threads touch (speaker, previous speaker, mirroring, the
// current frame and its aspect ratio) are kept under one lock, so the main
// thread always takes a whole, live frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Model/Source/Implementation/KRMTavlo.h"

class KRFTavloVideoProxyDelegate {
 public:
  virtual ~KRFTavloVideoProxyDelegate() = default;
  virtual void speakerChanged() = 0;
  virtual void didChangeParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                                   uint32_t speakerIndex) = 0;
  virtual uint32_t audioLevel() const = 0;
  virtual void setAudioLevel(uint32_t level) = 0;
  virtual bool isMirrored() const = 0;
  virtual void setIsMirrored(bool mirrored) = 0;
};

class KRFTavloVideoProxy : public KRMTavloIncomingVideoObserver,
                           public std::enable_shared_from_this<KRFTavloVideoProxy> {
 public:
  static std::shared_ptr<KRFTavloVideoProxy> initWithTavlo_forTavloVideoProxyDelegate(
      std::shared_ptr<KRMTavlo> tavlo, std::weak_ptr<KRFTavloVideoProxyDelegate> delegate);

  std::shared_ptr<KRMTavloParticipant> speaker() const;
  // Only stores it.
  void setSpeaker(std::shared_ptr<KRMTavloParticipant> speaker);
  float lastVideoFrameAspectRatio() const;
  std::shared_ptr<KRMTavloIncomingVideoFrame> currentFrame() const;
  std::shared_ptr<KRFTavloVideoProxyDelegate> tavloVideoProxyDelegate() const { return tavloVideoProxyDelegate_.lock(); }
  const std::shared_ptr<KRMTavlo>& tavlo() const { return tavlo_; }

  // Drops the previous speaker and ends this observer's request.
  void stopIncomingVideo();

  void didReceiveVideoFrame_forParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame,
                                                          const std::shared_ptr<KRMTavloParticipant>& participant,
                                                          uint32_t speakerIndex) override;
  void participantDidChange_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                           uint32_t speakerIndex) override;
  void didSampleAudioLevel_forParticipant_atSpeakerIndex(uint32_t level,
                                                         const std::shared_ptr<KRMTavloParticipant>& participant,
                                                         uint32_t speakerIndex) override;

 private:
  KRFTavloVideoProxy() = default;

  std::shared_ptr<KRMTavlo> tavlo_;
  std::weak_ptr<KRFTavloVideoProxyDelegate> tavloVideoProxyDelegate_;
  mutable std::mutex mutex_;
  bool isMirrored_ = false;                             // under mutex_
  float lastVideoFrameAspectRatio_ = 0;                 // under mutex_
  std::shared_ptr<KRMTavloParticipant> speaker_;         // under mutex_
  std::shared_ptr<KRMTavloParticipant> previousSpeaker_; // under mutex_
  std::shared_ptr<KRMTavloIncomingVideoFrame> currentFrame_;  // under mutex_
};
