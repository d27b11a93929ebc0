// A circle of the signed-in user, or a system group seen as a circle. One
// object per focus id while the syncer's circles map holds it.
//
// Contexts: focus id, type and policies never change. The member ids and
// the name the syncer compares belong to the social-network sync queue; the
// sync queue and the main queue each keep a name (and the main queue a
// member count) of their own, posted to them after every change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMKVexoOwner;
class KRMKVexoPerson;
class KRMKVexoSyncer;
class KRMQuerySqliteStatement;
class KRPBMemberId;

// Also a circle as the conversations name it among a conversation's invitees.
class KRMKVexoCircle : public KRMConversationsCircle, public std::enable_shared_from_this<KRMKVexoCircle> {
 public:
  using PersonsHandler = plat::Completion<std::vector<std::shared_ptr<KRMKVexoPerson>>>;

  static std::shared_ptr<KRMKVexoCircle> initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
      std::string focusId, std::string displayName, uint32_t circleType, int32_t circlePolicies);
  // From a row of the all-circles query.
  static std::shared_ptr<KRMKVexoCircle> initWithUserClient_vexoSyncer_query(
      const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
      const KRMQuerySqliteStatement& query);

  // Social-network sync queue.
  void updateDisplayName(const std::string& displayName);
  void updateMemberIds(std::vector<std::shared_ptr<KRPBMemberId>> memberIds);
  const std::string& syncKVexoDisplayName() const { return syncKVexoDisplayName_; }
  const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds() const { return memberIds_; }

  // Any queue; answers (8, none) for a circle whose members cannot be seen.
  std::shared_ptr<KRCAsyncRequest> vexoPersonsWithStartIndex_maxResults_completionHandler(uint32_t startIndex,
                                                                                           uint32_t maxResults,
                                                                                           PersonsHandler handler);

  std::shared_ptr<KRMKVexoOwner> userClient() const { return userClient_.lock(); }
  std::string focusId() const override { return focusId_; }
  uint32_t circleType() const { return circleType_; }
  int32_t circlePolicies() const { return circlePolicies_; }
  bool cannotViewMembership() const { return (circlePolicies_ & 1) != 0; }
  bool cannotModifyMembership() const { return (circlePolicies_ & 2) != 0; }
  bool cannotAclTo() const { return (circlePolicies_ & 4) != 0; }
  bool visibleOnlyWhenPopulated() const { return (circlePolicies_ & 8) != 0; }
  // Sync queue.
  std::string syncDisplayName() const override { return syncDisplayName_; }
  // Main queue.
  std::string displayName() const override { return displayName_; }
  uint32_t memberCount() const { return memberCount_.load(); }

  std::string description() const;

 private:
  KRMKVexoCircle() = default;

  std::weak_ptr<KRMKVexoOwner> userClient_;
  std::weak_ptr<KRMKVexoSyncer> vexoSyncer_;
  std::string focusId_;
  uint32_t circleType_ = 0;
  std::string syncKVexoDisplayName_;
  std::string syncDisplayName_;
  std::string displayName_;
  std::vector<std::shared_ptr<KRPBMemberId>> memberIds_;
  // The screens' count, written after each member change (any queue reads it).
  std::atomic<uint32_t> memberCount_{0};
  int32_t circlePolicies_ = 0;
};
