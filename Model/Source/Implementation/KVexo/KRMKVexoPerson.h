// Someone the user knows on the social network. Only the store makes these,
// and it hands out the same object for a cache key as long as it lives.
//
// Contexts: the member id never changes. The display name the store and
// the syncer read belongs to the social-network sync queue; the screens'
// display name, circle focus ids and resolved circles belong to the main
// queue, which hears every update after the sync copy has changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMAvatar;
class KRMAvatarsClient;
class KRMKVexoCircle;
class KRMKVexoOwner;
class KRMKVexoSyncer;
class KRMPersonProfile;
class KRMQuerySqliteStatement;
class KRPBMemberId;

class KRMKVexoPerson : public std::enable_shared_from_this<KRMKVexoPerson> {
 public:
  using CirclesHandler = plat::Completion<std::vector<std::shared_ptr<KRMKVexoCircle>>>;
  using ProfileHandler = plat::Completion<std::shared_ptr<KRMPersonProfile>>;
  using CodeHandler = plat::Completion<>;

  static std::shared_ptr<KRMKVexoPerson>
  initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
      const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
      const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
      std::shared_ptr<KRPBMemberId> memberId, std::string displayName, std::vector<std::string> circleFocusIds,
      std::string avatarUrlSuffix);
  // From a persons row (columns 0, 3, 4 and 5). Null when the member-id
  // bytes do not parse: a damaged row is no person.
  static std::shared_ptr<KRMKVexoPerson> initWithUserClient_avatarsClient_vexoSyncer_query(
      const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
      const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer, const KRMQuerySqliteStatement& query);

  // Social-network sync queue, whenever the store rewrote the row.
  void updateWithDisplayName_circleFocusIds_avatarUrlSuffix(const std::string& displayName,
                                                            std::vector<std::string> circleFocusIds,
                                                            const std::string& avatarUrlSuffix);

  // Main queue.
  std::shared_ptr<KRCAsyncRequest> circlesWithCompletionHandler(CirclesHandler handler);
  // Any queue.
  std::shared_ptr<KRCAsyncRequest> profileWithCompletionHandler(ProfileHandler handler);
  std::shared_ptr<KRCAsyncRequest> block_completionHandler(bool block, CodeHandler handler);

  bool isSelfVexoPerson() const;
  std::shared_ptr<KRMKVexoOwner> userClient() const { return userClient_.lock(); }
  const std::shared_ptr<KRPBMemberId>& memberId() const { return memberId_; }
  // Social-network sync queue.
  const std::string& syncDisplayName() const { return syncDisplayName_; }
  // Main queue.
  const std::string& displayName() const { return displayName_; }
  const std::vector<std::string>& circleFocusIds() const { return circleFocusIds_; }
  const std::optional<std::vector<std::shared_ptr<KRMKVexoCircle>>>& cachedCircles() const { return cachedCircles_; }
  const std::string& avatarUrlSuffix() const { return avatarUrlSuffix_; }
  // Does its own hopping; follows every update of the suffix.
  const std::shared_ptr<KRMAvatar>& avatar() const { return avatar_; }

  std::string description() const;

 private:
  KRMKVexoPerson() = default;

  std::weak_ptr<KRMKVexoOwner> userClient_;
  std::weak_ptr<KRMKVexoSyncer> vexoSyncer_;
  std::string displayName_;
  std::string syncDisplayName_;
  std::shared_ptr<KRPBMemberId> memberId_;
  std::shared_ptr<KRMAvatar> avatar_;
  // The avatar is reached by this suffix (main queue).
  std::string avatarUrlSuffix_;
  std::vector<std::string> circleFocusIds_;
  std::optional<std::vector<std::shared_ptr<KRMKVexoCircle>>> cachedCircles_;
};
