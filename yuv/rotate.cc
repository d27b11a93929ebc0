/*
 * Rotates I420 and NV12 frames by building every turn from a few plane operations. The frame
 * functions check arguments, fold a negative height into the source pointers and strides, and then
 * work plane by plane. Quarter turns are transpositions with either the source or the destination
 * walked bottom-up, and half turns reverse rows and the bytes within them. Transposition goes in
 * strips of eight source rows through a block kernel, with leftover rows moved byte by byte. The
 * vector block kernels pass leftover columns to their scalar twins, so all widths work.
 */
#include "yuv/rotate.h"

#include <cstddef>
#include <cstring>

#include "yuv/convert.h"
#include "yuv/cpu_features.h"
#include "yuv/planes.h"
#include "yuv/row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yuv {
namespace {
// Longest row in bytes that goes through the stack buffer of RotatePlaneHalfTurn. The array size
// and the width test there must both use it.
constexpr int kHalfTurnRowBuffer = 11520;

// The product is formed in pointer width, so large planes do not overflow int, and a negative
// stride walks upward.
const uint8_t* At(const uint8_t* p, int stride, int row) { return p + static_cast<ptrdiff_t>(row) * stride; }
uint8_t* At(uint8_t* p, int stride, int row) { return p + static_cast<ptrdiff_t>(row) * stride; }
bool ValidRotation(int rotation) { return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270; }
}  // namespace

// Source column x becomes the 8 bytes at the start of destination row x, so the destination needs
// width rows.
void TransposeBlock8Scalar(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width) {
  for (int x = 0; x < width; ++x) {
    uint8_t* out = At(dst, dst_stride, x);
    for (int r = 0; r < 8; ++r) out[r] = At(src, src_stride, r)[x];
  }
}

#if defined(__SSE2__)
namespace {
// Eight rows of 8 bytes (the low halves of r) become eight columns, stored
// as rows dst, dst + dst_stride, ...: three rounds of interleaving.
void Transpose8x8(const __m128i* r, uint8_t* dst, int dst_stride) {
  // First round: a0 holds r0[0], r1[0], r0[1], r1[1] and so on, the bytes of two rows paired by
  // column.
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
  const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
  const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
  // Second round: b0 holds columns 0-3 of rows 0-3, four bytes per column, and b1 columns 4-7. b2
  // and b3 hold the same for rows 4-7.
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
  const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
  const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
  // Third round: rows 0-3 of a column meet its rows 4-7, so cols[k] holds column 2k in its low
  // half and column 2k + 1 in its high half.
  const __m128i cols[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                           _mm_unpackhi_epi32(b1, b3)};
  for (int k = 0; k < 4; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(At(dst, dst_stride, 2 * k)), cols[k]);
    // The store writes only the low 8 bytes, so the odd column is shifted down first.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(At(dst, dst_stride, 2 * k + 1)), _mm_srli_si128(cols[k], 8));
  }
}
}  // namespace
#endif

// Whole groups of 8 columns go through SSE2 and the rest through the scalar kernel; without SSE2
// the scalar kernel does it all. For width 21, columns 0-15 are vector work and 16-20 scalar.
void TransposeBlock8Vector(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 8 <= width; x += 8) {
    __m128i r[8];
    // Loads exactly 8 bytes, so with x + 8 <= width nothing past the row is read.
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(At(src, src_stride, k) + x));
    Transpose8x8(r, At(dst, dst_stride, x), dst_stride);
  }
#endif
  if (x < width) TransposeBlock8Scalar(src + x, src_stride, At(dst, dst_stride, x), dst_stride, width - x);
}

// Like TransposeBlock8Scalar, but each source column is a byte pair whose halves go to two
// destinations. width counts pairs, so 2 * width bytes are read per row.
void TransposeSplitBlock8Scalar(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                                int stride_b, int width) {
  for (int x = 0; x < width; ++x) {
    uint8_t* a = At(dst_a, stride_a, x);
    uint8_t* b = At(dst_b, stride_b, x);
    for (int r = 0; r < 8; ++r) {
      a[r] = At(src, src_stride, r)[2 * x];
      b[r] = At(src, src_stride, r)[2 * x + 1];
    }
  }
}

void TransposeSplitBlock8Vector(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                                int stride_b, int width) {
  int x = 0;
#if defined(__SSE2__)
  // Each row's 8 pairs split into its 8 A and 8 B bytes, then both transposed.
  const __m128i low = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
  for (; x + 8 <= width; x += 8) {
    __m128i a[8], b[8];
    for (int k = 0; k < 8; ++k) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At(src, src_stride, k) + 2 * x));
      // The pack saturates signed 16-bit words, so the other byte must be cleared first. Bytes
      // 0x10, 0x20 load as 0x2010: the mask leaves 0x10 for A, the shift below 0x20 for B.
      // Unmasked, the pack would give 255.
      a[k] = _mm_packus_epi16(_mm_and_si128(pairs, low), zero);
      b[k] = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), zero);
    }
    Transpose8x8(a, At(dst_a, stride_a, x), stride_a);
    Transpose8x8(b, At(dst_b, stride_b, x), stride_b);
  }
#endif
  if (x < width) {
    // The source moves 2 bytes per pair, while each destination moves one row per pair.
    TransposeSplitBlock8Scalar(src + 2 * x, src_stride, At(dst_a, stride_a, x), stride_a, At(dst_b, stride_b, x),
                               stride_b, width - x);
  }
}

// Source rows y to y + 7 fill destination columns y to y + 7. A height of 20 takes two strips,
// then rows 16-19 in the byte loop. Source and destination must not overlap, as later strips would
// read bytes already replaced.
void TransposeBytePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height) {
  // No width test is needed, unlike with the row kernels, because the vector block finishes odd
  // widths itself.
  const auto block = VectorUnitUsable() ? TransposeBlock8Vector : TransposeBlock8Scalar;
  int y = 0;
  for (; y + 8 <= height; y += 8) block(At(src, src_stride, y), src_stride, dst + y, dst_stride, width);
  for (; y < height; ++y) {
    const uint8_t* row = At(src, src_stride, y);
    for (int x = 0; x < width; ++x) At(dst, dst_stride, x)[y] = row[x];
  }
}

void TransposeSplitChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                               int stride_b, int width, int height) {
  const auto block = VectorUnitUsable() ? TransposeSplitBlock8Vector : TransposeSplitBlock8Scalar;
  int y = 0;
  // Both outputs advance by one column per source row, although the source holds two bytes per
  // column.
  for (; y + 8 <= height; y += 8) block(At(src, src_stride, y), src_stride, dst_a + y, stride_a, dst_b + y, stride_b, width);
  for (; y < height; ++y) {
    const uint8_t* row = At(src, src_stride, y);
    for (int x = 0; x < width; ++x) {
      At(dst_a, stride_a, x)[y] = row[2 * x];
      At(dst_b, stride_b, x)[y] = row[2 * x + 1];
    }
  }
}

// Swaps rows from the outside in and reverses each one. Rows that fit go through a stack buffer
// and the row kernels; wider ones are exchanged byte by byte.
void RotatePlaneHalfTurn(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height) {
  if (width > kHalfTurnRowBuffer) {
    // Each pair of rows exchanged reversed, byte by byte: safe in place.
    for (int t = 0, b = height - 1; t <= b; ++t, --b) {
      const uint8_t* st = At(src, src_stride, t);
      const uint8_t* sb = At(src, src_stride, b);
      uint8_t* dt = At(dst, dst_stride, t);
      uint8_t* db = At(dst, dst_stride, b);
      // The middle row of an odd height is its own partner, so it is reversed from both ends; at i
      // == j the byte is just written back.
      if (t == b) {
        for (int i = 0, j = width - 1; i <= j; ++i, --j) {
          const uint8_t left = st[i];
          dt[i] = st[j];
          dt[j] = left;
        }
      } else {
        for (int i = 0; i < width; ++i) {
          // Saved first, because in place the next store overwrites it. The byte at sb[j] is
          // likewise read before db[j] is written.
          const uint8_t top = st[i];
          const int j = width - 1 - i;
          dt[i] = sb[j];
          db[j] = top;
        }
      }
    }
    return;
  }
  uint8_t row[kHalfTurnRowBuffer];
  const auto mirror = VectorUnitUsable() && width % 16 == 0 ? RowMirrorBytesVector : RowMirrorBytes;
  const auto copy = VectorUnitUsable() && width % 32 == 0 ? RowCopyBytesVector : RowCopyBytes;
  for (int t = 0, b = height - 1; t < b; ++t, --b) {
    // The top row must be in the buffer before the bottom row is mirrored over it, or an in-place
    // turn would lose it.
    mirror(At(src, src_stride, t), row, width);
    mirror(At(src, src_stride, b), At(dst, dst_stride, t), width);
    copy(row, At(dst, dst_stride, b), width);
  }
  // With height 5 the loop swaps rows 0 and 4, then 1 and 3, and leaves row 2. It goes through the
  // buffer because mirroring a row onto itself would overwrite bytes not yet read.
  if (height % 2 == 1) {
    const int m = height / 2;
    mirror(At(src, src_stride, m), row, width);
    copy(row, At(dst, dst_stride, m), width);
  }
}

// A half turn for interleaved chroma: the kernel reverses and splits each row, and source row i
// lands in row height - 1 - i of both outputs. width counts pairs.
void MirrorSplitChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                            int stride_b, int width, int height) {
  const auto kernel = VectorUnitUsable() && width % 8 == 0 ? RowMirrorSplitChromaVector : RowMirrorSplitChroma;
  for (int i = 0; i < height; ++i) {
    kernel(At(src, src_stride, i), At(dst_a, stride_a, height - 1 - i), At(dst_b, stride_b, height - 1 - i), width);
  }
}

// For 90 and 270 the destination planes are height wide and width high, and the chroma planes swap
// their halves alike.
int RotateI420Frame(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int rotation) {
  if (src_y == nullptr || src_u == nullptr || src_v == nullptr || dst_y == nullptr || dst_u == nullptr ||
      dst_v == nullptr || width <= 0 || height == 0 || !ValidRotation(rotation)) {
    return -1;
  }
  if (height < 0) {
    height = -height;
    // Taken after the sign change, so that the chroma pointers land on the last chroma row, also
    // for odd heights.
    const int half = (height + 1) / 2;
    src_y = At(src_y, src_stride_y, height - 1);
    src_u = At(src_u, src_stride_u, half - 1);
    src_v = At(src_v, src_stride_v, half - 1);
    src_stride_y = -src_stride_y;
    src_stride_u = -src_stride_u;
    src_stride_v = -src_stride_v;
  }
  const int hw = (width + 1) / 2;
  const int hh = (height + 1) / 2;
  switch (rotation) {
    case 0:
      return CopyI420Frame(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y, dst_stride_y, dst_u,
                           dst_stride_u, dst_v, dst_stride_v, width, height);
    case 90:
      // Reading the source bottom-up makes the transposition a clockwise quarter turn: rows abc,
      // def become da, eb, fc.
      TransposeBytePlane(At(src_y, src_stride_y, height - 1), -src_stride_y, dst_y, dst_stride_y, width, height);
      TransposeBytePlane(At(src_u, src_stride_u, hh - 1), -src_stride_u, dst_u, dst_stride_u, hw, hh);
      TransposeBytePlane(At(src_v, src_stride_v, hh - 1), -src_stride_v, dst_v, dst_stride_v, hw, hh);
      return 0;
    case 180:
      RotatePlaneHalfTurn(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
      RotatePlaneHalfTurn(src_u, src_stride_u, dst_u, dst_stride_u, hw, hh);
      RotatePlaneHalfTurn(src_v, src_stride_v, dst_v, dst_stride_v, hw, hh);
      return 0;
    default:
      // Rotation 270, the only value left after the check. Here the destination is filled
      // bottom-up instead: abc, def become cf, be, ad. Its last row is width - 1, since the turned
      // plane has width rows.
      TransposeBytePlane(src_y, src_stride_y, At(dst_y, dst_stride_y, width - 1), -dst_stride_y, width, height);
      TransposeBytePlane(src_u, src_stride_u, At(dst_u, dst_stride_u, hw - 1), -dst_stride_u, hw, hh);
      TransposeBytePlane(src_v, src_stride_v, At(dst_v, dst_stride_v, hw - 1), -dst_stride_v, hw, hh);
      return 0;
  }
}

// Same turns as RotateI420Frame, but the chroma steps also split the interleaved plane, so one
// call fills both U and V.
int RotateNv12FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv,
                          uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                          int dst_stride_v, int width, int height, int rotation) {
  if (src_y == nullptr || src_uv == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr ||
      width <= 0 || height == 0 || !ValidRotation(rotation)) {
    return -1;
  }
  if (height < 0) {
    height = -height;
    src_y = At(src_y, src_stride_y, height - 1);
    // One interleaved plane holds all chroma, so a single pointer moves to its last row; height is
    // already positive here.
    src_uv = At(src_uv, src_stride_uv, (height + 1) / 2 - 1);
    src_stride_y = -src_stride_y;
    src_stride_uv = -src_stride_uv;
  }
  const int hw = (width + 1) / 2;
  const int hh = (height + 1) / 2;
  switch (rotation) {
    case 0:
      return Nv12FrameToI420(src_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y, dst_u, dst_stride_u,
                             dst_v, dst_stride_v, width, height);
    case 90:
      TransposeBytePlane(At(src_y, src_stride_y, height - 1), -src_stride_y, dst_y, dst_stride_y, width, height);
      TransposeSplitChromaPlane(At(src_uv, src_stride_uv, hh - 1), -src_stride_uv, dst_u, dst_stride_u, dst_v,
                                dst_stride_v, hw, hh);
      return 0;
    case 180:
      RotatePlaneHalfTurn(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
      MirrorSplitChromaPlane(src_uv, src_stride_uv, dst_u, dst_stride_u, dst_v, dst_stride_v, hw, hh);
      return 0;
    default:
      TransposeBytePlane(src_y, src_stride_y, At(dst_y, dst_stride_y, width - 1), -dst_stride_y, width, height);
      // Both outputs start at their last row, hw - 1, and go upward, matching the luma call above.
      TransposeSplitChromaPlane(src_uv, src_stride_uv, At(dst_u, dst_stride_u, hw - 1), -dst_stride_u,
                                At(dst_v, dst_stride_v, hw - 1), -dst_stride_v, hw, hh);
      return 0;
  }
}

}  // namespace yuv
