/*
 * Checks how a pixel format, a size and the driver's pitch become plane offsets and strides, and
 * how those are laid over a buffer. v4l2FrameLayout() works on numbers alone and gives nothing
 * when they cannot describe a picture. v4l2Frame() then takes such a layout with a buffer, its
 * size and a capture time, and gives a frame whose planes point into that buffer. The tests go
 * from a table of layouts, through a padded frame read sample by sample, to buffers that are
 * refused.
 */
#include "Platform/Camera/V4l2FrameLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat {
namespace {

// A bytesPerLine or sizeImage of 0 stands for a figure the driver did not give. Where `valid` is
// false the last three fields are not compared.
struct LayoutCase {
  const char* what;
  CameraPixelFormat format;
  int width;
  int height;
  int bytesPerLine;
  size_t sizeImage;
  bool valid;
  int stride;
  // Compared for NV12 only; YUYV has no second plane.
  size_t chromaOffset;
  size_t minimumSize;
};

// For rows padded to 704, chroma starts at 704 * 480 = 337,920 and the buffer needs 704 * 720 =
// 506,880 bytes, half as many rows again. At the upper end, a YUYV width of 1 << 30 needs a pitch
// of 2^31, one more than an int holds, while 0x3ffffffe doubles to 0x7ffffffc and still fits.
TEST(V4l2FrameLayout, PlanesFollowThePitchTheDriverGave) {
  const LayoutCase cases[] = {
      {"unpadded NV12", CameraPixelFormat::Nv12, 640, 480, 640, 640 * 480 * 3 / 2, true, 640, 640 * 480,
       640 * 480 * 3 / 2},
      {"NV12 rows padded to 704", CameraPixelFormat::Nv12, 640, 480, 704, 0, true, 704, 704 * 480, 704 * 720},
      {"NV12 without a pitch", CameraPixelFormat::Nv12, 320, 240, 0, 0, true, 320, 320 * 240, 320 * 360},
      {"YUYV", CameraPixelFormat::Yuyv, 640, 480, 1280, 1280 * 480, true, 1280, 0, 1280 * 480},
      {"YUYV padded", CameraPixelFormat::Yuyv, 320, 240, 768, 0, true, 768, 0, 768 * 240},
      {"a pitch shorter than a row", CameraPixelFormat::Nv12, 640, 480, 600, 0, false, 0, 0, 0},
      {"a YUYV pitch of one byte a pixel", CameraPixelFormat::Yuyv, 640, 480, 640, 0, false, 0, 0, 0},
      {"a size that cannot hold the chroma", CameraPixelFormat::Nv12, 640, 480, 640, 640 * 480, false, 0, 0, 0},
      {"an odd width", CameraPixelFormat::Nv12, 641, 480, 0, 0, false, 0, 0, 0},
      {"an odd NV12 height", CameraPixelFormat::Nv12, 640, 481, 0, 0, false, 0, 0, 0},
      {"no size", CameraPixelFormat::Nv12, 0, 0, 0, 0, false, 0, 0, 0},
      {"a YUYV width whose row overflows a pitch", CameraPixelFormat::Yuyv, 1 << 30, 2, 0, 0, false, 0, 0, 0},
      {"a YUYV width at the pitch's limit", CameraPixelFormat::Yuyv, 0x3ffffffe, 1, 0, 0, true, 0x7ffffffc, 0,
       0x7ffffffc},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto layout = v4l2FrameLayout(c.format, c.width, c.height, c.bytesPerLine, c.sizeImage);
    ASSERT_EQ(layout.has_value(), c.valid);
    // A refused layout holds no value, so nothing below may look into it.
    if (!c.valid) continue;
    EXPECT_EQ(layout->strides[0], c.stride);
    EXPECT_EQ(layout->minimumSize, c.minimumSize);
    if (c.format == CameraPixelFormat::Nv12) {
      EXPECT_EQ(layout->planeCount, 2);
      EXPECT_EQ(layout->strides[1], c.stride);
      EXPECT_EQ(layout->offsets[1], c.chromaOffset);
    } else {
      EXPECT_EQ(layout->planeCount, 1);
    }
  }
}

// A padded NV12 buffer read as one width x height block would take luma
// padding for chroma; through the planes every sample is where it was put.
TEST(V4l2FrameLayout, APaddedNv12FrameReadsEverySampleWhereItLies) {
  const int width = 8, height = 4, stride = 16;
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * height * 3 / 2, 0xEE);  // 0xEE: padding
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) buffer[static_cast<size_t>(y * stride + x)] = static_cast<uint8_t>(y * 10 + x);
  // Chroma has half the rows at the same stride and begins at byte 16 * 4 = 64. Its values run
  // from 200 to 217, apart from the luma's 0 to 37 and from the padding's 0xEE, so a sample read
  // from the wrong place shows.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x)
      buffer[static_cast<size_t>(stride * height + y * stride + x)] = static_cast<uint8_t>(200 + y * 10 + x);

  auto layout = v4l2FrameLayout(CameraPixelFormat::Nv12, width, height, stride, buffer.size());
  ASSERT_TRUE(layout);
  auto frame = v4l2Frame(*layout, buffer.data(), buffer.size(), 42);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->rotationDegrees, 0);
  EXPECT_EQ(frame->captureTimeNs, 42);
  EXPECT_EQ(frame->format, CameraPixelFormat::Nv12);
  ASSERT_EQ(frame->planeCount, 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(frame->planes[0].data[y * frame->planes[0].stride + x], y * 10 + x) << x << "," << y;
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(frame->planes[1].data[y * frame->planes[1].stride + x], 200 + y * 10 + x) << x << "," << y;
}

TEST(V4l2FrameLayout, AShortBufferIsNoFrame) {
  // Four pixels of two bytes make a row of 8, and two rows make 16 bytes: the least a buffer may
  // have.
  auto layout = v4l2FrameLayout(CameraPixelFormat::Yuyv, 4, 2, 8, 0);
  ASSERT_TRUE(layout);
  std::vector<uint8_t> buffer(16);
  // One byte short is refused, and so is a null buffer of the right size.
  EXPECT_FALSE(v4l2Frame(*layout, buffer.data(), 15, 0));
  EXPECT_FALSE(v4l2Frame(*layout, nullptr, 16, 0));
  auto frame = v4l2Frame(*layout, buffer.data(), 16, 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->planeCount, 1);
  // The frame borrows the buffer rather than copying it, so the buffer has to outlive the frame.
  EXPECT_EQ(frame->planes[0].data, buffer.data());
  EXPECT_EQ(frame->planes[0].stride, 8);
}

}  // namespace
}  // namespace plat
