/*
 * Shows the selected entity's name with pin, microphone and block buttons, and turns taps into
 * requests on the call. Selection, pin and call events all end in updateControlStates, which
 * redraws the whole bar from the stored fields; while no view is loaded the fields are still kept,
 * and loadView draws them. Button taps travel back by action name, through the handlers that
 * initWithTavlo registers. A pin goes to the state responder and returns through
 * setLockedParticipant, while ignoring and blocking pass through alerts first.
 */
#include "RellixApp/Source/Calls/KRATavloParticipantControlsViewController.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {

// In each pair the first icon is for the normal state and the second for the highlighted one, the
// order in which setIcons takes them.
constexpr int32_t kBlockIcon = 34, kBlockHighlightedIcon = 35;
constexpr int32_t kMicOnIcon = 40, kMicOnHighlightedIcon = 41;
constexpr int32_t kMicOffIcon = 42, kMicOffHighlightedIcon = 43;
constexpr int32_t kPinIcon = 44, kPinHighlightedIcon = 45;
const KRFEdgeInsets kInsets{0, 10, 0, 10};
// The alerts number their cancel button 0, the others from 1.
constexpr int32_t kCancelIndex = 0;

// Both states change together; replacing the normal image alone would bring back the old
// microphone while the button is pressed.
void setIcons(const std::shared_ptr<plat::Button>& button, int32_t normal, int32_t highlighted) {
  button->setImage_forState(KRAImages::imageForIconId(normal), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(highlighted), plat::kControlStateHighlighted);
}

// The button knows its action only by name. The string has to match one of the names registered in
// initWithTavlo, and nothing checks this at compile time.
std::shared_ptr<plat::Button> iconButton(int32_t normal, int32_t highlighted,
                                         const std::shared_ptr<plat::Responder>& target, const std::string& action) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  setIcons(button, normal, highlighted);
  button->addTarget_action_forControlEvents(target, action, plat::kControlEventTouchUpInside);
  return button;
}

std::string format(KRAStringId id, const std::string& name) { return KRAFormat(KRAStrings::stringForId(id), {name}); }

// Expects a participant that is not null. One without a person counts as no phone participant, so
// its buttons stay visible.
bool isPhoneParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) {
  const auto person = participant->person();
  return person && person->personType() == KRMPersonTypePstn;
}

}  // namespace

std::shared_ptr<KRATavloParticipantControlsView> KRATavloParticipantControlsView::initWithTarget(
    const std::shared_ptr<plat::Responder>& target) {
  auto view = plat::View::make<KRATavloParticipantControlsView>(plat::Rect{});
  view->configure();
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloOverlayBackground));
  view->setContentEdgeInsets(kInsets);
  view->setSubViewSizingMode(KRFSubviewSizingModeFit);
  // The name label has to be added last: the last subview is the one stretched over the rest of
  // the row, and a button added after it would take that room instead.
  view->setDoesLastSubviewFillRemainingFrame(true);
  view->setSubViewAlignment(KRFLayoutDirection{KRFLayoutAlignmentCenter, KRFLayoutAlignmentCenter});
  // A row from the right edge leftwards: block, microphone, pin, then the
  // name over the rest of the row.
  view->setLayoutDirection(KRFLayoutDirection{KRFLayoutDirectionNone, KRFLayoutDirectionBackward});
  view->setGap(KRFLayoutGap{kGap, 0});
  view->blockButton_ = iconButton(kBlockIcon, kBlockHighlightedIcon, target, "didSelectBlockParticipant");
  view->addSubview(view->blockButton_);
  // Starts with the microphone on, in step with the initial false of showsParticipantAudioMuted_.
  view->audioMuteButton_ = iconButton(kMicOnIcon, kMicOnHighlightedIcon, target, "didSelectMuteParticipant");
  view->addSubview(view->audioMuteButton_);
  view->lockButton_ = iconButton(kPinIcon, kPinHighlightedIcon, target, "didSelectLockSpeaker");
  view->addSubview(view->lockButton_);
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloControlsParticipantName));
  label->setTextColor(KRAColorForRole(KRAColorRole::kraTavloControlsParticipantName));
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setNumberOfLines(1);
  label->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  view->displayNameLabel_ = label;
  view->addSubview(label);
  return view;
}

// The flag and the icons are set in one place, so showsParticipantAudioMuted() tells what the
// button shows.
void KRATavloParticipantControlsView::setIsParticipantAudioMuted(bool muted) {
  showsParticipantAudioMuted_ = muted;
  if (muted)
    setIcons(audioMuteButton_, kMicOffIcon, kMicOffHighlightedIcon);
  else
    setIcons(audioMuteButton_, kMicOnIcon, kMicOnHighlightedIcon);
}

// No name empties the label, so the name of the entity selected before does not linger.
void KRATavloParticipantControlsView::setParticipantDisplayName(const std::optional<std::string>& name) {
  displayNameLabel_->setText(name.value_or(std::string()));
}

// Touches the three buttons only; the name label stays visible for invitees and phone
// participants.
void KRATavloParticipantControlsView::setAreControlsHidden(bool hidden) {
  for (const auto& button : {blockButton_, audioMuteButton_, lockButton_}) button->setHidden(hidden);
  setNeedsLayout();
}

// The call must not be null, as it is used at once. The controller is put in a shared_ptr first
// because the registration as observer needs one, and by plain new because make_shared cannot
// reach the protected constructor.
std::shared_ptr<KRATavloParticipantControlsViewController> KRATavloParticipantControlsViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloParticipantControlsViewController> controller(
      new KRATavloParticipantControlsViewController());
  controller->tavlo_ = std::move(tavlo);
  controller->tavlo_->addObserver(controller);
  // The handlers are stored in the controller itself, so a strong pointer in them would be a cycle
  // that keeps it alive for good.
  std::weak_ptr<KRATavloParticipantControlsViewController> weak = controller;
  const std::pair<const char*, void (KRATavloParticipantControlsViewController::*)()> actions[] = {
      {"didSelectLockSpeaker", &KRATavloParticipantControlsViewController::didSelectLockSpeaker},
      {"didSelectMuteParticipant", &KRATavloParticipantControlsViewController::didSelectMuteParticipant},
      {"didSelectBlockParticipant", &KRATavloParticipantControlsViewController::didSelectBlockParticipant}};
  // Each handler carries its own copy of the method pointer, since the array is gone when this
  // method returns.
  for (const auto& [name, method] : actions)
    controller->setActionHandler(name, [weak, method = method](const std::shared_ptr<plat::Responder>&) {
      if (auto me = weak.lock()) ((*me).*method)();
    });
  return controller;
}

// The target comes from shared_from_this(), so the controller must already be owned by a
// shared_ptr. The last call brings in a selection or pin that was set while there was no view.
void KRATavloParticipantControlsViewController::loadView() {
  controlsView_ = KRATavloParticipantControlsView::initWithTarget(shared_from_this());
  setView(controlsView_);
  updateControlStates();
}

// Called with the outcome of a pin request; it stores and redraws but does not report to the
// responder again, so the two cannot call each other in a loop.
void KRATavloParticipantControlsViewController::setLockedParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant == lockedParticipant_) return;
  lockedParticipant_ = participant;
  updateControlStates();
}

void KRATavloParticipantControlsViewController::setSelectedEntity(const KRATavloEntity& entity) {
  if (entity == selectedEntity_) return;
  selectedEntity_ = entity;
  updateControlStates();
}

// Works as a toggle: with A selected and A pinned it asks for null, with B or no one pinned it
// asks for A. lockedParticipant_ is not changed here; it changes when setLockedParticipant is
// called. Without a responder the tap does nothing.
void KRATavloParticipantControlsViewController::didSelectLockSpeaker() {
  auto responder = participantsStateResponder();
  if (!responder) return;
  const auto& participant = selectedEntity_.participant;
  responder->changeLockedParticipant(participant == lockedParticipant_ ? nullptr : participant);
}

void KRATavloParticipantControlsViewController::didSelectMuteParticipant() {
  // An invitee is no one the room could mute.
  if (selectedEntity_.participant) tavlo_->remoteMuteParticipant(selectedEntity_.participant);
}

// Blocking takes two stages. For a participant not yet blocked in the call, the ignore alert comes
// first. For one already blocked there, the tap goes straight to the offer to block the person,
// and does nothing if there is no person or the person is blocked already.
void KRATavloParticipantControlsViewController::didSelectBlockParticipant() {
  const auto participant = selectedEntity_.participant;
  if (!participant) return;
  const auto person = participant->person();
  if (participant->isBlocked()) {
    if (person && !person->isBlocked()) showBlockPerson(person);
  } else {
    showIgnoreParticipant(participant);
  }
}

// Recomputes everything from the current fields rather than applying a change, so it can be called
// after any event and in any order. Without a view it does nothing.
void KRATavloParticipantControlsViewController::updateControlStates() {
  if (!controlsView_) return;
  const auto& participant = selectedEntity_.participant;
  controlsView_->setAreControlsHidden(!participant || isPhoneParticipant(participant));
  controlsView_->setIsParticipantAudioMuted(participant && !participant->isReceivingAudio());
  controlsView_->setParticipantDisplayName(displayNameForSelectedEntity());
  // For a participant this is the block within the call, for an invited person the block of the
  // person. An invited circle, or no selection, leaves it false.
  bool blocked = false;
  if (participant) {
    blocked = participant->isBlocked();
  } else if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(selectedEntity_.invitedEntity)) {
    blocked = person->isBlocked();
  }
  controlsView_->setIsParticipantBlocked(blocked);
  // The first test matters: with an invitee selected and no one pinned both pointers are null, and
  // the comparison alone would report a pinned speaker.
  controlsView_->setIsParticipantLockedSpeaker(participant && participant == lockedParticipant_);
}

// A participant takes precedence over an invited entity. One without a person gives no name, and
// so does an empty selection; the bar then shows an empty label.
std::optional<std::string> KRATavloParticipantControlsViewController::displayNameForSelectedEntity() const {
  if (const auto& participant = selectedEntity_.participant) {
    const auto person = participant->person();
    if (!person) return std::nullopt;
    return person->displayName();
  }
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(selectedEntity_.invitedEntity))
    return person->displayName();
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(selectedEntity_.invitedEntity))
    return circle->displayName();
  return std::nullopt;
}

// A participant without a person still gets the alert, with an empty name in its texts. The
// handler holds this participant, so the answer applies to the one named in the alert even if the
// selection has changed meanwhile.
void KRATavloParticipantControlsViewController::showIgnoreParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  const auto person = participant->person();
  const std::string name = person ? person->displayName() : std::string();
  std::weak_ptr<KRATavloParticipantControlsViewController> weak =
      weakSelf<KRATavloParticipantControlsViewController>();
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      format(KRAStringId::video_call_ignore_participant_alert_title, name),
      format(KRAStringId::video_call_ignore_participant_alert_message, name),
      KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::video_call_ignore_participant_button)},
      [weak, participant](KRFAlertView&, int32_t index) {
        auto me = weak.lock();
        // Cancel is 0 and the ignore button, the only other one, is 1; so index 1 goes on to the
        // block and index 0 ends here.
        if (!me || index == kCancelIndex) return;
        me->tavlo_->mediaBlockParticipant(participant);
        // The media is already ignored at this point, so cancelling the second alert leaves the
        // participant ignored and the person not blocked.
        if (auto who = participant->person()) me->showBlockPerson(who);
      });
  showAlert(alert);
}

// Reached from the ignore alert's answer, or directly from the block button when the participant
// is already ignored.
void KRATavloParticipantControlsViewController::showBlockPerson(const std::shared_ptr<KRMPerson>& person) {
  if (!person) return;
  const std::string name = person->displayName();
  std::weak_ptr<KRATavloParticipantControlsViewController> weak =
      weakSelf<KRATavloParticipantControlsViewController>();
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      format(KRAStringId::video_call_block_participant_alert_title, name),
      format(KRAStringId::video_call_block_participant_alert_message, name),
      KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::video_call_block_participant_button)},
      [weak, person](KRFAlertView&, int32_t index) {
        auto me = weak.lock();
        if (!me || index == kCancelIndex) return;
        // The request is kept in a field while it is under way; the handler takes the controller
        // weakly, so a pending answer does not keep the call screen's bar alive.
        me->blockRequest_ = person->block_completionHandler(true, [weak](int32_t code) {
          // The person's answer comes on the callback queue.
          KRCSharedAsyncQueues()->dispatchOnMainQueue([weak, code] {
            // Locked here and not on the callback queue, so the controller is touched, and its
            // last reference possibly dropped, on the main queue only. If it is gone, the answer
            // is ignored.
            auto controller = weak.lock();
            if (!controller) return;
            controller->blockRequest_.reset();
            // Success is silent; only a failure brings up another alert.
            if (!KRMIsSuccessResultCode(code)) controller->showBlockError();
          });
        });
      });
  showAlert(alert);
}

// Its single button is the cancel button, titled OK, and there is nothing to do on a tap, hence no
// handler.
void KRATavloParticipantControlsViewController::showBlockError() {
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::video_call_block_participant_error_title),
      KRAStrings::stringForId(KRAStringId::video_call_block_participant_error_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr);
  showAlert(alert);
}

// Null is refused first; otherwise an event without a participant would match a selection that is
// an invitee, whose participant is null too.
void KRATavloParticipantControlsViewController::updateIfSelected(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant && participant == selectedEntity_.participant) updateControlStates();
}

// Only the blocked side matters to the bar; who did the blocking is left unused.
void KRATavloParticipantControlsViewController::tavlo_didReceiveMediaBlockFor_from(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& blocked,
    const std::shared_ptr<KRMTavloParticipant>&) {
  updateIfSelected(blocked);
}

void KRATavloParticipantControlsViewController::tavlo_didReceiveRemoteMuteFor_from(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& mutee,
    const std::shared_ptr<KRMTavloParticipant>&) {
  updateIfSelected(mutee);
}

// The event's flag is not used: the redraw asks the participant itself, as for every other change.
void KRATavloParticipantControlsViewController::tavlo_didChangeAudioMuteState_forParticipant(
    const std::shared_ptr<KRMTavlo>&, bool, const std::shared_ptr<KRMTavloParticipant>& participant) {
  updateIfSelected(participant);
}
