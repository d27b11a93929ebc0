// A single video tile in a call. The tile shows either a fixed participant
// or whoever currently sits at a given slot in the loudest-speaker ranking,
// and requests that stream from the call at its own size and frame rate.
// Playback stops and restarts as the tile becomes hidden or visible, the
// app enters or leaves the background, or the call drops and reconnects.
// With no video it shows a still: the avatar, a blocked image or a default.
//
// Main thread only (callbacks are delivered on the main queue); frames
// arrive at the proxy on the decoding thread and are drawn on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Platform/Application/Application.h"
#include "Platform/UI/ViewController.h"

class KRCAsyncRequest;
class KRFVideoView;
namespace plat {
class Image;
}

class KRFVideoViewController : public plat::ViewController,
                               public KRFTavloVideoProxyDelegate,
                               public KRMTavloObserver,
                               public plat::ApplicationObserver {
 public:
  static std::shared_ptr<KRFVideoViewController> initWithTavlo(std::shared_ptr<KRMTavlo> tavlo);
  ~KRFVideoViewController() override;

  const std::shared_ptr<KRMTavlo>& tavlo() const { return tavlo_; }
  void setTavlo(std::shared_ptr<KRMTavlo> tavlo);
  bool isPlaying() const { return isPlaying_; }
  void setIsPlaying(bool playing);
  std::shared_ptr<KRMTavloParticipant> speaker() const { return videoProxy_->speaker(); }
  void setSpeaker(std::shared_ptr<KRMTavloParticipant> speaker);
  uint32_t speakerIndex() const { return speakerIndex_; }
  void setSpeakerIndex(uint32_t speakerIndex);
  uint32_t incomingFrameRate() const { return incomingFrameRate_; }
  void setIncomingFrameRate(uint32_t frameRate);
  const std::shared_ptr<plat::Image>& blockedImage() const { return blockedImage_; }
  void setBlockedImage(std::shared_ptr<plat::Image> image);
  const std::string& defaultStillImageName() const { return defaultStillImageName_; }
  void setDefaultStillImageName(std::string name);
  const std::shared_ptr<plat::Image>& defaultStillImage() const { return defaultStillImage_; }
  void setDefaultStillImage(std::shared_ptr<plat::Image> image);
  bool hasRequestedVideo() const;
  bool isObservingSpeakerByIndex() const { return isObservingSpeakerByIndex_; }
  float contentAspectRatio() const { return contentAspectRatio_; }
  const std::shared_ptr<KRFVideoView>& videoView() const { return videoView_; }
  const std::shared_ptr<KRFTavloVideoProxy>& videoProxy() const { return videoProxy_; }
  // The size last asked of the call, in points; (0, 0) when none.
  plat::Size incomingFrameSize() const { return incomingFrameSize_; }

  // Pauses the view and ends the request.
  void stopIncomingVideo();

  void loadView() override;
  void didUnloadView();
  void viewDidLayoutSubviews() override;

  // KRFTavloVideoProxyDelegate.
  void speakerChanged() override;
  void didChangeParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                           uint32_t speakerIndex) override;
  uint32_t audioLevel() const override { return audioLevel_; }
  void setAudioLevel(uint32_t level) override { audioLevel_ = level; }
  bool isMirrored() const override;
  void setIsMirrored(bool mirrored) override;

  // KRMTavloObserver.
  void tavlo_didChangeVideoMuteState_forParticipant(const std::shared_ptr<KRMTavlo>& tavlo, bool isMuted,
                                                    const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_didReceiveMediaBlockFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& blocked,
                                          const std::shared_ptr<KRMTavloParticipant>& blocking) override;
  void tavlo_changedCurrentSpeaker(const std::shared_ptr<KRMTavlo>& tavlo,
                                   const std::shared_ptr<KRMTavloParticipant>& participant) override;

  // plat::ApplicationObserver.
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;

 private:
  KRFVideoViewController() = default;
  void updateIncomingVideoState();
  void updateIncomingVideoCharacteristics();
  void updateViewStateOnSpeakerChange();
  std::shared_ptr<plat::Image> stillImageForParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  std::shared_ptr<plat::Image> defaultImage() const;
  void clearQueryRequest();
  void markViewDirty();

  std::shared_ptr<KRMTavlo> tavlo_;
  uint32_t speakerIndex_ = 0;
  uint32_t incomingFrameRate_ = 30;
  plat::Size incomingFrameSize_{0, 0};
  uint32_t audioLevel_ = 0;
  bool isObservingSpeakerByIndex_ = true;
  bool isPlaying_ = false;
  std::shared_ptr<KRFVideoView> videoView_;
  std::shared_ptr<plat::Image> blockedImage_, defaultStillImage_;
  std::string defaultStillImageName_;
  std::shared_ptr<KRFTavloVideoProxy> videoProxy_;
  std::shared_ptr<KRCAsyncRequest> avatarQueryRequest_;
  std::shared_ptr<KRMTavloParticipant> queryParticipant_;
  float contentAspectRatio_ = 1;
  bool isObservingApplication_ = false;
};
