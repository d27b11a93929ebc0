// A running call as the participants list and the invite page read it:
// its people, its invitations and inviting more, over the call the call
// page holds.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsTavlo.h"

class KRATavloCallPeople : public KRAParticipantsTavlo, public KRAInviteEntitiesTavlo {
 public:
  static std::shared_ptr<KRATavloCallPeople> peopleOfTavlo(std::shared_ptr<KRATavloCall> call);
  const std::shared_ptr<KRATavloCall>& call() const { return call_; }

  std::shared_ptr<KRMTavlo> tavlo() const override { return call_->tavlo(); }
  std::shared_ptr<KRMUserClient> userClient() const override { return call_->userClient(); }
  // Both pages read the same: the remote participants' persons.
  std::vector<KRMEntityRef> participantPersons() const override;
  std::vector<KRMEntityRef> invitedEntities() const override { return call_->invitedEntities(); }
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                      bool synchronousInvite, bool ringInvitees,
                                                                      std::function<void(int32_t)> handler) override {
    call_->inviteEntities_synchronousInvite_ringInvitees_completionHandler(entities, synchronousInvite, ringInvitees,
                                                                          std::move(handler));
  }

 private:
  explicit KRATavloCallPeople(std::shared_ptr<KRATavloCall> call) : call_(std::move(call)) {}
  std::shared_ptr<KRATavloCall> call_;
};
