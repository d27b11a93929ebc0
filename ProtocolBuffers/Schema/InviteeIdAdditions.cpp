#include "ProtocolBuffers/Schema/InviteeIdAdditions.h"

#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

bool CPBClientInviteeIdIsEqual(const CPBClientInviteeId& a, const CPBClientInviteeId& b) {
  // Absent ids read as the empty string, so two invitees without ids are equal.
  return a.terrelId() == b.terrelId() && a.circleId() == b.circleId() && a.chatId() == b.chatId();
}

uint32_t CPBClientInviteeIdHash(const CPBClientInviteeId& inviteeId) {
  const std::string text = inviteeId.terrelId() + ":" + inviteeId.circleId() + ":" + inviteeId.chatId();
  return PBString::stringWithString(text)->hash();
}

bool CPBClientInviteeId::isEqual(const PBObject* other) const {
  if (other == this) return true;
  // Comparing with an object of another class is outside the contract; such
  // objects are simply not equal.
  const auto* inviteeId = dynamic_cast<const CPBClientInviteeId*>(other);
  return inviteeId != nullptr && CPBClientInviteeIdIsEqual(*this, *inviteeId);
}

uint32_t CPBClientInviteeId::hash() const { return CPBClientInviteeIdHash(*this); }
