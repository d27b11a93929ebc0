// Where the account's people sync stands: the server's sync state token
// (its four lasting values kept in the user defaults under the account's
// key) and whether the next step starts a new sync round.
//
// Social-network sync queue only; no lock.
#pragma once

#include <memory>
#include <string>

class KTLVexoiDataSyncStateToken;

class KRMKVexoSyncInfo {
 public:
  static std::shared_ptr<KRMKVexoSyncInfo> initWithUserDefaultsKey(std::string key);

  const std::shared_ptr<KTLVexoiDataSyncStateToken>& syncStateToken() const { return syncStateToken_; }
  bool isNewSync() const { return isNewSync_; }
  void startNewSync() { isNewSync_ = true; }
  void updateSyncInfo(std::shared_ptr<KTLVexoiDataSyncStateToken> token);
  void reset();
  bool isSyncCompete() const;
  void saveSyncInfo();
  const std::string& key() const { return key_; }

 private:
  KRMKVexoSyncInfo() = default;
  std::string key_;
  std::shared_ptr<KTLVexoiDataSyncStateToken> syncStateToken_;
  bool isNewSync_ = false;
};
