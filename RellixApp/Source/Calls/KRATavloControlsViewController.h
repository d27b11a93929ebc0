// The bottom bar of the in-call screen while nobody is selected: hang up,
// microphone, camera switch, camera and, in a call started without video, a
// wide start-video button in place of the two camera buttons. The
// controller turns taps into requests of the call and keeps the icons in
// step with the call's mutes.
//
// Main queue only; the call's setters hop to its signaling thread.
#pragma once

#include <memory>
#include <optional>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/Button.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"

class KRATavloControlsView : public KRFHorizontalLayout {
 public:
  static constexpr float kButtonGap = 34;

  // `target` answers the buttons' actions; no camera-switch button without
  // a front camera.
  static std::shared_ptr<KRATavloControlsView> initWithTarget_isVideoEnabled_hasFrontCamera(
      const std::shared_ptr<plat::Responder>& target, bool isVideoEnabled, bool hasFrontCamera);
  void setIsOutgoingAudioMuted(bool muted);
  void setIsOutgoingVideoMuted(bool muted);
  void enableOutgoingVideo() { setOutgoingVideoStateEnabled(true); }
  void setOutgoingVideoStateEnabled(bool enabled);
  bool isOutgoingVideoStateEnabled() const { return isOutgoingVideoStateEnabled_; }
  bool showsOutgoingAudioMuted() const { return showsOutgoingAudioMuted_; }
  bool showsOutgoingVideoMuted() const { return showsOutgoingVideoMuted_; }

  const std::shared_ptr<plat::Button>& hangupButton() const { return hangupButton_; }
  const std::shared_ptr<plat::Button>& micMuteButton() const { return micMuteButton_; }
  // Null without a front camera.
  const std::shared_ptr<plat::Button>& switchCameraButton() const { return switchCameraButton_; }
  const std::shared_ptr<plat::Button>& videoMuteButton() const { return videoMuteButton_; }
  const std::shared_ptr<plat::Button>& startVideoButton() const { return startVideoButton_; }

 protected:
  KRATavloControlsView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Button> hangupButton_, micMuteButton_, switchCameraButton_, videoMuteButton_,
      startVideoButton_;
  bool isOutgoingVideoStateEnabled_ = false;
  bool showsOutgoingAudioMuted_ = false;
  bool showsOutgoingVideoMuted_ = false;
};

class KRATavloControlsViewController : public KRFViewController, public KRMTavloObserver {
 public:
  static std::shared_ptr<KRATavloControlsViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);
  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  // The device's, unless a test says otherwise before the view loads.
  bool hasFrontCamera() const { return hasFrontCamera_; }
  void setHasFrontCamera(bool has) { hasFrontCamera_ = has; }
  std::shared_ptr<KRATavloControlsView> tavloControlsView() const { return controlsView_; }

  void loadView() override;
  void didUnloadView() override { controlsView_.reset(); }

  void didSelectHangup();
  void didSelectMicMute();
  void didSelectVideoMute();
  void didSelectSwitchCamera();
  void didSelectStartVideo();

  void tavlo_didReceiveRemoteMuteFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& mutee,
                                          const std::shared_ptr<KRMTavloParticipant>& muter) override;

 protected:
  KRATavloControlsViewController() = default;

 private:
  // The mute state a toggle starts from: the call's, unless a request of
  // ours has not reached it yet.
  bool currentAudioMuted();
  bool currentVideoMuted();

  std::shared_ptr<KRATavloCall> tavlo_;
  std::shared_ptr<KRATavloControlsView> controlsView_;
  bool hasFrontCamera_ = KRATavloDeviceHasFrontCamera();
  // The last mute asked of the call while the call does not report it yet
  // (its setters hop to another thread before the state changes).
  std::optional<bool> pendingAudioMute_;
  std::optional<bool> pendingVideoMute_;
};
