/*
 * Compares, hashes and keys member ids by their text; the message's isEqual and hash forward to
 * free functions that read the same five ids, so equal members hash alike.
 */
#include "ProtocolBuffers/Schema/MemberIdAdditions.h"

#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

bool KRPBMemberIdIsEqual(const KRPBMemberId& a, const KRPBMemberId& b) {
  return a.email() == b.email() && a.obfuscatedTerrelId() == b.obfuscatedTerrelId() && a.phone() == b.phone() &&
         a.url() == b.url() && a.focusId() == b.focusId();
}

uint32_t KRPBMemberIdHash(const KRPBMemberId& memberId) {
  // Different ids can join to the same text, such as e-mail "a:b" with account id "c" and "a" with
  // "b:c"; that is only a hash collision, which isEqual settles.
  const std::string text = memberId.email() + ":" + memberId.obfuscatedTerrelId() + ":" + memberId.phone() + ":" +
                           memberId.url() + ":" + memberId.focusId();
  return PBString::stringWithString(text)->hash();
}

std::string KRPBMemberIdCacheId(const KRPBMemberId& memberId) {
  // Presence decides, not content: an id that is set but empty still gives the bare prefix as key.
  if (memberId.hasObfuscatedTerrelId()) return "obfuscatedTerrelId:" + memberId.obfuscatedTerrelId();
  if (memberId.hasEmail()) return "email:" + memberId.email();
  if (memberId.hasPhone()) return "phone:" + memberId.phone();
  if (memberId.hasUrl()) return "url:" + memberId.url();
  return "focusId:" + memberId.focusId();
}

bool KRPBMemberId::isEqual(const PBObject* other) const {
  if (other == this) return true;
  const auto* memberId = dynamic_cast<const KRPBMemberId*>(other);
  return memberId != nullptr && KRPBMemberIdIsEqual(*this, *memberId);
}

uint32_t KRPBMemberId::hash() const { return KRPBMemberIdHash(*this); }
