/*
 * Translates the API's strings and member ids into the integers and messages the model uses, and
 * converts chat levels and member ids back again. The table-driven conversions share one lookup,
 * so absent or unrecognised text ends in a default picked by the caller, not in an error. The
 * member id functions copy field by field between the two forms, while the hash, equality and log
 * helpers work on the stored form. No function keeps mutable state between calls.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"

#include <utility>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/MemberIdAdditions.h"

namespace {

// Compares whole strings, case included, so "public" does not match "PUBLIC". Taking the array by
// reference lets the compiler deduce N, so a new row needs no count.
template <size_t N>
int32_t lookup(const std::optional<std::string>& text, const std::pair<const char*, int32_t> (&table)[N],
               int32_t otherwise) {
  if (!text) return otherwise;
  for (const auto& [name, value] : table) {
    if (*text == name) return value;
  }
  return otherwise;
}

}  // namespace

uint32_t KRMKVexoCircleTypeFromString(const std::optional<std::string>& type) {
  static const std::pair<const char*, int32_t> kTypes[] = {
      {"PUBLIC", KRMKVexoCircleTypePublic},
      {"TOBRIN_DOMAIN", KRMKVexoCircleTypeDomain},
      {"YOUR_CIRCLES", KRMKVexoCircleTypeYourCircles},
      {"EXTENDED_CIRCLES", KRMKVexoCircleTypeExtendedCircles},
      {"BLOCKED", KRMKVexoCircleTypeBlocked},
      {"IGNORED", KRMKVexoCircleTypeIgnored},
      {"ALL_CIRCLE_MEMBERS", KRMKVexoCircleTypeAllCircleMembers},
  };
  // The largest table value is 128, so the trip through the signed lookup result loses nothing. An
  // absent type also comes out as a user circle.
  return static_cast<uint32_t>(lookup(type, kTypes, KRMKVexoCircleTypeUserCircle));
}

int32_t KRMKVexoCirclePoliciesFromStrings(const std::optional<std::vector<std::string>>& policies) {
  static const std::pair<const char*, int32_t> kPolicies[] = {
      {"CANNOT_VIEW_MEMBERSHIP", KRMKVexoCirclePolicyCannotViewMembership},
      {"CANNOT_MODIFY_MEMBERSHIP", KRMKVexoCirclePolicyCannotModifyMembership},
      {"CANNOT_ACL_TO", KRMKVexoCirclePolicyCannotAclTo},
      {"VISIBLE_ONLY_WHEN_POPULATED", KRMKVexoCirclePolicyVisibleOnlyWhenPopulated},
  };
  int32_t bits = 0;
  if (!policies) return bits;
  // An unknown policy contributes 0 and a repeated one sets the same bit again, so neither
  // disturbs the result. For example, CANNOT_ACL_TO with CANNOT_VIEW_MEMBERSHIP gives 4 | 1 = 5.
  for (const auto& policy : *policies) bits |= lookup(policy, kPolicies, 0);
  return bits;
}

int32_t KRMRelationshipStatusFromString(const std::optional<std::string>& status) {
  // These literals have to stay equal to the KRMRelationshipStatus values in the header.
  static const std::pair<const char*, int32_t> kStatuses[] = {
      {"SINGLE", 1},           {"IN_A_RELATIONSHIP", 2},       {"ENGAGED", 3},
      {"MARRIED", 4},          {"ITS_COMPLICATED", 5},         {"OPEN_RELATIONSHIP", 6},
      {"WIDOWED", 7},          {"IN_DOMESTIC_PARTNERSHIP", 8}, {"IN_CIVIL_UNION", 9},
  };
  return lookup(status, kStatuses, KRMRelationshipStatusUnknown);
}

int32_t KRMGenderFromString(const std::optional<std::string>& gender) {
  static const std::pair<const char*, int32_t> kGenders[] = {{"MALE", 1}, {"FEMALE", 2}, {"OTHER", 3}};
  return lookup(gender, kGenders, KRMGenderUnknown);
}

int32_t KRMChatAclNotificationLevelFromString(const std::optional<std::string>& level) {
  return level && *level == "RING" ? KRMChatAclNotificationLevelRing : KRMChatAclNotificationLevelInvite;
}

// Any value other than Ring becomes "INVITE", mirroring the fallback of the parser above. The
// result is a string literal, so the caller never frees it.
const char* KRMChatAclNotificationLevelString(int32_t level) {
  return level == KRMChatAclNotificationLevelRing ? "RING" : "INVITE";
}

// Copies just the fields that are set, so an unset one stays unset in the API object instead of
// turning into an empty string. Our focus id travels as the API's contact id.
std::shared_ptr<KTLVexoiDataCircleMemberId> KRMDataCircleMemberIdFromMemberId(const KRPBMemberId& memberId) {
  auto id = KTLVexoiDataCircleMemberId::object();
  if (memberId.hasEmail()) id->setEmail(memberId.email());
  if (memberId.hasObfuscatedTerrelId()) id->setObfuscatedTerrelId(memberId.obfuscatedTerrelId());
  if (memberId.hasUrl()) id->setUrl(memberId.url());
  if (memberId.hasPhone()) id->setPhone(memberId.phone());
  if (memberId.hasFocusId()) id->setContactId(memberId.focusId());
  return id;
}

std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>> KRMDataCircleMemberIdsFromMemberIds(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds) {
  std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>> ids;
  ids.reserve(memberIds.size());
  for (const auto& memberId : memberIds) {
    // Null entries are dropped, so the result can be shorter than the input and positions need not
    // line up.
    if (memberId) ids.push_back(KRMDataCircleMemberIdFromMemberId(*memberId));
  }
  return ids;
}

std::shared_ptr<KRPBMemberId> KRMMemberIdFromDataCircleMemberId(const std::shared_ptr<KTLVexoiDataCircleMemberId>& id) {
  auto memberId = KRPBMemberId::message();
  if (!id) return memberId;
  if (auto v = id->email()) memberId->setEmail(*v);
  if (auto v = id->obfuscatedTerrelId()) memberId->setObfuscatedTerrelId(*v);
  if (auto v = id->phone()) memberId->setPhone(*v);
  if (auto v = id->url()) memberId->setUrl(*v);
  if (auto v = id->contactId()) memberId->setFocusId(*v);
  return memberId;
}

// Must agree with KRMMemberIdEqual: ids that compare equal need the same hash. Null has a fixed
// hash of 0, which lets it serve as a key.
size_t KRMMemberIdHash::operator()(const std::shared_ptr<KRPBMemberId>& id) const {
  return id ? KRPBMemberIdHash(*id) : 0;
}

bool KRMMemberIdEqual::operator()(const std::shared_ptr<KRPBMemberId>& a, const std::shared_ptr<KRPBMemberId>& b) const {
  // With at least one side null, the pointer comparison is true only when both are null, and the
  // dereference below is never reached with a null.
  if (!a || !b) return a == b;
  return KRPBMemberIdIsEqual(*a, *b);
}

std::string KRMMemberIdLogDescription(const KRPBMemberId& memberId) {
  std::string text = "MemberId(";
  if (memberId.hasObfuscatedTerrelId()) text += "obfuscatedTerrelId ";
  if (memberId.hasEmail()) text += "email ";
  if (memberId.hasPhone()) text += "phone ";
  if (memberId.hasUrl()) text += "url ";
  if (memberId.hasFocusId()) text += "focusId ";
  // Removes the separator after the last kind: email and phone give "MemberId(email phone)". With
  // no ids the text ends in "(", nothing is removed, and the result is "MemberId()".
  if (text.back() == ' ') text.pop_back();
  return text + ")";
}
