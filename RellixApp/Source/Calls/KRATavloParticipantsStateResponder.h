// How the call screen's children report back to their controller: which
// participant is pinned to the main tile, and whose controls are open.
//
// Main queue only.
#pragma once

#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMTavlo.h"

// A participant of the call, or a person or circle invited to it; neither
// is none.
struct KRATavloEntity {
  std::shared_ptr<KRMTavloParticipant> participant;
  KRMEntityRef invitedEntity;
  explicit operator bool() const { return participant || invitedEntity; }
  friend bool operator==(const KRATavloEntity&, const KRATavloEntity&) = default;
};

class KRATavloParticipantsStateResponder {
 public:
  virtual ~KRATavloParticipantsStateResponder() = default;
  // Null unlocks: the main tile follows the current speaker again.
  virtual void changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) = 0;
  virtual void changeSelectedEntity(const KRATavloEntity& entity) = 0;
};
