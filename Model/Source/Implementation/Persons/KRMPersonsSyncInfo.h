// When this account last fetched its suggested contacts, kept in the user
// defaults under the account's own key as a one-entry dictionary.
//
// Sync queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* kKRMPersonsSyncInfoLastSuggestedContactsSyncTimestampKey =
    "LastSuggestedContactsSyncTimestampKey";

class KRMPersonsSyncInfo {
 public:
  static std::shared_ptr<KRMPersonsSyncInfo> initWithUserDefaultsKey(const std::string& key);

  // Seconds since the last fetch by the server clock (everything since 1970
  // when there never was one).
  double timeIntervalSinceLastSuggestedContactsSync() const;
  int64_t lastSuggestedContactsSyncTimestamp() const { return lastSuggestedContactsSyncTimestamp_; }
  void didSyncSuggestedContacts();
  void reset();
  void saveSyncInfo();
  const std::string& key() const { return key_; }
  // "lastSuggSync: <timestamp>"
  std::string description() const;

 private:
  KRMPersonsSyncInfo() = default;

  std::string key_;
  int64_t lastSuggestedContactsSyncTimestamp_ = 0;
};
