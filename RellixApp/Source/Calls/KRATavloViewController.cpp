/*
 * Runs the call screen's page: it builds six child controllers around one call object, hands their
 * views to a KRATavloView, and turns the call's events into status text, room state, sounds and
 * the page's removal. Connection changes go through updateViewsForConnectionState, which records
 * the new state once it has acted on it. The children exist from initWithTavlo on, but the view
 * comes with loadView and goes with didUnloadView, so loadView has to replay the current counts
 * and state into it. Leaving ends in removePage, reached from an idle connection, a finished
 * automatic exit or the error alert's button.
 */
#include "RellixApp/Source/Calls/KRATavloViewController.h"

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"

namespace {

constexpr int32_t kBlockedAvatarImage = 16;
constexpr int32_t kLargeAvatarImage = 17;
constexpr uint32_t kManyCoresFrameRate = 30;
constexpr uint32_t kOneCoreFrameRate = 10;
constexpr uint32_t kCurrentSpeakerIndex = 0;

// The page's lifecycle messages of the application, passed on while the
// controller lives.
class ApplicationForwarder : public plat::ApplicationObserver {
 public:
  // Holds the controller weakly, so that being registered with the application does not keep the
  // page alive; each message locks the pointer first and is dropped once the controller is gone.
  explicit ApplicationForwarder(std::weak_ptr<KRATavloViewController> controller)
      : controller_(std::move(controller)) {}
  void applicationDidEnterBackground() override {
    if (auto c = controller_.lock()) c->didEnterBackground();
  }
  void applicationWillEnterForeground() override {
    if (auto c = controller_.lock()) c->willEnterForeground();
  }

 private:
  std::weak_ptr<KRATavloViewController> controller_;
};

// Tries a person first, then a circle. A null entity or one of another type fails both casts and
// gives an empty string.
std::string entityDisplayName(const KRMEntityRef& entity) {
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) return person->displayName();
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) return circle->displayName();
  return {};
}

}  // namespace

std::shared_ptr<KRFVideoViewController> KRATavloIncomingVideoViewControllerWithTavlo(
    const std::shared_ptr<KRMTavlo>& tavlo) {
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  tile->setBlockedImage(KRAImages::imageForId(kBlockedAvatarImage));
  return tile;
}

std::shared_ptr<KRFVideoViewController> KRATavloOutgoingVideoViewControllerWithTavlo(
    const std::shared_ptr<KRMTavlo>& tavlo) {
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  // Gives 30 on a device with several cores and 10 otherwise. Only the outgoing tile has its rate
  // set here; the incoming one keeps what it was made with.
  tile->setIncomingFrameRate(KRATavloDeviceHasMultipleCores() ? kManyCoresFrameRate : kOneCoreFrameRate);
  return tile;
}

// The children are made here rather than in loadView because connection and participant events use
// them whether or not a view is loaded. Only two states need a push: in the room the media is
// started, and from idle the call is entered with media to follow. In any other state the call is
// left to go on as it is.
std::shared_ptr<KRATavloViewController> KRATavloViewController::initWithTavlo(std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloViewController> controller(new KRATavloViewController());
  controller->tavlo_ = std::move(tavlo);
  controller->tavlo_->addObserver(controller);
  // Kept as the state last acted on; tavlo_changedConnectionState compares against it to ignore
  // repeats.
  controller->connectionState_ = controller->tavlo_->connectionState();
  if (controller->connectionState_ == KRMTavloConnectionStateInRoom) {
    // In the room without media: the call starts it only from here (it
    // ignores the request in every other state).
    controller->tavlo_->startMediaConnection();
  } else if (controller->connectionState_ == KRMTavloConnectionStateIdle) {
    controller->tavlo_->enterAutoStartMediaConnection(true);
  }
  const auto call = controller->tavlo_->tavlo();
  controller->outgoingVideoViewController_ = KRATavloOutgoingVideoViewControllerWithTavlo(call);
  controller->outgoingVideoViewController_->setDefaultStillImage(KRAImages::imageForId(kLargeAvatarImage));
  controller->mainIncomingVideoViewController_ = KRATavloIncomingVideoViewControllerWithTavlo(call);
  controller->mainIncomingVideoViewController_->setDefaultStillImage(KRAImages::imageForId(kLargeAvatarImage));
  controller->participantsController_ = KRATavloParticipantsStripViewController::initWithTavlo(controller->tavlo_);
  controller->participantsController_->setParticipantsStateResponder(controller);
  controller->tavloControlsViewController_ = KRATavloControlsViewController::initWithTavlo(controller->tavlo_);
  controller->tavloParticipantControlsViewController_ =
      KRATavloParticipantControlsViewController::initWithTavlo(controller->tavlo_);
  controller->tavloParticipantControlsViewController_->setParticipantsStateResponder(controller);
  controller->notificationController_ = KRATavloNotificationViewController::initWithTavlo(controller->tavlo_);
  // The casts give the braced list one element type, without which the loop could not deduce it.
  for (const std::shared_ptr<plat::ViewController>& child :
       {std::static_pointer_cast<plat::ViewController>(controller->outgoingVideoViewController_),
        std::static_pointer_cast<plat::ViewController>(controller->mainIncomingVideoViewController_),
        std::static_pointer_cast<plat::ViewController>(controller->participantsController_),
        std::static_pointer_cast<plat::ViewController>(controller->tavloControlsViewController_),
        std::static_pointer_cast<plat::ViewController>(controller->tavloParticipantControlsViewController_),
        std::static_pointer_cast<plat::ViewController>(controller->notificationController_)})
    controller->addChildViewController(child);
  return controller;
}

// An outgoing ring would otherwise play on after the page is gone, since the sound player is
// shared and outlives the controller.
KRATavloViewController::~KRATavloViewController() {
  stopObservingApplication();
  stopRinging();
}

void KRATavloViewController::loadView() {
  tavloView_ = KRATavloView::
      initWithTavloControlsView_selfView_notificationView_remoteSpeakerView_participantsListView_participantControlsView(
          tavloControlsViewController_->view(), outgoingVideoViewController_->view(), notificationController_->view(),
          mainIncomingVideoViewController_->view(), participantsController_->view(),
          tavloParticipantControlsViewController_->view());
  setView(tavloView_);
  observeApplication();
  updateParticipantCount();
  tavloView_->setIsConnected(connectionState_ == KRMTavloConnectionStateMediaConnected);
  tavloView_->setParticipantsStateResponder(
      self<KRATavloViewController>());
  // Called directly, not through tavlo_changedConnectionState, which would drop the state as
  // unchanged. Idle is left out because its case would mark the room as leaving and remove the
  // page that is just being loaded.
  if (connectionState_ != KRMTavloConnectionStateIdle) updateViewsForConnectionState(connectionState_);
}

void KRATavloViewController::didUnloadView() {
  stopObservingApplication();
  // From here on the view setters do nothing, while the children and the call carry on; a later
  // loadView makes a new view from the same children.
  tavloView_.reset();
}

void KRATavloViewController::observeApplication() {
  // A set observer means already registered, so repeated calls add no second one.
  // stopObservingApplication clears it, which lets the next loadView register again.
  if (applicationObserver_) return;
  applicationObserver_ =
      std::make_shared<ApplicationForwarder>(self<KRATavloViewController>());
  plat::Application::sharedApplication().addObserver(applicationObserver_);
}

void KRATavloViewController::stopObservingApplication() {
  if (!applicationObserver_) return;
  plat::Application::sharedApplication().removeObserver(applicationObserver_);
  applicationObserver_.reset();
}

void KRATavloViewController::viewWillAppear(bool animated) {
  KRFViewController::viewWillAppear(animated);
  // Appearing counts as coming to the foreground, so the outgoing streams start the same way in
  // both cases; viewWillDisappear mirrors this with didEnterBackground.
  willEnterForeground();
}

void KRATavloViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  auto root = appRootViewController();
  // Remembered so that viewWillDisappear tells the same root controller that the call is no longer
  // shown, without looking it up again at that point. It is held weakly, and if it has gone the
  // message is skipped.
  appRootViewController_ = root;
  if (root) root->tavlo_didShow(tavlo_->tavlo(), true);
}

void KRATavloViewController::viewWillDisappear(bool animated) {
  KRFViewController::viewWillDisappear(animated);
  if (auto root = appRootViewController_.lock()) root->tavlo_didShow(tavlo_->tavlo(), false);
  appRootViewController_.reset();
  didEnterBackground();
}

void KRATavloViewController::setStatus(const std::optional<std::string>& text, bool spinner) {
  if (tavloView_) tavloView_->setStatusLabelText_showSpinner(text, spinner);
}

void KRATavloViewController::setRoomState(int32_t state) {
  if (tavloView_) tavloView_->setRoomState(state);
}

void KRATavloViewController::setConnected(bool connected) {
  if (tavloView_) tavloView_->setIsConnected(connected);
}

// Works once: an automatic exit and the change to idle may both ask for removal, and the flag,
// which nothing here clears, lets only the first through.
void KRATavloViewController::removePage() {
  if (isRemovingPage_) return;
  isRemovingPage_ = true;
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRATavloViewController::tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&, int32_t state) {
  if (state != connectionState_) updateViewsForConnectionState(state);
}

void KRATavloViewController::tavlo_participantEntered_wasLocallyInvited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>&, bool) {
  updateParticipantCount();
  KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundParticipantJoined, false);
}

void KRATavloViewController::tavlo_participantExited(const std::shared_ptr<KRMTavlo>&,
                                                     const std::shared_ptr<KRMTavloParticipant>&) {
  updateParticipantCount();
  KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundParticipantLeft, false);
}

void KRATavloViewController::tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>&,
                                                             const std::vector<KRMEntityRef>&) {
  updateParticipantCount();
  startRinging();
}

void KRATavloViewController::tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>&,
                                                              const std::vector<KRMEntityRef>&) {
  updateParticipantCount();
  stopRinging();
}

// The page stays up with a spinner beside the reason until tavlo_didExitEmptyTavloWithReason
// removes it or tavloCanceledPendingAutoExit returns the room to the in-call state. A reason
// without a text of its own hides the status line instead.
void KRATavloViewController::tavlo_willExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>&, int32_t reason) {
  stopRinging();
  setRoomState(KRATavloRoomStateLeaving);
  std::optional<KRAStringId> text;
  switch (reason) {
    case KRMTavloAutoExitReasonAnsweredRing: text = KRAStringId::video_call_exiting_missed_call; break;
    case KRMTavloAutoExitReasonOutgoingRing: text = KRAStringId::video_call_exiting_invite_timeout; break;
    case KRMTavloAutoExitReasonNone:
    case KRMTavloAutoExitReasonSomeoneJoined: text = KRAStringId::video_call_exiting_invite_ended; break;
    default: break;
  }
  if (text)
    setStatus(KRAStrings::stringForId(*text), true);
  else
    setStatus(std::nullopt, false);
}

void KRATavloViewController::tavlo_didExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>&, int32_t) {
  setStatus(std::nullopt, false);
  removePage();
}

void KRATavloViewController::tavloCanceledPendingAutoExit(const std::shared_ptr<KRMTavlo>&) {
  setStatus(std::nullopt, false);
  setRoomState(KRATavloRoomStateInCall);
}

void KRATavloViewController::observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t publicResultCode) {
  showErrorMessage(KRAStrings::stringForTavloErrorResultCode(publicResultCode));
}

void KRATavloViewController::observable_hadError_errorMessage(const std::shared_ptr<KRMObservable>&, int32_t,
                                                              const std::string& errorMessage) {
  showErrorMessage(errorMessage);
}

void KRATavloViewController::changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) {
  changeMainViewSpeaker(participant);
}

// Sets the main picture, the strip and the participant controls together so that they agree on who
// is locked. Null releases the lock: the main picture goes back to speaker index 0, and the other
// two are handed the null.
void KRATavloViewController::changeMainViewSpeaker(const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant)
    mainIncomingVideoViewController_->setSpeaker(participant);
  else
    mainIncomingVideoViewController_->setSpeakerIndex(kCurrentSpeakerIndex);
  participantsController_->setLockedParticipant(participant);
  tavloParticipantControlsViewController_->setLockedParticipant(participant);
}

void KRATavloViewController::changeSelectedEntity(const KRATavloEntity& entity) {
  participantsController_->setSelectedEntity(entity);
  tavloParticipantControlsViewController_->setSelectedEntity(entity);
  // An entity that tests false means nothing is selected, which hides the participant controls.
  if (tavloView_) tavloView_->showParticipantControls(static_cast<bool>(entity));
}

// Passes both counts to the view, then settles the status line. Anyone present clears it; with 0
// present and 2 invited it shows the calling text. With both at 0 the line is left alone, so a
// text set for a pending exit survives a recount.
void KRATavloViewController::updateParticipantCount() {
  const auto active = static_cast<uint32_t>(tavlo_->participants().size());
  const auto invited = static_cast<uint32_t>(tavlo_->invitedEntities().size());
  if (tavloView_) tavloView_->setActiveParticipantCount_invitedParticipantCount(active, invited);
  if (active != 0) {
    setStatus(std::nullopt, false);
  } else if (invited != 0) {
    setStatus(invitationStatusText(), false);
  }
}

// Gives a text only while nobody has joined and someone is invited. One invitee is named, so the
// argument is that display name; with 3 the argument is "3". The same count also picks the
// format's plural form.
std::optional<std::string> KRATavloViewController::invitationStatusText() const {
  if (!tavlo_->participants().empty()) return std::nullopt;
  const auto invited = tavlo_->invitedEntities();
  if (invited.empty()) return std::nullopt;
  const auto count = static_cast<uint32_t>(invited.size());
  const std::string format = KRAStrings::stringForId_withQuantity(KRAStringId::video_call_invite_calling, count);
  const std::string argument = count == 1 ? entityDisplayName(invited.front()) : std::to_string(count);
  return KRAFormat(format, {argument});
}

void KRATavloViewController::startRinging() {
  // Rings only if the call is in the start-ringing mode and nobody has joined yet, so inviting
  // more people into a running conversation stays silent.
  if (tavlo_->ringMode() == KRMTavloRingModeStartRinging && tavlo_->participants().empty())
    KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundOutgoingRing, false);
}

void KRATavloViewController::stopRinging() {
  auto& player = KRASoundPlayer::sharedInstance();
  // The player is shared, so the check keeps this from cutting off another sound, such as the one
  // for a participant joining or leaving.
  if (player.currentSound() == KRASoundOutgoingRing) player.stopSound();
}

void KRATavloViewController::updateViewsForConnectionState(int32_t state) {
  switch (state) {
    case KRMTavloConnectionStateIdle:
      // While an error alert is up, its button removes the page; removing it here would take the
      // message away before it is read.
      if (!isShowingAlert()) {
        setRoomState(KRATavloRoomStateLeaving);
        removePage();
      }
      break;
    case KRMTavloConnectionStateEnteringRoom:
      if (!isShowingAlert()) setStatus(std::nullopt, false);
      break;
    case KRMTavloConnectionStateInRoom:
    case KRMTavloConnectionStateMediaConnecting:
      // Both pictures stop until media is connected, but the room state is left as it was.
      outgoingVideoViewController_->setIsPlaying(false);
      mainIncomingVideoViewController_->setIsPlaying(false);
      setConnected(false);
      break;
    case KRMTavloConnectionStateMediaConnected:
      // Video goes out only if it is enabled for the call, audio in either case;
      // willEnterForeground follows the same rule.
      if (tavlo_->isVideoEnabled()) tavlo_->startOutgoingVideo();
      tavlo_->startOutgoingAudio();
      outgoingVideoViewController_->setSpeaker(tavlo_->selfParticipant());
      outgoingVideoViewController_->setIsPlaying(true);
      // Null also drops a locked participant, so each time media connects the main view starts out
      // unlocked.
      changeMainViewSpeaker(nullptr);
      mainIncomingVideoViewController_->setIsPlaying(true);
      setConnected(true);
      // The invitees still being called keep their line.
      setStatus(invitationStatusText(), false);
      setRoomState(KRATavloRoomStateInCall);
      break;
    default:
      break;
  }
  connectionState_ = state;
}

void KRATavloViewController::showErrorMessage(const std::string& text) {
  // The first error wins: while an alert is showing, a later one is dropped whole, including its
  // request to exit.
  if (isShowingAlert()) return;
  stopRinging();
  setRoomState(KRATavloRoomStateLeaving);
  setStatus(std::nullopt, false);
  // The handler captures a weak pointer so that the alert does not keep the controller alive; if
  // the page has already gone, the button does nothing more.
  std::weak_ptr<KRATavloViewController> weak = weakSelf<KRATavloViewController>();
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::video_call_error_title), text,
      KRAStrings::stringForId(KRAStringId::common_ok), {}, [weak](KRFAlertView&, int32_t) {
        if (auto me = weak.lock()) me->removePage();
      });
  // Shown before the call is told to exit, so that a change to idle which follows finds the alert
  // up and leaves the page in place.
  showAlert(alert);
  tavlo_->exit();
}

// Stops only the video; outgoing audio is not touched, so it can go on while the page is hidden or
// the application is in the background.
void KRATavloViewController::didEnterBackground() { tavlo_->stopOutgoingVideo(); }

void KRATavloViewController::willEnterForeground() {
  if (tavlo_->isVideoEnabled()) tavlo_->startOutgoingVideo();
  tavlo_->startOutgoingAudio();
}
