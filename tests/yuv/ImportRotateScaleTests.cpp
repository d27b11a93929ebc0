// Sample import (checks, crop, flip, rotation), rotation and mirroring, and
// the scaler's exact-ratio and filter paths against models written from
// their definitions. Buffers are sized exactly so AddressSanitizer sees any
// read or write past a row or plane.
#include <cstring>

#include "FrameModel.h"
#include "yuv/convert.h"
#include "yuv/fourcc.h"
#include "yuv/rotate.h"
#include "yuv/sample.h"
#include "yuv/scale.h"

namespace yuv_test {
namespace {

using yuv::FourccOf;

struct I420 {
  // Chroma sizes round up, so a 5 x 3 image gets 3 x 2 chroma planes. No padding is added: each
  // stride equals its plane's width, and the bytes start at zero, which the refusal tests use to
  // see that nothing was written.
  Plane y, u, v;
  I420(int w, int h) : y(w, h), u((w + 1) / 2, (h + 1) / 2), v((w + 1) / 2, (h + 1) / 2) {}
};

// The output must already have the size of the rotated window, since only its strides are passed
// on. SIZE_MAX stands for the sample's real length; a test passes another size to claim a shorter
// buffer.
int Import(const std::vector<uint8_t>& sample, I420* out, int cx, int cy, int sw, int sh, int dw, int dh, int rotation,
           uint32_t fourcc, size_t size = SIZE_MAX) {
  return yuv::ImportSampleAsI420(sample.data(), size == SIZE_MAX ? sample.size() : size, out->y.data(), out->y.stride,
                                 out->u.data(), out->u.stride, out->v.data(), out->v.stride, cx, cy, sw, sh, dw, dh,
                                 rotation, fourcc);
}

TEST(SampleImport, ChecksSizeAndCropWindowBeforeReading) {
  const int sw = 8, sh = 6;
  struct Case {
    const char* code;
    // Sizes are for 8 x 6 pixels: 48 luma bytes, plus 24 for two quarter-size chroma planes, 48
    // for half-width chroma (I422) or 96 for full chroma (I444). Packed layouts count bytes per
    // pixel: 2, 4 and 3 give 96, 192 and 144.
    int64_t size;
  } cases[] = {{"I420", 48 + 24}, {"NV12", 48 + 24}, {"YUY2", 96}, {"ARGB", 192}, {"24BG", 144}, {"I444", 144},
               {"I422", 96},      {"I411", 48 + 24}, {"Q420", 72},  {"M420", 72},  {"RGGB", 48},  {"I400", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // FourccOf is given an array of five chars, four letters and the terminator, so the pointer is
    // cast back to that type. Every code in the table must therefore be exactly four letters long.
    const uint32_t f = FourccOf(*reinterpret_cast<const char(*)[5]>(c.code));
    EXPECT_EQ(yuv::SampleSizeOfLayout(f, sw, sh), c.size);
    // The fill of 99 differs from the zeroed output, so a pixel copied before the size check would
    // show up in the luma loop below.
    std::vector<uint8_t> sample(static_cast<size_t>(c.size), 99);
    I420 out(sw, sh);
    // One byte less than the layout needs must be refused, even though the buffer behind it is
    // complete.
    EXPECT_EQ(Import(sample, &out, 0, 0, sw, sh, sw, sh, 0, f, sample.size() - 1), -1);
    for (uint8_t b : out.y.bytes) ASSERT_EQ(b, 0);
    // Column 2 plus width 7 ends at 9, one past the 8 columns. The next check does the same with
    // rows: 2 + 5 = 7 against 6.
    EXPECT_EQ(Import(sample, &out, 2, 0, sw, sh, sw - 1, sh, 0, f), -1);  // runs past the right edge
    EXPECT_EQ(Import(sample, &out, 0, 2, sw, sh, sw, sh - 1, 0, f), -1);  // runs past the bottom
    EXPECT_EQ(Import(sample, &out, -2, 0, sw, sh, 4, sh, 0, f), -1);
    // A negative source height is a request to flip, not an error, and the size check must work
    // with its absolute value.
    EXPECT_EQ(Import(sample, &out, 0, 0, sw, -sh, sw, sh, 0, f), 0);
    I420 window(4, 2);
    // The window ends exactly on the last column and row (4 + 4 = 8, 4 + 2 = 6), so the bounds
    // check has to be inclusive.
    EXPECT_EQ(Import(sample, &window, 4, 4, sw, sh, 4, 2, 0, f), 0);
  }
  // 72 bytes are a complete 8 x 6 NV12 sample, so the three refusals below come from the rotation
  // or the code and not from the size.
  std::vector<uint8_t> nv12(72);
  I420 out(6, 6);
  // Only quarter turns are accepted. The two compressed codes after it are refused as well,
  // because this import takes uncompressed layouts.
  EXPECT_EQ(Import(nv12, &out, 0, 0, 8, 6, 6, 6, 45, FourccOf("NV12")), -1);
  EXPECT_EQ(Import(nv12, &out, 0, 0, 8, 6, 6, 6, 0, FourccOf("MJPG")), -1);
  EXPECT_EQ(Import(nv12, &out, 0, 0, 8, 6, 6, 6, 0, FourccOf("JPEG")), -1);
}

TEST(SampleImport, AnOddCropColumnOfEveryInterleavedLayoutIsRefusedBeforeAnyWrite) {
  const int sw = 8, sh = 6;
  for (const char* code : {"NV12", "NV21", "YUY2", "UYVY", "M420", "Q420"}) {
    SCOPED_TRACE(code);
    const uint32_t f = FourccOf(*reinterpret_cast<const char(*)[5]>(code));
    std::vector<uint8_t> sample(static_cast<size_t>(yuv::SampleSizeOfLayout(f, sw, sh)), 99);
    // Both windows fit, as 1 + 4 = 5 and 3 + 4 = 7 stay within 8 columns. The odd column alone is
    // the reason for refusal: in these layouts two neighbouring pixels share one chroma pair, and
    // an odd start would split it.
    for (int cx : {1, 3}) {
      I420 out(4, 4);
      EXPECT_EQ(Import(sample, &out, cx, 0, sw, sh, 4, 4, 0, f), -1) << "column " << cx;
      for (uint8_t b : out.y.bytes) ASSERT_EQ(b, 0);
    }
    // The even columns beside them are taken.
    I420 even(4, 4);
    EXPECT_EQ(Import(sample, &even, 2, 0, sw, sh, 4, 4, 0, f), 0);
  }
}

TEST(SampleImport, I420AliasesCropFlipAndRotation) {
  // A 4 x 2 window of an I420 sample: rotation 90 reads columns bottom-up.
  std::vector<uint8_t> sample(6 * 4 + 2 * 3 * 2);
  // Each byte holds its own index, so an expected value is also the offset it was read from: luma
  // is 0 to 23, U is 24 to 29 and V is 30 to 35.
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i);
  for (const char* code : {"I420", "IYUV", "YU12"}) {
    SCOPED_TRACE(code);
    // A quarter turn swaps the sides: the 4 x 2 window arrives as 2 x 4, with chroma planes of 1 x
    // 2.
    I420 out(2, 4);
    ASSERT_EQ(Import(sample, &out, 2, 1, 6, 4, 4, 2, 90, FourccOf(*reinterpret_cast<const char(*)[5]>(code))), 0);
    // Window rows: 8 9 10 11 / 14 15 16 17.
    EXPECT_EQ(out.y.bytes, (std::vector<uint8_t>{14, 8, 15, 9, 16, 10, 17, 11}));
    // Chroma row crop_y / 2 = 0, column 1: U plane at 24, V at 30.
    EXPECT_EQ(out.u.at(0, 0), 25);
    // The V plane starts at 30 and the window's chroma begins at column 2 / 2 = 1, hence 31.
    EXPECT_EQ(out.v.at(0, 0), 31);
  }
  I420 flipped(4, 2);
  // The negative source height turns the window upside down. Rows 1 and 2 lie in the middle of the
  // four, so cropping first or flipping first selects the same two rows here.
  ASSERT_EQ(Import(sample, &flipped, 2, 1, 6, -4, 4, 2, 0, FourccOf("I420")), 0);
  EXPECT_EQ(flipped.y.bytes, (std::vector<uint8_t>{14, 15, 16, 17, 8, 9, 10, 11}));
  I420 unsigned_dst(4, 2);
  // Only the sign of the source height flips. A negative destination height is taken by its
  // magnitude, so the rows come out in their normal order.
  ASSERT_EQ(Import(sample, &unsigned_dst, 2, 1, 6, 4, 4, -2, 0, FourccOf("I420")), 0);
  EXPECT_EQ(unsigned_dst.y.bytes, (std::vector<uint8_t>{8, 9, 10, 11, 14, 15, 16, 17}));
}

TEST(SampleImport, RotatedAndInPlaceImportsEqualConvertThenRotate) {
  const int sw = 10, sh = 6;
  // The list mixes packed, two-plane, RGB, planar, Bayer and row-interleaved layouts, so a rotated
  // import is compared with the two-step result for each kind of source.
  for (const char* code : {"YUY2", "NV12", "NV21", "ARGB", "I444", "GRBG", "Q420", "M420"}) {
    for (int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << code << " " << rotation);
      const uint32_t f = FourccOf(*reinterpret_cast<const char(*)[5]>(code));
      std::vector<uint8_t> sample(static_cast<size_t>(yuv::SampleSizeOfLayout(f, sw, sh)));
      Randomize(sample, static_cast<uint32_t>(rotation) + 7);
      I420 straight(sw, sh);
      // The unrotated import is the reference. It is turned by RotateI420Frame below, and the
      // direct rotated import must give the same bytes in all three planes.
      ASSERT_EQ(Import(sample, &straight, 0, 0, sw, sh, sw, sh, 0, f), 0);
      const bool turned = rotation == 90 || rotation == 270;
      // The sides swap for 90 and 270 only: 10 x 6 becomes 6 x 10 with 3 x 5 chroma, while 0 and
      // 180 keep 10 x 6.
      I420 expected(turned ? sh : sw, turned ? sw : sh), got(turned ? sh : sw, turned ? sw : sh);
      ASSERT_EQ(yuv::RotateI420Frame(straight.y.data(), sw, straight.u.data(), straight.u.stride, straight.v.data(),
                                     straight.v.stride, expected.y.data(), expected.y.stride, expected.u.data(),
                                     expected.u.stride, expected.v.data(), expected.v.stride, sw, sh, rotation),
                0);
      ASSERT_EQ(Import(sample, &got, 0, 0, sw, sh, sw, sh, rotation, f), 0);
      EXPECT_EQ(got.y.bytes, expected.y.bytes);
      EXPECT_EQ(got.u.bytes, expected.u.bytes);
      EXPECT_EQ(got.v.bytes, expected.v.bytes);
    }
  }
  // In place: the destination's Y plane is the sample itself.
  std::vector<uint8_t> sample(6 * 4 + 2 * 3 * 2);
  Randomize(sample, 5);
  // The import overwrites the luma it reads, so the expected pixels have to come from a copy taken
  // beforehand.
  const std::vector<uint8_t> original = sample;
  std::vector<uint8_t> u(6), v(6);
  // The refused call runs first on the same buffer. It must leave the sample untouched, or the
  // accepted call after it would no longer match the copy.
  ASSERT_EQ(yuv::ImportSampleAsI420(sample.data(), sample.size(), sample.data(), 4, u.data(), 2, v.data(), 2, 0, 0, 6,
                                    4, 4, 6, 90, FourccOf("I420")),
            -1);  // the window is taller than the sample
  // The turned luma is 4 wide and 6 high, 24 bytes, which is exactly the space of the sample's own
  // luma. Chroma goes to separate buffers.
  ASSERT_EQ(yuv::ImportSampleAsI420(sample.data(), sample.size(), sample.data(), 4, u.data(), 2, v.data(), 2, 0, 0, 6,
                                    4, 6, 4, 90, FourccOf("I420")),
            0);
  for (int x = 0; x < 6; ++x) {
    // Output row x is source column x read from the bottom up. For x = 0 the four bytes come from
    // offsets 18, 12, 6 and 0.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(sample[static_cast<size_t>(x * 4 + r)], original[static_cast<size_t>((3 - r) * 6 + x)]);
  }
}

TEST(SampleImport, OddWidthsOfI444AndBayerEdgesStayInsideTheirRows) {
  BothWords::Run([](bool) {
    for (int w : {1, 3, 5, 17}) {
      for (int h : {1, 3, 4}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Three full planes of w * h bytes with nothing behind them, so a read beyond the last V
        // row leaves the allocation.
        std::vector<uint8_t> i444(static_cast<size_t>(3 * w * h));
        Randomize(i444, static_cast<uint32_t>(w * 31 + h));
        I420 out(w, h);
        ASSERT_EQ(Import(i444, &out, 0, 0, w, h, w, h, 0, FourccOf("I444")), 0);
        // The last chroma column pairs its column with itself.
        const uint8_t* u = i444.data() + w * h;
        // For w = 5 there are 3 chroma columns and the last one is 2, which covers source column 4
        // alone.
        const int last = (w + 1) / 2 - 1;
        // A single-row image has no second row to average, so row 0 counts twice.
        const int r1 = h > 1 ? 1 : 0;
        const int a = u[2 * last], b = u[w * r1 + 2 * last];
        // With the odd widths used here 2 * last + 1 equals w, so the right neighbour is always
        // the column itself and the mean becomes (2a + 2b + 2) >> 2.
        const int right = 2 * last + 1 < w ? 2 * last + 1 : 2 * last;
        EXPECT_EQ(out.u.at(last, 0), (a + u[right] + b + u[w * r1 + right] + 2) >> 2);
        for (const char* code : {"BGGR", "GBRG", "GRBG", "RGGB"}) {
          std::vector<uint8_t> bayer(static_cast<size_t>(w * h));
          Randomize(bayer, static_cast<uint32_t>(w + h));
          // The Bayer imports check the return code and the memory accesses at odd edges; colour
          // values are checked in the demosaic test below.
          ASSERT_EQ(Import(bayer, &out, 0, 0, w, h, w, h, 0, FourccOf(*reinterpret_cast<const char(*)[5]>(code))), 0);
        }
      }
    }
  });
}

TEST(SampleImport, BayerDemosaicTakesEachColourFromItsSites) {
  // RGGB 4 x 2: R G R G / G B G B. Pixel (1, 0) is a G site: R from left and
  // right, B from the row below in the same column.
  const std::vector<uint8_t> mosaic = {200, 100, 40, 60, 10, 50, 30, 70};
  uint8_t argb[16];
  // The first 4 is the distance to the next mosaic row, which supplies the blue sites; the last 4
  // is the width.
  yuv::BayerRowRgToArgb(mosaic.data(), 4, argb, 4);
  // Output bytes are ordered B, G, R, A, so 4 + 2 is red of pixel 1: (200 + 40) >> 1 = 120.
  EXPECT_EQ(argb[4 + 2], (200 + 40) >> 1);
  EXPECT_EQ(argb[4 + 1], 100);
  // Blue comes from the second row at column 1, value 50.
  EXPECT_EQ(argb[4 + 0], 50);
  // Pixel 0 (R site): G from its right neighbour twice, B from below-right.
  EXPECT_EQ(argb[1], 100);
  EXPECT_EQ(argb[0], 50);
  // Last pixel of the even width (G site) uses its left neighbour alone.
  EXPECT_EQ(argb[12 + 2], 40);
  // Byte 15 is the alpha of the last pixel, which the demosaic sets to opaque.
  EXPECT_EQ(argb[15], 255);
}

TEST(Rotation, SmallPlanesTurnAsDrawn) {
  // The source is two rows, abcd over efgh. A turn by 90 reads columns from the bottom up (ea, fb,
  // gc, hd), and 270 reads them from the top down starting with the last column (dh, cg, bf, ae).
  const uint8_t src[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const uint8_t u[2] = {1, 2}, v[2] = {3, 4};
  struct Case {
    int rotation;
    const char* rows;
    int width;
  } cases[] = {{90, "eafbgchd", 2}, {270, "dhcgbfae", 2}, {180, "hgfedcba", 4}, {0, "abcdefgh", 4}};
  BothWords::Run([&](bool) {
    for (const Case& c : cases) {
      uint8_t y[8], du[2], dv[2];
      // The 2 x 1 chroma becomes 1 x 2 when turned. Both shapes hold two bytes, so the same small
      // buffers serve every case.
      const int cw = (c.width + 1) / 2;
      ASSERT_EQ(yuv::RotateI420Frame(src, 4, u, 2, v, 2, y, c.width, du, cw, dv, cw, 4, 2, c.rotation), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(y), 8), c.rows) << c.rotation;
    }
    uint8_t y[8], du[2], dv[2];
    EXPECT_EQ(yuv::RotateI420Frame(src, 4, u, 2, v, 2, y, 4, du, 2, dv, 2, 4, 2, 45), -1);
  });
}

TEST(Rotation, TransposeAndNv12SplitMatchTheirDefinitionsOverOddSizes) {
  BothWords::Run([](bool) {
    for (int w : {1, 5, 8, 13, 17}) {
      for (int h : {1, 3, 8, 13, 21}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Rows hold w interleaved byte pairs, 2 * w bytes, and the padding makes a stride mistaken
        // for a width visible. The plain transpose uses just the first w bytes of each row.
        Plane src(2 * w, h, 3);
        Randomize(src.bytes, static_cast<uint32_t>(w * 100 + h));
        Plane t(h, w, 2);
        yuv::TransposeBytePlane(src.data(), src.stride, t.data(), t.stride, w, h);
        for (int x = 0; x < w; ++x)
          for (int y = 0; y < h; ++y) ASSERT_EQ(t.at(y, x), src.at(x, y));
        Plane a(h, w), b(h, w);
        // Even source bytes go to the first plane and odd ones to the second, both transposed in
        // the same pass.
        yuv::TransposeSplitChromaPlane(src.data(), src.stride, a.data(), a.stride, b.data(), b.stride, w, h);
        for (int x = 0; x < w; ++x)
          for (int y = 0; y < h; ++y) {
            ASSERT_EQ(a.at(y, x), src.at(2 * x, y));
            ASSERT_EQ(b.at(y, x), src.at(2 * x + 1, y));
          }
        Plane ma(w, h), mb(w, h);
        yuv::MirrorSplitChromaPlane(src.data(), src.stride, ma.data(), ma.stride, mb.data(), mb.stride, w, h);
        // This function reverses the row order as well as the columns, so it is a half turn:
        // source row 0 ends up in row h - 1, and the last pair of a row comes first.
        for (int i = 0; i < h; ++i)
          for (int j = 0; j < w; ++j) ASSERT_EQ(ma.at(j, h - 1 - i), src.at(2 * (w - 1 - j), i));
      }
    }
  });
}

TEST(Rotation, HalfTurnOfRowsWiderThanItsBufferWorksInPlace) {
  // The widths lie on both sides of 11520 so that rows below, at, just above and well above it are
  // turned.
  for (int w : {16, 11520, 11521, 12000}) {
    for (int h : {1, 2, 3}) {
      Plane p(w, h);
      Randomize(p.bytes, static_cast<uint32_t>(w + h));
      const Plane original = p;
      Plane out(w, h);
      // The copy into another plane has to come first, because the next call overwrites its own
      // source.
      yuv::RotatePlaneHalfTurn(p.data(), w, out.data(), w, w, h);
      yuv::RotatePlaneHalfTurn(p.data(), w, p.data(), w, w, h);
      // Columns are sampled every 997 against the definition; the comparison of the two whole
      // results covers the remaining bytes. With an odd height the middle row is its own partner
      // and must still be reversed.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 997) ASSERT_EQ(p.at(x, y), original.at(w - 1 - x, h - 1 - y)) << w;
      ASSERT_EQ(out.bytes, p.bytes);
    }
  }
}

// The scaler's models.
int Start(int step) { return step < 65536 ? step >> 1 : (step >> 1) - 32768; }

TEST(Scaling, ExactRatioPathsFollowTheirKernelsOnBothWords) {
  BothWords::Run([](bool vector) {
    // Each width is a multiple of 32, so three quarters of it is a multiple of 24 and three
    // eighths a multiple of 12. The vector rows therefore apply to every width here when the
    // vector word is set.
    for (int sw : {32, 96, 64 + 32, 640}) {
      const int sh = 16;
      Plane src(sw, sh, 4);
      Randomize(src.bytes, static_cast<uint32_t>(sw));
      auto s = [&](int x, int y) { return static_cast<int>(src.at(x, y)); };
      // Half with a filter: rounded mean of each 2 x 2.
      {
        Plane out(sw / 2, sh / 2);
        yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, sw / 2, sh / 2, yuv::kResampleBox);
        for (int y = 0; y < sh / 2; ++y)
          for (int x = 0; x < sw / 2; ++x)
            ASSERT_EQ(out.at(x, y), (s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1) + 2) >> 2);
      }
      // Three quarters, nearest: columns 0, 1, 3 of each 4 and rows likewise.
      const int tw = sw * 3 / 4, th = sh * 3 / 4;
      {
        Plane out(tw, th);
        yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, tw, th, yuv::kResampleNearest);
        // Output column 5 reads source column 5 / 3 * 4 + pick[2] = 7; column 2 of each group of
        // four is skipped.
        const int pick[3] = {0, 1, 3};
        for (int y = 0; y < th; ++y)
          for (int x = 0; x < tw; ++x) ASSERT_EQ(out.at(x, y), s(x / 3 * 4 + pick[x % 3], y / 3 * 4 + pick[y % 3]));
      }
      // Three quarters, filtered: scalar filters across then down, the
      // vector path (whole blocks of 24) down then across.
      {
        Plane out(tw, th);
        yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, tw, th, yuv::kResampleBilinear);
        // Turns four samples into three with weights 3:1, 1:1 and 1:3. For 10, 20, 30, 40 it gives
        // 13, 25 and 38.
        auto h3 = [](const int* p, int k) {
          return k == 0 ? (3 * p[0] + p[1] + 2) >> 2 : k == 1 ? (p[1] + p[2] + 1) >> 1 : (p[2] + 3 * p[3] + 2) >> 2;
        };
        auto outer = [](int a, int b) { return (3 * a + b + 2) >> 2; };
        auto middle = [](int a, int b) { return (a + b + 1) >> 1; };
        const bool vector_rows = vector && tw % 24 == 0;
        for (int y = 0; y < th; ++y) {
          const int g = y / 3 * 4;
          // For each of the three output rows, ra is the nearer source row and rb its neighbour.
          // The outer rows weigh them 3:1 and the middle row evenly, so row 2 leans on source row
          // 3 and not on row 2.
          const int ra[3] = {g, g + 1, g + 3}, rb[3] = {g + 1, g + 2, g + 2};
          for (int x = 0; x < tw; ++x) {
            const int c = x / 3 * 4;
            int pa[4], pb[4], pv[4];
            for (int k = 0; k < 4; ++k) {
              pa[k] = s(c + k, ra[y % 3]);
              pb[k] = s(c + k, rb[y % 3]);
              pv[k] = y % 3 == 1 ? middle(pa[k], pb[k]) : outer(pa[k], pb[k]);
            }
            // Each pass rounds, so the order shows. With middle pixels 0, 1 above 2, 1, across
            // then down gives 1 and 2, then 2; down then across gives 1 and 1, then 1.
            const int scalar = y % 3 == 1 ? middle(h3(pa, x % 3), h3(pb, x % 3)) : outer(h3(pa, x % 3), h3(pb, x % 3));
            ASSERT_EQ(out.at(x, y), vector_rows ? h3(pv, x % 3) : scalar) << x << "," << y;
          }
        }
      }
      // Three eighths, box: truncating scalar sums, rounded vector sums (blocks of 12).
      {
        // The height rounds up: (3 * 16 + 7) / 8 = 6 rows, two groups of three.
        const int ew = sw * 3 / 8, eh = (3 * sh + 7) / 8;
        Plane out(ew, eh);
        yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, ew, eh, yuv::kResampleBox);
        const bool vector_rows = vector && ew % 12 == 0;
        // Eight source rows or columns split into boxes of 3, 3 and 2. Output row 5 starts at 1 *
        // 8 + 6 = 14 and covers rows 14 and 15.
        const int row0[3] = {0, 3, 6}, rows[3] = {3, 3, 2};
        const int col0[3] = {0, 3, 6}, cols[3] = {3, 3, 2};
        for (int y = 0; y < eh; ++y)
          for (int x = 0; x < ew; ++x) {
            int sum = 0;
            const int ry = y / 3 * 8 + row0[y % 3], cx = x / 3 * 8 + col0[x % 3];
            for (int r = 0; r < rows[y % 3]; ++r)
              for (int c = 0; c < cols[x % 3]; ++c) sum += s(cx + c, ry + r);
            const int n = rows[y % 3] * cols[x % 3];
            int expected;
            // Boxes hold 9, 6 or 4 pixels, and division is a multiplication by about 65536 / n.
            // Nine pixels of 255 sum to 2295: the scalar 2295 * 7281 >> 16 truncates to 254, while
            // the vector form with 7280 and rounding gives 255.
            if (n == 4) expected = vector_rows ? (sum + 2) >> 2 : sum >> 2;
            else if (n == 9) expected = vector_rows ? (sum * 7280 + 32768) >> 16 : (sum * 7281) >> 16;
            else expected = vector_rows ? (sum * 10922 + 32768) >> 16 : (sum * 10922) >> 16;
            ASSERT_EQ(out.at(x, y), expected) << x << "," << y;
          }
      }
      // Quarter box and eighth box.
      {
        Plane out(sw / 4, sh / 4);
        yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, sw / 4, sh / 4, yuv::kResampleBox);
        for (int y = 0; y < sh / 4; ++y)
          for (int x = 0; x < sw / 4; ++x) {
            int sum = 0;
            for (int r = 0; r < 4; ++r)
              for (int c = 0; c < 4; ++c) sum += s(4 * x + c, 4 * y + r);
            // Sixteen pixels are summed and 8 is added before the shift, so this mean is rounded
            // on both words.
            ASSERT_EQ(out.at(x, y), (sum + 8) >> 4);
          }
      }
    }
  });
}

TEST(Scaling, HalfTheWidthWithAnotherHeightRatioTakesTheGeneralPath) {
  // Only a half of both sides is the half path; these take the general
  // reduction, read from sources and written to planes of their exact size.
  BothWords::Run([](bool) {
    // Every width is halved exactly while no height is, so a choice of path based on the width
    // alone would be caught.
    const struct {
      int sw, sh, dw, dh;
    } sizes[] = {{640, 480, 320, 180}, {640, 360, 320, 240}, {64, 48, 32, 40}, {64, 48, 32, 12}};
    for (const auto& z : sizes)
      for (auto filter : {yuv::kResampleNearest, yuv::kResampleBilinear, yuv::kResampleBox}) {
        SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh << " filter " << filter);
        Plane src(z.sw, z.sh);
        Randomize(src.bytes, static_cast<uint32_t>(z.sw * 7 + z.dh));
        Plane chosen(z.dw, z.dh), general(z.dw, z.dh);
        yuv::ResamplePlane(src.data(), src.stride, z.sw, z.sh, chosen.data(), chosen.stride, z.dw, z.dh, filter);
        // ResamplePlaneDown is called directly as the reference, and ResamplePlane must produce
        // the same bytes for all three filters.
        yuv::ResamplePlaneDown(src.data(), src.stride, z.sw, z.sh, general.data(), general.stride, z.dw, z.dh, filter);
        ASSERT_EQ(chosen.bytes, general.bytes);
      }
  });
}

TEST(Scaling, BoxFilterOfTallReductionsDoesNotOverflowItsSums) {
  // 32 x 600 of 255 down to 3 x 2: boxes of 300 rows would wrap 16-bit sums.
  for (int sw : {32, 30}) {
    // One column of 300 rows of 255 sums to 76500, above the 65535 that 16 bits can hold.
    Plane src(sw, 600);
    std::fill(src.bytes.begin(), src.bytes.end(), 255);
    Plane out(3, 2);
    yuv::ResamplePlane(src.data(), src.stride, sw, 600, out.data(), out.stride, 3, 2, yuv::kResampleBox);
    const int dx = (sw << 16) / 3;
    for (int x = 0; x < 3; ++x) {
      // Box edges come from truncated 16.16 positions, so widths vary: 32 columns into 3 give 10,
      // 11 and 10, and 30 columns give 10 each.
      const int bw = (((x + 1) * dx) >> 16) - ((x * dx) >> 16);
      // The fast form (width a multiple of 16) keeps one factor per box shape.
      const int expected = sw % 16 == 0 ? (255 * 300 * bw * (65536 / (300 * bw))) >> 16 : 255;
      EXPECT_EQ(out.at(x, 0), expected) << sw;
      EXPECT_EQ(out.at(x, 1), expected) << sw;
    }
  }
  // 640 x 480 to 100 x 60: boxes 6 or 7 wide and 8 high, exact division.
  Plane src(640, 480);
  Randomize(src.bytes, 3);
  Plane out(100, 60);
  yuv::ResamplePlane(src.data(), src.stride, 640, 480, out.data(), out.stride, 100, 60, yuv::kResampleBox);
  const int dx = (640 << 16) / 100;
  for (int y = 0; y < 60; y += 7)
    for (int x = 0; x < 100; x += 3) {
      const int left = (x * dx) >> 16, right = ((x + 1) * dx) >> 16;
      int sum = 0;
      for (int r = 8 * y; r < 8 * y + 8; ++r)
        for (int c = left; c < right; ++c) sum += src.at(c, r);
      const int bw = right - left;
      // Checks the model itself: 640 / 100 = 6.4, so truncated edges must leave boxes of 6 or 7
      // columns.
      ASSERT_TRUE(bw == 6 || bw == 7);
      ASSERT_EQ(out.at(x, y), (sum * (65536 / (8 * bw))) >> 16) << x << "," << y;
    }
}

TEST(Scaling, NearestAndBilinearPositions) {
  const uint8_t src[4] = {10, 20, 30, 40};
  uint8_t out[16];
  // Doubling each side repeats each pixel twice across and down, so row 0 comes from the upper
  // source row and row 3 from the lower.
  yuv::ResamplePlane(src, 2, 2, 2, out, 4, 4, 4, yuv::kResampleNearest);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 10, 20, 20}));
  EXPECT_EQ(std::vector<uint8_t>(out + 12, out + 16), (std::vector<uint8_t>{30, 30, 40, 40}));
  BothWords::Run([](bool vector) {
    // The sizes widen while shrinking in height, shrink both ways with a width that is a multiple
    // of 16, and enlarge a single-row source.
    for (auto [sw, sh, dw, dh] : {std::tuple{37, 11, 53, 7}, std::tuple{32, 9, 13, 5}, std::tuple{5, 1, 9, 3}}) {
      Plane src(sw, sh, 1);
      Randomize(src.bytes, static_cast<uint32_t>(sw * sh));
      Plane out(dw, dh);
      yuv::ResamplePlane(src.data(), src.stride, sw, sh, out.data(), out.stride, dw, dh, yuv::kResampleBilinear);
      const int dx = (sw << 16) / dw, dy = (sh << 16) / dh;
      // The clamp keeps the integer row at sh - 2 or less, so a row below exists to blend with.
      // For 11 rows the limit is 655359: row 9 with fraction 255. A single row is pinned to
      // position 0.
      const int maxy = sh > 1 ? ((sh - 1) << 16) - 1 : 0;
      // Sampling starts at pixel centres. Shrinking 11 rows to 7 has a step of 102985 and starts
      // at 51492 - 32768 = 18724, about 0.29 of a row; enlarging starts at half a step.
      int y = Start(dy);
      for (int j = 0; j < dh; ++j, y += dy) {
        const int yy = std::min(y, maxy);
        const int f = (yy >> 8) & 255;
        std::vector<int> row(static_cast<size_t>(sw) + 1);
        for (int i = 0; i < sw; ++i) {
          // The row below is read only when the fraction is not zero, which keeps the single-row
          // source from reading beyond its plane.
          const int a = src.at(i, yy >> 16), b = f ? src.at(i, (yy >> 16) + 1) : a;
          int blended = (a * (256 - f) + b * f) >> 8;
          if (vector && sw % 16 == 0) {  // the vector blend rounds, with exact halves and quarters
            // Halves and quarters are made from repeated rounded averages, which can differ from
            // the weighted form. For a = 0, b = 1 and f = 64 the averages give 1, the weights (64
            // + 128) >> 8 = 0.
            const int avg = (a + b + 1) >> 1;
            blended = f == 128 ? avg : f == 64 ? (a + avg + 1) >> 1 : f == 192 ? (b + avg + 1) >> 1
                                                                              : (a * (256 - f) + b * f + 128) >> 8;
          }
          row[static_cast<size_t>(i)] = f == 0 ? a : blended;
        }
        // The last pixel is repeated because its right neighbour is read too. For 37 to 53 the
        // last position is 2401927, column 36, which needs entry 37.
        row[static_cast<size_t>(sw)] = row[static_cast<size_t>(sw) - 1];
        int x = Start(dx);
        for (int i = 0; i < dw; ++i, x += dx) {
          const int a = row[static_cast<size_t>(x >> 16)], b = row[static_cast<size_t>(x >> 16) + 1];
          // The shift rounds a negative difference down: from 20 to 17 at half way, -98304 >> 16
          // is -2, giving 18.
          ASSERT_EQ(out.at(i, j), a + (((x & 65535) * (b - a)) >> 16)) << i << "," << j;
        }
        y = yy;
      }
    }
  });
}

TEST(Scaling, I420PlanesChecksAndChromaHeightFromPlaneDistance) {
  std::vector<uint8_t> y(8 * 5), uv(4 * 3 * 2), out(4 * 5 + 2 * 3 * 2);
  // A destination height of 0 is refused. The other arguments describe complete planes, with V
  // three rows of 4 bytes after U.
  EXPECT_EQ(yuv::ResampleI420Planes(y.data(), uv.data(), uv.data() + 12, 8, 4, 4, 8, 5, out.data(), out.data() + 20,
                                    out.data() + 26, 4, 2, 2, 4, 0, 1),
            -1);
  // V two chroma rows after U: the source chroma height is 5 / 2 = 2.
  std::vector<uint8_t> u_then_v(4 * 4, 0);
  // U fills the first 8 bytes with 0 and V the last 8 with 200. Taking three chroma rows for
  // height 5 would run 4 bytes past the end of V.
  for (int i = 8; i < 16; ++i) u_then_v[static_cast<size_t>(i)] = 200;
  std::vector<uint8_t> du(3), dv(3);
  uint8_t dy[5];
  ASSERT_EQ(yuv::ResampleI420Planes(y.data(), u_then_v.data(), u_then_v.data() + 8, 8, 4, 4, 8, 5, dy, du.data(),
                                    dv.data(), 1, 1, 1, 1, 5, 0),
            0);
  // All three output rows must be pure V; a 0 here would mean U was read.
  EXPECT_EQ(dv, (std::vector<uint8_t>{200, 200, 200}));
}

TEST(Scaling, ArgbStepPathsAndInPlaceShrink) {
  Plane src(600 * 4, 400);
  Randomize(src.bytes, 11);
  Plane out(100 * 4, 100);
  // The steps are whole, 6 across and 4 down, and start at 2.5 and 1.5. Truncation picks source
  // pixel (6x + 2, 4y + 1).
  ASSERT_EQ(yuv::ResampleArgbFrame(src.data(), src.stride, 600, 400, out.data(), out.stride, 100, 100, yuv::kResampleNearest), 0);
  for (int y = 0; y < 100; y += 9)
    for (int x = 0; x < 100; x += 7)
      ASSERT_EQ(0, std::memcmp(out.row(y) + 4 * x, src.row(4 * y + 1) + 4 * (6 * x + 2), 4));
  // A half shrink in the frame's own buffer equals one into another buffer.
  Plane other(300 * 4, 200);
  ASSERT_EQ(yuv::ResampleArgbFrame(src.data(), src.stride, 600, 400, other.data(), other.stride, 300, 200, yuv::kResampleBilinear), 0);
  // This call destroys its source, so it has to follow the one that fills the reference plane. The
  // stride stays at 2400 bytes, and only the first 1200 of each row are compared.
  ASSERT_EQ(yuv::ResampleArgbFrame(src.data(), src.stride, 600, 400, src.data(), src.stride, 300, 200, yuv::kResampleBilinear), 0);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(0, std::memcmp(src.row(y), other.row(y), 1200)) << y;
  EXPECT_EQ(yuv::ResampleArgbFrame(nullptr, 4, 1, 1, out.data(), 4, 1, 1, yuv::kResampleNearest), -1);
}

}  // namespace
}  // namespace yuv_test
