// Typed arrays: checks, growth, equality, copies and descriptions.
#include <gtest/gtest.h>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestExpectations.h"

namespace {

TEST(PBArray, IndexIsCheckedBeforeTypeOnReadsAndAfterOnReplaces) {
  int32_t values[] = {1, 2, 3, 4, 5};
  auto a = PBArray::arrayWithValues_count_valueType(values, 5, PBArrayValueTypeInt32);
  // Index 5 equals the count and is already out of range; the last valid index is 4.
  ExpectThrows([&] { a->int32AtIndex(5); }, "NSRangeException", "idx (5) beyond bounds (5)");
  // Index and type are both wrong here, and a read reports the index.
  ExpectThrows([&] { a->floatAtIndex(9); }, "NSRangeException", "idx (9) beyond bounds (5)");
  auto f = PBMutableArray::arrayWithValueType(PBArrayValueTypeFloat);
  f->addFloat(1);
  ExpectThrows([&] { f->int32AtIndex(0); }, "PBArrayTypeMismatchException",
               "array value type mismatch (expected 'PBArrayValueTypeInt32')");
  // Both are wrong again, but a replace reports the type. With the right type, the same index 7
  // gives the range error below.
  ExpectThrows([&] { f->replaceInt32AtIndex_withInt32(7, 1); }, "PBArrayTypeMismatchException",
               "array value type mismatch (expected 'PBArrayValueTypeInt32')");
  ExpectThrows([&] { f->replaceFloatAtIndex_withFloat(7, 1); }, "NSRangeException", "idx (7) beyond bounds (1)");
  auto i = PBMutableArray::arrayWithValueType(PBArrayValueTypeInt32);
  ExpectThrows([&] { i->addObject(PBString::stringWithString("x")); }, "PBArrayTypeMismatchException",
               "array value type mismatch (expected 'PBArrayValueTypeObject')");
  // The quoted part of these messages is the text of an expression, not the name of the type that
  // was found, so it differs from call to call.
  ExpectThrows([&] { i->appendArray(f.get()); }, "PBArrayTypeMismatchException",
               "array value type mismatch (expected 'array->_valueType')");
  // The values have the same width as the array's elements, yet the differing type tag alone is
  // enough to refuse them.
  ExpectThrows([&] { i->appendValues_valueType_count(values, PBArrayValueTypeUInt32, 1); },
               "PBArrayTypeMismatchException", "array value type mismatch (expected 'valueType')");
  ExpectThrows([&] { i->arrayByAppendingArray(*f); }, "PBArrayTypeMismatchException",
               "array value type mismatch (expected 'array.valueType')");
}

TEST(PBArray, GrowsExactlyFirstThenInStepsOf32) {
  auto a = PBMutableArray::arrayWithValueType(PBArrayValueTypeInt64);
  EXPECT_EQ(a->capacity(), 0u);
  a->addInt64(1);
  EXPECT_EQ(a->capacity(), 1u);
  a->addInt64(2);
  EXPECT_EQ(a->capacity(), 32u);
  // The 32 slots last until the 33rd value, which needs 33 + 32 = 65, rounded down to 64.
  for (int k = 3; k <= 33; ++k) a->addInt64(k);
  EXPECT_EQ(a->capacity(), 64u);
  EXPECT_EQ(a->count(), 33u);
  EXPECT_EQ(a->int64AtIndex(32), 33);
  // Object elements survive growth (moved, not copied bitwise).
  auto o = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  for (int k = 0; k < 100; ++k) o->addObject(PBString::stringWithString(std::to_string(k)));
  EXPECT_EQ(o->objectAtIndexAs<PBString>(77)->string(), "77");
}

TEST(PBArray, SingleAppendsThenBulkAppendsKeepEveryValue) {
  // The block grows by doubling under single appends while the capacity
  // follows its own rule; a bulk append or a copy after a few single ones
  // must still find room for everything.
  for (int32_t type : {PBArrayValueTypeObject, PBArrayValueTypeBool, PBArrayValueTypeInt32, PBArrayValueTypeInt64,
                       PBArrayValueTypeDouble}) {
    // The counts sit where the capacity rule changes: 1 is the exact first allocation, 2 the first
    // step, 31 to 33 surround a multiple of 32, and 200 takes several steps.
    for (uint32_t singles : {1u, 2u, 3u, 5u, 17u, 31u, 32u, 33u, 200u}) {
      auto a = PBMutableArray::arrayWithValueType(type);
      // Each value is computed from k, so the check below can work it out again without keeping a
      // list. The shift by 33 puts the 64-bit values wholly above the low 32 bits, where a
      // truncated copy would read 0.
      auto add = [&](uint32_t k) {
        switch (type) {
          case PBArrayValueTypeObject: a->addObject(PBString::stringWithString(std::to_string(k))); break;
          case PBArrayValueTypeBool: a->addBool(k % 3 == 0); break;
          case PBArrayValueTypeInt32: a->addInt32(static_cast<int32_t>(k) * 7); break;
          case PBArrayValueTypeInt64: a->addInt64(int64_t{k} << 33); break;
          default: a->addDouble(k * 0.5); break;
        }
      };
      for (uint32_t k = 0; k < singles; ++k) add(k);
      // 1, then needed + 32 rounded down to a multiple of 32.
      uint32_t expected = singles == 1 ? 1u : (singles - 1) / 32 * 32 + 32;
      // For example, 32 singles give 31 / 32 * 32 + 32 = 32, 33 give 64, and 200 give 6 * 32 + 32
      // = 224.
      EXPECT_EQ(a->capacity(), expected) << type << " " << singles;
      // The copy is taken before either append. With 5 singles, a grows from 5 to 10, then the
      // copy takes those 10 and ends at 15.
      auto copy = a->mutableCopy();
      a->appendArray(copy.get());
      copy->appendArray(a.get());
      ASSERT_EQ(a->count(), 2 * singles);
      ASSERT_EQ(copy->count(), 3 * singles);
      for (uint32_t i = 0; i < copy->count(); ++i) {
        // The copy now holds the original run three times over, so with 5 singles index 12 must
        // hold the value made from k = 2.
        uint32_t k = i % singles;
        switch (type) {
          case PBArrayValueTypeObject: EXPECT_EQ(copy->objectAtIndexAs<PBString>(i)->string(), std::to_string(k)); break;
          case PBArrayValueTypeBool: EXPECT_EQ(copy->boolAtIndex(i), k % 3 == 0); break;
          case PBArrayValueTypeInt32: EXPECT_EQ(copy->int32AtIndex(i), static_cast<int32_t>(k) * 7); break;
          case PBArrayValueTypeInt64: EXPECT_EQ(copy->int64AtIndex(i), int64_t{k} << 33); break;
          default: EXPECT_EQ(copy->doubleAtIndex(i), k * 0.5); break;
        }
      }
      a->removeAllValues();
      EXPECT_EQ(a->capacity(), 0u);
      // Removing everything also resets the growth rule: the next append counts as a first one and
      // allocates 1, not 32.
      add(1);
      EXPECT_EQ(a->capacity(), 1u);
    }
  }
}

TEST(PBArray, LargeArraysGrowGeometrically) {
  // Steps of 32 all the way would move every element again every 32 appends:
  // 100000 elements would take over 3000 reallocations, each copying the lot.
  for (int32_t type : {PBArrayValueTypeObject, PBArrayValueTypeInt32}) {
    auto a = PBMutableArray::arrayWithValueType(type);
    auto s = PBString::stringWithString("x");
    uint32_t steps = 0, last = 0;
    for (int k = 0; k < 100000; ++k) {
      if (type == PBArrayValueTypeObject) {
        a->addObject(s);
      } else {
        a->addInt32(k);
      }
      // Counts changes of capacity. Doubling from 1 passes 100000 after 17 steps, so the limit of
      // 60 leaves room for small early steps but not for linear growth.
      if (a->capacity() != last) ++steps, last = a->capacity();
    }
    EXPECT_LT(steps, 60u);
    EXPECT_EQ(a->count(), 100000u);
    if (type == PBArrayValueTypeInt32) {
      EXPECT_EQ(a->int32AtIndex(99999), 99999);
    }
  }
}

TEST(PBArray, CreationHelpers) {
  // The list ends at 0x7FFFFFFF: neither it nor the 4 after it is stored, so this helper cannot
  // carry that value as data.
  EXPECT_EQ(PBArray::arrayWithInt32s({1, 2, 0x7FFFFFFF, 4})->count(), 2u);
  auto s = PBString::stringWithString("a");
  // A null ends the object list in the same way, dropping the s behind it, while the repeated s
  // before it is kept twice.
  EXPECT_EQ(PBArray::arrayWithObjects({s, s, nullptr, s})->count(), 2u);
  // Boxed numbers are converted to the array's type: -1 wraps to 0xFFFFFFFF and 2.9 is cut to 2.
  auto boxed = PBArray::arrayWithArray_valueType({PBNumber::numberWithInt32(-1), PBNumber::numberWithDouble(2.9)},
                                                 PBArrayValueTypeUInt32);
  EXPECT_EQ(boxed->uint32AtIndex(0), 0xFFFFFFFFu);
  EXPECT_EQ(boxed->uint32AtIndex(1), 2u);
  ExpectThrows([&] { PBArray::arrayWithArray_valueType({s}, PBArrayValueTypeInt32); }, "PBArrayNumberExpectedException",
               "NSNumber expected (got 'PBString')");
  // On an empty array this returns null instead of throwing a range error.
  EXPECT_EQ(PBArray::arrayWithValueType(PBArrayValueTypeObject)->lastObject(), nullptr);
  // None elements are refused: writers would dereference them.
  auto objects = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  ExpectThrows([&] { objects->addObject(nullptr); }, "NSInvalidArgumentException",
               "*** -[PBMutableArray addObject:]: object cannot be nil");
}

TEST(PBArray, EqualityHashAndCopies) {
  auto empty = PBArray::arrayWithValueType(PBArrayValueTypeInt32);
  auto emptyMutable = PBMutableArray::arrayWithValueType(PBArrayValueTypeInt32);
  // Mutability plays no part in equality, and equal arrays must hash alike. The value type does
  // count, even when both arrays are empty.
  EXPECT_TRUE(empty->isEqual(emptyMutable.get()));
  EXPECT_EQ(empty->hash(), emptyMutable->hash());
  EXPECT_FALSE(empty->isEqual(PBArray::arrayWithValueType(PBArrayValueTypeUInt32).get()));
  auto zero = PBMutableArray::arrayWithValueType(PBArrayValueTypeFloat);
  zero->addFloat(0.0f);
  // 0.0f == -0.0f is true in C++, but the sign bits differ.
  auto negZero = PBMutableArray::arrayWithValueType(PBArrayValueTypeFloat);
  negZero->addFloat(-0.0f);
  EXPECT_FALSE(zero->isEqual(negZero.get()));  // compared byte for byte

  // An immutable array's copy is itself; a mutable array's copy is a new immutable array.
  EXPECT_EQ(empty->copy().get(), empty.get());
  auto frozen = zero->copy();
  EXPECT_NE(frozen.get(), zero.get());
  EXPECT_EQ(dynamic_cast<PBMutableArray*>(frozen.get()), nullptr);
  auto thawed = frozen->mutableCopy();
  // Changing the mutable copy must leave the array it came from at one element.
  thawed->addFloat(1);
  EXPECT_EQ(frozen->count(), 1u);

  emptyMutable->setArray(emptyMutable.get());
  emptyMutable->appendArray(nullptr);
  EXPECT_EQ(emptyMutable->count(), 0u);
  emptyMutable->addInt32(4);
  // Source and destination are one array, and its single slot is full, so the append has to grow
  // the very storage it reads from and stop at the count it started with.
  emptyMutable->appendArray(emptyMutable.get());  // appending to itself duplicates
  EXPECT_EQ(emptyMutable->count(), 2u);
  EXPECT_TRUE(emptyMutable->containsInt32(4));
  auto s = PBString::stringWithString("x");
  auto objects = PBArray::arrayWithObject(s);
  EXPECT_TRUE(objects->containsObject(s.get()));
  EXPECT_FALSE(objects->containsObject(PBString::stringWithString("x").get()));  // identity, not equality
}

TEST(PBArray, Descriptions) {
  auto empty = PBArray::arrayWithValueType(PBArrayValueTypeInt32);
  // The address differs on each run, so the expected text is built from the object itself.
  EXPECT_EQ(empty->description(), "<PBArray " + PBAddressString(empty.get()) + "> {  }");
  auto b = PBMutableArray::arrayWithValueType(PBArrayValueTypeBool);
  b->addBool(true);
  b->addBool(false);
  EXPECT_EQ(b->description(), "<PBMutableArray " + PBAddressString(b.get()) + "> { YES, NO }");
  auto o = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  o->addObject(PBString::stringWithString("a\nb"));
  o->addObject(PBString::stringWithString("c"));
  // Objects stand one to a line behind a tab, unlike the bools above. The newline inside the first
  // string gets a tab too, which keeps its second line indented.
  EXPECT_EQ(o->description(), "<PBMutableArray " + PBAddressString(o.get()) + "> { \n\ta\n\tb,\n\tc\n }");
}

TEST(PBArray, EnumerationDetectsMutation) {
  auto a = PBMutableArray::arrayWithValueType(PBArrayValueTypeInt32);
  a->addInt32(1);
  a->addInt32(2);
  int calls = 0;
  try {
    a->enumerateInt32sUsingBlock([&](int32_t, uint32_t, bool*) {
      ++calls;
      // The array already has room for 32, so this append moves no storage; the change must be
      // noticed all the same. The exception comes after the first call of the block, before a
      // second.
      a->addInt32(3);
    });
    FAIL();
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), "NSGenericException");
    EXPECT_EQ(e.reason(),
              "*** Collection <PBMutableArray: " + PBAddressString(a.get()) + "> was mutated while being enumerated.");
  }
  EXPECT_EQ(calls, 1);
  std::vector<int32_t> seen;
  // The 3 added above stayed in the array, so it now holds three values. Seeing only 1 and 2 shows
  // that setting stop ends the loop after the current call.
  a->enumerateInt32sUsingBlock([&](int32_t v, uint32_t, bool* stop) {
    seen.push_back(v);
    *stop = seen.size() == 2;
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
}

}  // namespace
