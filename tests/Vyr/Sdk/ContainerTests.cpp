// Strings and vectors under failing memory: a copy that fails leaves
// nothing behind, an assignment that fails in fresh storage leaves the
// target as it was, and growth, erase and in-place assignment keep every
// element whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vyr/Sdk/VyrString.h"
#include "Vyr/Sdk/VyrVector.h"
#include "tests/Vyr/FailingAllocator.h"

// A record with a string, as the descriptions hold them.
struct Named {
  VyrString name;
  int value;
};

// These three functions share the global namespace with Named, so that argument-dependent lookup
// can find them from inside a template when it is instantiated for Named.
bool VyrElementCopyConstruct(Named* to, const Named& from, VyrAllocator* allocator) {
  // The string is the one step that can fail, so it goes first: on failure there is nothing else
  // to undo.
  if (!VyrStringConstructWithLength(&to->name, from.name.data, from.name.length, allocator)) return false;
  to->value = from.value;
  return true;
}
bool VyrElementAssign(Named* to, const Named& from) {
  // The value changes only after the name has, so a failed assignment does not pair the old name
  // with the new value.
  if (!VyrStringAssign(&to->name, from.name)) return false;
  to->value = from.value;
  return true;
}
// The name is all that a record owns; the value needs no release.
void VyrElementDestruct(Named* n) { VyrStringDestruct(&n->name); }

namespace {

std::vector<std::string> Names(const VyrVector<Named>& v) {
  std::vector<std::string> out;
  for (size_t i = 0; i < v.size(); ++i) out.push_back(VyrStringGetText(v[i].name));
  return out;
}

// The vector makes its own copy of the record, so the local name is destructed here. A failing
// ASSERT returns from this helper alone, and the calling test goes on.
void AppendName(VyrVector<Named>* v, const char* text, int value) {
  Named n{};
  ASSERT_TRUE(VyrStringConstruct(&n.name, text, nullptr));
  n.value = value;
  ASSERT_TRUE(VyrVectorAppend(v, n));
  VyrStringDestruct(&n.name);
}

TEST(VyrStringTest, CopiesAndComparesByteForByte) {
  VyrString a, b;
  ASSERT_TRUE(VyrStringConstruct(&a, "H264", nullptr));
  ASSERT_TRUE(VyrStringConstruct(&b, "h264", nullptr));
  EXPECT_FALSE(VyrStringEqual(a, b));
  EXPECT_TRUE(VyrStringEqualTextIgnoringCase(a, "h264"));
  // A prefix is not a match: the lengths must agree as well as the bytes.
  EXPECT_FALSE(VyrStringEqualText(a, "H26"));
  ASSERT_TRUE(VyrStringAssign(&b, a));
  EXPECT_TRUE(VyrStringEqual(a, b));
  // An empty string still gives a readable, terminated text.
  ASSERT_TRUE(VyrStringAssignText(&b, ""));
  EXPECT_STREQ(VyrStringGetText(b), "");
  VyrStringDestruct(&a);
  VyrStringDestruct(&b);
}

TEST(VyrStringTest, AFailedAssignmentLeavesTheTarget) {
  vyr_test::FailingAllocator allocator;
  VyrString target, longer;
  ASSERT_TRUE(VyrStringConstruct(&target, "ab", &allocator));
  ASSERT_TRUE(VyrStringConstruct(&longer, "a longer text", nullptr));
  // The count starts here, after the target has made its own allocation. The 13 characters do not
  // fit where \"ab\" is held, so the assignment needs fresh storage, and that request is the one
  // that fails.
  allocator.failAt(1);
  EXPECT_FALSE(VyrStringAssign(&target, longer));
  EXPECT_STREQ(VyrStringGetText(target), "ab");
  VyrStringDestruct(&target);
  VyrStringDestruct(&longer);
  EXPECT_EQ(allocator.liveBytes(), 0u);
}

// A vector of three named records takes four allocations to copy (storage,
// then one per name): failing each one in turn must fail the copy and leave
// no byte allocated; the fifth is never asked for.
TEST(VyrVectorTest, ACopyThatFailsAtAnyAllocationLeavesNothing) {
  // The source lives on the default allocator, so its own allocations do not disturb the count of
  // the copy's.
  VyrVector<Named> source;
  VyrVectorConstruct(&source, nullptr);
  AppendName(&source, "H264-SVC", 1);
  AppendName(&source, "H264", 2);
  AppendName(&source, "rtx", 3);
  for (long n = 1; n <= 5; ++n) {
    // A new allocator each round starts the count afresh. With n = 3, for example, the storage and
    // the first name succeed and the second name fails, so both earlier allocations have to be
    // given back.
    vyr_test::FailingAllocator allocator;
    allocator.failAt(n);
    VyrVector<Named> copy;
    const bool ok = VyrVectorConstructCopy(&copy, source, &allocator);
    EXPECT_EQ(ok, n == 5) << "failing allocation " << n;
    if (ok) {
      EXPECT_EQ(Names(copy), (std::vector<std::string>{"H264-SVC", "H264", "rtx"}));
      EXPECT_EQ(copy.capacity(), 3u) << "a copy gets exactly the source's size";
    } else {
      EXPECT_EQ(copy.size(), 0u);
      EXPECT_EQ(allocator.liveBytes(), 0u) << "failing allocation " << n;
    }
    // Destructing after a failed copy is allowed, because the failure leaves a constructed vector
    // with no elements.
    VyrVectorDestruct(&copy);
    EXPECT_EQ(allocator.liveBytes(), 0u);
  }
  VyrVectorDestruct(&source);
}

TEST(VyrVectorTest, AppendGrowsToTwiceItsElementsOrTwo) {
  VyrVector<uint32_t> v;
  VyrVectorConstruct(&v, nullptr);
  // The first append makes room for two. The third finds two elements in two places and doubles to
  // 4; the fifth finds four in four and doubles to 8.
  const size_t expected[] = {2, 2, 4, 4, 8};
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(VyrVectorAppend(&v, i));
    EXPECT_EQ(v.capacity(), expected[i]) << "after " << i + 1;
  }
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i], i);
  VyrVectorDestruct(&v);
}

TEST(VyrVectorTest, AssignReusesStorageThatHoldsTheSourceAndIgnoresItself) {
  VyrVector<Named> big, small;
  VyrVectorConstruct(&big, nullptr);
  VyrVectorConstruct(&small, nullptr);
  for (const char* n : {"a", "b", "c", "d"}) AppendName(&big, n, 0);
  AppendName(&small, "x", 0);
  Named* storage = big.begin;
  // One element goes into storage for four: the first record is assigned over, and the three left
  // over must be destructed or their names would leak.
  ASSERT_TRUE(VyrVectorAssign(&big, small));
  EXPECT_EQ(big.begin, storage) << "four places hold one";
  EXPECT_EQ(Names(big), std::vector<std::string>{"x"});
  // Assigning a vector to itself must not destruct the elements it is about to read.
  ASSERT_TRUE(VyrVectorAssign(&big, big));
  EXPECT_EQ(Names(big), std::vector<std::string>{"x"});
  for (const char* n : {"y", "z"}) AppendName(&small, n, 0);
  // Three elements still fit in the four places, but just one of those places holds a live record.
  // The other two must be constructed, not assigned, since there is no old string in them to
  // replace.
  ASSERT_TRUE(VyrVectorAssign(&big, small));
  EXPECT_EQ(big.begin, storage);
  EXPECT_EQ(Names(big), (std::vector<std::string>{"x", "y", "z"}));
  ASSERT_TRUE(VyrVectorAssign(&small, big));
  EXPECT_EQ(Names(small), (std::vector<std::string>{"x", "y", "z"}));
  VyrVectorDestruct(&big);
  VyrVectorDestruct(&small);
}

TEST(VyrVectorTest, EraseKeepsTheOthersInOrder) {
  struct Case {
    size_t position;
    std::vector<std::string> left;
  };
  // First, middle and last position: the later elements move down by one, and for the last there
  // is nothing to move.
  const Case cases[] = {{0, {"b", "c"}}, {1, {"a", "c"}}, {2, {"a", "b"}}};
  for (const auto& c : cases) {
    VyrVector<Named> v;
    VyrVectorConstruct(&v, nullptr);
    for (const char* n : {"a", "b", "c"}) AppendName(&v, n, 0);
    VyrVectorErase(&v, v.begin + c.position);
    EXPECT_EQ(Names(v), c.left) << c.position;
    VyrVectorDestruct(&v);
  }
}

TEST(VyrVectorDeathTest, EraseOutsideTheVectorAsserts) {
  VyrVector<uint32_t> v;
  VyrVectorConstruct(&v, nullptr);
  ASSERT_TRUE(VyrVectorAppend(&v, 1u));
  // The end pointer is one past the last element, so it names nothing to erase. The statement runs
  // in a child process, which leaves this vector intact for the destruct below.
  EXPECT_DEATH(VyrVectorErase(&v, v.end), "pos|position");
  VyrVectorDestruct(&v);
}

}  // namespace
