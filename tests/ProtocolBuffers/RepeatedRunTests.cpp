// Runs of one repeated sub-message field: the parser counts a run on the
// wire and sizes the array's block for it before parsing its elements. What
// it must not change: the elements, their order, the array's capacity (as
// single appends give it), what the message writes back, and what malformed
// input does.
#include <gtest/gtest.h>

#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

// rep_nested (field 48, a two-byte tag) holding a Nested with bb = value.
// Appended a byte at a time: gcc's -O3 takes a five-byte insert into an
// empty vector for an overflow (a false stringop-overflow warning).
void AddNested(std::vector<uint8_t>& wire, int value) {
  for (uint8_t b : {0x82, 0x03, 0x02, 0x08}) wire.push_back(b);
  wire.push_back(static_cast<uint8_t>(value));
}
// opt_int32 (field 1), between runs.
void AddInt32(std::vector<uint8_t>& wire, int value) { wire.insert(wire.end(), {0x08, static_cast<uint8_t>(value)}); }

std::vector<int32_t> Values(TSTAllTypes& m) {
  std::vector<int32_t> out;
  for (const auto& o : *m.repNestedArray()) out.push_back(std::static_pointer_cast<TSTAllTypes_Nested>(o)->bb());
  return out;
}

}  // namespace

TEST(RepeatedRun, ElementsOrderCapacityAndBytesAreThoseOfSingleAppends) {
  struct Case {
    const char* name;
    std::vector<int> layout;  // > 0: an element of that value; 0: a field between runs
    std::vector<int32_t> values;
    uint32_t capacity;
  };
  std::vector<int> many;
  std::vector<int32_t> manyValues;
  for (int i = 1; i <= 40; ++i) {
    many.push_back(i);
    manyValues.push_back(i);
  }
  const Case cases[] = {
      {"one", {7}, {7}, 1},
      {"two", {7, 8}, {7, 8}, 32},
      {"five", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 32},
      {"split by another field", {1, 2, 0, 3}, {1, 2, 3}, 32},
      {"split twice", {1, 0, 2, 0, 3, 4}, {1, 2, 3, 4}, 32},
      {"past one step of 32", many, manyValues, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> wire;
    for (int v : c.layout) {
      if (v == 0) {
        AddInt32(wire, 9);
      } else {
        AddNested(wire, v);
      }
    }
    auto m = TSTAllTypes::parseFromData(wire);
    EXPECT_EQ(Values(*m), c.values);
    EXPECT_EQ(m->repNestedArray()->capacity(), c.capacity);
    EXPECT_EQ(m->serializedSize(), m->data().size());
    // Appending after the parse grows the array as before.
    m->repNestedArray()->addObject(TSTAllTypes_Nested::message());
    EXPECT_EQ(m->repNestedArray()->count(), c.values.size() + 1);
    EXPECT_EQ(Values(*m).front(), c.values.front());
  }
}

TEST(RepeatedRun, AMergeAppendsARunAfterTheElementsAlreadyThere) {
  std::vector<uint8_t> first, second;
  AddNested(first, 1);
  AddNested(second, 2);
  AddNested(second, 3);
  AddNested(second, 4);
  auto m = TSTAllTypes::parseFromData(first);
  auto held = m->repNestedArray();
  m->mergeFromData_extensionRegistry(second, nullptr);
  EXPECT_EQ(m->repNestedArray().get(), held.get());  // the same array, appended to
  EXPECT_EQ(Values(*m), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(held->capacity(), 32u);
}

TEST(RepeatedRun, MalformedRunsFailAsElementByElement) {
  // The count on the wire stops at an element it cannot frame; the parse of
  // the elements then decides, as it did one at a time: it fails, and a
  // merge keeps the elements parsed before the failure.
  const std::vector<uint8_t> seconds[] = {
      {0x82, 0x03, 0x09, 0x08, 0x02},  // a length past the end of the input
      {0x82, 0x03, 0x02, 0x08},        // a value cut inside the element
      {0x82, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // a length of more than five bytes' worth
  };
  for (const auto& second : seconds) {
    SCOPED_TRACE(second.size());
    std::vector<uint8_t> wire;
    AddNested(wire, 1);
    wire.insert(wire.end(), second.begin(), second.end());
    EXPECT_THROW(TSTAllTypes::parseFromData(wire), PBException);
    auto m = TSTAllTypes::message();
    EXPECT_THROW(m->mergeFromData_extensionRegistry(wire, nullptr), PBException);
    EXPECT_EQ(Values(*m), (std::vector<int32_t>{1}));
  }
}
