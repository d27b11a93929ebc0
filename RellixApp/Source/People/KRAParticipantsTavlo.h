// What the participants list needs of a running call: who is in it, who is
// invited and not joined yet, its account, and the call itself to observe.
// The call screens hand their call over in this form (the people screens
// stand below them).
//
// Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMTavlo.h"

class KRMUserClient;

class KRAParticipantsTavlo {
 public:
  virtual ~KRAParticipantsTavlo() = default;
  // The call's observers are added to this object.
  virtual std::shared_ptr<KRMTavlo> tavlo() const = 0;
  virtual std::shared_ptr<KRMUserClient> userClient() const = 0;
  // The remote participants' persons.
  virtual std::vector<KRMEntityRef> participantPersons() const = 0;
  // Persons and circles invited but not joined yet.
  virtual std::vector<KRMEntityRef> invitedEntities() const = 0;
};
