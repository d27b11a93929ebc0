#include "Model/Source/Implementation/KVexo/KRMKVexoClientAdapter.h"

#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"

bool KRMKVexoClientAdapter::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  return syncer_->initializeSyncerWithDataStoreFromVersion(version);
}

void KRMKVexoClientAdapter::goOnline() { syncer_->goOnline(); }

void KRMKVexoClientAdapter::goOfflineWithShutdown(bool shutdown) { syncer_->goOfflineWithShutdown(shutdown); }

void KRMKVexoClientAdapter::vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
    const std::string& obfuscatedTerrelId, bool cacheOnly, plat::Completion<std::shared_ptr<void>> completion) {
  KRMSharedCompletion handler(std::move(completion));
  syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      obfuscatedTerrelId, cacheOnly, [handler](int32_t code, std::shared_ptr<KRMKVexoPerson> person) {
        if (handler) handler(code, person);
      });
}

void KRMKVexoClientAdapter::vexoCirclesFromFocusIds_completionHandler(
    const std::vector<std::string>& focusIds, plat::Completion<KRMEntityList> completion) {
  KRMSharedCompletion handler(std::move(completion));
  syncer_->vexoKVexoCirclesFromFocusIds_completionHandler(focusIds, [handler](int32_t code, KRMKVexoSyncer::Circles circles) {
    if (handler) handler(code, KRMEntityList(circles.begin(), circles.end()));
  });
}

void KRMKVexoClientAdapter::uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                                             const std::string& terrelId,
                                                                             plat::Completion<std::string> handler) {
  syncer_->uploadProfilePhoto_forTerrelId_completionHandler(jpegData, terrelId, std::move(handler));
}
