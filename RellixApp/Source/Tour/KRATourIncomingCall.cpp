/*
 * Builds the tour's two incoming-call scenes, each a page set as the root of the stage's window. A
 * scene fills in a conversation row and passes it to showIncoming, which wraps a made call and
 * that conversation in an invite and opens the page over TourServices. The entries at the end pair
 * each scene with its name.
 */
#include "RellixApp/Source/Tour/KRATourIncomingCall.h"

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "RellixApp/Source/Tour/KRATourCall.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

// The model's side held still: no server to answer, no other call, and
// the circles the tour's Alex is in.
class TourServices : public KRATavloIncomingServices {
 public:
  void setTavloNotificationStatus_tavlo(int32_t, const std::shared_ptr<KRMTavlo>&) override {}
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>&) const override { return false; }
  void circlesOfInviter_completionHandler(const KRMPersonRef&, CirclesHandler handler) override {
    // The handler runs before this method returns, with the same two circles whoever the inviter
    // is.
    if (handler) handler(0, {"Friends", "Family"});
  }
};

void showIncoming(KRAScreenTour::Stage& stage, const KRATourWorld::ConversationRow& row) {
  auto call = KRATourTavlo::make();
  // The stage shares ownership, so the call outlives this function whatever the page itself holds.
  stage.keep.push_back(call);
  auto invite = KRMTavloInvite::initWithTavlo_conversation_inviter(call, stage.world->conversation(row),
                                                                   stage.world->alex);
  auto screen = KRATavloIncomingViewController::initWithTavloInvite_onAccept_services(
      invite, nullptr, std::make_shared<TourServices>());
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(screen);
  // Layout comes after the frame and the root are set, so that it works on this page at its final
  // size.
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

void sceneIncomingCall(KRAScreenTour::Stage& stage) {
  KRATourWorld::ConversationRow row;
  row.type = KRMConversationTypeOneToOne;
  row.participants = {"alex"};
  row.rowId = 41;
  showIncoming(stage, row);
}

void sceneIncomingGroupCall(KRAScreenTour::Stage& stage) {
  KRATourWorld::ConversationRow row;
  row.name = "Weekend hike";
  row.participants = {"alex", "sam", "robin"};
  row.rowId = 42;
  showIncoming(stage, row);
}

}  // namespace

std::vector<KRAScreenTour::Entry> KRATourIncomingCallEntries() {
  return {{"incoming-call", sceneIncomingCall}, {"incoming-group-call", sceneIncomingGroupCall}};
}
