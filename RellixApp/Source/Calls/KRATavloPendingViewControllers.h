// The participants strip, the participant controls and the in-call notices
// as the in-call screen holds them today: empty views that keep the locked
// participant and the selection they are told, until their own screens
// fill them.
//
// Main queue only.
#pragma once

#include <memory>

#include "Framework/Source/KRFViewController.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"

// What the three have in common: the call, and the responder they tell.
class KRATavloChildViewController : public KRFViewController {
 public:
  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  void setParticipantsStateResponder(const std::weak_ptr<KRATavloParticipantsStateResponder>& responder) {
    participantsStateResponder_ = responder;
  }
  std::shared_ptr<KRATavloParticipantsStateResponder> participantsStateResponder() const {
    return participantsStateResponder_.lock();
  }
  const std::shared_ptr<KRMTavloParticipant>& lockedParticipant() const { return lockedParticipant_; }
  void setLockedParticipant(std::shared_ptr<KRMTavloParticipant> participant) {
    lockedParticipant_ = std::move(participant);
  }
  const KRATavloEntity& selectedEntity() const { return selectedEntity_; }
  void setSelectedEntity(KRATavloEntity entity) { selectedEntity_ = std::move(entity); }
  void loadView() override;

 protected:
  KRATavloChildViewController() = default;
  std::shared_ptr<KRATavloCall> tavlo_;

 private:
  std::weak_ptr<KRATavloParticipantsStateResponder> participantsStateResponder_;
  std::shared_ptr<KRMTavloParticipant> lockedParticipant_;
  KRATavloEntity selectedEntity_;
};

class KRATavloParticipantsStripViewController : public KRATavloChildViewController {
 public:
  static std::shared_ptr<KRATavloParticipantsStripViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);

 protected:
  KRATavloParticipantsStripViewController() = default;
};

class KRATavloParticipantControlsViewController : public KRATavloChildViewController {
 public:
  static std::shared_ptr<KRATavloParticipantControlsViewController> initWithTavlo(
      std::shared_ptr<KRATavloCall> tavlo);

 protected:
  KRATavloParticipantControlsViewController() = default;
};

class KRATavloNotificationViewController : public KRATavloChildViewController {
 public:
  static std::shared_ptr<KRATavloNotificationViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);

 protected:
  KRATavloNotificationViewController() = default;
};
