/*
 * Keeps the time of the last suggested-contacts fetch, as microseconds of the server clock, in
 * memory and in the user defaults. The stored value is read once at construction; recording a
 * fetch and resetting both change the member and then save it, so a restart finds the same stamp.
 */
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"

#include "Common/Source/KRCDateUtilities.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {
int64_t nowServerMicros() { return KRCDateUtilities::serverTimestampInt64(plat::Date::now()); }
}  // namespace

std::shared_ptr<KRMPersonsSyncInfo> KRMPersonsSyncInfo::initWithUserDefaultsKey(const std::string& key) {
  std::shared_ptr<KRMPersonsSyncInfo> info(new KRMPersonsSyncInfo());
  info->key_ = key;
  const auto stored = plat::UserDefaults::standardUserDefaults()->dictionaryForKey(key);
  // With no stored record the stamp stays 0, which reads as never fetched.
  if (stored) {
    auto it = stored->find(kKRMPersonsSyncInfoLastSuggestedContactsSyncTimestampKey);
    if (it != stored->end()) info->lastSuggestedContactsSyncTimestamp_ = it->second.int64Value();
  }
  return info;
}

// A stamp taken 2,500,000 microseconds ago gives 2.5. The subtraction is done in integers and only
// the difference becomes a double.
double KRMPersonsSyncInfo::timeIntervalSinceLastSuggestedContactsSync() const {
  // Both stamps are microseconds; the caller compares seconds.
  return static_cast<double>(nowServerMicros() - lastSuggestedContactsSyncTimestamp_) / 1000000.0;
}

void KRMPersonsSyncInfo::didSyncSuggestedContacts() {
  lastSuggestedContactsSyncTimestamp_ = nowServerMicros();
  saveSyncInfo();
}

void KRMPersonsSyncInfo::reset() {
  lastSuggestedContactsSyncTimestamp_ = 0;
  saveSyncInfo();
}

void KRMPersonsSyncInfo::saveSyncInfo() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  plat::Dictionary record;
  record[kKRMPersonsSyncInfoLastSuggestedContactsSyncTimestampKey] = plat::Value(lastSuggestedContactsSyncTimestamp_);
  // The whole dictionary under the key is replaced, not merged.
  defaults->setDictionary_forKey(record, key_);
  defaults->synchronize();
}

std::string KRMPersonsSyncInfo::description() const {
  return "lastSuggSync: " + std::to_string(lastSuggestedContactsSyncTimestamp_);
}
