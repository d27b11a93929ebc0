/*
 * Pins down the behaviour of the containers: weak dictionary, set and linked list, circular
 * buffer, strong linked list and LRU cache. The weak cases hold objects in local shared pointers,
 * drop the last one at a chosen moment and then look at what the container still reports. The
 * others feed in short sequences and compare the order that comes out. The weak containers differ
 * in when a dead entry disappears: the dictionary still counts it, the set no longer does, and the
 * linked list drops it during a search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Source/KRCCircularBuffer.h"
#include "Common/Source/KRCLRUCache.h"
#include "Common/Source/KRCLinkedList.h"
#include "Common/Source/KRCWeakLinkedList.h"
#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Common/Source/KRCWeakMutableSet.h"

namespace {

// Equality goes by name, so two separately made Things can be equal while their pointers differ.
// The tests use this to tell containers that compare by identity from those that compare by value.
struct Thing {
  explicit Thing(std::string n) : name(std::move(n)) {}
  std::string name;
  bool operator==(const Thing& other) const { return name == other.name; }
  std::string description() const { return "Thing " + name; }
};

std::shared_ptr<Thing> thing(const char* name) { return std::make_shared<Thing>(name); }

TEST(KRCWeakMutableDictionaryTest, ReleasedValueReadsNullButTheEntryStays) {
  auto dict = KRCWeakMutableDictionary<std::string, Thing>::dictionaryWithThreadAffinity(3);
  auto kept = thing("kept");
  {
    // This block holds the only strong reference to the object. Leaving it destroys the object
    // while its entry stays in the dictionary.
    auto gone = thing("gone");
    dict->setObject_forKey(gone, "g");
    dict->setObject_forKeyedSubscript(kept, "k");
    // Must be checked inside the block, while the object is still alive.
    EXPECT_EQ(dict->objectForKey("g"), gone);
  }
  EXPECT_EQ(dict->objectForKey("g"), nullptr);
  EXPECT_EQ(dict->objectForKeyedSubscript("k"), kept);
  EXPECT_EQ(dict->objectForKey("missing"), nullptr);
  // The dead entry still counts and keeps its key, but allValues leaves it out. Here that means
  // two entries, two keys and one value, so count() is no measure of how many objects can still be
  // read.
  EXPECT_EQ(dict->count(), 2u);
  EXPECT_EQ(dict->allValues(), (std::vector<std::shared_ptr<Thing>>{kept}));
  EXPECT_EQ(dict->allKeys().size(), 2u);
  EXPECT_EQ(dict->threadAffinity(), 3);
  EXPECT_NE(dict->description().find("g = (null);"), std::string::npos);
}

TEST(KRCWeakMutableDictionaryTest, StoringUnderAnExistingKeyReplacesAndRemoveDrops) {
  auto dict = KRCWeakMutableDictionary<int, Thing>::initForThread(1);
  auto a = thing("a"), b = thing("b");
  dict->setObject_forKey(a, 7);
  dict->setObject_forKey(b, 7);
  EXPECT_EQ(dict->count(), 1u);
  EXPECT_EQ(dict->objectForKey(7), b);
  dict->removeObjectForKey(7);
  EXPECT_EQ(dict->count(), 0u);
  dict->setObject_forKey(a, 1);
  dict->removeAllObjects();
  EXPECT_EQ(dict->count(), 0u);
}

// Entries are replaced in place: a replacement must not keep anything of
// the object it replaced, gone or alive, and a conditional removal must
// tell the entry's object from another one.
TEST(KRCWeakMutableDictionaryTest, ReplacementAndConditionalRemovalKeepToTheirObject) {
  auto dict = KRCWeakMutableDictionary<int, Thing>::initForThread(1);
  auto a = thing("a"), b = thing("b");
  {
    auto gone = thing("gone");
    dict->setObject_forKey(gone, 1);
  }
  // The entry for key 1 exists but its object is dead. Writing over it must make the entry
  // readable again without adding a second one.
  dict->setObject_forKey(a, 1);  // over a gone object
  EXPECT_EQ(dict->objectForKey(1), a);
  dict->setObject_forKey(b, 1);  // over a live one
  // Once b has replaced a, the entry must not depend on a any more. Releasing a here would make
  // the lookup read null if anything of a were still tied to the entry.
  a.reset();
  EXPECT_EQ(dict->objectForKey(1), b);
  EXPECT_EQ(dict->count(), 1u);

  auto other = thing("b");  // equal, but another object
  dict->removeObjectForKey_ifObject(1, other);
  // Key 2 was never stored, so this removal does nothing, even though b is a live object held
  // under key 1.
  dict->removeObjectForKey_ifObject(2, b);
  EXPECT_EQ(dict->objectForKey(1), b);
  dict->removeObjectForKey_ifObject(1, b);
  EXPECT_EQ(dict->count(), 0u);

  // Enumeration hands out the stored wrappers themselves.
  auto c = thing("c");
  dict->setObject_forKey(c, 3);
  for (const auto& [key, wrapper] : *dict) {
    EXPECT_TRUE(wrapper.wrapsObjectOf(c));
    EXPECT_FALSE(wrapper.wrapsObjectOf(other));
    EXPECT_EQ(wrapper.wrappedObject(), c);
  }
}

TEST(KRCWeakMutableSetTest, MemberReleasedBeforeRemovalDropsOutAndDoesNotDangle) {
  auto set = KRCWeakMutableSet<Thing>::initForThread(1);
  auto a = thing("a");
  auto b = std::make_shared<Thing>("b");
  set->addObject(a);
  set->addObject(b);
  // Adding a member again changes nothing: a, b, a gives a count of 2.
  set->addObject(a);
  EXPECT_EQ(set->count(), 2u);
  const Thing* released = b.get();
  // b was the only owner, so the object dies here without any call to the set. The count drops to
  // 1 at once, and enumeration passes over the dead member instead of handing out a null pointer.
  b.reset();
  EXPECT_EQ(set->count(), 1u);
  std::vector<std::string> seen;
  for (const auto& member : *set) seen.push_back(member->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  // A new object that may reuse the released one's address is no member.
  auto newcomer = std::make_shared<Thing>("b2");
  (void)released;
  EXPECT_FALSE(set->containsObject(newcomer));
  EXPECT_TRUE(set->containsObject(a));
  EXPECT_FALSE(set->containsObject(nullptr));
}

TEST(KRCWeakMutableSetTest, MembersCompareByIdentityAndSnapshotSurvivesRemoval) {
  // Both have the name "same" and compare equal as Things, so a count of 2 proves that membership
  // goes by identity.
  auto a = thing("same"), b = thing("same");
  auto set = KRCWeakMutableSet<Thing>::setWithSet_threadAffinity({a, b}, 2);
  EXPECT_EQ(set->count(), 2u);
  // The loop walks the collection returned by set(), not the live container. Removing members from
  // the container itself during its own enumeration would be a different case, which this does not
  // cover.
  for (const auto& member : set->set()) set->removeObject(member);
  EXPECT_EQ(set->count(), 0u);
  auto again = KRCWeakMutableSet<Thing>::initForThread_withExistingSet(2, std::vector{a});
  again->removeAllObjects();
  EXPECT_FALSE(again->containsObject(a));
}

// Walks the raw nodes from the head and prunes nothing, so a node whose object has died shows up
// as "<gone>". That makes it possible to see whether an operation on the list unlinked such a
// node.
std::vector<std::string> names(const KRCWeakLinkedList<Thing>& list) {
  std::vector<std::string> out;
  for (auto node = list.head(); node; node = node->nextNode()) {
    auto object = node->wrappedObject();
    out.push_back(object ? object->name : "<gone>");
  }
  return out;
}

TEST(KRCWeakLinkedListTest, NewestFirstAndSearchesPruneReleasedNodes) {
  auto list = KRCWeakLinkedList<Thing>::linkedListWithThreadAffinity(1);
  auto a = thing("A"), c = thing("C");
  auto b = thing("B");
  list->addObject(a);
  list->addObject(b);
  list->addObject(c);
  EXPECT_EQ(names(*list), (std::vector<std::string>{"C", "B", "A"}));
  // Releasing B leaves its node in place; the walk still meets three nodes.
  b.reset();
  EXPECT_EQ(names(*list), (std::vector<std::string>{"C", "<gone>", "A"}));
  // New objects go in at the head, so the search for a passes C and then the dead B before it
  // reaches A. The dead node is unlinked on the way, although the call looks like a plain query.
  EXPECT_TRUE(list->containsObject(a));
  EXPECT_EQ(names(*list), (std::vector<std::string>{"C", "A"}));
  EXPECT_FALSE(list->isEmpty());
}

TEST(KRCWeakLinkedListTest, RemovingAnObjectAddedTwiceRemovesOnlyTheNewest) {
  auto list = KRCWeakLinkedList<Thing>::initForThread(1);
  auto a = thing("A"), x = thing("X");
  list->addObject(a);
  list->addObject(x);
  list->addObject(a);
  // The list reads a, x, a from the head. The search stops at the first match, which is the most
  // recently added a, and passing true unlinks that node. What remains is X, A.
  auto removed = list->findNodeForObject_removeFromList(a, true);
  ASSERT_TRUE(removed);
  // The unlinked node still steps on.
  EXPECT_EQ(removed->nextNode()->wrappedObject(), x);
  EXPECT_EQ(names(*list), (std::vector<std::string>{"X", "A"}));
  // The older a is still there for the first call to remove; the second call finds none and
  // returns false.
  EXPECT_TRUE(list->removeFirstObject(a));
  EXPECT_FALSE(list->removeFirstObject(a));
  list->removeAllObjects();
  EXPECT_TRUE(list->isEmpty());
}

TEST(KRCWeakLinkedListTest, AListWhoseObjectsAreAllGoneIsNotEmptyUntilSearched) {
  auto list = KRCWeakLinkedList<Thing>::initForThread(1);
  // The shared pointer is a temporary that ends with this statement, so the object is already dead
  // on the next line.
  list->addObject(thing("temporary"));
  EXPECT_FALSE(list->isEmpty());
  // The search finds no match but meets the dead node and drops it, which is what makes isEmpty()
  // true afterwards.
  EXPECT_FALSE(list->containsObject(thing("other")));
  EXPECT_TRUE(list->isEmpty());
}

TEST(KRCWeakLinkedListTest, LongListTearsDownWithoutDeepRecursion) {
  auto list = KRCWeakLinkedList<Thing>::initForThread(1);
  auto a = thing("A");
  // If each node released its successor from within its own destructor, the calls would nest
  // 200000 deep and could exhaust the stack. Teardown has to unlink the nodes one after another.
  for (int i = 0; i < 200000; ++i) list->addObject(a);
  list.reset();
}

std::vector<int> contents(const KRCCircularBuffer<int>& buffer) { return {buffer.begin(), buffer.end()}; }

TEST(KRCCircularBufferTest, KeepsTheNewestOldestFirst) {
  struct Case {
    std::vector<int> added;
    std::vector<int> expected;
  };
  // With a capacity of 3 the cases cover a buffer that is empty, partly filled, exactly full, and
  // overwritten by less and by more than one full round. Seven values leave 5, 6, 7.
  for (const Case& c : {Case{{1, 2, 3, 4, 5}, {3, 4, 5}}, Case{{1, 2}, {1, 2}}, Case{{}, {}},
                        Case{{1, 2, 3}, {1, 2, 3}}, Case{{1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}}}) {
    auto buffer = KRCCircularBuffer<int>::initWithCapacity(3);
    for (int v : c.added) buffer->addObject(v);
    EXPECT_EQ(contents(*buffer), c.expected);
  }
}

TEST(KRCCircularBufferTest, IgnoresNullAndRefusesCapacityZero) {
  EXPECT_EQ(KRCCircularBuffer<int>::initWithCapacity(0), nullptr);
  auto buffer = KRCCircularBuffer<std::shared_ptr<Thing>>::initWithCapacity(2);
  buffer->addObject(thing("a"));
  buffer->addObject(nullptr);
  buffer->addObject(thing("b"));
  // The capacity is 2 and the null was ignored, so a and b fill the buffer and c pushes out a.
  buffer->addObject(thing("c"));
  std::vector<std::string> seen;
  for (const auto& t : *buffer) seen.push_back(t->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
  // Only a change of the marker is required, not a particular step, so compare markers for
  // inequality.
  const uint32_t marker = buffer->mutationMarker();
  buffer->addObject(thing("d"));
  EXPECT_NE(buffer->mutationMarker(), marker);
}

TEST(KRCLinkedListTest, FortyElementsWalkInOrder) {
  auto list = KRCLinkedList<int>::linkedListWithThreadAffinity(1);
  // Values 1 to 39 go in at the tail and 0 at the head, so a forward walk must give 0 to 39
  // without a gap.
  for (int i = 1; i < 40; ++i) list->addObjectToTail(i);
  list->addObjectToHead(0);
  std::vector<int> seen(list->begin(), list->end());
  ASSERT_EQ(seen.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST(KRCLinkedListTest, RemovalsUseEqualityAndTests) {
  auto list = KRCLinkedList<std::shared_ptr<Thing>>::initForThread(1);
  // An empty list gives back a null pointer here instead of failing.
  EXPECT_EQ(list->removeHead(), nullptr);
  list->addObjectToTail(thing("a"));
  list->addObjectToTail(thing("b"));
  list->addObjectToTail(thing("c"));
  list->addObjectToTail(thing("b"));
  EXPECT_TRUE(list->containsObject(thing("c")));  // an equal object, not the same one
  // The list is a, b, c, b. The first b goes, leaving a, c, b; the search for z changes nothing,
  // and the test for "c" then leaves a, b.
  EXPECT_TRUE(list->removeFirstObject(thing("b")));
  EXPECT_FALSE(list->findObject_removeFromList(thing("z"), true));
  EXPECT_TRUE(list->removeFirstObjectPassingTest([](const auto& t) { return t->name == "c"; }));
  EXPECT_FALSE(list->removeFirstObjectPassingTest([](const auto& t) { return t->name == "c"; }));
  std::vector<std::string> seen;
  for (const auto& t : *list) seen.push_back(t->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list->removeHead()->name, "a");
  list->removeAllObjects();
  EXPECT_TRUE(list->isEmpty());
}

TEST(KRCLRUCacheTest, ReadingRefreshesAndTheLeastRecentIsEvicted) {
  auto cache = KRCLRUCache<std::string, int>::cacheWithThreadAffinity_capacity(3, 2);
  cache->setObject_forKeyedSubscript(1, "a");
  cache->setObject_forKeyedSubscript(2, "b");
  // The read makes a more recent than b. Without it, storing "c" into this cache of capacity 2
  // would evict a instead of b.
  EXPECT_EQ(cache->objectForKeyedSubscript("a"), 1);
  cache->setObject_forKeyedSubscript(3, "c");
  EXPECT_EQ(cache->objectForKeyedSubscript("b"), std::nullopt);
  EXPECT_EQ(cache->objectForKeyedSubscript("a"), 1);
  EXPECT_EQ(cache->objectForKeyedSubscript("c"), 3);
  EXPECT_EQ(cache->count(), 2u);
  // The keys in parentheses run from least to most recently used: a was read just before c.
  EXPECT_EQ(cache->description(), "KRCLRUCache({a = 1, c = 3} (a, c))");
}

TEST(KRCLRUCacheTest, MissChangesNothingReplaceRefreshesRemoveDropsAndZeroKeepsNothing) {
  auto cache = KRCLRUCache<int, std::string>::initForThread_capacity(1, 2);
  cache->setObject_forKeyedSubscript("one", 1);
  cache->setObject_forKeyedSubscript("two", 2);
  EXPECT_EQ(cache->objectForKeyedSubscript(9), std::nullopt);
  cache->setObject_forKeyedSubscript("uno", 1);  // 1 is now the most recent
  // Replacing the value of 1 left the order 2, 1, so the third key evicts 2 and the order becomes
  // 1, 3.
  cache->setObject_forKeyedSubscript("three", 3);
  EXPECT_EQ(cache->orderedKeys(), (std::list<int>{1, 3}));
  // This read also moves 1 behind 3, but the next line removes it. Key 42 was never stored, and
  // removing it has no effect.
  EXPECT_EQ(cache->objectForKeyedSubscript(1), "uno");
  cache->removeObjectForKey(1);
  cache->removeObjectForKey(42);
  EXPECT_EQ(cache->orderedKeys(), (std::list<int>{3}));

  auto none = KRCLRUCache<int, int>::initForThread_capacity(1, 0);
  none->setObject_forKeyedSubscript(1, 1);
  EXPECT_EQ(none->count(), 0u);
  EXPECT_EQ(none->objectForKeyedSubscript(1), std::nullopt);
}

}  // namespace
