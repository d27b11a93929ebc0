// The social-network syncer as the account model holds it: its life cycle
// and the two look-ups the persons and conversations code make, answered
// with the objects as shared_ptr<void> (a KRMKVexoPerson, KRMKVexoCircles).
// Contexts as the syncer's own methods.
#pragma once

#include <memory>

#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Platform/Dispatch/Completion.h"

class KRMKVexoOwner;
class KRMKVexoSyncer;

class KRMKVexoClientAdapter : public KRMKVexoClient {
 public:
  // `owner`, when given, is kept here: the syncer holds its owner only
  // weakly, and this view lives as long as the user client holds it.
  explicit KRMKVexoClientAdapter(std::shared_ptr<KRMKVexoSyncer> syncer, std::shared_ptr<KRMKVexoOwner> owner = nullptr)
      : syncer_(std::move(syncer)), owner_(std::move(owner)) {}
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override;
  void goOnline() override;
  void goOfflineWithShutdown(bool shutdown) override;
  void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnly,
      plat::Completion<std::shared_ptr<void>> handler) override;
  void vexoCirclesFromFocusIds_completionHandler(
      const std::vector<std::string>& focusIds,
      plat::Completion<KRMEntityList> handler) override;
  void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                       const std::string& terrelId,
                                                       plat::Completion<std::string> handler) override;
  void blockedKVexoPersonsWithCompletionHandler(plat::Completion<Persons> handler) override;
  void circlesWithCircleTypeMask_completionHandler(uint32_t mask, plat::Completion<Circles> handler) override;
  void searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask,
                                                     plat::Completion<Circles> handler) override;
  void modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      const Persons& persons, const Circles& circlesToAdd, const Circles& circlesToRemove,
      plat::Completion<> handler) override;
  void chatAclsWithCompletionHandler(plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler) override;
  std::string obfuscatedTerrelIdForVexoPerson(const std::shared_ptr<KRMKVexoPerson>& person) const override;
  const std::shared_ptr<KRMKVexoSyncer>& syncer() const { return syncer_; }

 private:
  std::shared_ptr<KRMKVexoSyncer> syncer_;
  std::shared_ptr<KRMKVexoOwner> owner_;
};
