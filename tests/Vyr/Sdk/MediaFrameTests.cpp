// The media frame head: an owned copy or a caller's object, a failed
// allocation leaving nothing, and the video and audio frames that start
// with it pointing at their pixels and samples.
#include <gtest/gtest.h>

#include <cstring>

#include "Vyr/Sdk/VyrFrames.h"
#include "Vyr/Sdk/VyrMediaFrame.h"
#include "tests/Vyr/FailingAllocator.h"

namespace {

// Each test builds a frame, reads it back through the head functions and destructs it. Two of the
// tests pass a FailingAllocator, whose count of live bytes shows whether a frame holds memory of
// its own and whether destruction gave it back. The last one passes null for the allocator and
// looks at the video and audio frames through a reference to their VyrMediaFrame base.
constexpr uint32_t kFormat = VyrFourCC('*', 'T', 'S', 'T');

TEST(MediaFrameTest, OwnedFramesCopyAndObjectFramesPoint) {
  vyr_test::FailingAllocator allocator;
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  VyrMediaFrame owned;
  ASSERT_TRUE(VyrMediaFrameConstruct(&owned, VYR_MEDIA_FRAME_OWNED, kFormat, bytes, sizeof(bytes), &allocator));
  const auto* data = static_cast<const uint8_t*>(VyrMediaFrameGetData(&owned));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, bytes) << "an owned frame keeps a copy";
  EXPECT_EQ(std::memcmp(data, bytes, sizeof(bytes)), 0);
  EXPECT_EQ(owned.size, sizeof(bytes));
  EXPECT_EQ(owned.format, kFormat);
  // Gives the zero after the destruct its meaning: a frame that had never used this allocator
  // would pass that check too.
  EXPECT_GT(allocator.liveBytes(), 0u);
  VyrMediaFrameDestruct(&owned);
  EXPECT_EQ(allocator.liveBytes(), 0u) << "the buffer outlived its frame";

  VyrMediaFrame empty;
  // Null data with size 0 is a valid owned frame, so null from VyrMediaFrameGetData does not by
  // itself mean a failed construct.
  ASSERT_TRUE(VyrMediaFrameConstruct(&empty, VYR_MEDIA_FRAME_OWNED, kFormat, nullptr, 0, &allocator));
  EXPECT_EQ(VyrMediaFrameGetData(&empty), nullptr);
  VyrMediaFrameDestruct(&empty);

  int object = 7;
  VyrMediaFrame pointing;
  ASSERT_TRUE(VyrMediaFrameConstruct(&pointing, VYR_MEDIA_FRAME_OBJECT, kFormat, &object, sizeof(object), &allocator));
  EXPECT_EQ(VyrMediaFrameGetData(&pointing), &object);
  // Checked while the frame is still alive: an object frame takes nothing from the allocator, so
  // the caller's object has to outlive it.
  EXPECT_EQ(allocator.liveBytes(), 0u);
  VyrMediaFrameDestruct(&pointing);

  VyrMediaFrame unknown;
  EXPECT_FALSE(VyrMediaFrameConstruct(&unknown, 2, kFormat, bytes, sizeof(bytes), &allocator));
}

TEST(MediaFrameTest, AFailedCopyLeavesNothing) {
  vyr_test::FailingAllocator allocator;
  const uint8_t bytes[64] = {};
  // Fails the first allocation, then the second. A construct that needs fewer than n allocations
  // succeeds and is skipped, so the test does not fix how many there are.
  for (long n = 1; n <= 2; ++n) {
    allocator.failAt(n);
    VyrMediaFrame frame;
    if (VyrMediaFrameConstruct(&frame, VYR_MEDIA_FRAME_OWNED, kFormat, bytes, sizeof(bytes), &allocator)) {
      VyrMediaFrameDestruct(&frame);
      continue;
    }
    EXPECT_EQ(VyrMediaFrameGetData(&frame), nullptr);
    EXPECT_EQ(frame.size, 0u);
    EXPECT_EQ(allocator.liveBytes(), 0u) << "allocation " << n;
  }
}

TEST(MediaFrameTest, VideoAndAudioFramesStartWithTheHead) {
  VyrYuvImage image;
  ASSERT_TRUE(VyrYuvImageConstruct(&image, 16, 8, nullptr));
  VyrVideoFrame video;
  EXPECT_EQ(video.format, VYR_MEDIA_FORMAT_I420);
  ASSERT_TRUE(VyrVideoFrameConstruct(&video, image, 1, 1, 0, 0));
  const VyrMediaFrame& head = video;
  EXPECT_EQ(head.format, VYR_MEDIA_FORMAT_I420);
  // The data pointer is the image's buffer record and the size is that buffer's capacity, so the
  // image is destructed after the frame.
  EXPECT_EQ(VyrMediaFrameGetData(&head), image.buffer);
  EXPECT_EQ(head.size, image.buffer->capacity);
  VyrVideoFrameDestruct(&video);
  VyrYuvImageDestruct(&image);

  const int16_t samples[6] = {1, -1, 2, -2, 3, -3};
  VyrAudioFrame audio;
  ASSERT_TRUE(VyrAudioFrameConstruct(&audio, samples, 3, 2, 16000, nullptr));
  const VyrMediaFrame& audioHead = audio;
  EXPECT_EQ(audioHead.format, VYR_MEDIA_FORMAT_PCM);
  // 3 samples for each of 2 channels at 2 bytes make 12 bytes, the size of the whole array.
  EXPECT_EQ(audioHead.size, sizeof(samples));
  EXPECT_EQ(VyrMediaFrameGetData(&audioHead), audio.samples);
  VyrAudioFrameDestruct(&audio);
}

}  // namespace
