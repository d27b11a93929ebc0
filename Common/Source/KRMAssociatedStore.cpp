/*
 * Answers typed reads and writes from a dictionary held in memory, which is loaded from the owner
 * once, in the constructor. All the typed setters and removeObjectForKey end in setObject_forKey,
 * which changes the dictionary and then calls save, so a new setter should go the same way. The
 * number getters rely on objectForKey for the lookup, while the string, array and data getters
 * look up the entry and test its type themselves.
 */
#include "Common/Source/KRMAssociatedStore.h"

std::shared_ptr<KRMAssociatedStore> KRMAssociatedStore::initWithOwner(
    const std::shared_ptr<KRMAssociatedStoreOwner>& owner) {
  return std::shared_ptr<KRMAssociatedStore>(new KRMAssociatedStore(owner));
}

KRMAssociatedStore::KRMAssociatedStore(const std::shared_ptr<KRMAssociatedStoreOwner>& owner) : owner_(owner) {
  if (owner) {
    // With no owner, or nothing saved, the dictionary stays empty. Loading does not trigger a
    // save.
    if (auto saved = owner->loadAssociatedStoreDictionary()) storageDictionary_ = std::move(*saved);
  }
}

plat::Value KRMAssociatedStore::objectForKey(const std::string& key) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  auto it = storageDictionary_.find(key);
  return it == storageDictionary_.end() ? plat::Value() : it->second;
}

std::optional<std::string> KRMAssociatedStore::stringForKey(const std::string& key) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  auto it = storageDictionary_.find(key);
  // The type is tested before stringIf is dereferenced, so a number stored under the key gives nil
  // here, not its text.
  if (it == storageDictionary_.end() || !it->second.isString()) return std::nullopt;
  return *it->second.stringIf();
}

std::optional<plat::Array> KRMAssociatedStore::arrayForKey(const std::string& key) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  auto it = storageDictionary_.find(key);
  if (it == storageDictionary_.end() || !it->second.isArray()) return std::nullopt;
  return *it->second.arrayIf();
}

std::optional<plat::Data> KRMAssociatedStore::dataForKey(const std::string& key) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  auto it = storageDictionary_.find(key);
  if (it == storageDictionary_.end() || !it->second.isData()) return std::nullopt;
  return *it->second.dataIf();
}

// The context check is made in objectForKey. An absent key arrives here as a null value and is
// converted like any other.
int32_t KRMAssociatedStore::intForKey(const std::string& key) const { return objectForKey(key).intValue(); }

int64_t KRMAssociatedStore::int64ForKey(const std::string& key) const { return objectForKey(key).int64Value(); }

float KRMAssociatedStore::floatForKey(const std::string& key) const { return objectForKey(key).floatValue(); }

bool KRMAssociatedStore::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }

void KRMAssociatedStore::setObject_forKey(const plat::Value& value, const std::string& key) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  // Null erases the entry. Erasing a key that is absent changes nothing, but the save below still
  // runs.
  if (value.isNull()) {
    storageDictionary_.erase(key);
  } else {
    storageDictionary_.insert_or_assign(key, value);
  }
  // Nothing compares the old value with the new one, so setting ten keys hands the whole
  // dictionary over ten times, even if no value differs.
  save();
}

void KRMAssociatedStore::setString_forKey(const std::optional<std::string>& value, const std::string& key) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  // Only nullopt turns into the null that erases; an empty string is passed on as a string value.
  setObject_forKey(value ? plat::Value(*value) : plat::Value(), key);
}

void KRMAssociatedStore::setArray_forKey(const std::optional<plat::Array>& value, const std::string& key) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  setObject_forKey(value ? plat::Value(*value) : plat::Value(), key);
}

void KRMAssociatedStore::setData_forKey(const std::optional<plat::Data>& value, const std::string& key) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  setObject_forKey(value ? plat::Value(*value) : plat::Value(), key);
}

void KRMAssociatedStore::setInt_forKey(int32_t value, const std::string& key) { setObject_forKey(plat::Value(value), key); }

void KRMAssociatedStore::setInt64_forKey(int64_t value, const std::string& key) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  setObject_forKey(plat::Value(value), key);
}

void KRMAssociatedStore::setFloat_forKey(float value, const std::string& key) { setObject_forKey(plat::Value(value), key); }

void KRMAssociatedStore::setBool_forKey(bool value, const std::string& key) { setObject_forKey(plat::Value(value), key); }

void KRMAssociatedStore::removeObjectForKey(const std::string& key) { setObject_forKey(plat::Value(), key); }

void KRMAssociatedStore::save() {
  // Once the owner is gone, changes stay in this object's memory and are handed to no one. While
  // the call runs, the locked pointer keeps the owner alive.
  if (auto owner = owner_.lock()) owner->saveAssociatedStoreDictionary(storageDictionary_);
}
