// The social network's value vocabulary as the model uses it: circle types
// and policy bits, profile enumerations, the chat levels, and the two-way
// conversion between our stored member id and the API's member id.
//
// Thread context: plain functions; the messages and API objects they touch
// belong to the caller's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KRPBMemberId;
class KTLVexoiDataCircleMemberId;

enum KRMKVexoCircleType : uint32_t {
  KRMKVexoCircleTypeUserCircle = 1,
  KRMKVexoCircleTypePublic = 2,
  KRMKVexoCircleTypeDomain = 4,
  KRMKVexoCircleTypeYourCircles = 8,
  KRMKVexoCircleTypeExtendedCircles = 16,
  KRMKVexoCircleTypeBlocked = 32,
  KRMKVexoCircleTypeIgnored = 64,
  KRMKVexoCircleTypeAllCircleMembers = 128,
};

enum KRMKVexoCirclePolicy : int32_t {
  KRMKVexoCirclePolicyCannotViewMembership = 1,
  KRMKVexoCirclePolicyCannotModifyMembership = 2,
  KRMKVexoCirclePolicyCannotAclTo = 4,
  KRMKVexoCirclePolicyVisibleOnlyWhenPopulated = 8,
};

enum KRMRelationshipStatus : int32_t {
  KRMRelationshipStatusUnknown = 0,
  KRMRelationshipStatusSingle = 1,
  KRMRelationshipStatusInARelationship = 2,
  KRMRelationshipStatusEngaged = 3,
  KRMRelationshipStatusMarried = 4,
  KRMRelationshipStatusItsComplicated = 5,
  KRMRelationshipStatusOpenRelationship = 6,
  KRMRelationshipStatusWidowed = 7,
  KRMRelationshipStatusInDomesticPartnership = 8,
  KRMRelationshipStatusInCivilUnion = 9,
};

enum KRMGender : int32_t { KRMGenderUnknown = 0, KRMGenderMale = 1, KRMGenderFemale = 2, KRMGenderOther = 3 };

enum KRMChatAclNotificationLevel : int32_t {
  KRMChatAclNotificationLevelInvite = 0,
  KRMChatAclNotificationLevelRing = 1,
};

// A system group's type string; unknown strings are user circles.
uint32_t KRMKVexoCircleTypeFromString(const std::optional<std::string>& type);
int32_t KRMKVexoCirclePoliciesFromStrings(const std::optional<std::vector<std::string>>& policies);
int32_t KRMRelationshipStatusFromString(const std::optional<std::string>& status);
int32_t KRMGenderFromString(const std::optional<std::string>& gender);
int32_t KRMChatAclNotificationLevelFromString(const std::optional<std::string>& level);
const char* KRMChatAclNotificationLevelString(int32_t level);

std::shared_ptr<KTLVexoiDataCircleMemberId> KRMDataCircleMemberIdFromMemberId(const KRPBMemberId& memberId);
std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>> KRMDataCircleMemberIdsFromMemberIds(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds);
// Null in, an empty member id out: a person row always has a key.
std::shared_ptr<KRPBMemberId> KRMMemberIdFromDataCircleMemberId(const std::shared_ptr<KTLVexoiDataCircleMemberId>& id);

// Hash and equality for containers keyed by member id.
struct KRMMemberIdHash {
  size_t operator()(const std::shared_ptr<KRPBMemberId>& id) const;
};
struct KRMMemberIdEqual {
  bool operator()(const std::shared_ptr<KRPBMemberId>& a, const std::shared_ptr<KRPBMemberId>& b) const;
};

// The member id for log lines: which ids it carries, never their values
// (e-mail addresses and phone numbers stay out of the logs).
std::string KRMMemberIdLogDescription(const KRPBMemberId& memberId);
