// The account's social-network syncer: keeps the social-network store in
// step with the server by a paged people sync (50 people a page, the next
// full round 900 s after a complete one), keeps the circles map, and answers
// the people, profile, circle, membership, blocking and chat-ACL operations.
//
// Everything that touches the store, the circles map, the profile cache or
// the sync info runs on the social-network sync queue (affinity 4); the
// entry points made for that queue check it in Debug builds. The sync
// queue reads only its own immutable copy of the circles map. Completions
// come on the callback queue unless a method says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"

#include "Common/Source/KRCLRUCache.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Completion.h"

class KRCBackgroundTask;
class KRMAvatarsClient;
class KRMChatAclSettings;
class KRMDorvanKVexoApi;
class KRMKVexoCircle;
class KRMKVexoOwner;
class KRMKVexoPerson;
class KRMKVexoStore;
class KRMKVexoSyncInfo;
class KRMPersonProfile;
class KRMSqliteDatabase;
class KRPBMemberId;
class KTLVexoiChatAclSettings;
class KTLVexoiDataCircleData;
class KTLVexoiDataCirclePerson;
class KTLVexoiDataSyncStateToken;
class KTLVexoiDataSystemGroup;

// The account model holds the syncer through its own client interface
// (a small bridge of theirs adapts these typed answers to it).
class KRMKVexoSyncer : public virtual KRMSyncerLifecycle, public std::enable_shared_from_this<KRMKVexoSyncer> {
 public:
  using Circles = std::vector<std::shared_ptr<KRMKVexoCircle>>;
  using Persons = std::vector<std::shared_ptr<KRMKVexoPerson>>;
  using CirclesMap = std::map<std::string, std::shared_ptr<KRMKVexoCircle>>;
  // Each answers once; one lost on some path answers its drop code.
  using CodeHandler = plat::Completion<>;
  using CirclesHandler = plat::Completion<Circles>;
  using PersonsHandler = plat::Completion<Persons>;

  static std::shared_ptr<KRMKVexoSyncer>
  initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
      const std::shared_ptr<KRMKVexoOwner>& userClient, const std::shared_ptr<KRMAvatarsClient>& avatarsClient,
      std::shared_ptr<KRMSqliteDatabase> database,
      std::shared_ptr<KRMDorvanKVexoApi> dorvanKVexoClient, std::shared_ptr<KRMKVexoSyncInfo> vexoSyncInfo);
  ~KRMKVexoSyncer() override;

  // KRMSyncerLifecycle. The first on queue 4, synchronous.
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override;
  void goOnline() override;
  void goOfflineWithShutdown(bool shutdown) override;

  void vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
      plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler);
  void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string& obfuscatedTerrelId, bool forceFetch,
      plat::Completion<std::shared_ptr<KRMPersonProfile>> handler);
  // Answers on the callback queue, or on queue 4 after a failed fetch.
  void vexoKVexoCirclesFromFocusIds_completionHandler(const std::vector<std::string>& focusIds, CirclesHandler handler);
  // Sync queue, synchronous.
  Circles syncLocalVexoCirclesFromFocusIds(const std::vector<std::string>& focusIds);
  void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& obfuscatedTerrelId,
                                                              const std::string& displayName, CodeHandler handler);
  // Called on queue 4; answers on queue 4.
  void vexoPersonsFromMemberIds_completionHandler(const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds,
                                                  PersonsHandler handler);
  void circlesWithCircleTypeMask_completionHandler(uint32_t mask, CirclesHandler handler);
  void searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask, CirclesHandler handler);
  void modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(const Persons& persons,
                                                                                 const Circles& circlesToAdd,
                                                                                 const Circles& circlesToRemove,
                                                                                 CodeHandler handler);
  void blockedKVexoPersonsWithCompletionHandler(PersonsHandler handler);
  // Answers on the callback queue, or on queue 4 after an error.
  void chatAclsWithCompletionHandler(
      plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler);
  // Uploads the photo, then fetches the profile again so that the answer
  // carries the photo address the server now gives (callback queue).
  void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                       const std::string& terrelId,
                                                       plat::Completion<std::string> handler);
  // Answers on queue 4.
  void updateChatAcls_completionHandler(const std::shared_ptr<KRMChatAclSettings>& settings, CodeHandler handler);

  std::shared_ptr<KRMVexoClientDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KRMVexoClientDelegate>& delegate);

  std::string debugIdentity() const;
  // For tests: the store (queue 4 only) and whether a sync step is waiting.
  const std::shared_ptr<KRMKVexoStore>& vexoStore() const { return vexoStore_; }
  bool hasPendingSyncTask() const;

 private:
  KRMKVexoSyncer() = default;

  void scheduleSync();
  void performSyncStepWithSyncStateToken_completionHandler(
      const std::shared_ptr<KTLVexoiDataSyncStateToken>& token,
      plat::Completion<std::shared_ptr<KTLVexoiDataSyncStateToken>> handler);
  void scheduleNextSyncAfterDelay(double seconds);
  bool updateCirclesMapFromCirclesData_systemGroups(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleData>>& circlesData,
      const std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>& systemGroups);
  bool updateCirclesMapFromPersonsData(const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData);
  int32_t updateKVexoPersonsDBFromPersonsData(const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData,
                                              Persons* outPersons);
  void writeAllCircles();
  void fetchVexoPersonsWithMemberIds_completionHandler(const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds,
                                                       PersonsHandler handler, bool answerOnVexoQueue);
  void fetchCirclesDataWithCompletionHandler(CodeHandler handler);
  void answerCirclesMatching_completionHandler(uint32_t mask, std::function<bool(const KRMKVexoCircle&)> filter,
                                               CirclesHandler handler);
  Circles circlesMatching(uint32_t mask, const std::function<bool(const KRMKVexoCircle&)>& filter) const;
  void updateCirclesMap(CirclesMap map);

  plat::AffinityChecker socialSyncQueueChecker_;
  std::weak_ptr<KRMKVexoOwner> userClient_;
  std::weak_ptr<KRMAvatarsClient> avatarsClient_;
  std::shared_ptr<KRMDorvanKVexoApi> dorvanKVexoClient_;
  std::shared_ptr<KRMKVexoStore> vexoStore_;
  std::shared_ptr<KRMKVexoSyncInfo> vexoSyncInfo_;
  // Created and cancelled on the main queue.
  std::shared_ptr<KRCBackgroundTask> syncPersonsBackgroundTask_;
  mutable std::mutex taskMutex_;
  std::shared_ptr<KRCLRUCache<std::string, std::shared_ptr<KRMPersonProfile>>> personProfilesCache_;
  std::optional<CirclesMap> circlesMap_;
  std::optional<CirclesMap> syncCirclesMap_;
  std::atomic<bool> isOnline_{false};
  std::weak_ptr<KRMVexoClientDelegate> delegate_;
  mutable std::mutex delegateMutex_;
  std::string emailAddress_;
};
