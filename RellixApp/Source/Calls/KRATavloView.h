// The call screen's top view: it places the views its controller's six
// children hand it and decides when each is visible: the main speaker over
// the whole screen; the self view full screen, small and movable, or docked
// beside the participants strip; the strip at the bottom with its swipes;
// the bottom bar a tap shows and hides; the status line with its spinner;
// the notices near the top. The call itself stays with the controller,
// which passes this view only counts and states.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Media/KRFVideoView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/SwipeGestureRecognizer.h"
#include "Platform/UI/View.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"
#include "RellixApp/Source/Calls/KRATavloViewParts.h"

// Where the call stands for the screen.
enum : int32_t {
  KRATavloRoomStateNotConnected = 0,
  KRATavloRoomStateLeaving = 2,
  KRATavloRoomStateInCall = 3,
};

// The device's orientations the layout tells apart (0 until one is seen).
enum : int32_t {
  KRATavloOrientationUnknown = 0,
  KRATavloOrientationPortrait = 1,
  KRATavloOrientationPortraitUpsideDown = 2,
  KRATavloOrientationLandscapeLeft = 3,
  KRATavloOrientationLandscapeRight = 4,
};

class KRATavloView : public plat::View, public KRFVideoViewObserver {
 public:
  static constexpr float kBarHeight = 44;
  static constexpr float kStripHeight = 221.0f / 3;
  static constexpr float kStripArrowMargin = 7;
  static constexpr float kSelfViewThreshold = 100;
  static constexpr float kDockedSelfHeight = 200.0f / 3;
  static constexpr float kNoticeInset = 10;
  static constexpr float kNoticeHeight = 100;
  static constexpr double kSelfViewMoveSeconds = 0.5;
  static constexpr double kBarShowSeconds = 0.5;
  static constexpr double kBarHideSeconds = 0.1;
  // The small self view: docked beside the strip, or floating without it.
  static plat::Size smallSelfViewSize(bool stripActive, bool landscape);
  // Room left at the strip's right end, where the docked self view sits.
  static float stripReserve(bool landscape);
  // The strip's room left at its right for a docked self view `width` wide,
  // its margin to the edge and its gap to the strip's last tile.
  static float stripReserveBeside(float width);
  // The docked self view's size: a tile of the strip's height as wide as
  // its picture's shape makes it; the fixed size while it has no picture.
  plat::Size dockedSelfViewSize();
  // Where a picture filling the view goes: from the top, at full width, as
  // tall as its shape makes it (all of `area` when taller or shapeless), so
  // that no empty band is left between the bar above and the picture.
  static plat::Rect topAlignedFrame(plat::Rect area, float aspectRatio);

  // KRFVideoViewObserver: the self view and the speaker are placed by
  // their pictures' shapes.
  void videoViewDidChangeContentAspectRatio(KRFVideoView& videoView) override;

  static std::shared_ptr<KRATavloView>
  initWithTavloControlsView_selfView_notificationView_remoteSpeakerView_participantsListView_participantControlsView(
      std::shared_ptr<plat::View> tavloControlsView, std::shared_ptr<plat::View> selfView,
      std::shared_ptr<plat::View> notificationView, std::shared_ptr<plat::View> remoteSpeakerView,
      std::shared_ptr<plat::View> participantListView, std::shared_ptr<plat::View> participantControlsView);

  bool isConnected() const { return isConnected_; }
  void setIsConnected(bool connected);
  int32_t roomState() const { return roomState_; }
  void setRoomState(int32_t state);
  std::shared_ptr<KRATavloParticipantsStateResponder> participantsStateResponder() const {
    return participantsStateResponder_.lock();
  }
  void setParticipantsStateResponder(const std::weak_ptr<KRATavloParticipantsStateResponder>& responder) {
    participantsStateResponder_ = responder;
  }
  bool isParticipantListEnabled() const { return isParticipantListEnabled_; }
  void setIsParticipantListEnabled(bool enabled);
  bool isParticipantListActive() const { return isParticipantListEnabled_ && !isParticipantListHidden_; }
  bool isParticipantListHidden() const { return isParticipantListHidden_; }
  // Exactly one remote participant and nobody invited.
  bool isSelfViewMoveEnabled() const { return activeParticipantCount_ == 1 && invitedParticipantCount_ == 0; }
  bool isControlUIVisible() const { return isControlUIVisible_; }
  bool areParticipantControlsVisible() const { return areParticipantControlsVisible_; }
  bool isSelfViewZoomedOut() const { return isSelfViewZoomedOut_; }
  uint32_t activeParticipantCount() const { return activeParticipantCount_; }
  uint32_t invitedParticipantCount() const { return invitedParticipantCount_; }

  void setActiveParticipantCount_invitedParticipantCount(uint32_t active, uint32_t invited);
  void showParticipantControls(bool show);
  // An empty text hides the status line and stops its spinner.
  void setStatusLabelText_showSpinner(const std::optional<std::string>& text, bool spinner);
  void setControlVisibility_animated(bool visible, bool animated);

  void touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                              const plat::Event& event) override;
  void showParticipantStrip();
  void hideParticipantStrip();
  void panSelfView(plat::PanGestureRecognizer& recognizer);
  // Offsets the self view by a drag's movement, kept inside the move area.
  void moveSelfViewBy(plat::Point translation);

  // The bounds less the visible bottom bar.
  plat::Rect selfViewMoveBounds() const;
  // The self view's centre mapped proportionally from one move area to
  // another.
  plat::Point selfViewCenterFromMoveBounds_toMoveBounds(plat::Rect oldBounds, plat::Rect newBounds) const;
  static plat::Rect constrainRect_toRect(plat::Rect rect, plat::Rect area);
  // The device's orientation; face up, face down and unknown keep the
  // last of the four.
  int32_t deviceOrientation();

  void updateSelfViewAnimateIfVisible(bool animate);
  void updateSelfViewZoomState();
  void updateRemoteViewVisibility();
  void layoutSubviews() override;

  const std::shared_ptr<KRATavloStatusMessageView>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<KRATavloBackgroundView>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<plat::View>& tavloControlsView() const { return tavloControlsView_; }
  const std::shared_ptr<plat::View>& selfView() const { return selfView_; }
  const std::shared_ptr<plat::View>& notificationView() const { return notificationView_; }
  const std::shared_ptr<plat::View>& remoteSpeakerView() const { return remoteSpeakerView_; }
  const std::shared_ptr<plat::View>& participantListView() const { return participantListView_; }
  const std::shared_ptr<plat::View>& participantControlsView() const { return participantControlsView_; }
  const std::shared_ptr<plat::PanGestureRecognizer>& selfPanGestureRecognizer() const {
    return selfPanGestureRecognizer_;
  }
  const std::shared_ptr<plat::SwipeGestureRecognizer>& selfSwipeUpGestureRecognizer() const {
    return selfSwipeUpGestureRecognizer_;
  }
  const std::shared_ptr<plat::SwipeGestureRecognizer>& selfSwipeDownGestureRecognizer() const {
    return selfSwipeDownGestureRecognizer_;
  }
  const std::shared_ptr<plat::SwipeGestureRecognizer>& remoteSwipeUpGestureRecognizer() const {
    return remoteSwipeUpGestureRecognizer_;
  }
  const std::shared_ptr<plat::SwipeGestureRecognizer>& stripSwipeDownGestureRecognizer() const {
    return stripSwipeDownGestureRecognizer_;
  }
  const std::optional<plat::Rect>& oldSelfViewMoveBounds() const { return oldSelfViewMoveBounds_; }

 protected:
  KRATavloView() = default;
  friend class plat::View;

 private:
  bool isLandscape() { return deviceOrientation() == KRATavloOrientationLandscapeLeft ||
                              deviceOrientation() == KRATavloOrientationLandscapeRight; }
  void applySelfViewFrame(plat::Rect frame);

  std::shared_ptr<plat::View> tavloControlsView_, selfView_, notificationView_, remoteSpeakerView_,
      participantListView_, participantControlsView_;
  std::shared_ptr<KRATavloBackgroundView> backgroundView_;
  std::shared_ptr<KRATavloStatusMessageView> statusLabel_;
  bool isControlUIVisible_ = true;
  bool areParticipantControlsVisible_ = false;
  bool isParticipantListEnabled_ = false;
  bool isParticipantListHidden_ = false;
  // The move area of the last small placement; none while the self view is
  // not small.
  std::optional<plat::Rect> oldSelfViewMoveBounds_;
  bool isSelfViewZoomedOut_ = false;
  std::shared_ptr<plat::SwipeGestureRecognizer> selfSwipeUpGestureRecognizer_, selfSwipeDownGestureRecognizer_,
      remoteSwipeUpGestureRecognizer_, stripSwipeDownGestureRecognizer_;
  std::shared_ptr<plat::PanGestureRecognizer> selfPanGestureRecognizer_;
  uint32_t activeParticipantCount_ = 0;
  uint32_t invitedParticipantCount_ = 0;
  std::weak_ptr<KRATavloParticipantsStateResponder> participantsStateResponder_;
  int32_t deviceOrientation_ = KRATavloOrientationUnknown;
  bool isConnected_ = false;
  int32_t roomState_ = KRATavloRoomStateNotConnected;
};
