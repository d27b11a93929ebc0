/*
 * Builds the call's row of buttons and turns taps into requests to the call. A button sends its
 * action by name to the controller, whose handler table maps the name to a method; the method asks
 * the call and updates the view at once, without waiting for the call to confirm. Because the call
 * may report its old mute state for a while, the controller remembers the last mute it asked for
 * until the call agrees. The view only displays: its setters change icons and layout and never
 * reach the call.
 */
#include "RellixApp/Source/Calls/KRATavloControlsViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {

constexpr int32_t kHangupIcon = 38, kHangupHighlightedIcon = 39;
// The On icons show while nothing is muted and the Off icons while muted:
// setIsOutgoingAudioMuted(false) picks 40 and 41, true picks 42 and 43.
constexpr int32_t kMicOnIcon = 40, kMicOnHighlightedIcon = 41;
constexpr int32_t kMicOffIcon = 42, kMicOffHighlightedIcon = 43;
constexpr int32_t kVideoOffIcon = 50, kVideoOffHighlightedIcon = 51;
constexpr int32_t kVideoOnIcon = 52, kVideoOnHighlightedIcon = 53;
constexpr int32_t kSwitchCameraIcon = 54, kSwitchCameraHighlightedIcon = 55;
constexpr float kStartVideoCornerRadius = 3;
const plat::EdgeInsets kStartVideoInsets{7, 9, 7, 9};
const KRFEdgeInsets kVideoInsets{0, 10, 0, 10};
const KRFEdgeInsets kNoVideoInsets{0, 15, 0, 17};
const plat::Color kWhite{1, 1, 1, 1};

// The action must be spelled exactly as in the table of initWithTavlo, which is where the
// controller finds the method for it; the compiler does not check the match.
std::shared_ptr<plat::Button> iconButton(int32_t normal, int32_t highlighted, const std::shared_ptr<plat::Responder>& target,
                                         const std::string& action) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setImage_forState(KRAImages::imageForIconId(normal), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(highlighted), plat::kControlStateHighlighted);
  button->addTarget_action_forControlEvents(target, action, plat::kControlEventTouchUpInside);
  return button;
}

// Both states change together, or a pressed button would show the icon of the other mute state.
void setIcons(const std::shared_ptr<plat::Button>& button, int32_t normal, int32_t highlighted) {
  button->setImage_forState(KRAImages::imageForIconId(normal), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(highlighted), plat::kControlStateHighlighted);
}

}  // namespace

std::shared_ptr<KRATavloControlsView> KRATavloControlsView::initWithTarget_isVideoEnabled_hasFrontCamera(
    const std::shared_ptr<plat::Responder>& target, bool isVideoEnabled, bool hasFrontCamera) {
  auto view = plat::View::make<KRATavloControlsView>(plat::Rect{});
  view->configure();
  view->setSubViewAlignment(KRFLayoutDirection{KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter});
  // One row, stacked from the right edge leftwards.
  view->setLayoutDirection(KRFLayoutDirection{KRFLayoutDirectionNone, KRFLayoutDirectionBackward});
  view->setGap(KRFLayoutGap{kButtonGap, 0});
  // The order of adding is the order on screen from the right: hang-up, microphone, camera switch
  // if there is one, video mute, start video. Start video has to stay last, because the layout
  // without video lets the last subview fill the remaining width.
  view->hangupButton_ = iconButton(kHangupIcon, kHangupHighlightedIcon, target, "didSelectHangup");
  view->addSubview(view->hangupButton_);
  view->micMuteButton_ = iconButton(kMicOnIcon, kMicOnHighlightedIcon, target, "didSelectMicMute");
  view->addSubview(view->micMuteButton_);
  // Without a front camera switchCameraButton_ stays null, so later uses must test it.
  if (hasFrontCamera) {
    view->switchCameraButton_ =
        iconButton(kSwitchCameraIcon, kSwitchCameraHighlightedIcon, target, "didSelectSwitchCamera");
    view->addSubview(view->switchCameraButton_);
  }
  view->videoMuteButton_ = iconButton(kVideoOnIcon, kVideoOnHighlightedIcon, target, "didSelectVideoMute");
  view->addSubview(view->videoMuteButton_);
  auto start = plat::Button::buttonWithType(plat::ButtonType::Custom);
  start->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloStartVideoButtonBackground));
  start->setContentEdgeInsets(kStartVideoInsets);
  start->setTitle_forState(KRAStrings::stringForId(KRAStringId::video_call_start_video_button),
                           plat::kControlStateNormal);
  start->setTitleColor_forState(kWhite, plat::kControlStateNormal);
  start->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloStartVideoButton));
  start->layer()->setCornerRadius(kStartVideoCornerRadius);
  start->setClipsToBounds(true);
  start->addTarget_action_forControlEvents(target, "didSelectStartVideo", plat::kControlEventTouchUpInside);
  view->startVideoButton_ = start;
  view->addSubview(start);
  // Comes after the buttons are made, since it hides or shows them through their fields.
  view->setOutgoingVideoStateEnabled(isVideoEnabled);
  return view;
}

void KRATavloControlsView::setIsOutgoingAudioMuted(bool muted) {
  showsOutgoingAudioMuted_ = muted;
  if (muted)
    setIcons(micMuteButton_, kMicOffIcon, kMicOffHighlightedIcon);
  else
    setIcons(micMuteButton_, kMicOnIcon, kMicOnHighlightedIcon);
}

void KRATavloControlsView::setIsOutgoingVideoMuted(bool muted) {
  showsOutgoingVideoMuted_ = muted;
  if (muted)
    setIcons(videoMuteButton_, kVideoOffIcon, kVideoOffHighlightedIcon);
  else
    setIcons(videoMuteButton_, kVideoOnIcon, kVideoOnHighlightedIcon);
}

// Switches the row between its two layouts. Enabled shows video mute and the camera switch and
// hides start video; disabled does the reverse and lets start video take the rest of the row.
// Exactly one of video mute and start video is visible after it.
void KRATavloControlsView::setOutgoingVideoStateEnabled(bool enabled) {
  isOutgoingVideoStateEnabled_ = enabled;
  setContentEdgeInsets(enabled ? kVideoInsets : kNoVideoInsets);
  setSubViewSizingMode(enabled ? KRFSubviewSizingModeFill : KRFSubviewSizingModeFit);
  setDoesLastSubviewFillRemainingFrame(!enabled);
  startVideoButton_->setHidden(enabled);
  videoMuteButton_->setHidden(!enabled);
  if (switchCameraButton_) switchCameraButton_->setHidden(!enabled);
  setNeedsLayout();
}

// The call must not be null: it is used here at once and later without a test.
std::shared_ptr<KRATavloControlsViewController> KRATavloControlsViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloControlsViewController> controller(new KRATavloControlsViewController());
  controller->tavlo_ = std::move(tavlo);
  controller->tavlo_->addObserver(controller);
  // The controller stores these handlers itself, so a shared pointer captured in them would keep
  // it alive for ever. The weak one is locked for each tap, which also holds the controller while
  // its method runs.
  std::weak_ptr<KRATavloControlsViewController> weak = controller;
  const std::pair<const char*, void (KRATavloControlsViewController::*)()> actions[] = {
      {"didSelectHangup", &KRATavloControlsViewController::didSelectHangup},
      {"didSelectMicMute", &KRATavloControlsViewController::didSelectMicMute},
      {"didSelectVideoMute", &KRATavloControlsViewController::didSelectVideoMute},
      {"didSelectSwitchCamera", &KRATavloControlsViewController::didSelectSwitchCamera},
      {"didSelectStartVideo", &KRATavloControlsViewController::didSelectStartVideo}};
  for (const auto& [name, method] : actions)
    controller->setActionHandler(name, [weak, method = method](const std::shared_ptr<plat::Responder>&) {
      if (auto me = weak.lock()) ((*me).*method)();
    });
  return controller;
}

// Until this runs controlsView_ is null, which is why the methods below test it. The new view
// starts with the unmuted icons, so the call's present mutes are set before it is shown.
void KRATavloControlsViewController::loadView() {
  controlsView_ = KRATavloControlsView::initWithTarget_isVideoEnabled_hasFrontCamera(
      shared_from_this(), tavlo_->isVideoEnabled(), hasFrontCamera_);
  controlsView_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloOverlayBackground));
  controlsView_->setIsOutgoingAudioMuted(tavlo_->isOutgoingAudioMuted());
  controlsView_->setIsOutgoingVideoMuted(tavlo_->isOutgoingVideoMuted());
  setView(controlsView_);
}

// Gives the mute state the user last asked for while the call has yet to report it, else the
// call's own. Say the call reports false and a tap asks for true: a second quick tap still finds
// false reported, but the pending true wins and the tap asks for false. Without it the second tap
// would ask for true again. Once both agree the pending value is dropped, so later changes in the
// call show through.
bool KRATavloControlsViewController::currentAudioMuted() {
  const bool reported = tavlo_->isOutgoingAudioMuted();
  if (pendingAudioMute_ && *pendingAudioMute_ == reported) pendingAudioMute_.reset();
  return pendingAudioMute_.value_or(reported);
}

// Works as currentAudioMuted() does, with a pending value of its own, so the two mutes never
// affect each other.
bool KRATavloControlsViewController::currentVideoMuted() {
  const bool reported = tavlo_->isOutgoingVideoMuted();
  if (pendingVideoMute_ && *pendingVideoMute_ == reported) pendingVideoMute_.reset();
  return pendingVideoMute_.value_or(reported);
}

// Does not leave the call itself: it hands on a didSelectExitTavlo action, and whoever handles
// that decides what hanging up does.
void KRATavloControlsViewController::didSelectHangup() {
  KRFHandleAction_withObject(self<plat::ViewController>(), "didSelectExitTavlo",
                             nullptr);
}

void KRATavloControlsViewController::didSelectMicMute() {
  const bool mute = !currentAudioMuted();
  // Recorded before the request goes out, so the next tap toggles from this value whatever the
  // call reports by then.
  pendingAudioMute_ = mute;
  tavlo_->muteOutgoingAudio(mute);
  if (controlsView_) controlsView_->setIsOutgoingAudioMuted(mute);
}

void KRATavloControlsViewController::didSelectVideoMute() {
  const bool mute = !currentVideoMuted();
  pendingVideoMute_ = mute;
  tavlo_->muteOutgoingVideo(mute);
  if (controlsView_) controlsView_->setIsOutgoingVideoMuted(mute);
}

void KRATavloControlsViewController::didSelectSwitchCamera() {
  if (!hasFrontCamera_) return;
  // Toggles from what the call reports, with no pending value as the mutes have.
  tavlo_->setIsUsingFrontCamera(!tavlo_->isUsingFrontCamera());
}

void KRATavloControlsViewController::didSelectStartVideo() {
  tavlo_->startOutgoingVideo();
  // Video may have been muted before it was started. With false pending, a tap on video mute right
  // afterwards asks for true, even if the call still reports muted.
  pendingVideoMute_ = false;
  tavlo_->muteOutgoingVideo(false);
  if (controlsView_) {
    controlsView_->setIsOutgoingVideoMuted(false);
    controlsView_->enableOutgoingVideo();
  }
}

void KRATavloControlsViewController::tavlo_didReceiveRemoteMuteFor_from(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& mutee,
    const std::shared_ptr<KRMTavloParticipant>&) {
  // Participants are compared by pointer. The null test comes first because selfParticipant()
  // could be null too, and two nulls would pass as a match.
  if (!mutee || mutee != tavlo_->selfParticipant()) return;
  // Someone else muted us: the call's state is the truth again.
  pendingAudioMute_.reset();
  // Read from the call after the pending value is gone. Had a pending false stayed while the call
  // reports true, the next tap would ask to mute again instead of unmuting.
  if (controlsView_) controlsView_->setIsOutgoingAudioMuted(tavlo_->isOutgoingAudioMuted());
}
