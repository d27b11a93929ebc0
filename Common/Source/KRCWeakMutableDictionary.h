// A dictionary whose values are held weakly: keys are kept (compared by
// equality and hash), values through zeroing weak wrappers. An entry whose
// object is gone stays (counted, listed by allKeys) until removed or
// replaced; lookups answer null for it.
//
// Bound to the context that first uses it (Debug builds check every entry);
// no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Source/KRCWeakObjectWrapper.h"
#include "Platform/Dispatch/Affinity.h"

template <class Key, class T, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class KRCWeakMutableDictionary {
 public:
  using Wrapper = KRCWeakObjectWrapper<T>;
  // The wrappers sit in the table itself: a store's cache updates an entry
  // per row it reads, and a wrapper behind a pointer of its own would cost
  // two more allocations each time.
  using Map = std::unordered_map<Key, Wrapper, Hash, Equal>;

  static std::shared_ptr<KRCWeakMutableDictionary> dictionaryWithThreadAffinity(int32_t affinity) {
    return initForThread(affinity);
  }
  static std::shared_ptr<KRCWeakMutableDictionary> initForThread(int32_t affinity) {
    return std::shared_ptr<KRCWeakMutableDictionary>(new KRCWeakMutableDictionary(affinity));
  }

  int32_t threadAffinity() const { return threadAffinity_; }

  void setObject_forKey(const std::shared_ptr<T>& object, const Key& key) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto [entry, inserted] = dictionary_.try_emplace(key, typename Wrapper::InPlace{}, object);
    if (!inserted) entry->second.wrappedObject_ = object;
  }
  void setObject_forKeyedSubscript(const std::shared_ptr<T>& object, const Key& key) { setObject_forKey(object, key); }

  std::shared_ptr<T> objectForKey(const Key& key) const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto it = dictionary_.find(key);
    return it == dictionary_.end() ? nullptr : it->second.wrappedObject();
  }
  std::shared_ptr<T> objectForKeyedSubscript(const Key& key) const { return objectForKey(key); }

  void removeObjectForKey(const Key& key) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    dictionary_.erase(key);
  }
  // Removes the entry under `key` only while it wraps `object`: one look-up
  // where reading, comparing and removing would take two and a reference.
  template <class U>
  void removeObjectForKey_ifObject(const Key& key, const std::shared_ptr<U>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto it = dictionary_.find(key);
    if (it != dictionary_.end() && it->second.wrapsObjectOf(object)) dictionary_.erase(it);
  }
  void removeAllObjects() {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    dictionary_.clear();
  }

  // Entries, including those whose object is gone.
  uint32_t count() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return static_cast<uint32_t>(dictionary_.size());
  }

  // The live objects, in the dictionary's own order.
  std::vector<std::shared_ptr<T>> allValues() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::vector<std::shared_ptr<T>> values;
    values.reserve(dictionary_.size());
    for (const auto& [key, wrapper] : dictionary_) {
      if (auto object = wrapper.wrappedObject()) values.push_back(std::move(object));
    }
    return values;
  }

  // Every key, including those whose object is gone.
  std::vector<Key> allKeys() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::vector<Key> keys;
    keys.reserve(dictionary_.size());
    for (const auto& entry : dictionary_) keys.push_back(entry.first);
    return keys;
  }

  // The keys and wrappers as stored.
  const Map& dictionary() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return dictionary_;
  }
  typename Map::const_iterator begin() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return dictionary_.begin();
  }
  typename Map::const_iterator end() const { return dictionary_.end(); }

  std::string description() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (const auto& [key, wrapper] : dictionary_) {
      out << (first ? "" : ",") << "\n    ";
      first = false;
      if constexpr (requires(std::ostream& o, const Key& k) { o << k; }) {
        out << key;
      } else {
        out << "<key>";
      }
      out << " = " << wrapper.description() << ";";
    }
    out << (first ? "}" : "\n}");
    return out.str();
  }
  std::string debugDescription() const { return description(); }

 private:
  explicit KRCWeakMutableDictionary(int32_t affinity) : threadAffinity_(affinity) {}
  Map dictionary_;
  int32_t threadAffinity_;
  // Debug builds check that every entry comes from the context that first used it.
  plat::AffinityChecker affinityChecker_;
};
