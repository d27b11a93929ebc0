/*
 * Assembles the social-network parts of one account and connects them to the user client. The
 * setup function registers the maker with the factory; the maker then builds the API client, the
 * owner and the syncer, and wraps that single syncer in an adapter and two narrower clients. Calls
 * from persons and conversations go through those clients straight to the shared syncer. Questions
 * about the account go the other way, through the owner, which has to cope with a user client that
 * is already gone.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoUserClientParts.h"

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoClientAdapter.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"

// The address is read once, here, so it stays available after the user client goes away. A null
// client leaves it empty.
KRMKVexoUserClientOwner::KRMKVexoUserClientOwner(const std::shared_ptr<KRMUserClient>& userClient)
    : userClient_(userClient), emailAddress_(userClient ? userClient->selfEmailAddress() : std::string()) {}

std::string KRMKVexoUserClientOwner::selfTerrelId() const {
  auto client = userClient_.lock();
  // The locked pointer keeps the client alive for the whole expression. Without a client or an
  // account the answer is an empty string, so callers must treat empty as unknown.
  return client && client->userAccount() ? client->userAccount()->terrelId() : std::string();
}

int32_t KRMKVexoUserClientOwner::state() const {
  auto client = userClient_.lock();
  // A destroyed client is reported as shut down, so the syncer gets a definite state instead of a
  // stale one.
  return client ? client->state() : KRMUserClient::kStateShutdown;
}

void KRMKVexoUserClientOwner::raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(
    const std::string& obfuscatedTerrelId) {
  // The notice is dropped silently once the client is gone.
  if (auto client = userClient_.lock()) client->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(obfuscatedTerrelId);
}

void KRMKVexoPersonsVexoClient::vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
    const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
    plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) {
  syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(obfuscatedTerrelId, cacheOnlyLookup,
                                                                                  std::move(handler));
}

void KRMKVexoPersonsVexoClient::profileFromObfuscatedTerrelId_forceFetch_completionHandler(
    const std::string& obfuscatedTerrelId, bool forceFetch,
    plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) {
  syncer_->profileFromObfuscatedTerrelId_forceFetch_completionHandler(obfuscatedTerrelId, forceFetch, std::move(handler));
}

void KRMKVexoPersonsVexoClient::block_obfuscatedTerrelId_displayName_completionHandler(
    bool block, const std::string& obfuscatedTerrelId, const std::string& displayName,
    plat::Completion<> handler) {
  syncer_->block_obfuscatedTerrelId_displayName_completionHandler(block, obfuscatedTerrelId, displayName,
                                                                  std::move(handler));
}

// An expired delegate locks to null, so the syncer is then handed a null delegate.
void KRMKVexoPersonsVexoClient::setDelegate(std::weak_ptr<KRMVexoClientDelegate> delegate) {
  // The syncer keeps its delegate weakly too.
  syncer_->setDelegate(delegate.lock());
}

std::vector<std::shared_ptr<KRMConversationsCircle>> KRMKVexoConversationsVexoClient::syncLocalVexoCirclesFromFocusIds(
    const std::vector<std::string>& focusIds) {
  const auto circles = syncer_->syncLocalVexoCirclesFromFocusIds(focusIds);
  // A vector of derived pointers does not convert to a vector of base pointers, so the range
  // constructor converts element by element. The new vector shares the same circle objects, in the
  // same order.
  return std::vector<std::shared_ptr<KRMConversationsCircle>>(circles.begin(), circles.end());
}

void KRMKVexoConversationsVexoClient::block_obfuscatedTerrelId_displayName_completionHandler(
    bool block, const std::string& obfuscatedTerrelId, const std::string& displayName,
    plat::Completion<> handler) {
  syncer_->block_obfuscatedTerrelId_displayName_completionHandler(block, obfuscatedTerrelId, displayName,
                                                                  std::move(handler));
}

// Yields either the full set of three parts or an untouched VexoParts: nothing is assigned until
// each step that can fail has succeeded. Callers therefore have to handle an account without
// social-network parts.
KRMLiveUserClientPartsFactory::VexoParts KRMKVexoMakeParts(const std::shared_ptr<KRMUserClient>& userClient,
                                                          const std::shared_ptr<KRMUserAccount>& account,
                                                          const KRMUserClientStores& stores) {
  KRMLiveUserClientPartsFactory::VexoParts parts;
  if (!userClient || !account || !stores.vexoDatabase) return parts;
  auto api = KRMDorvanKVexoClient::initWithNetworkApiDelegate(account);
  if (!api) return parts;
  // One owner serves both the syncer and the adapter. It holds the user client weakly, so handing
  // it out creates no ownership cycle.
  auto owner = std::make_shared<KRMKVexoUserClientOwner>(userClient);
  auto syncer = KRMKVexoSyncer::initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
      owner, stores.avatarsClient, stores.vexoDatabase, api,
      KRMKVexoSyncInfo::initWithUserDefaultsKey(account->vexoSyncInfoKey()));
  if (!syncer) return parts;
  // All three wrappers hold the same syncer, so a block made from a conversation and one made from
  // a person reach the same object.
  parts.vexoSyncer = std::make_shared<KRMKVexoClientAdapter>(syncer, owner);
  parts.personsVexoClient = std::make_shared<KRMKVexoPersonsVexoClient>(syncer);
  parts.conversationsVexoClient = std::make_shared<KRMKVexoConversationsVexoClient>(syncer);
  return parts;
}

void KRMKVexoSetUpPartsFactory(KRMLiveUserClientPartsFactory& factory) {
  const std::string& host = factory.settings().apiFrontEndHost;
  // An empty host leaves the API client's current settings alone. Otherwise the one host fills
  // both fields.
  if (!host.empty()) KRMDorvanKVexoSetSettings({host, host});
  factory.setVexoPartsMaker(KRMKVexoMakeParts);
}
