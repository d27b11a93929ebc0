// Small helpers the conversations syncer's files share.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace krm_conversations_syncer {

inline constexpr int32_t kOneToOne = KRMConversationTypeOneToOne;

inline std::shared_ptr<CPBClientConversationId> conversationIdProto(const KRMConversationId& id) {
  return KRMConversationIdMessage(id);
}

// The other person of a one-to-one conversation: the first invitee while it
// is still local, else the person of its first participant.
inline KRMPersonRef otherPersonOf(const KRMConversation::Ref& conversation) {
  if (KRMIsLocalConversationId(conversation->syncConversationId())) {
    for (const auto& entity : conversation->syncInvitedEntities()) {
      if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) return person;
    }
    return nullptr;
  }
  const auto& participants = conversation->syncParticipants();
  return participants.empty() ? nullptr : participants.front()->person();
}

}  // namespace krm_conversations_syncer
