/*
 * Restores the people sync's token from the user defaults and writes it back on every change, so
 * an interrupted sync can go on after a restart. The token in memory is what the syncer works
 * with; whether a continuation hangs on it decides if the round is finished.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Platform/Foundation/UserDefaults.h"

std::shared_ptr<KRMKVexoSyncInfo> KRMKVexoSyncInfo::initWithUserDefaultsKey(std::string key) {
  auto info = std::shared_ptr<KRMKVexoSyncInfo>(new KRMKVexoSyncInfo());
  info->key_ = std::move(key);
  auto stored = plat::UserDefaults::standardUserDefaults()->dictionaryForKey(info->key_);
  // Nothing stored yet: the token stays null and the sync starts from the beginning.
  if (!stored) return info;
  auto token = KTLVexoiDataSyncStateToken::object();
  auto find = [&](const char* name) -> const plat::Value* {
    auto it = stored->find(name);
    return it == stored->end() ? nullptr : &it->second;
  };
  if (auto v = find("version")) token->setVersionKey(v->stringValue());
  if (auto v = find("lastUpdateTimeMs")) token->setLastUpdateTimeMs(KTLNumber(static_cast<long long>(v->int64Value())));
  if (auto v = find("sessionLastUpdateTimeMs")) {
    token->setSessionLastUpdateTimeMs(KTLNumber(static_cast<long long>(v->int64Value())));
  }
  // The continuation object is made only when an index was stored, because its mere presence marks
  // the round as unfinished.
  if (auto v = find("personListStartIndex")) {
    auto continuation = KTLVexoiDataContinuationToken::object();
    continuation->setPersonListStartIndex(KTLNumber(static_cast<long long>(v->int64Value())));
    token->setContinuationToken(continuation);
  }
  info->syncStateToken_ = token;
  return info;
}

// Clears the new-round flag first, so isSyncCompete judges the token just received.
void KRMKVexoSyncInfo::updateSyncInfo(std::shared_ptr<KTLVexoiDataSyncStateToken> token) {
  isNewSync_ = false;
  syncStateToken_ = std::move(token);
  saveSyncInfo();
}

void KRMKVexoSyncInfo::reset() {
  syncStateToken_ = nullptr;
  saveSyncInfo();
}

// True only when a token exists, no new round is pending and the server left no continuation.
bool KRMKVexoSyncInfo::isSyncCompete() const {
  if (isNewSync_ || !syncStateToken_) return false;
  return syncStateToken_->continuationToken() == nullptr;
}

void KRMKVexoSyncInfo::saveSyncInfo() {
  // Built afresh, so values the new token lacks vanish from the defaults.
  plat::Dictionary stored;
  if (syncStateToken_) {
    if (auto v = syncStateToken_->versionKey()) stored["version"] = *v;
    if (auto v = syncStateToken_->lastUpdateTimeMs()) stored["lastUpdateTimeMs"] = v->longLongValue();
    if (auto v = syncStateToken_->sessionLastUpdateTimeMs()) stored["sessionLastUpdateTimeMs"] = v->longLongValue();
    if (auto continuation = syncStateToken_->continuationToken()) {
      if (auto v = continuation->personListStartIndex()) stored["personListStartIndex"] = v->longLongValue();
    }
  }
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDictionary_forKey(stored, key_);
  defaults->synchronize();
}
