// How the application makes an account's social-network syncer: the shell
// links this library and hands the parts factory the maker below, since the
// model itself cannot see the syncer. Per account it makes the API client,
// the sync info and the syncer on the account's social-network database,
// the owner the syncer asks about the account, and the two views of the
// syncer: the user client's and the persons'.
//
// Main queue, before the first user client is made.
#pragma once

#include <memory>
#include <string>

#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"

class KRMKVexoSyncer;

// The user client as the syncer's owner. Holds it weakly: the user client
// owns the syncer, which owns (through its client view) this object.
class KRMKVexoUserClientOwner : public KRMKVexoOwner {
 public:
  explicit KRMKVexoUserClientOwner(const std::shared_ptr<KRMUserClient>& userClient);
  std::string selfTerrelId() const override;
  std::string selfEmailAddress() const override { return emailAddress_; }
  int32_t state() const override;
  void raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string& obfuscatedTerrelId) override;
  std::weak_ptr<KRMUserClient> userClientForAvatars() const override { return userClient_; }

 private:
  std::weak_ptr<KRMUserClient> userClient_;
  // Fixed for the account's life; copied so any queue can read it.
  std::string emailAddress_;
};

// The syncer as the persons ask it: the same look-ups under the persons'
// names. Contexts as the syncer's methods.
class KRMKVexoPersonsVexoClient : public KRMPersonsVexoClient {
 public:
  explicit KRMKVexoPersonsVexoClient(std::shared_ptr<KRMKVexoSyncer> syncer) : syncer_(std::move(syncer)) {}
  void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
      plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) override;
  void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string& obfuscatedTerrelId, bool forceFetch,
      plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) override;
  void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& obfuscatedTerrelId,
                                                              const std::string& displayName,
                                                              plat::Completion<> handler) override;
  void setDelegate(std::weak_ptr<KRMVexoClientDelegate> delegate) override;

 private:
  std::shared_ptr<KRMKVexoSyncer> syncer_;
};

// The syncer as the conversations use it: the sync queue's copy of the
// circles map, and blocking.
class KRMKVexoConversationsVexoClient : public KRMConversationsVexoClient {
 public:
  explicit KRMKVexoConversationsVexoClient(std::shared_ptr<KRMKVexoSyncer> syncer) : syncer_(std::move(syncer)) {}
  std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) override;
  // Blocking a person from a conversation is the social network's block.
  void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& obfuscatedTerrelId,
                                                              const std::string& displayName,
                                                              plat::Completion<> handler) override;

 private:
  std::shared_ptr<KRMKVexoSyncer> syncer_;
};

// Points the social-network API client at the factory's front end and
// gives the factory the maker of the social-network parts.
void KRMKVexoSetUpPartsFactory(KRMLiveUserClientPartsFactory& factory);

// The maker on its own (for a factory set up by hand).
KRMLiveUserClientPartsFactory::VexoParts KRMKVexoMakeParts(const std::shared_ptr<KRMUserClient>& userClient,
                                                          const std::shared_ptr<KRMUserAccount>& account,
                                                          const KRMUserClientStores& stores);
