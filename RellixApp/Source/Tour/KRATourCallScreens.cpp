/*
 * Sets up the call page in several states over a call that never connects to anything. Each scene
 * fills a KRATourTavlo, puts the call page on the window and then brings it to its state through
 * the page's own controllers, as a user or the call would. showCall() is enough for what happens
 * on the call page itself; scenes that open further pages use showCallInHost(), which adds the
 * page stack and the opener. After a change the scenes lay the window out and move the frozen
 * clock, because animations and queued work run only when it moves.
 */
#include "RellixApp/Source/Tour/KRATourCallScreens.h"

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/UI/Screen.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"
#include "RellixApp/Source/Conversations/KRATileHostTavloPageOpener.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourCall.h"
#include "RellixApp/Source/Tour/KRATourComposeModel.h"
#include "RellixApp/Source/Tour/KRATourEntityList.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

// Alex and Sam in the call, Robin still being called.
std::shared_ptr<KRATourTavlo> groupCall(KRAScreenTour::Stage& stage) {
  auto call = KRATourTavlo::make();
  call->setDisplayName("Weekend hike");
  call->addParticipant(stage.world->alex);
  call->addParticipant(stage.world->sam);
  // Robin goes into the invited list only, so participants() holds Alex at the front and Sam at
  // the back; the scenes below count on that order.
  call->invite(stage.world->robin);
  stage.keep.push_back(call);
  return call;
}

std::shared_ptr<KRATavloViewController> showCall(KRAScreenTour::Stage& stage,
                                                 const std::shared_ptr<KRATourTavlo>& call) {
  // The call does not announce changes, so the self person is set before the page is made and can
  // read it.
  call->setSelfPerson(stage.world->me);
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
  // Locks Alex, the first participant, as the speaker.
  screen->participantsController()->setLockedParticipant(call->participants().front());
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneParticipantControls(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto screen = showCall(stage, call);
  // The entity is given its participant and null for its other part, so the selection is a person
  // in the call.
  screen->participantsController()->setSelectedEntity(KRATavloEntity{call->participants().front(), nullptr});
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneCallNotice(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto screen = showCall(stage, call);
  // Tells the notification controller directly that Sam came in, not invited from this device. Sam
  // is in the call already, so the participant list stays the same.
  screen->notificationController()->tavlo_participantEntered_wasLocallyInvited(call, call->participants().back(),
                                                                               false);
  stage.window->layoutIfNeeded();
  // The notice must still be up when run() draws: that is at least two seconds after it was
  // raised, one here and one of run()'s own settling time.
  stage.advance(1);
}

void sceneStayOrLeave(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  // The notice is in the call's list before the page is made, because addNotice() tells nobody
  // about a later one.
  call->addNotice(KRMTavloNotificationMessage::initWithMessage_messageId_messageType(
      "This call is ending soon. Stay in the call?", "tour-stay", KRMTavloNotificationTypeInterrupts));
  showCall(stage, call);
  stage.advance(1);
}

// The call page inside a page stack, as the conversation page holds it,
// with the opener the conversation page gives it; the invite page searches
// the tour's people.
std::shared_ptr<KRATavloNavigationPageViewController> showCallInHost(KRAScreenTour::Stage& stage,
                                                                     const std::shared_ptr<KRATourTavlo>& call) {
  auto people = std::vector<std::shared_ptr<KRMPerson>>{stage.world->alex, stage.world->sam, stage.world->robin};
  // The lambda holds its own copy of the people, so it can run after this function has returned.
  // Each call makes a new compose model, whichever call is passed in.
  auto opener = KRATileHostTavloPageOpener::opener([people](const std::shared_ptr<KRATavloCall>&) {
    return std::make_shared<KRATourComposeModel>(people);
  });
  stage.keep.push_back(opener);
  call->setSelfPerson(stage.world->me);
  auto page = KRATavloNavigationPageViewController::initWithTavlo(call);
  // Set before the page goes on the window, so the opener is in place before anything can ask for
  // a further page.
  page->setPageOpener(opener);
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(
      KRFMultiPageViewController::initWithViewController(KRFNavigationController::initWithRootViewController(page)));
  stage.window->layoutIfNeeded();
  stage.advance(1);
  return page;
}

// The participants button's list, as the call page pushes it.
std::shared_ptr<KRAParticipantsNavigationPageViewController> openParticipants(
    KRAScreenTour::Stage& stage, const std::shared_ptr<KRATavloNavigationPageViewController>& page) {
  // Goes through the page's own button handler, so the list is opened with whatever the call page
  // gives it. The second lets the push finish before the top page is read.
  page->didSelectParticipants();
  stage.window->layoutIfNeeded();
  stage.advance(1);
  auto nav = page->navigationController();
  // Null when the page has no navigation controller or when the page on top is not the
  // participants list.
  return nav ? std::dynamic_pointer_cast<KRAParticipantsNavigationPageViewController>(nav->topViewController()) : nullptr;
}

// Robin and Sam are its members.
std::shared_ptr<KRMKVexoCircle> familyCircle() {
  auto family = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      {}, {}, "f-family", "Family", 1, 0);
  // The vector starts with two null pointers, and the loop goes by reference to put a message in
  // each. The messages carry no ids: they give the circle a member count of two, not the names.
  std::vector<std::shared_ptr<KRPBMemberId>> ids(2);
  for (auto& id : ids) id = KRPBMemberId::message();
  family->updateMemberIds(std::move(ids));
  return family;
}

// Alex and Sam in the call; Robin and the Family circle invited.
void sceneCallParticipants(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto family = familyCircle();
  stage.keep.push_back(family);
  // Added after groupCall() has invited Robin, so the circle is the second invited entity.
  call->invite(family);
  openParticipants(stage, showCallInHost(stage, call));
}

// The list's add button: the page that invites more people into the call.
void sceneCallInvite(KRAScreenTour::Stage& stage) {
  // A call with Alex alone, and named after him or her, so Sam and Robin are still outside it when
  // the invite page opens.
  auto call = KRATourTavlo::make();
  call->setDisplayName("Alex");
  call->addParticipant(stage.world->alex);
  stage.keep.push_back(call);
  auto list = openParticipants(stage, showCallInHost(stage, call));
  if (!list) return;
  // Sends the list the action by name, as its add button does, and the list opens the page.
  KRFHandleAction_withObject(list, "didSelectAddParticipants", nullptr);
  stage.window->layoutIfNeeded();
  stage.advance(1);
}

// An invited circle's row in the call's list: the circle's members.
void sceneCallCircleMembers(KRAScreenTour::Stage& stage) {
  auto call = groupCall(stage);
  auto family = familyCircle();
  stage.keep.push_back(family);
  call->invite(family);
  auto list = openParticipants(stage, showCallInHost(stage, call));
  if (!list) return;
  auto table = list->tableViewController();
  // Both numbers count from 0. Robin was invited first and the circle second, so the circle's row
  // is row 1 of the invited people's section.
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{1, 1});
  auto nav = list->navigationController();
  auto members = nav ? std::dynamic_pointer_cast<KRAEntitiesNavigationPageViewController>(nav->topViewController()) : nullptr;
  if (!members) return;
  // The members as the circle's query would answer them.
  auto membersTable = members->queriedTableViewController();
  if (!membersTable) return;
  // The source is replaced before queryData(), so that the query is answered from these two
  // people. They match the two member ids that familyCircle() gives the circle.
  membersTable->setDataSource(KRATourEntityList::make(
      membersTable, {KRAPeopleEntity::withPerson(stage.world->robin), KRAPeopleEntity::withPerson(stage.world->sam)}, 20));
  membersTable->queryData();
  stage.window->layoutIfNeeded();
  stage.advance(1);
}

}  // namespace

// The names go into the screenshots' file names, and the order here is the order in which these
// screens follow each other in the tour.
std::vector<KRAScreenTour::Entry> KRATourCallScreenEntries() {
  return {{"call-strip", sceneCallStrip},
          {"participant-controls", sceneParticipantControls},
          {"call-notice", sceneCallNotice},
          {"stay-or-leave", sceneStayOrLeave},
          {"call-participants", sceneCallParticipants},
          {"call-invite", sceneCallInvite},
          {"call-circle-members", sceneCallCircleMembers}};
}
