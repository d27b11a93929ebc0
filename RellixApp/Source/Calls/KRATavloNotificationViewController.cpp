/*
 * Decides which notice of a call the banner shows and for how long. Notices come from the call's
 * own list or are made here from call events, and all pass through setCurrentMessage(), which
 * updates the view and starts a timer for passing ones. When a notice ends, nextMessage() removes
 * it from the call and takes the front of the list. A notice that needs a tap is not displaced by
 * local ones.
 */
#include "RellixApp/Source/Calls/KRATavloNotificationViewController.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {

// An absent participant or person gives an empty name, so the callers can format their text
// without null checks.
std::string nameOf(const std::shared_ptr<KRMTavloParticipant>& participant) {
  const auto person = participant ? participant->person() : nullptr;
  return person ? person->displayName() : std::string();
}

std::string text(KRAStringId id, const std::vector<std::string>& arguments) {
  return KRAFormat(KRAStrings::stringForId(id), arguments);
}

}  // namespace

// Registers the three action names the banner's buttons send; they have to match the strings in
// the view. The observer and the weak pointer both need the controller to be owned by a shared
// pointer first.
std::shared_ptr<KRATavloNotificationViewController> KRATavloNotificationViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloNotificationViewController> controller(new KRATavloNotificationViewController());
  controller->tavlo_ = std::move(tavlo);
  controller->tavlo_->addObserver(controller);
  std::weak_ptr<KRATavloNotificationViewController> weak = controller;
  const std::pair<const char*, void (KRATavloNotificationViewController::*)()> actions[] = {
      {"didSelectCancel", &KRATavloNotificationViewController::didSelectCancel},
      {"didSelectStayInTavlo", &KRATavloNotificationViewController::didSelectStayInTavlo},
      {"didSelectLeaveTavlo", &KRATavloNotificationViewController::didSelectLeaveTavlo}};
  for (const auto& [name, method] : actions)
    controller->setActionHandler(name, [weak, method = method](const std::shared_ptr<plat::Responder>&) {
      if (auto me = weak.lock()) ((*me).*method)();
    });
  return controller;
}

void KRATavloNotificationViewController::loadView() {
  notificationView_ = KRATavloNotificationView::initWithTarget(shared_from_this());
  // Hidden until a notice is set, as an empty call list leaves the banner with nothing to show.
  notificationView_->setHidden(true);
  setView(notificationView_);
  updateCurrentMessage();
}

// Compares objects, not texts: the same notice again changes nothing and does not restart its
// timer, while a new notice with equal wording counts as a new showing. Null hides the banner. If
// the view is not loaded yet, the state and the timer still move on.
void KRATavloNotificationViewController::setCurrentMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message) {
  if (message == currentMessage_) return;
  currentMessage_ = message;
  // Raised for every change, also to null, so that a timer started earlier can tell that its
  // showing is over.
  ++currentMessageShowing_;
  if (notificationView_) {
    notificationView_->setHidden(!message);
    notificationView_->showMessage_messageType(message ? std::optional<std::string>(message->message()) : std::nullopt,
                                               message ? message->messageType() : KRMTavloNotificationTypeInformation);
  }
  if (message && message->messageType() == KRMTavloNotificationTypeInformation) startTimer();
}

// Drops the new notice, without queueing it, while one with buttons is up: someone entering during
// a stay-or-leave question is not announced. A passing notice is replaced at once. The new notice
// is shown directly and not added to the call's list.
void KRATavloNotificationViewController::addMessage_withMessageId_messageType(const std::string& message,
                                                                              const std::string& messageId,
                                                                              int32_t type) {
  if (currentMessage_ && currentMessage_->messageType() != KRMTavloNotificationTypeInformation) return;
  auto notice = KRMTavloNotificationMessage::initWithMessage_messageId_messageType(message, messageId, type);
  // A passing notice of the call's list gives way for good.
  if (currentMessage_) tavlo_->removeNotificationMessage(currentMessage_);
  setCurrentMessage(notice);
}

// Removal has to come first. With the old notice still at the front of the list,
// updateCurrentMessage() would pick it again and setCurrentMessage() would see no change.
void KRATavloNotificationViewController::nextMessage() {
  if (currentMessage_) tavlo_->removeNotificationMessage(currentMessage_);
  updateCurrentMessage();
}

void KRATavloNotificationViewController::updateCurrentMessage() {
  const auto notices = tavlo_->notificationMessages();
  setCurrentMessage(notices.empty() ? nullptr : notices.front());
}

// Remembers the number of the showing it was started for. If showing 4 is closed early and showing
// 5 follows, the timer of 4 finds 5 on the counter and does nothing, so 5 runs its full time. The
// weak pointer lets the controller go away while a timer is pending.
void KRATavloNotificationViewController::startTimer() {
  std::weak_ptr<KRATavloNotificationViewController> weak =
      weakSelf<KRATavloNotificationViewController>();
  const uint64_t showing = currentMessageShowing_;
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kPassingNoticeNanos, [weak, showing] {
    auto me = weak.lock();
    // The timer belongs to this one showing: a later showing, even of the
    // same notice, keeps its own three seconds.
    if (me && me->currentMessage_ && showing == me->currentMessageShowing_) me->nextMessage();
  });
}

// Clears the question first, then sends "didSelectExitTavlo" on from this controller; leaving the
// call is done by whoever answers that action.
void KRATavloNotificationViewController::didSelectLeaveTavlo() {
  nextMessage();
  KRFHandleAction_withObject(self<plat::ViewController>(), "didSelectExitTavlo",
                             nullptr);
}

// Carries an empty message id and the passing type, so setCurrentMessage() gives it a timer and it
// needs no tap.
void KRATavloNotificationViewController::addLocalNotice(const std::string& notice) {
  addMessage_withMessageId_messageType(notice, std::string(), KRMTavloNotificationTypeInformation);
}

// Picks the wording by the local user's part. If the local user is the subject, the text names the
// actor; if the actor, it names the subject; otherwise it names both, actor first. The null checks
// matter: without them a missing participant would equal a missing self and be reported as the
// local user.
void KRATavloNotificationViewController::addActionNotice(const std::shared_ptr<KRMTavloParticipant>& subject,
                                                         const std::shared_ptr<KRMTavloParticipant>& actor,
                                                         KRAStringId onSelf, KRAStringId bySelf, KRAStringId byOther) {
  if (!isMediaConnected()) return;
  const auto self = tavlo_->selfParticipant();
  if (subject && subject == self)
    addLocalNotice(text(onSelf, {nameOf(actor)}));
  else if (actor && actor == self)
    addLocalNotice(text(bySelf, {nameOf(subject)}));
  else
    addLocalNotice(text(byOther, {nameOf(actor), nameOf(subject)}));
}

void KRATavloNotificationViewController::tavlo_participantEntered_wasLocallyInvited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& participant, bool) {
  if (isMediaConnected()) addLocalNotice(text(KRAStringId::video_call_notification_user_entered, {nameOf(participant)}));
}

void KRATavloNotificationViewController::tavlo_participantExited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (isMediaConnected()) addLocalNotice(text(KRAStringId::video_call_notification_user_exited, {nameOf(participant)}));
}

// The one muted comes first and the one muting second, the order addActionNotice() expects;
// swapped, the notice would turn the event around.
void KRATavloNotificationViewController::tavlo_didReceiveRemoteMuteFor_from(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& mutee,
    const std::shared_ptr<KRMTavloParticipant>& muter) {
  addActionNotice(mutee, muter, KRAStringId::video_call_notification_remote_user_muted_self,
                  KRAStringId::video_call_notification_self_muted_remote_user,
                  KRAStringId::video_call_notification_remote_user_muted_remote_user);
}

void KRATavloNotificationViewController::tavlo_didReceiveMediaBlockFor_from(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& blocked,
    const std::shared_ptr<KRMTavloParticipant>& blocking) {
  addActionNotice(blocked, blocking, KRAStringId::video_call_notification_remote_user_blocked_self,
                  KRAStringId::video_call_notification_self_blocked_remote_user,
                  KRAStringId::video_call_notification_remote_user_blocked_remote_user);
}

// A missing and an empty subject are treated alike and reported as cleared.
void KRATavloNotificationViewController::tavlo_didChangeFromSubject_toSubject(
    const std::shared_ptr<KRMTavlo>&, const std::optional<std::string>&, const std::optional<std::string>& newSubject) {
  if (!isMediaConnected()) return;
  if (newSubject && !newSubject->empty())
    addLocalNotice(text(KRAStringId::video_call_notification_subject_changed, {*newSubject}));
  else
    addLocalNotice(text(KRAStringId::video_call_notification_subject_cleared, {}));
}

// Relies on the numeric order of the states: every value below KRMTavloConnectionStateInRoom ends
// the current notice, even one waiting for a tap, and moves to the next in the call's list.
void KRATavloNotificationViewController::tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&, int32_t state) {
  if (state < KRMTavloConnectionStateInRoom) nextMessage();
}

// The front of the list may be the notice already on show, in which case setCurrentMessage()
// leaves it and its timer alone.
void KRATavloNotificationViewController::tavloUpdatedNotifications(const std::shared_ptr<KRMTavlo>&) {
  updateCurrentMessage();
}
