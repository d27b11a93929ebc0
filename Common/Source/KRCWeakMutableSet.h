// A set that holds its members weakly and compares them by identity. A
// member that is released before it was removed simply drops out: it is
// never handed out again, not counted, and its identity cannot be taken by
// a new object that happens to reuse its address (membership is keyed on
// the object's ownership record, which the set keeps alive).
//
// Bound to the context that first uses it (Debug builds check every entry);
// no lock.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Dispatch/Affinity.h"

template <class T>
class KRCWeakMutableSet {
  using Store = std::set<std::weak_ptr<T>, std::owner_less<std::weak_ptr<T>>>;

 public:
  static std::shared_ptr<KRCWeakMutableSet> setWithSet_threadAffinity(const std::vector<std::shared_ptr<T>>& objects,
                                                                      int32_t affinity) {
    return initForThread_withExistingSet(affinity, objects);
  }
  static std::shared_ptr<KRCWeakMutableSet> initForThread(int32_t affinity) {
    return std::shared_ptr<KRCWeakMutableSet>(new KRCWeakMutableSet(affinity));
  }
  template <class Collection>
  static std::shared_ptr<KRCWeakMutableSet> initForThread_withExistingSet(int32_t affinity,
                                                                          const Collection& objects) {
    auto set = initForThread(affinity);
    for (const auto& object : objects) set->addObject(object);
    return set;
  }

  int32_t threadAffinity() const { return threadAffinity_; }

  void addObject(const std::shared_ptr<T>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    if (!object) return;
    pruneGone();
    weakSet_.insert(object);
  }
  void removeObject(const std::shared_ptr<T>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    if (object) weakSet_.erase(object);
    pruneGone();
  }
  void removeAllObjects() {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    weakSet_.clear();
  }
  bool containsObject(const std::shared_ptr<T>& object) const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return object && weakSet_.find(object) != weakSet_.end();
  }
  // Live members.
  uint32_t count() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    uint32_t n = 0;
    for (const auto& member : weakSet_) n += member.expired() ? 0 : 1;
    return n;
  }
  // The live members, as a snapshot that may be walked while the set changes
  // (an observer may remove itself while being told).
  std::vector<std::shared_ptr<T>> set() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::vector<std::shared_ptr<T>> members;
    members.reserve(weakSet_.size());
    for (const auto& member : weakSet_) {
      if (auto object = member.lock()) members.push_back(std::move(object));
    }
    return members;
  }

  // Walks the live members in place; the set must not change meanwhile.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::shared_ptr<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::shared_ptr<T>;
    const_iterator(typename Store::const_iterator it, typename Store::const_iterator end) : it_(it), end_(end) {
      skipGone();
    }
    std::shared_ptr<T> operator*() const { return current_; }
    const_iterator& operator++() {
      ++it_;
      skipGone();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }

   private:
    void skipGone() {
      current_.reset();
      while (it_ != end_ && !(current_ = it_->lock())) ++it_;
    }
    typename Store::const_iterator it_, end_;
    std::shared_ptr<T> current_;
  };
  const_iterator begin() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return const_iterator(weakSet_.begin(), weakSet_.end());
  }
  const_iterator end() const { return const_iterator(weakSet_.end(), weakSet_.end()); }

 private:
  explicit KRCWeakMutableSet(int32_t affinity) : threadAffinity_(affinity) {}
  void pruneGone() { std::erase_if(weakSet_, [](const std::weak_ptr<T>& m) { return m.expired(); }); }
  Store weakSet_;
  int32_t threadAffinity_;
  // Debug builds check that every entry comes from the context that first used it.
  plat::AffinityChecker affinityChecker_;
};
