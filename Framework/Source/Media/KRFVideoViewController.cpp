/*
 * Decides whether a video tile's stream should run, requests it from the call at the view's size,
 * and picks the still image. Changes to playback, speaker, call, view and background state lead to
 * updateIncomingVideoState, which starts or stops the stream and then refreshes the view's speaker
 * flags and still. A layout pass while the stream runs goes through
 * updateIncomingVideoCharacteristics instead, which sends a changed size. The proxy holds the
 * current speaker whether it was fixed or found by index, and the view's paused flag records
 * whether a stream has been requested.
 */
#include "Framework/Source/Media/KRFVideoViewController.h"

#include <cmath>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Media/KRFVideoView.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"

// The proxy and the call take shared pointers to the controller, so they are connected here, once
// it has an owner, and not in the constructor. With a null call the proxy is still built, since
// other methods use it unchecked.
std::shared_ptr<KRFVideoViewController> KRFVideoViewController::initWithTavlo(std::shared_ptr<KRMTavlo> tavlo) {
  std::shared_ptr<KRFVideoViewController> controller(new KRFVideoViewController());
  controller->tavlo_ = tavlo;
  controller->videoProxy_ = KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(
      tavlo, std::static_pointer_cast<KRFTavloVideoProxyDelegate>(controller));
  if (tavlo) tavlo->addObserver(std::static_pointer_cast<KRMTavloObserver>(controller));
  return controller;
}

KRFVideoViewController::~KRFVideoViewController() {
  if (avatarQueryRequest_) avatarQueryRequest_->cancel();
}

bool KRFVideoViewController::hasRequestedVideo() const { return videoView_ && !videoView_->isPaused(); }

bool KRFVideoViewController::isMirrored() const { return videoView_ && videoView_->isMirrored(); }

void KRFVideoViewController::setIsMirrored(bool mirrored) {
  if (videoView_) videoView_->setIsMirrored(mirrored);
}

void KRFVideoViewController::markViewDirty() {
  if (videoView_) videoView_->dirty();
}

void KRFVideoViewController::stopIncomingVideo() {
  if (videoView_) videoView_->setIsPaused(true);
  videoProxy_->stopIncomingVideo();
}

void KRFVideoViewController::loadView() {
  // The background callbacks report only changes, so a view loaded while the app is already in the
  // background needs its starting state from here.
  const bool inBackground =
      plat::Application::sharedApplication().applicationState() == plat::ApplicationState::Background;
  videoView_ = KRFVideoView::initWithTavloVideoProxy_isInBackground(videoProxy_, inBackground);
  setView(videoView_);
  incomingFrameSize_ = plat::Size{0, 0};
  if (!isObservingApplication_) {
    plat::Application::sharedApplication().addObserver(
        std::static_pointer_cast<plat::ApplicationObserver>(self<KRFVideoViewController>()));
    isObservingApplication_ = true;
  }
  updateIncomingVideoState();
}

void KRFVideoViewController::didUnloadView() {
  if (isObservingApplication_) {
    plat::Application::sharedApplication().removeObserver(std::static_pointer_cast<plat::ApplicationObserver>(
        self<KRFVideoViewController>()));
    isObservingApplication_ = false;
  }
  // Dropped before the update, so that shouldPlay stays false there and the proxy is told to stop.
  videoView_.reset();
  updateIncomingVideoState();
}

// Works the answer out from current state, so callers change their field first and then call this.
// Called again while playing, it repeats the start call with the present size and rate.
void KRFVideoViewController::updateIncomingVideoState() {
  bool shouldPlay = false;
  plat::Size size{0, 0};
  if (videoView_) {
    size = videoView_->bounds().size;
    // A tile still 0 by 0 stays paused, and viewDidLayoutSubviews tries again after layout.
    // Testing tavlo_ here is what lets the start branch below use it unchecked.
    shouldPlay = isPlaying_ && !videoView_->isInBackground() && !(size.width == 0 && size.height == 0) && tavlo_ &&
                 tavlo_->connectionState() == KRMTavloConnectionStateMediaConnected;
    videoView_->setIsPaused(!shouldPlay);
  }
  if (shouldPlay) {
    incomingFrameSize_ = size;
    // The casts drop fractions: a tile of 187.5 by 100.25 points asks for 187 by 100, while
    // incomingFrameSize_ keeps the exact size for later comparison.
    const auto width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
    if (isObservingSpeakerByIndex_) {
      auto participant = tavlo_->participantForSpeakerIndex(speakerIndex_);
      // The slot may have a new holder since the last call. The proxy must name that participant
      // before the stream starts, and the dirty mark makes the view redraw without waiting for a
      // new frame.
      if (participant != videoProxy_->speaker()) {
        videoProxy_->setSpeaker(participant);
        markViewDirty();
      }
      tavlo_->startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
          speakerIndex_, width, height, incomingFrameRate_, videoProxy_);
    } else {
      tavlo_->startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
          videoProxy_->speaker(), width, height, incomingFrameRate_, videoProxy_);
    }
  } else {
    stopIncomingVideo();
  }
  updateViewStateOnSpeakerChange();
}

void KRFVideoViewController::viewDidLayoutSubviews() {
  // A paused view may have been waiting for a size, so every condition is tested again; a running
  // one needs just its new size sent.
  if (videoView_ && videoView_->isPaused())
    updateIncomingVideoState();
  else
    updateIncomingVideoCharacteristics();
}

void KRFVideoViewController::updateIncomingVideoCharacteristics() {
  if (!hasRequestedVideo()) return;
  const plat::Size size = videoView_->bounds().size;
  if (size == incomingFrameSize_) return;
  // Stopping also pauses the view, so the next layout goes through updateIncomingVideoState and
  // can start the stream again once there is a size.
  if (size.width == 0 && size.height == 0) {
    stopIncomingVideo();
    return;
  }
  incomingFrameSize_ = size;
  tavlo_->updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), incomingFrameRate_, videoProxy_);
}

void KRFVideoViewController::setIncomingFrameRate(uint32_t frameRate) {
  if (frameRate == incomingFrameRate_) return;
  incomingFrameRate_ = frameRate;
  updateIncomingVideoCharacteristics();
}

void KRFVideoViewController::updateViewStateOnSpeakerChange() {
  auto speaker = videoProxy_->speaker();
  if (videoView_) {
    videoView_->setHasSpeaker(speaker != nullptr);
    videoView_->setIsSpeakerReceivingVideo(speaker && speaker->isReceivingVideo());
    videoView_->setIsSpeakerBlocked(speaker && speaker->isBlocked());
  }
  auto image = stillImageForParticipant(speaker);
  if (videoView_) videoView_->setStillImage(image);
}

std::shared_ptr<plat::Image> KRFVideoViewController::defaultImage() const {
  if (!defaultStillImageName_.empty()) {
    auto data = plat::files::readFile(KRAImages::resourceFolder() + "/" + defaultStillImageName_ + "@2x.png", 4u << 20);
    return data ? plat::Image::imageWithData(*data) : nullptr;
  }
  return defaultStillImage_;
}

// Forgetting the participant matters as well as cancelling: a handler that still runs finds
// queryParticipant_ different from its own and drops its image.
void KRFVideoViewController::clearQueryRequest() {
  if (avatarQueryRequest_) avatarQueryRequest_->cancel();
  avatarQueryRequest_.reset();
  queryParticipant_.reset();
}

// Returns at once with the best image at hand: the blocked image for a blocked participant, else
// the cached avatar, else the default while the avatar is fetched. Repeated calls for the same
// participant leave a pending request running; a call for another cancels it.
std::shared_ptr<plat::Image> KRFVideoViewController::stillImageForParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (!participant) {
    clearQueryRequest();
    return defaultImage();
  }
  if (participant != queryParticipant_) clearQueryRequest();
  if (participant->isBlocked()) {
    clearQueryRequest();
    return blockedImage_ ? blockedImage_ : defaultImage();
  }
  auto person = participant->person();
  auto avatar = person ? person->avatar() : nullptr;
  if (avatar) {
    if (auto cached = avatar->cachedAvatarForType(KRMAvatarTypeNormal)) return cached;
    if (!avatarQueryRequest_) {
      std::weak_ptr<KRFVideoViewController> weak =
          weakSelf<KRFVideoViewController>();
      queryParticipant_ = participant;
      avatarQueryRequest_ = avatar->avatarForType_completionHandler(
          KRMAvatarTypeNormal, [weak, participant](int32_t code, std::shared_ptr<plat::Image> image) {
            auto self = weak.lock();
            if (!self || self->queryParticipant_ != participant) return;
            // Cleared on failure too, so the default stays up and the next lookup can ask again.
            self->avatarQueryRequest_.reset();
            self->queryParticipant_.reset();
            if (code == 0 && image && self->videoView_) self->videoView_->setStillImage(image);
          });
    }
  }
  return defaultImage();
}

void KRFVideoViewController::setSpeaker(std::shared_ptr<KRMTavloParticipant> speaker) {
  if (!speaker) {
    setSpeakerIndex(kKRMTavloNoSpeakerIndex);
    // setSpeakerIndex returns early when that index is already set, so the proxy's speaker is
    // cleared here as well.
    videoProxy_->setSpeaker(nullptr);
    return;
  }
  // The mode counts too: if index 0 has already put this participant in the proxy, the call must
  // still go on and fix the tile to them.
  if (!isObservingSpeakerByIndex_ && videoProxy_->speaker() == speaker) return;
  stopIncomingVideo();
  isObservingSpeakerByIndex_ = false;
  videoProxy_->setSpeaker(speaker);
  speakerIndex_ = kKRMTavloNoSpeakerIndex;
  updateIncomingVideoState();
}

void KRFVideoViewController::setSpeakerIndex(uint32_t speakerIndex) {
  // A new controller already follows index 0, so setting 0 on it changes nothing.
  if (isObservingSpeakerByIndex_ && speakerIndex_ == speakerIndex) return;
  stopIncomingVideo();
  isObservingSpeakerByIndex_ = true;
  videoProxy_->setSpeaker(nullptr);
  speakerIndex_ = speakerIndex;
  updateIncomingVideoState();
}

void KRFVideoViewController::setIsPlaying(bool playing) {
  if (playing == isPlaying_) return;
  isPlaying_ = playing;
  updateIncomingVideoState();
}

void KRFVideoViewController::setTavlo(std::shared_ptr<KRMTavlo> tavlo) {
  if (tavlo == tavlo_) return;
  stopIncomingVideo();
  auto self = std::static_pointer_cast<KRMTavloObserver>(this->self<KRFVideoViewController>());
  // Done before tavlo_ is replaced; otherwise the old call would keep this tile as an observer. A
  // null new call leaves the tile stopped on its still.
  if (tavlo_) tavlo_->removeObserver(self);
  tavlo_ = std::move(tavlo);
  if (tavlo_) tavlo_->addObserver(self);
  updateIncomingVideoState();
}

void KRFVideoViewController::setBlockedImage(std::shared_ptr<plat::Image> image) {
  blockedImage_ = std::move(image);
  updateViewStateOnSpeakerChange();
}

void KRFVideoViewController::setDefaultStillImage(std::shared_ptr<plat::Image> image) {
  defaultStillImage_ = std::move(image);
  defaultStillImageName_.clear();
  updateViewStateOnSpeakerChange();
}

void KRFVideoViewController::setDefaultStillImageName(std::string name) {
  defaultStillImageName_ = std::move(name);
  defaultStillImage_.reset();
  updateViewStateOnSpeakerChange();
}

void KRFVideoViewController::speakerChanged() {
  clearQueryRequest();
  updateViewStateOnSpeakerChange();
}

void KRFVideoViewController::didChangeParticipant_atSpeakerIndex(
    const std::shared_ptr<KRMTavloParticipant>& /*participant*/, uint32_t speakerIndex) {
  updateViewStateOnSpeakerChange();
  speakerIndex_ = speakerIndex;
  markViewDirty();
}

void KRFVideoViewController::tavlo_didChangeVideoMuteState_forParticipant(
    const std::shared_ptr<KRMTavlo>& /*tavlo*/, bool /*isMuted*/, const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant != videoProxy_->speaker()) return;
  updateViewStateOnSpeakerChange();
  markViewDirty();
}

void KRFVideoViewController::tavlo_didReceiveMediaBlockFor_from(
    const std::shared_ptr<KRMTavlo>& /*tavlo*/, const std::shared_ptr<KRMTavloParticipant>& blocked,
    const std::shared_ptr<KRMTavloParticipant>& /*blocking*/) {
  if (blocked != videoProxy_->speaker()) return;
  updateViewStateOnSpeakerChange();
  markViewDirty();
}

void KRFVideoViewController::tavlo_changedCurrentSpeaker(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                         const std::shared_ptr<KRMTavloParticipant>& /*participant*/) {
  // A tile at index 2, or one fixed to a participant, ignores this callback.
  if (isObservingSpeakerByIndex_ && speakerIndex_ == 0) updateIncomingVideoState();
}

void KRFVideoViewController::applicationDidEnterBackground() {
  // Set first, because updateIncomingVideoState reads this flag to decide.
  if (videoView_) videoView_->setIsInBackground(true);
  updateIncomingVideoState();
}

void KRFVideoViewController::applicationWillEnterForeground() {
  if (videoView_) videoView_->setIsInBackground(false);
  updateIncomingVideoState();
}
