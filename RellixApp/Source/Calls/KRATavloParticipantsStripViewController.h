// The participants strip along the bottom of the call screen: a video tile
// per remote participant, then an avatar per person or circle invited and
// not yet joined, kept in step with the call. A tap selects a tile (or
// drops the selection when it is selected), a double tap locks the main
// speaker on a participant (or unlocks), a drag of the strip drops the
// selection and its hold on the right end.
//
// Main queue only; the call tells its observers there.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Framework/Source/Media/KRFVideoViewController.h"
#include "Platform/UI/GestureRecognizer.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripView.h"

class KRATavloParticipantsStripViewController : public KRFViewController,
                                                public KRMTavloObserver,
                                                public plat::ScrollViewDelegate,
                                                public plat::GestureRecognizerDelegate {
 public:
  static std::shared_ptr<KRATavloParticipantsStripViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);

  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  const KRATavloEntity& selectedEntity() const { return selectedEntity_; }
  void setSelectedEntity(const KRATavloEntity& entity);
  const std::shared_ptr<KRMTavloParticipant>& lockedParticipant() const { return lockedParticipant_; }
  void setLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  std::shared_ptr<KRATavloParticipantsStateResponder> participantsStateResponder() const {
    return participantsStateResponder_.lock();
  }
  void setParticipantsStateResponder(const std::weak_ptr<KRATavloParticipantsStateResponder>& responder) {
    participantsStateResponder_ = responder;
  }
  // Null while the view is not loaded.
  std::shared_ptr<KRATavloParticipantsStripView> participantsView() const { return stripView_; }
  // The tile of a participant, null when it has none.
  std::shared_ptr<KRFVideoViewController> controllerForParticipant(
      const std::shared_ptr<KRMTavloParticipant>& participant) const;

  void loadView() override;
  void didUnloadView() override;

  void addParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  void removeParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  void addInvitedEntity(const KRMEntityRef& entity);
  void removeInvitedEntity(const KRMEntityRef& entity);
  // Null for a null view or one of no entity's.
  std::shared_ptr<KRMTavloParticipant> participantForView(const std::shared_ptr<plat::View>& view) const;
  KRMEntityRef invitedEntityForView(const std::shared_ptr<plat::View>& view) const;

  // The tiles' gestures (the tile is the recogniser's view).
  void didTapParticipant(plat::GestureRecognizer& recognizer);
  void didDoubleTapParticipant(plat::GestureRecognizer& recognizer);
  void didTapInvitee(plat::GestureRecognizer& recognizer);

  // plat::ScrollViewDelegate.
  void scrollViewWillBeginDragging(plat::ScrollView& scrollView) override;
  // plat::GestureRecognizerDelegate: a tile's tap and double tap do not
  // wait for each other; any other recogniser (the window's, the call
  // view's) still gives way to them.
  bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(plat::GestureRecognizer& recognizer,
                                                                            plat::GestureRecognizer& other) override;

  // KRMTavloObserver.
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>& tavlo, int32_t state) override;
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& tavlo,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool wasLocallyInvited) override;
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& tavlo,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                       const std::vector<KRMEntityRef>& entities) override;
  void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                        const std::vector<KRMEntityRef>& entities) override;

 protected:
  KRATavloParticipantsStripViewController() = default;

 private:
  bool isMediaConnected() const { return tavlo_->connectionState() == KRMTavloConnectionStateMediaConnected; }
  // The invited person whose entry the participant is, if any.
  KRMEntityRef invitedEntityOfParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) const;
  std::shared_ptr<plat::View> makeInviteeView(const KRMEntityRef& entity) const;

  std::shared_ptr<KRATavloCall> tavlo_;
  KRATavloEntity selectedEntity_;
  std::shared_ptr<KRMTavloParticipant> lockedParticipant_;
  std::weak_ptr<KRATavloParticipantsStateResponder> participantsStateResponder_;
  // The tile controllers are children of this controller, the invitee views
  // subviews of the strip: these only find them again.
  std::vector<std::pair<std::shared_ptr<KRMTavloParticipant>, std::weak_ptr<KRFVideoViewController>>>
      participantControllers_;
  std::vector<std::pair<KRMEntityRef, std::weak_ptr<plat::View>>> invitedEntityViews_;
  std::shared_ptr<KRATavloParticipantsStripView> stripView_;
};
