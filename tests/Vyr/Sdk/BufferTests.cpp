// Data buffers, views and the writers: counts that free at the last release,
// views that never reach outside their buffer, writers that grow.
#include <gtest/gtest.h>

#include "Vyr/Sdk/VyrDataBuffer.h"
#include "tests/Vyr/FailingAllocator.h"

namespace {

TEST(VyrDataBufferTest, TheLastReleaseOfBufferAndViewsFreesIt) {
  vyr_test::FailingAllocator allocator;
  VyrDataBuffer* buffer = VyrDataBufferCreate(64, &allocator);
  ASSERT_NE(buffer, nullptr);
  VyrDataView view, sub;
  ASSERT_TRUE(VyrDataViewConstruct(&view, buffer, 8, 16));
  ASSERT_TRUE(VyrDataViewConstructSub(&sub, view, 4, 12));
  // The sub-view's start counts from its parent view: 8 + 4 puts it 12 bytes into the buffer, and
  // 4 + 12 = 16 ends it exactly at the parent's end.
  EXPECT_EQ(VyrDataViewGetData(sub), buffer->data + 12);
  // One reference from creation and one for each view. The sub-view holds its own, so its parent
  // may be destructed first.
  EXPECT_EQ(VyrDataBufferGetReferenceCount(buffer), 3);
  VyrDataBufferRelease(buffer);
  VyrDataViewDestruct(&view);
  EXPECT_GT(allocator.liveBytes(), 0u) << "a view still holds it";
  VyrDataViewDestruct(&sub);
  EXPECT_EQ(allocator.liveBytes(), 0u);
}

TEST(VyrDataBufferTest, ViewsOutsideTheBufferAreRefused) {
  VyrDataBuffer* buffer = VyrDataBufferCreate(10, nullptr);
  struct Case {
    size_t start, length;
    bool ok;
  };
  // An empty view at the very end is allowed. SIZE_MAX + 2 wraps round to 1, so a bound check on
  // the plain sum would let the last two cases through.
  const Case cases[] = {{0, 10, true}, {10, 0, true}, {0, 11, false}, {11, 0, false},
                        {5, 6, false}, {SIZE_MAX, 2, false}, {2, SIZE_MAX, false}};
  for (const auto& c : cases) {
    VyrDataView view;
    EXPECT_EQ(VyrDataViewConstruct(&view, buffer, c.start, c.length), c.ok) << c.start << "+" << c.length;
    // This runs after a refusal too, so a refused construction must leave a view that can be
    // destructed and holds no reference.
    VyrDataViewDestruct(&view);
  }
  VyrDataView whole, sub;
  ASSERT_TRUE(VyrDataViewConstruct(&whole, buffer, 2, 6));
  // 3 + 4 passes the parent's 6 bytes, although 2 + 3 + 4 = 9 would still lie inside the buffer:
  // the parent view is the bound.
  EXPECT_FALSE(VyrDataViewConstructSub(&sub, whole, 3, 4));
  EXPECT_TRUE(VyrDataViewConstructSub(&sub, whole, 3, 3));
  VyrDataViewDestruct(&sub);
  VyrDataViewDestruct(&whole);
  EXPECT_EQ(VyrDataBufferGetReferenceCount(buffer), 1);
  VyrDataBufferRelease(buffer);
}

TEST(VyrDataBufferTest, CreationFailsCleanlyWhenMemoryDoes) {
  for (long n : {1, 2}) {
    vyr_test::FailingAllocator allocator;
    allocator.failAt(n);
    EXPECT_EQ(VyrDataBufferCreate(16, &allocator), nullptr) << n;
    EXPECT_EQ(allocator.liveBytes(), 0u) << n;
  }
}

TEST(VyrBufferWriterTest, GrowsAndKeepsWhatWasWrittenWhenGrowthFails) {
  vyr_test::FailingAllocator allocator;
  VyrBufferWriter writer;
  ASSERT_TRUE(VyrBufferWriterConstruct(&writer, 2, &allocator));
  ASSERT_TRUE(VyrBufferWriterWriteU16(&writer, 0x0102));
  // The two bytes are full, so the next write has to grow. Its failure must leave the size at 2,
  // with no part of the value counted.
  allocator.failAt(1);
  EXPECT_FALSE(VyrBufferWriterWriteU32(&writer, 0x03040506));
  EXPECT_EQ(writer.size, 2u);
  allocator.failAt(0);
  ASSERT_TRUE(VyrBufferWriterWriteU32(&writer, 0x03040506));
  size_t size = 0;
  // The buffer now belongs to the caller, who releases it; the writer is still destructed on its
  // own.
  VyrDataBuffer* buffer = VyrBufferWriterTake(&writer, &size);
  ASSERT_EQ(size, 6u);
  const uint8_t expected[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, memcmp(buffer->data, expected, 6));
  VyrDataBufferRelease(buffer);
  VyrBufferWriterDestruct(&writer);
  EXPECT_EQ(allocator.liveBytes(), 0u);
}

TEST(VyrBitWriterTest, FieldsGoMostSignificantBitFirst) {
  VyrBufferWriter out;
  ASSERT_TRUE(VyrBufferWriterConstruct(&out, 1, nullptr));
  VyrBitWriter bits;
  VyrBitWriterConstruct(&bits, &out);
  ASSERT_TRUE(VyrBitWriterWrite(&bits, 0b101, 3));
  ASSERT_TRUE(VyrBitWriterWrite(&bits, 0b00001, 5));
  // Just the low four bits are taken. 101 and 00001 make 0xA1; 1111, filled up with zeros by the
  // flush, makes 0xF0.
  ASSERT_TRUE(VyrBitWriterWrite(&bits, 0xFFFF, 4));
  ASSERT_TRUE(VyrBitWriterFlush(&bits));
  EXPECT_FALSE(VyrBitWriterWrite(&bits, 1, 0));
  EXPECT_FALSE(VyrBitWriterWrite(&bits, 1, 33));
  ASSERT_EQ(out.size, 2u);
  EXPECT_EQ(out.buffer->data[0], 0xA1);
  EXPECT_EQ(out.buffer->data[1], 0xF0);
  VyrBufferWriterDestruct(&out);
}

}  // namespace
