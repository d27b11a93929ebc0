/*
 * Runs a flat hash table and a bounded record cache beside plain references built from standard
 * containers, and compares the two sides after the same operations. The operations come from a
 * seeded generator, so a failure named by seed and step can be replayed exactly. Both random tests
 * check sizes on each step; fuller sweeps over contents or lifetimes are spaced out to keep the
 * run short. A scripted test then follows eviction, markers, dropping and emptied look-ups through
 * one small cache.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationRecordCache.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

namespace {

// Three hash values for every key: long probe runs, equal hashes of
// different keys, and removals that shift slots across the table's end.
struct CollidingHash {
  size_t operator()(int64_t key) const { return static_cast<size_t>(key % 3); }
};

// Half of the steps write, a quarter erase, and a quarter erase by value, all on a key drawn from
// keySpace indexes. makeKey must give the same key for the same index, because the sweep below
// rebuilds the keys from their indexes to look them up.
template <class Key, class Hash, class MakeKey>
void checkAgainstMap(uint32_t seed, int keySpace, MakeKey makeKey) {
  std::mt19937 random(seed);
  KRMFlatHashTable<Key, int, Hash> table;
  std::unordered_map<Key, int> model;
  for (int step = 0; step < 4000; ++step) {
    const Key key = makeKey(static_cast<int>(random() % static_cast<unsigned>(keySpace)));
    switch (random() % 4) {
      case 0:
      case 1:
        // The step number serves as the value, so an old value left behind by an earlier write to
        // this key differs from the current one.
        table[key] = step;
        model[key] = step;
        break;
      case 2:
        EXPECT_EQ(table.erase(key), model.erase(key) == 1) << "step " << step;
        break;
      default: {
        // Removal that depends on the value, as the caches' "only while it
        // still wraps this object".
        const bool even = step % 2 == 0;
        // The model has no conditional erase, so the right answer is worked out first. At step 10
        // a key holding 8 goes and a key holding 7 stays; a missing key gives false.
        const auto it = model.find(key);
        const bool expected = it != model.end() && (it->second % 2 == 0) == even;
        if (expected) model.erase(it);
        EXPECT_EQ(table.eraseIf(key, [&](const int& value) { return (value % 2 == 0) == even; }), expected)
            << "step " << step;
      }
    }
    ASSERT_EQ(table.size(), model.size()) << "step " << step;
    // A misplaced slot stays misplaced: every few steps finds it.
    if (step % 8 != 0) continue;
    // Absent keys are looked up too: a removal that leaves a stale slot shows here as a found key
    // the model no longer has.
    for (int k = 0; k < keySpace; ++k) {
      const Key probe = makeKey(k);
      const int* found = table.find(probe);
      const auto it = model.find(probe);
      ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step << " key " << k;
      if (found) {
        ASSERT_EQ(*found, it->second) << "step " << step << " key " << k;
      }
    }
  }
  // emplace refuses a key it has already seen, so a slot visited twice fails at once. Comparing
  // the whole maps afterwards catches entries that were skipped or made up.
  std::map<Key, int> visited;
  table.forEach([&](const Key& key, const int& value) { EXPECT_TRUE(visited.emplace(key, value).second); });
  EXPECT_EQ(visited, (std::map<Key, int>(model.begin(), model.end())));
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(makeKey(0)), nullptr);
}

TEST(FlatHashTableTest, AgreesWithAStandardMapUnderRandomChurn) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    checkAgainstMap<int64_t, std::hash<int64_t>>(seed, 200, [](int k) { return int64_t{k} * 1000003; });
    // Forty keys share three hash values, 13 or 14 keys to a value, so nearly every look-up has to
    // compare keys and not just hashes.
    checkAgainstMap<int64_t, CollidingHash>(seed, 40, [](int k) { return int64_t{k}; });
    // Keys past the short-string size, so moved slots carry heap buffers.
    checkAgainstMap<std::string, std::hash<std::string>>(
        seed, 120, [](int k) { return "conversation-with-a-long-id-" + std::to_string(k); });
  }
}

using Ref = KRMConversationRecordCache::Ref;

// The caches as the store kept them before, from standard containers: the
// reference the cache must agree with step by step.
class ReferenceCache {
 public:
  explicit ReferenceCache(size_t capacity) : capacity_(capacity) {}
  Ref recordForRowId(KRMConversationRowId rowId) const { return read(byRowId_, rowId); }
  Ref recordForConversationId(const KRMConversationId& id) const { return read(byId_, id); }
  // The row entry is written before keepRecord, which returns early for markers and so adds
  // nothing more for them.
  void fileRecord(const Ref& record) {
    byRowId_[record->rowId] = record;
    keepRecord(record);
  }
  // Makes the record the newest of those kept alive. A record already in the list moves to the
  // back, a new one is appended while there is room, and otherwise it takes the place of the
  // oldest. Needs a capacity of at least one, since a full list of none has no front.
  void keepRecord(const Ref& record) {
    if (record->isMarker()) return;
    byId_[record->conversationId] = record;
    if (auto found = index_.find(record.get()); found != index_.end()) {
      // splice relinks the node without copying it, so the iterator stored in index_ stays valid
      // and needs no update.
      order_.splice(order_.end(), order_, found->second);
      return;
    }
    if (order_.size() < capacity_) {
      order_.push_back(record);
      index_[record.get()] = std::prev(order_.end());
      return;
    }
    // The newcomer takes over the front node, which is then moved to the back. The evicted record
    // stays in a local, so its ids can still be read for the clean-up below.
    Ref evicted = std::exchange(order_.front(), record);
    index_.erase(evicted.get());
    index_[record.get()] = order_.begin();
    order_.splice(order_.end(), order_, order_.begin());
    // A count of one means this local is the last owner and the record dies on return, so its
    // entries go with it. If someone else holds the record, the entries stay and it can still be
    // found.
    if (evicted.use_count() == 1) {
      eraseIfOwner(byRowId_, evicted->rowId, evicted);
      eraseIfOwner(byId_, evicted->conversationId, evicted);
    }
  }
  // Erases by id, whichever record the entries name by now. The record itself lives on if the
  // caller holds it, but look-ups no longer reach it.
  void dropRecord(const Ref& record) {
    byRowId_.erase(record->rowId);
    byId_.erase(record->conversationId);
    if (auto found = index_.find(record.get()); found != index_.end()) {
      order_.erase(found->second);
      index_.erase(found);
    }
  }
  void removeConversationId(const KRMConversationId& id) { byId_.erase(id); }
  void clearLookups() {
    byRowId_.clear();
    byId_.clear();
  }
  size_t keepAliveCount() const { return order_.size(); }
  // Counts expired entries as well: one whose record died outside an eviction stays until it is
  // overwritten or erased. The cache has to match this count too.
  size_t rowIdEntryCount() const { return byRowId_.size(); }
  size_t conversationIdEntryCount() const { return byId_.size(); }

 private:
  template <class Map, class Key>
  static Ref read(const Map& map, const Key& key) {
    auto it = map.find(key);
    // lock() gives null for an expired entry, so a dead record and a missing one read the same.
    return it == map.end() ? nullptr : it->second.lock();
  }
  template <class Map, class Key>
  static void eraseIfOwner(Map& map, const Key& key, const Ref& record) {
    auto it = map.find(key);
    // Neither side ordering before the other means both share one owner. The check matters because
    // a newer record may have been filed under the same id, and its entry must survive the
    // eviction of the older one.
    if (it != map.end() && !it->second.owner_before(record) && !record.owner_before(it->second)) map.erase(it);
  }
  size_t capacity_;
  std::unordered_map<KRMConversationRowId, std::weak_ptr<KRMConversationRecord>> byRowId_;
  std::unordered_map<KRMConversationId, std::weak_ptr<KRMConversationRecord>> byId_;
  std::list<Ref> order_;
  // Keyed by address, so an entry must leave together with its list node. Otherwise a later record
  // allocated at the same address would pass for one already kept.
  std::unordered_map<const KRMConversationRecord*, std::list<Ref>::iterator> index_;
};

// Each record exists twice, once per cache (a record held by both would
// never be held by one alone); the name tells which pair it is.
struct Pair {
  std::weak_ptr<KRMConversationRecord> cached;
  std::weak_ptr<KRMConversationRecord> reference;
};

std::optional<std::string> nameOf(const Ref& record) {
  return record ? record->name : std::optional<std::string>{"(none)"};
}

TEST(ConversationRecordCacheTest, AgreesWithTheStandardContainersItReplaced) {
  constexpr int kRows = 12;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Capacity 5 against 12 rows keeps the lists full for most of the run, so filing a new record
    // usually evicts one.
    KRMConversationRecordCache cache(5);
    ReferenceCache reference(5);
    std::vector<Pair> made;
    std::vector<std::pair<Ref, Ref>> held;  // what "others" hold, in both worlds
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // One time in four the row appears under its second id, so a row's newer record can leave an
    // older id entry behind.
    auto idFor = [&](int row) { return (random() % 4 ? "c" : "renamed") + std::to_string(row); };
    for (int step = 0; step < 3000; ++step) {
      const int row = static_cast<int>(pick(kRows));
      switch (pick(9)) {
        case 0:
        case 1:
        case 2: {  // a row read from the file
          const bool marker = row == 0;
          const std::string id = marker ? "marker" : idFor(row);
          // Taken before the push, so the number in the name is the pair's index in made, as the
          // message of the lifetime check expects.
          const std::string name = "r" + std::to_string(made.size());
          Ref pair[2];
          for (auto& record : pair) {
            record = std::make_shared<KRMConversationRecord>();
            record->rowId = KRMConversationRowId(row);
            record->conversationId = KRMConversationId(id);
            record->conversationType = marker ? KRMConversationTypeNewestMarker : KRMConversationTypeGroup;
            record->name = name;
          }
          made.push_back({pair[0], pair[1]});
          cache.fileRecord(pair[0]);
          reference.fileRecord(pair[1]);
          if (random() % 2) held.emplace_back(pair[0], pair[1]);
          break;
        }
        case 3: {  // a page's row-cache hit
          Ref a = cache.recordForRowId(KRMConversationRowId(row));
          Ref b = reference.recordForRowId(KRMConversationRowId(row));
          ASSERT_EQ(nameOf(a), nameOf(b));
          // The names were just found equal, so b is set whenever a is.
          if (a) {
            cache.keepRecord(a);
            reference.keepRecord(b);
          }
          break;
        }
        case 4:  // a held record filed again (a reload)
          if (!held.empty()) {
            const auto& [a, b] = held[pick(held.size())];
            cache.fileRecord(a);
            reference.fileRecord(b);
          }
          break;
        case 5:
          if (!held.empty()) {
            const size_t i = pick(held.size());
            // The pair stays in held after the drop, so a later step may file the dropped record
            // again.
            cache.dropRecord(held[i].first);
            reference.dropRecord(held[i].second);
          }
          break;
        case 6: {
          const std::string id = idFor(row);
          cache.removeConversationId(KRMConversationId(id));
          reference.removeConversationId(KRMConversationId(id));
          break;
        }
        case 7:
          if (!held.empty()) held.erase(held.begin() + static_cast<std::ptrdiff_t>(pick(held.size())));
          break;
        default:
          // Comes up about once in 180 steps, some 17 times a run, which lets entries pile up
          // between clearings.
          if (random() % 20 == 0) {
            cache.clearLookups();
            reference.clearLookups();
          }
      }
      ASSERT_EQ(cache.keepAliveCount(), reference.keepAliveCount()) << "step " << step;
      ASSERT_EQ(cache.rowIdEntryCount(), reference.rowIdEntryCount()) << "step " << step;
      ASSERT_EQ(cache.conversationIdEntryCount(), reference.conversationIdEntryCount()) << "step " << step;
      for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(nameOf(cache.recordForRowId(KRMConversationRowId(r))), nameOf(reference.recordForRowId(KRMConversationRowId(r)))) << "step " << step;
        for (const std::string& id : {"c" + std::to_string(r), "renamed" + std::to_string(r)}) {
          ASSERT_EQ(nameOf(cache.recordForConversationId(KRMConversationId(id))), nameOf(reference.recordForConversationId(KRMConversationId(id))))
              << "step " << step << " id " << id;
        }
      }
      ASSERT_EQ(nameOf(cache.recordForConversationId(KRMConversationId("marker"))), nameOf(reference.recordForConversationId(KRMConversationId("marker"))));
      if (step % 10 != 0) continue;
      for (size_t i = 0; i < made.size(); ++i) {
        // Lifetimes must match as well as look-ups: a record kept too long or released too early
        // could otherwise go unnoticed once its entries are gone.
        ASSERT_EQ(made[i].cached.expired(), made[i].reference.expired()) << "step " << step << " record r" << i;
      }
    }
  }
}

Ref record(int64_t rowId, const std::string& id, int32_t type = KRMConversationTypeGroup) {
  auto r = std::make_shared<KRMConversationRecord>();
  r->rowId = KRMConversationRowId(rowId);
  r->conversationId = KRMConversationId(id);
  r->conversationType = type;
  return r;
}

TEST(ConversationRecordCacheTest, TheOldestUnheldRecordLeavesWithItsEntriesAndAHeldOneStays) {
  KRMConversationRecordCache cache(3);
  std::weak_ptr<KRMConversationRecord> first;
  Ref held;
  {
    // The locals end with this block. After it "a" and "c" are owned by the cache alone, while "b"
    // is also owned by held.
    auto a = record(1, "a");
    auto b = record(2, "b");
    first = a;
    held = b;
    cache.fileRecord(a);
    cache.fileRecord(b);
    cache.fileRecord(record(3, "c"));
  }
  cache.keepRecord(cache.recordForRowId(KRMConversationRowId(1)));  // "a" used again: "b" is now the oldest
  // The cache is full with "b" at the front, so "b" leaves the kept records, yet its entries stay
  // because held still owns it.
  cache.fileRecord(record(4, "d"));
  EXPECT_EQ(cache.keepAliveCount(), 3u);
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(cache.recordForConversationId(KRMConversationId("b")), held) << "held elsewhere, still the record of its row";
  EXPECT_EQ(cache.recordForRowId(KRMConversationRowId(2)), held);
  cache.fileRecord(record(5, "e"));  // pushes out "c", held by nobody
  EXPECT_EQ(cache.recordForRowId(KRMConversationRowId(3)), nullptr);
  EXPECT_EQ(cache.recordForConversationId(KRMConversationId("c")), nullptr);
  // Rows 1, 2, 4 and 5 remain: three kept records and the held "b".
  EXPECT_EQ(cache.rowIdEntryCount(), 4u) << "the entries of c went with it";
  EXPECT_EQ(cache.conversationIdEntryCount(), 4u);
  cache.fileRecord(record(6, "f"));  // pushes out "a"
  EXPECT_TRUE(first.expired());

  // Markers are found by row id only and never kept.
  auto marker = record(7, "me:marker", KRMConversationTypeOldestMarker);
  cache.fileRecord(marker);
  EXPECT_EQ(cache.recordForRowId(KRMConversationRowId(7)), marker);
  EXPECT_EQ(cache.recordForConversationId(KRMConversationId("me:marker")), nullptr);
  std::weak_ptr<KRMConversationRecord> weakMarker = marker;
  marker.reset();
  EXPECT_TRUE(weakMarker.expired());

  // A dropped member frees its place for the next newcomer, evicting none.
  auto d = cache.recordForRowId(KRMConversationRowId(4));
  // The local d keeps the record alive here, so the null look-up below comes from the erased
  // entries and not from an expired record.
  cache.dropRecord(d);
  EXPECT_EQ(cache.keepAliveCount(), 2u);
  EXPECT_EQ(cache.recordForRowId(KRMConversationRowId(4)), nullptr);
  cache.fileRecord(record(8, "g"));
  EXPECT_EQ(cache.keepAliveCount(), 3u);
  EXPECT_NE(cache.recordForRowId(KRMConversationRowId(5)), nullptr);
  EXPECT_NE(cache.recordForRowId(KRMConversationRowId(6)), nullptr);

  // Emptying the look-ups keeps the members; filing one again counts it once.
  auto e = cache.recordForRowId(KRMConversationRowId(5));
  cache.clearLookups();
  EXPECT_EQ(cache.recordForRowId(KRMConversationRowId(5)), nullptr);
  EXPECT_EQ(cache.keepAliveCount(), 3u);
  // "e" is still a member although its entries were cleared. Filing restores both entries and
  // moves it within the list instead of adding it a second time.
  cache.fileRecord(e);
  EXPECT_EQ(cache.keepAliveCount(), 3u);
  EXPECT_EQ(cache.recordForConversationId(KRMConversationId("e")), e);
}

}  // namespace
