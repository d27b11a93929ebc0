/*
 * Makes one output row from one or more source rows by picking pixels, averaging boxes, summing
 * columns or blending two neighbouring rows. No state is kept: the caller moves the pointers from
 * row to row and passes the distance to the next source row, which may be negative or zero. The
 * fixed-ratio kernels come in a form that writes exactly the width asked for and a Vector form
 * that fills whole blocks, so the latter needs a width that is a multiple or room to spare. Where
 * a simd routine is tried and returns false, a portable loop produces the row instead.
 */
#include "yuv/scale_rows.h"

#include <cstring>

#include "yuv/row_simd.h"

namespace yuv {
namespace {
// Rounds up to whole blocks: 17 with a block of 16 gives 32. A count of zero or less still gives
// one block, so a block kernel always writes.
int Blocks(int count, int block) { return count <= 0 ? block : (count + block - 1) / block * block; }
// Keeps the low 8 bits without clamping, so the arithmetic before it must already end within 0 to
// 255.
uint8_t U8(int v) { return static_cast<uint8_t>(v); }
}  // namespace

void ScaleRowHalfPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) dst[i] = src[2 * i];
}
void ScaleRowHalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  const uint8_t* t = src + src_stride;
  // The 2 rounds to nearest: 10, 20, 30 and 41 add up to 101 and give 103 >> 2 = 25. Four times
  // 255 still gives 255.
  for (int i = 0; i < dst_width; ++i) dst[i] = U8((src[2 * i] + src[2 * i + 1] + t[2 * i] + t[2 * i + 1] + 2) >> 2);
}
void ScaleRowHalfPointVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  const int n = Blocks(dst_width, 16);
  // The fallback also gets n, so the same number of bytes is written whichever routine runs.
  if (!simd::HalfPointBlocks(src, dst, n)) ScaleRowHalfPoint(src, src_stride, dst, n);
}
void ScaleRowHalfBoxVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  const int n = Blocks(dst_width, 16);
  if (!simd::HalfBoxBlocks(src, static_cast<int>(src_stride), dst, n)) ScaleRowHalfBox(src, src_stride, dst, n);
}

void ScaleRowQuarterPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) dst[i] = src[4 * i];
}
void ScaleRowQuarterBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) {
    int sum = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* row = src + r * src_stride + 4 * i;
      sum += row[0] + row[1] + row[2] + row[3];
    }
    // Sixteen pixels with half the divisor added; the largest sum, 4080, still gives 255.
    dst[i] = U8((sum + 8) >> 4);
  }
}
void ScaleRowQuarterPointVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  ScaleRowQuarterPoint(src, src_stride, dst, Blocks(dst_width, 4));
}
void ScaleRowQuarterBoxVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  const int n = Blocks(dst_width, 4);
  if (!simd::QuarterBoxBlocks(src, src_stride, dst, n)) ScaleRowQuarterBox(src, src_stride, dst, n);
}

void ScaleRowEighthPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) dst[i] = src[8 * i];
}
void ScaleRowEighthBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  // Each row holds the 4 x 4 means, two per output, so dst_width may be at most 640. The caller
  // enforces that.
  uint8_t rows[2][1280];
  ScaleRowQuarterBox(src, src_stride, rows[0], 2 * dst_width);
  ScaleRowQuarterBox(src + 4 * src_stride, src_stride, rows[1], 2 * dst_width);
  // Averaging 2 x 2 of those means covers 8 x 8 pixels. The distance between the two buffers
  // serves as the stride. Rounding happens twice, so the value can differ from one division by 64.
  ScaleRowHalfBox(rows[0], rows[1] - rows[0], dst, dst_width);
}

// Three-quarters: 4 source pixels give 3 outputs.
namespace {
// Weights 3:1, 1:1 and 1:3 over four pixels: 0, 40, 80, 120 give 10, 60, 110.
inline void ThreeQuartersH(const int* p, int* h) {
  h[0] = (3 * p[0] + p[1] + 2) >> 2;
  h[1] = (p[1] + p[2] + 1) >> 1;
  h[2] = (p[2] + 3 * p[3] + 2) >> 2;
}
inline int Outer(int a, int b) { return (3 * a + b + 2) >> 2; }
inline int Middle(int a, int b) { return (a + b + 1) >> 1; }

template <int (*V)(int, int)>
void ThreeQuartersScalar(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dst_width) {
  const uint8_t* t = src + stride;
  for (int i = 0, x = 0; i < dst_width; i += 3, x += 4) {
    int pa[4] = {src[x], src[x + 1], src[x + 2], src[x + 3]};
    int pb[4] = {t[x], t[x + 1], t[x + 2], t[x + 3]};
    int ha[3], hb[3];
    ThreeQuartersH(pa, ha);
    ThreeQuartersH(pb, hb);
    // The bound on k cuts the last group short when the width is not a multiple of 3, though its
    // four source columns are still read.
    for (int k = 0; k < 3 && i + k < dst_width; ++k) dst[i + k] = U8(V(ha[k], hb[k]));
  }
}
template <int (*V)(int, int)>
void ThreeQuartersVector(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dst_width) {
  const int n = Blocks(dst_width, 24);
  const uint8_t* t = src + stride;
  for (int i = 0, x = 0; i < n; i += 3, x += 4) {
    int v[4];
    // Vertical first, then horizontal, the reverse of ThreeQuartersScalar. The order shows in the
    // rounding: for Middle, the inner pairs 0, 1 over 2, 1 give 1 here and 2 there.
    for (int k = 0; k < 4; ++k) v[k] = V(src[x + k], t[x + k]);
    int h[3];
    ThreeQuartersH(v, h);
    for (int k = 0; k < 3; ++k) dst[i + k] = U8(h[k]);
  }
}
}  // namespace

void ScaleRowThreeQuartersPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  // Columns kept from each four: output 4 reads column 1 * 4 + 1 = 5.
  static constexpr int kPick[3] = {0, 1, 3};
  for (int i = 0; i < dst_width; ++i) dst[i] = src[(i / 3) * 4 + kPick[i % 3]];
}
void ScaleRowThreeQuartersBoxOuter(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeQuartersScalar<Outer>(src, s, dst, w);
}
void ScaleRowThreeQuartersBoxMiddle(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeQuartersScalar<Middle>(src, s, dst, w);
}
void ScaleRowThreeQuartersPointVector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ScaleRowThreeQuartersPoint(src, s, dst, Blocks(w, 24));
}
void ScaleRowThreeQuartersBoxOuterVector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  // The simd routine needs the rounded width, while ThreeQuartersVector rounds w itself. The flag
  // selects the vertical weights: false for 3:1, true for the even average.
  if (!simd::ThreeQuartersBoxBlocks(src, s, dst, Blocks(w, 24), false)) ThreeQuartersVector<Outer>(src, s, dst, w);
}
void ScaleRowThreeQuartersBoxMiddleVector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  if (!simd::ThreeQuartersBoxBlocks(src, s, dst, Blocks(w, 24), true)) ThreeQuartersVector<Middle>(src, s, dst, w);
}

// Three-eighths: 8 source columns give 3 outputs.
namespace {
// Columns split 3 + 3 + 2, over Rows source rows. Rounded selects rounding to nearest, used by the
// Vector forms, against truncation.
template <int Rows, bool Rounded>
void ThreeEighths(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dst_width) {
  for (int i = 0, x = 0; i < dst_width; i += 3, x += 8) {
    int sums[3] = {0, 0, 0};
    for (int r = 0; r < Rows; ++r) {
      const uint8_t* row = src + r * stride + x;
      sums[0] += row[0] + row[1] + row[2];
      sums[1] += row[3] + row[4] + row[5];
      sums[2] += row[6] + row[7];
    }
    int out[3];
    if constexpr (Rows == 3) {
      // About 65536 / 9, to divide by multiplying. Nine pixels of 255 give 255 with 7280 and the
      // added half, but 254 with 7281 and no rounding.
      const int nine = Rounded ? 7280 : 7281;
      const int round = Rounded ? 32768 : 0;
      out[0] = (sums[0] * nine + round) >> 16;
      out[1] = (sums[1] * nine + round) >> 16;
      // The third output has two columns, so three rows make six pixels, and 10922 is 65536 / 6
      // truncated.
      out[2] = (sums[2] * 10922 + round) >> 16;
    } else {
      const int round = Rounded ? 32768 : 0;
      out[0] = (sums[0] * 10922 + round) >> 16;
      out[1] = (sums[1] * 10922 + round) >> 16;
      // Two rows of two columns are four pixels, so a shift divides exactly where the other
      // outputs need a reciprocal.
      out[2] = Rounded ? (sums[2] + 2) >> 2 : sums[2] >> 2;
    }
    for (int k = 0; k < 3 && i + k < dst_width; ++k) dst[i + k] = U8(out[k]);
  }
}
}  // namespace

void ScaleRowThreeEighthsPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  // Takes columns 0, 3 and 6 of each eight, the first of each box.
  for (int i = 0; i < dst_width; ++i) dst[i] = src[(i / 3) * 8 + (i % 3) * 3];
}
void ScaleRowThreeEighthsBox3(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeEighths<3, false>(src, s, dst, w);
}
void ScaleRowThreeEighthsBox2(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeEighths<2, false>(src, s, dst, w);
}
void ScaleRowThreeEighthsPointVector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ScaleRowThreeEighthsPoint(src, s, dst, Blocks(w, 12));
}
void ScaleRowThreeEighthsBox3Vector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeEighths<3, true>(src, s, dst, Blocks(w, 12));
}
void ScaleRowThreeEighthsBox2Vector(const uint8_t* src, ptrdiff_t s, uint8_t* dst, int w) {
  ThreeEighths<2, true>(src, s, dst, Blocks(w, 12));
}

void ScaleSumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  // Sums restart on each call, so zero rows leave zeros.
  std::memset(sums, 0, sizeof(uint32_t) * static_cast<size_t>(width));
  for (int r = 0; r < rows; ++r, src += src_stride) {
    for (int i = 0; i < width; ++i) sums[i] += src[i];
  }
}
void ScaleSumRowsVector(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  if (!simd::SumRowsBlocks(src, src_stride, sums, width, rows)) ScaleSumRows(src, src_stride, sums, width, rows);
}

void RowInterpolateBytes(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction) {
  // Fraction 0 must not touch the next row: the scalers rely on that for an image one row high.
  if (fraction == 0) {
    std::memcpy(dst, src, static_cast<size_t>(width));
  } else {
    const uint8_t* t = src + src_stride;
    for (int i = 0; i < width; ++i) dst[i] = U8((src[i] * (256 - fraction) + t[i] * fraction) >> 8);
  }
  // Repeats the last byte for the scaler's right-hand neighbour read, so dst needs width + 1 bytes
  // and width must be at least 1.
  dst[width] = dst[width - 1];
}

namespace {
inline int Avg(int a, int b) { return (a + b + 1) >> 1; }
// Quarter fractions use repeated rounded averages, which is not the same as the weighted form: 10
// and 11 at 64 give 11, while the default formula would give 10.
inline int VectorBlend(int a, int b, int f) {
  switch (f) {
    case 128: return Avg(a, b);
    case 64: return Avg(a, Avg(a, b));
    case 192: return Avg(b, Avg(a, b));
    default: return (a * (256 - f) + b * f + 128) >> 8;
  }
}
}  // namespace

void RowInterpolateBytesVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction) {
  if (fraction == 0) {
    std::memcpy(dst, src, static_cast<size_t>(width));
  } else if (!simd::InterpolateBlocks(src, static_cast<int>(src_stride), dst, width, fraction)) {
    const uint8_t* t = src + src_stride;
    for (int i = 0; i < width; ++i) dst[i] = U8(VectorBlend(src[i], t[i], fraction));
  }
  dst[width] = dst[width - 1];
}

void RowInterpolateArgb(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction) {
  // The four channels share one weight, so the row is blended as plain bytes.
  const int bytes = 4 * width;
  if (fraction == 0) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else {
    const uint8_t* t = src + src_stride;
    for (int i = 0; i < bytes; ++i) dst[i] = U8((src[i] * (256 - fraction) + t[i] * fraction) >> 8);
  }
  // Repeats the whole last pixel, so dst needs room for width + 1 pixels.
  std::memcpy(dst + bytes, dst + bytes - 4, 4);
}

void RowInterpolateArgbVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction) {
  const int bytes = 4 * width;
  if (fraction == 0) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else if (bytes % 16 != 0 || !simd::InterpolateBlocks(src, static_cast<int>(src_stride), dst, bytes, fraction)) {
    // Taken when the bytes do not fill 16-byte blocks, such as 6 pixels in 24 bytes, or when the
    // simd routine declines.
    const uint8_t* t = src + src_stride;
    for (int i = 0; i < bytes; ++i) dst[i] = U8(VectorBlend(src[i], t[i], fraction));
  }
  std::memcpy(dst + bytes, dst + bytes - 4, 4);
}

}  // namespace yuv
