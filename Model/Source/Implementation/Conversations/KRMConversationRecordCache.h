// The conversations store's records while they are alive: found by row id
// and by conversation id (held weakly: a released record reads back as
// null), and the 300 non-marker records used last held strongly.
//
// A page of conversations files some fifty records and pushes about as many
// out of the keep-alive set, whose records were filed several pages before
// and have long left the processor's caches. Node-based hash maps made each
// eviction chase cold nodes in three maps (and the nodes before them); here
// each of the three look-ups is an open-addressing table of slots small
// enough to stay warm, so an eviction touches cold memory only in the
// record it lets go.
//
// Queue: the store's (the sync queue); Debug builds check every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"
#include "Platform/Dispatch/Affinity.h"

struct KRMConversationRecord;

// Open addressing with linear probing; a removal shifts the slots after it
// back, so no tombstones pile up under a steady churn of keys. The hash is
// kept per slot: probes compare it before the key, and growing never hashes
// a key again.
template <class Key, class Value, class Hash = std::hash<Key>>
class KRMFlatHashTable {
 public:
  struct Slot {
    uint64_t tag = 0;  // 0: empty; otherwise the mixed hash with its low bit set
    Key key{};
    Value value{};
  };

  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }

  Value* find(const Key& key) {
    if (size_ == 0) return nullptr;
    const uint64_t tag = tagOf(key);
    for (size_t i = home(tag);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.tag == 0) return nullptr;
      if (slot.tag == tag && slot.key == key) return &slot.value;
    }
  }
  const Value* find(const Key& key) const { return const_cast<KRMFlatHashTable*>(this)->find(key); }

  // The value under `key`, made default when the key is new.
  Value& operator[](const Key& key) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const uint64_t tag = tagOf(key);
    size_t i = home(tag);
    for (;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.tag == 0) break;
      if (slot.tag == tag && slot.key == key) return slot.value;
    }
    Slot& slot = slots_[i];
    slot.tag = tag;
    slot.key = key;
    ++size_;
    return slot.value;
  }

  // Removes the entry under `key` when `predicate(value)` holds (always,
  // by default). Answers whether it removed one.
  template <class Predicate>
  bool eraseIf(const Key& key, Predicate&& predicate) {
    if (size_ == 0) return false;
    const uint64_t tag = tagOf(key);
    for (size_t i = home(tag);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.tag == 0) return false;
      if (slot.tag == tag && slot.key == key) {
        if (!predicate(static_cast<const Value&>(slot.value))) return false;
        eraseAt(i);
        return true;
      }
    }
  }
  bool erase(const Key& key) {
    return eraseIf(key, [](const Value&) { return true; });
  }

  void clear() {
    for (Slot& slot : slots_) slot = Slot{};
    size_ = 0;
  }

  // Calls `visit(key, value)` for every entry, in table order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.tag != 0) visit(slot.key, slot.value);
    }
  }

 private:
  static uint64_t tagOf(const Key& key) {
    // A multiplicative mix, since std::hash of an integer is the integer
    // and row ids are dense: the high bits pick the slot.
    return (static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull) | 1u;
  }
  size_t home(uint64_t tag) const { return static_cast<size_t>(tag >> shift_); }

  void eraseAt(size_t hole) {
    for (size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
      Slot& candidate = slots_[next];
      if (candidate.tag == 0) break;
      const size_t wanted = home(candidate.tag);
      // The candidate may fill the hole when its home is not strictly
      // between the hole and where it sits (cyclically).
      const bool homeBetween = hole <= next ? (wanted > hole && wanted <= next) : (wanted > hole || wanted <= next);
      if (!homeBetween) {
        slots_[hole] = std::move(candidate);
        hole = next;
      }
    }
    slots_[hole] = Slot{};
    --size_;
  }

  void grow() {
    const size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(capacity);
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (Slot& slot : old) {
      if (slot.tag == 0) continue;
      size_t i = home(slot.tag);
      while (slots_[i].tag != 0) i = (i + 1) & mask_;
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};

class KRMConversationRecordCache {
 public:
  using Ref = std::shared_ptr<KRMConversationRecord>;

  explicit KRMConversationRecordCache(size_t keepAliveCapacity);
  ~KRMConversationRecordCache();
  KRMConversationRecordCache(const KRMConversationRecordCache&) = delete;
  KRMConversationRecordCache& operator=(const KRMConversationRecordCache&) = delete;

  Ref recordForRowId(KRMConversationRowId rowId) const;
  Ref recordForConversationId(const KRMConversationId& conversationId) const;

  // Files the record under its row id and, unless it is a marker, under its
  // conversation id, and makes it the newest of the keep-alive set.
  void fileRecord(const Ref& record);
  // The same without the row id (for a record read from the row cache).
  void keepRecord(const Ref& record);
  // Removes whatever is filed under the record's row id and conversation
  // id, and the record from the keep-alive set.
  void dropRecord(const Ref& record);
  void removeConversationId(const KRMConversationId& conversationId);
  // Empties the look-ups; the keep-alive set keeps what it holds.
  void clearLookups();

  size_t keepAliveCount() const { return keptCount_; }
  // Entries, those of released records included: a record that dies in
  // the keep-alive set takes its entries with it, so these stay near the
  // number of live records however many rows were ever read.
  size_t rowIdEntryCount() const { return byRowId_.size(); }
  size_t conversationIdEntryCount() const { return byConversationId_.size(); }

 private:
  // A keep-alive member: a strong reference in a list from the oldest to
  // the newest, its links indices into members_.
  struct Member {
    Ref record;
    int32_t older = -1;
    int32_t newer = -1;
  };
  struct PointerHash {
    size_t operator()(const KRMConversationRecord* p) const { return reinterpret_cast<uintptr_t>(p) >> 4; }
  };

  void keep(const Ref& record);
  void unlink(int32_t member);
  void linkNewest(int32_t member);

  size_t capacity_;
  KRMFlatHashTable<KRMConversationRowId, std::weak_ptr<KRMConversationRecord>> byRowId_;
  KRMFlatHashTable<KRMConversationId, std::weak_ptr<KRMConversationRecord>> byConversationId_;
  KRMFlatHashTable<const KRMConversationRecord*, int32_t, PointerHash> memberIndex_;
  std::vector<Member> members_;
  std::vector<int32_t> freeMembers_;
  int32_t oldest_ = -1;
  int32_t newest_ = -1;
  size_t keptCount_ = 0;
  plat::AffinityChecker affinityChecker_;
};
