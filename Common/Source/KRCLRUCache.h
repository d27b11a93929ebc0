// A least-recently-used cache of at most `capacity` entries: reading or
// storing a key makes it the most recent, and storing past the capacity
// evicts the least recent one. A capacity of 0 keeps nothing.
//
// Bound to the context that first uses it (Debug builds check every entry);
// no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "Platform/Dispatch/Affinity.h"

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class KRCLRUCache {
 public:
  static std::shared_ptr<KRCLRUCache> cacheWithThreadAffinity_capacity(int32_t affinity, uint32_t capacity) {
    return initForThread_capacity(affinity, capacity);
  }
  static std::shared_ptr<KRCLRUCache> initForThread_capacity(int32_t affinity, uint32_t capacity) {
    return std::shared_ptr<KRCLRUCache>(new KRCLRUCache(affinity, capacity));
  }

  int32_t threadAffinity() const { return threadAffinity_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t count() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return static_cast<uint32_t>(dictionary_.size());
  }

  // A hit makes the key the most recent; a miss changes nothing.
  std::optional<Value> objectForKeyedSubscript(const Key& key) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto it = dictionary_.find(key);
    if (it == dictionary_.end()) return std::nullopt;
    orderedSet_.splice(orderedSet_.end(), orderedSet_, it->second.second);
    return it->second.first;
  }

  void setObject_forKeyedSubscript(Value value, const Key& key) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto it = dictionary_.find(key);
    if (it != dictionary_.end()) {
      it->second.first = std::move(value);
      orderedSet_.splice(orderedSet_.end(), orderedSet_, it->second.second);
    } else {
      orderedSet_.push_back(key);
      dictionary_.emplace(key, std::make_pair(std::move(value), std::prev(orderedSet_.end())));
    }
    if (dictionary_.size() > capacity_) {
      dictionary_.erase(orderedSet_.front());
      orderedSet_.pop_front();
    }
  }

  void removeObjectForKey(const Key& key) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto it = dictionary_.find(key);
    if (it == dictionary_.end()) return;
    orderedSet_.erase(it->second.second);
    dictionary_.erase(it);
  }

  // Keys, least recently used first.
  const std::list<Key>& orderedKeys() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return orderedSet_;
  }

  // "KRCLRUCache(<dictionary> <ordered keys>)".
  std::string description() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::ostringstream out;
    out << "KRCLRUCache({";
    bool first = true;
    for (const auto& key : orderedSet_) {
      out << (first ? "" : ", ");
      first = false;
      printKey(out, key);
      out << " = ";
      const auto& value = dictionary_.at(key).first;
      if constexpr (requires(std::ostream& o, const Value& v) { o << v; }) {
        out << value;
      } else {
        out << "<value>";
      }
    }
    out << "} (";
    first = true;
    for (const auto& key : orderedSet_) {
      out << (first ? "" : ", ");
      first = false;
      printKey(out, key);
    }
    out << "))";
    return out.str();
  }

 private:
  KRCLRUCache(int32_t affinity, uint32_t capacity) : capacity_(capacity), threadAffinity_(affinity) {}
  static void printKey(std::ostream& out, const Key& key) {
    if constexpr (requires(std::ostream& o, const Key& k) { o << k; }) {
      out << key;
    } else {
      out << "<key>";
    }
  }

  uint32_t capacity_;
  std::unordered_map<Key, std::pair<Value, typename std::list<Key>::iterator>, Hash, Equal> dictionary_;
  std::list<Key> orderedSet_;
  int32_t threadAffinity_;
  // Debug builds check that every entry comes from the context that first used it.
  plat::AffinityChecker affinityChecker_;
};
