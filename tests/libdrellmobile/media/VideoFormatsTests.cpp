// The call model's video formats and shared frame operations, over a small
// in-memory frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libdrellmobile/base/stream.h"
#include "libdrellmobile/media/videocommon.h"
#include "libdrellmobile/media/videoframe.h"
#include "tests/Support/PlainVideoFrame.h"
#include "yuv/fourcc.h"

namespace {

using rellix::test::PlainFrame;

// Pins down exact results of the FourCC alias tables, frame validation, the scale and crop
// arithmetic, and the plane copying of a padded in-memory frame. The helper turns a literal of
// exactly four characters into its code at compile time. The frame tests fill planes with values
// that tell their position, so a wrong stride or offset shows up as a wrong byte.
constexpr uint32_t F(const char (&t)[5]) { return yuv::FourccOf(t); }

// The call model's own list of the 12 alias pairs, in its order.
TEST(VideoFormats, BothAliasTablesAgree) {
  const std::pair<const char*, const char*> kCallModelPairs[] = {
      {"IYUV", "I420"}, {"YU16", "I422"}, {"YU24", "I444"}, {"YUYV", "YUY2"}, {"yuvs", "YUY2"}, {"HDYC", "UYVY"},
      {"2vuy", "UYVY"}, {"BA81", "BGGR"}, {"JPEG", "MJPG"}, {"dmb1", "MJPG"}, {"RGB3", "raw "}, {"BGR3", "24BG"}};
  // Equal counts matter because the loop below walks this list alone; an extra pair in the other
  // table would otherwise go unseen by it.
  ASSERT_EQ(yuv::kFourccAliasCount, std::size(kCallModelPairs));
  for (const auto& [alias, canonical] : kCallModelPairs) {
    const uint32_t a = yuv::MakeFourcc(alias[0], alias[1], alias[2], alias[3]);
    const uint32_t c = yuv::MakeFourcc(canonical[0], canonical[1], canonical[2], canonical[3]);
    EXPECT_EQ(corvid::CanonicalFourCC(a), c) << alias;
    EXPECT_EQ(yuv::ResolveFourccAlias(a), c) << alias;
  }
  for (const auto& pair : yuv::kFourccAliases) EXPECT_EQ(corvid::CanonicalFourCC(pair.alias), pair.canonical);
  // Codes that are no alias come back unchanged, "YU12" included: it is not folded into "I420".
  // The wildcard and 0 pass through as well.
  for (uint32_t plain : {F("NV12"), F("YU12"), F("I420"), F("MJPG"), corvid::kFourccAny, 0u}) {
    EXPECT_EQ(corvid::CanonicalFourCC(plain), plain);
  }
  // The first character is the lowest byte: 'I' is 0x49, '4' 0x34, '2' 0x32 and '0' 0x30.
  EXPECT_EQ(F("I420"), 0x30323449u);
}

TEST(VideoFormats, ValidateChecksSizeBoundsAndPointer) {
  std::vector<uint8_t> buffer(460800);
  // NV12 takes 12 bits a pixel: 640 * 480 * 3 / 2 = 460800, so one byte less is refused below. A
  // negative height is valid and its magnitude counts.
  EXPECT_TRUE(corvid::VideoFrame::Validate(F("NV12"), 640, 480, buffer.data(), 460800));
  EXPECT_TRUE(corvid::VideoFrame::Validate(F("NV12"), 640, -480, buffer.data(), 460800));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("NV12"), 640, 480, buffer.data(), 460799));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("NV12"), 640, 480, nullptr, 460800));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("NV12"), 16385, 480, buffer.data(), 460800));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("NV12"), 640, 0, buffer.data(), 460800));
  EXPECT_TRUE(corvid::VideoFrame::Validate(F("MJPG"), 640, 480, buffer.data(), 600));
  // Given by its alias, "JPEG" has to meet the same 600-byte minimum as "MJPG" above.
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("JPEG"), 640, 480, buffer.data(), 599));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("ARGB"), 10, 10, buffer.data(), 399));
  EXPECT_TRUE(corvid::VideoFrame::Validate(F("V210"), 10, 1, buffer.data(), 28));
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("V210"), 10, 1, buffer.data(), 27));
  // A 10 x 10 I400 frame needs 100 bytes, so it is the upper bound on the sample size that refuses
  // this one.
  EXPECT_FALSE(corvid::VideoFrame::Validate(F("I400"), 10, 10, buffer.data(), 1000000001));
}

TEST(VideoFormats, ComputeScaleAndCrop) {
  int w = 0, h = 0;
  corvid::ComputeScale(6000, 4000, &w, &h);
  // The 3:2 shape is kept as far as even sizes allow: 2788 / 1858 is about 1.5005.
  EXPECT_EQ(w, 2788);
  EXPECT_EQ(h, 1858);
  corvid::ComputeScale(1280, 720, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  corvid::ComputeScale(2000, 4000, &w, &h);
  // The height is brought down to 3072 and the width follows: 2000 * 3072 / 4000 = 1536.
  EXPECT_EQ(w, 1536);
  EXPECT_EQ(h, 3072);
  corvid::ComputeCrop(16, 9, 640, 480, 1, 1, 0, &w, &h);
  // The source is too tall for 16:9, so rows go: 640 * 9 / 16 = 360. In the next case it is too
  // wide for 4:3 and columns go: 720 * 4 / 3 = 960.
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  corvid::ComputeCrop(4, 3, 1280, 720, 1, 1, 0, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  corvid::ComputeCrop(16, 9, 640, 640, 1, 1, 0, &w, &h);
  // Cutting to 16:9 would leave 360 of 640 rows, and the frame is kept whole instead.
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 640);
}


TEST(VideoFrameOperations, WriteSendsEachPlaneRowByRowWithoutPadding) {
  // Two bytes of padding make the Y stride 5 and the chroma stride 4, as odd sizes round up to 2 x
  // 2 chroma. Bytes 3 and 4 of each Y row are padding and must be missing from the output.
  PlainFrame frame(3, 3, 2);
  for (size_t i = 0; i < frame.y().size(); ++i) frame.y()[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < frame.u().size(); ++i) frame.u()[i] = static_cast<uint8_t>(100 + i);
  for (size_t i = 0; i < frame.v().size(); ++i) frame.v()[i] = static_cast<uint8_t>(200 + i);
  drell_base::MemoryStream stream;
  int error = 0;
  ASSERT_EQ(frame.Write(&stream, &error), drell_base::SR_SUCCESS);
  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  ASSERT_EQ(size, 9u + 4u + 4u);
  const std::vector<uint8_t> expected = {0, 1, 2, 5, 6, 7, 10, 11, 12, 100, 101, 104, 105, 200, 201, 204, 205};
  EXPECT_EQ(0, std::memcmp(stream.GetBuffer(), expected.data(), expected.size()));
}

TEST(VideoFrameOperations, StretchToBufferNeedsItsSizeAndBlackFillsAllPlanes) {
  PlainFrame frame(10, 6, 3);
  ASSERT_TRUE(frame.SetToBlack());
  for (int r = 0; r < 6; ++r) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(frame.y()[static_cast<size_t>(r * 13 + x)], 16);
  }
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 5; ++x) ASSERT_EQ(frame.u()[static_cast<size_t>(r * 8 + x)], 128);
  }
  std::vector<uint8_t> small(26, 0xAA);
  // 5 x 3 needs 15 bytes of Y and two 3 x 2 chroma planes, 27 in all. A buffer that is too small
  // still gets that size as the answer and is left untouched, so a caller has to compare the
  // result with its own size.
  EXPECT_EQ(frame.StretchToBuffer(5, 3, small.data(), small.size(), true, false), 27u);
  for (uint8_t b : small) EXPECT_EQ(b, 0xAA);
  EXPECT_EQ(frame.StretchToBuffer(5, 3, nullptr, 100, true, false), 0u);
  std::vector<uint8_t> enough(27, 0xAA);
  EXPECT_EQ(frame.StretchToBuffer(5, 3, enough.data(), enough.size(), true, false), 27u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(enough[i], 16);
  for (size_t i = 15; i < 27; ++i) EXPECT_EQ(enough[i], 128);
}

TEST(VideoFrameOperations, CropCutsTheWiderSourceAroundItsCentre) {
  // 8 x 2 source whose columns are numbered; stretched with crop to 2 x 2
  // the middle 2 columns remain: cut width 2, Y start moves by 3 rounded to 2.
  PlainFrame frame(8, 2);
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 8; ++x) frame.y()[static_cast<size_t>(r * 8 + x)] = static_cast<uint8_t>(x * 10);
  }
  frame.SetTimeStamp(77);
  // The caller owns the returned frame, which also carries over the time stamp.
  std::unique_ptr<corvid::VideoFrame> out(frame.Stretch(2, 2, false, true));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetTimeStamp(), 77);
  // Columns 2 and 3 hold 20 and 30. An even start keeps chroma aligned: Y column 2 is chroma
  // column 1.
  EXPECT_EQ(out->GetYPlane()[0], 20);
  EXPECT_EQ(out->GetYPlane()[1], 30);
}

}  // namespace
