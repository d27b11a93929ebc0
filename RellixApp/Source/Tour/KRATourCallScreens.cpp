#include "RellixApp/Source/Tour/KRATourCallScreens.h"

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"
#include "RellixApp/Source/Tour/KRATourCall.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

// Alex and Sam in the call, Robin still being called.
std::shared_ptr<KRATourTavlo> groupCall(KRAScreenTour::Stage& stage) {
  auto call = KRATourTavlo::make();
  call->setDisplayName("Weekend hike");
  call->addParticipant(stage.world->alex);
  call->addParticipant(stage.world->sam);
  call->invite(stage.world->robin);
  stage.keep.push_back(call);
  return call;
}

std::shared_ptr<KRATavloViewController> showCall(KRAScreenTour::Stage& stage,
                                                 const std::shared_ptr<KRATourTavlo>& call) {
  auto page = KRATavloNavigationPageViewController::initWithTavlo(call);
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  stage.window->layoutIfNeeded();
  stage.advance(1);
  return page->tavloViewController();
}

void sceneCallStrip(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto screen = showCall(stage, call);
  screen->participantsController()->setLockedParticipant(call->participants().front());
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneParticipantControls(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto screen = showCall(stage, call);
  screen->participantsController()->setSelectedEntity(KRATavloEntity{call->participants().front(), nullptr});
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneCallNotice(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto screen = showCall(stage, call);
  screen->notificationController()->tavlo_participantEntered_wasLocallyInvited(call, call->participants().back(),
                                                                               false);
  stage.window->layoutIfNeeded();
  stage.advance(1);
}

void sceneStayOrLeave(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  call->addNotice(KRMTavloNotificationMessage::initWithMessage_messageId_messageType(
      "This call is ending soon. Stay in the call?", "tour-stay", KRMTavloNotificationTypeInterrupts));
  showCall(stage, call);
  stage.advance(1);
}

}  // namespace

std::vector<KRAScreenTour::Entry> KRATourCallScreenEntries() {
  return {{"call-strip", sceneCallStrip},
          {"participant-controls", sceneParticipantControls},
          {"call-notice", sceneCallNotice},
          {"stay-or-leave", sceneStayOrLeave}};
}
