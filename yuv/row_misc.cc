// Packed 4:2:2, chroma split and merge, averaging, copy, fill, mirror and
// mosaic-writing row kernels. Here both forms compute the same values; the
// vector forms take whole blocks.
#include <cstring>

#include "yuv/row_kernels.h"
#include "yuv/row_simd.h"

namespace yuv {
namespace {

// Reads, builds and rearranges single image rows: packed 4:2:2 to and from planes, chroma pairs
// split and joined, rows averaged, copied, filled, mirrored or sampled into a mosaic. A plain
// function takes the width as given. Its Vector form first rounds the width up through Blocks, so
// 20 with a block of 16 becomes 32 and 0 still runs one block; the buffers must have that room.
// Where a SIMD body is tried, the plain loop covers its refusal. AnyWidth forms stay inside the
// row with an overlapping last block or a scalar tail. Nothing is kept between calls.
int Blocks(int count, int block) { return count <= 0 ? block : (count + block - 1) / block * block; }

// Offsets of Y0, U, Y1, V in a packed pair.
template <int Y0, int U, int Y1, int V>
struct Packed {
  static void Luma(const uint8_t* src, uint8_t* dst_y, int width) {
    int x = 0;
    for (; x + 1 < width; x += 2, src += 4) {
      dst_y[x] = src[Y0];
      dst_y[x + 1] = src[Y1];
    }
    // Width 5 leaves x at 4 with src on the third pair, of which just the first luma byte is used.
    if (x < width) dst_y[x] = src[Y0];
  }
  // Each output is the mean of the two rows, halves rounded up: 10 and 13 give (10 + 13 + 1) >> 1
  // = 12. A stride of 0 averages a row with itself and so returns its values unchanged.
  static void Chroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
    const uint8_t* next = src + src_stride;
    // An odd last pixel has chroma of its own: width 5 makes 3 outputs and reads into the third
    // 4-byte pair, so both rows must hold that pair in full.
    for (int i = 0; i < (width + 1) / 2; ++i) {
      dst_u[i] = static_cast<uint8_t>((src[4 * i + U] + next[4 * i + U] + 1) >> 1);
      dst_v[i] = static_cast<uint8_t>((src[4 * i + V] + next[4 * i + V] + 1) >> 1);
    }
  }
  static void OneRow(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width) {
    for (int i = 0; i < (width + 1) / 2; ++i) {
      dst_u[i] = src[4 * i + U];
      dst_v[i] = src[4 * i + V];
    }
  }
  static void From422(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 1 < width; x += 2, dst += 4) {
      dst[Y0] = src_y[x];
      dst[Y1] = src_y[x + 1];
      dst[U] = src_u[x / 2];
      dst[V] = src_v[x / 2];
    }
    // An odd last pixel still fills a whole pair, with its luma doubled. Width 5 writes 12 bytes,
    // not 10, and the destination needs that room.
    if (x < width) {
      dst[Y0] = dst[Y1] = src_y[x];
      dst[U] = src_u[x / 2];
      dst[V] = src_v[x / 2];
    }
  }
};
using Yuy2 = Packed<0, 1, 2, 3>;
using Uyvy = Packed<1, 0, 3, 2>;

// Being even, this makes body / 2 an exact chroma index wherever a row is cut at a block boundary.
constexpr int kPackedBlock = 16;

// Overlapping wrapper of the luma kernels (block 16).
void PackedLumaAnyWidth(void (*vector)(const uint8_t*, uint8_t*, int), const uint8_t* src, uint8_t* dst_y,
                        int width) {
  // Needs width >= 16, or head turns negative and the last call starts before the row. With width
  // 20, head is 4: the first call rounds up to pixels 0-15 and the second does 4-19, writing 4-15
  // again with the same values.
  const int head = width - kPackedBlock;
  if (head > 0) vector(src, dst_y, head);  // rounds up, still inside the row
  // An odd head works because luma sits at every second byte in both layouts. Chroma could not
  // overlap this way: starting on an odd pixel would swap U and V.
  vector(src + head * 2, dst_y + head, kPackedBlock);
}

}  // namespace

void RowYuy2ToLuma(const uint8_t* src, uint8_t* dst_y, int width) { Yuy2::Luma(src, dst_y, width); }
void RowYuy2ToLumaVector(const uint8_t* src, uint8_t* dst_y, int width) {
  const int count = Blocks(width, kPackedBlock);
  // The flag picks the byte order, false for YUY2 and true for UYVY, and must match the struct
  // used in the fallback.
  if (!simd::PackedLumaBlocks(false, src, dst_y, count)) Yuy2::Luma(src, dst_y, count);
}
void RowYuy2ToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width) {
  PackedLumaAnyWidth(RowYuy2ToLumaVector, src, dst_y, width);
}
void RowUyvyToLuma(const uint8_t* src, uint8_t* dst_y, int width) { Uyvy::Luma(src, dst_y, width); }
void RowUyvyToLumaVector(const uint8_t* src, uint8_t* dst_y, int width) {
  const int count = Blocks(width, kPackedBlock);
  if (!simd::PackedLumaBlocks(true, src, dst_y, count)) Uyvy::Luma(src, dst_y, count);
}
void RowUyvyToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width) {
  PackedLumaAnyWidth(RowUyvyToLumaVector, src, dst_y, width);
}

void RowYuy2ToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  Yuy2::Chroma(src, src_stride, dst_u, dst_v, width);
}
void RowYuy2ToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int count = Blocks(width, kPackedBlock);
  if (!simd::PackedChromaBlocks(false, src, src_stride, true, dst_u, dst_v, count)) {
    Yuy2::Chroma(src, src_stride, dst_u, dst_v, count);
  }
}
void RowYuy2ToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  // Cuts instead of overlapping, so the tail starts on a whole pair. Width 38 gives a body of 32;
  // the other 6 pixels start at byte 64 and fill outputs 16 to 18.
  const int body = width / kPackedBlock * kPackedBlock;
  // The test matters: passed 0, the vector form would still run a block of 16.
  if (body > 0) RowYuy2ToChromaVector(src, src_stride, dst_u, dst_v, body);
  if (width > body) Yuy2::Chroma(src + body * 2, src_stride, dst_u + body / 2, dst_v + body / 2, width - body);
}
void RowUyvyToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  Uyvy::Chroma(src, src_stride, dst_u, dst_v, width);
}
void RowUyvyToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int count = Blocks(width, kPackedBlock);
  if (!simd::PackedChromaBlocks(true, src, src_stride, true, dst_u, dst_v, count)) {
    Uyvy::Chroma(src, src_stride, dst_u, dst_v, count);
  }
}
void RowUyvyToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int body = width / kPackedBlock * kPackedBlock;
  if (body > 0) RowUyvyToChromaVector(src, src_stride, dst_u, dst_v, body);
  if (width > body) Uyvy::Chroma(src + body * 2, src_stride, dst_u + body / 2, dst_v + body / 2, width - body);
}
void RowYuy2ToChromaOneRow(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width) {
  Yuy2::OneRow(src, dst_u, dst_v, width);
}
void RowYuy2ToChromaOneRowVector(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int count = Blocks(width, kPackedBlock);
  // With two_rows false there is no second row to average, so the matching fallback is OneRow
  // rather than Chroma.
  if (!simd::PackedChromaBlocks(false, src, 0, false, dst_u, dst_v, count)) Yuy2::OneRow(src, dst_u, dst_v, count);
}
void RowYuy2ToChromaOneRowAnyWidth(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int body = width / kPackedBlock * kPackedBlock;
  if (body > 0) RowYuy2ToChromaOneRowVector(src, dst_u, dst_v, body);
  if (width > body) Yuy2::OneRow(src + body * 2, dst_u + body / 2, dst_v + body / 2, width - body);
}

void RowYuv422ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  Yuy2::From422(y, u, v, dst, width);
}
void RowYuv422ToYuy2Vector(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  // Runs the portable loop directly over the rounded count. That count is even, so the odd-pixel
  // branch of From422 is not taken.
  Yuy2::From422(y, u, v, dst, Blocks(width, kPackedBlock));
}
void RowYuv422ToYuy2AnyWidth(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  const int body = width / kPackedBlock * kPackedBlock;
  if (body > 0) RowYuv422ToYuy2Vector(y, u, v, dst, body);
  // An odd tail writes one pixel beyond width: 17 fills 32 bytes in the body and 4 here, 36 in
  // all.
  if (width > body) Yuy2::From422(y + body, u + body / 2, v + body / 2, dst + body * 2, width - body);
}
void RowYuv422ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  Uyvy::From422(y, u, v, dst, width);
}
void RowYuv422ToUyvyVector(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  Uyvy::From422(y, u, v, dst, Blocks(width, kPackedBlock));
}
void RowYuv422ToUyvyAnyWidth(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  const int body = width / kPackedBlock * kPackedBlock;
  if (body > 0) RowYuv422ToUyvyVector(y, u, v, dst, body);
  if (width > body) Uyvy::From422(y + body, u + body / 2, v + body / 2, dst + body * 2, width - body);
}

// Here width counts U,V pairs, so the source holds 2 * width bytes and each output width bytes.
void RowSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width) {
  for (int i = 0; i < width; ++i) {
    dst_u[i] = src_uv[2 * i];
    dst_v[i] = src_uv[2 * i + 1];
  }
}
void RowSplitChromaVector(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int count = Blocks(width, 16);
  if (!simd::SplitChromaBlocks(src_uv, dst_u, dst_v, count)) RowSplitChroma(src_uv, dst_u, dst_v, count);
}
void RowSplitChromaAnyWidth(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width) {
  const int body = width / 16 * 16;
  if (body > 0) RowSplitChromaVector(src_uv, dst_u, dst_v, body);
  // The source moves two bytes per pair and the outputs one: width 20 goes on at source byte 32
  // and output 16.
  if (width > body) RowSplitChroma(src_uv + 2 * body, dst_u + body, dst_v + body, width - body);
}
void RowMergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width) {
  for (int i = 0; i < width; ++i) {
    dst_uv[2 * i] = src_u[i];
    dst_uv[2 * i + 1] = src_v[i];
  }
}
void RowMergeChromaVector(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width) {
  const int count = Blocks(width, 16);
  if (!simd::MergeChromaBlocks(src_u, src_v, dst_uv, count)) RowMergeChroma(src_u, src_v, dst_uv, count);
}
void RowMergeChromaAnyWidth(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width) {
  const int body = width / 16 * 16;
  if (body > 0) RowMergeChromaVector(src_u, src_v, dst_uv, body);
  if (width > body) RowMergeChroma(src_u + body, src_v + body, dst_uv + 2 * body, width - body);
}

void RowAverageTwoRows(const uint8_t* src, int src_stride, uint8_t* dst, int width) {
  const uint8_t* next = src + src_stride;
  for (int i = 0; i < width; ++i) dst[i] = static_cast<uint8_t>((src[i] + next[i] + 1) >> 1);
}
void RowAverageTwoRowsVector(const uint8_t* src, int src_stride, uint8_t* dst, int width) {
  // The rounding applies to both source rows and to dst: asked for 20 bytes, it reads 32 from each
  // row and writes 32.
  const int count = Blocks(width, 16);
  if (!simd::AverageTwoRowsBlocks(src, src_stride, dst, count)) RowAverageTwoRows(src, src_stride, dst, count);
}

// A row copied onto itself is left alone (the in-place paths do that).
void RowCopyBytes(const uint8_t* src, uint8_t* dst, int count) {
  // memmove keeps partly overlapping rows right, and the count test stops a negative count from
  // turning into a huge size_t.
  if (src != dst && count > 0) std::memmove(dst, src, static_cast<size_t>(count));
}
// The count is rounded before RowCopyBytes tests it, so 0 copies 32 bytes here and nothing in the
// plain form.
void RowCopyBytesVector(const uint8_t* src, uint8_t* dst, int count) { RowCopyBytes(src, dst, Blocks(count, 32)); }
void RowFillBytes(uint8_t* dst, uint8_t value, int count) {
  if (count > 0) std::memset(dst, value, static_cast<size_t>(count));
}
void RowFillWordsVector(uint8_t* dst, uint32_t value, int count) {
  const int n = Blocks(count, 16);
  // count is in bytes, so each step writes one 4-byte value. memcpy keeps the value's byte order
  // in memory and asks no alignment of dst.
  for (int i = 0; i < n; i += 4) std::memcpy(dst + i, &value, 4);
}
void RowMirrorBytes(const uint8_t* src, uint8_t* dst, int width) {
  // Source and destination must not overlap: in place, the second half would read bytes the first
  // half had already replaced.
  for (int i = 0; i < width; ++i) dst[i] = src[width - 1 - i];
}
void RowMirrorBytesVector(const uint8_t* src, uint8_t* dst, int width) {
  // width must already be a multiple of 16. Rounding up moves the point of reflection: 20 would
  // become 32 and put src[31] first instead of src[19].
  const int count = Blocks(width, 16);
  if (!simd::MirrorBytesBlocks(src, dst, count)) RowMirrorBytes(src, dst, count);
}
void RowMirrorSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width) {
  for (int j = 0; j < width; ++j) {
    // Pairs are reversed but U and V keep their places within a pair: with width 3, output 0 comes
    // from source bytes 4 and 5.
    dst_u[j] = src_uv[2 * (width - 1 - j)];
    dst_v[j] = src_uv[2 * (width - 1 - j) + 1];
  }
}
void RowMirrorSplitChromaVector(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width) {
  // The block is 8 pairs, and as in the byte mirror a width off the multiple would start the
  // reversal beyond the row.
  const int count = Blocks(width, 8);
  if (!simd::MirrorSplitChromaBlocks(src_uv, dst_u, dst_v, count)) RowMirrorSplitChroma(src_uv, dst_u, dst_v, count);
}

// Scalar: the selector's first two indexes within each pair of pixels; an
// odd last pixel writes its first-index byte alone and reads nothing past it.
void RowArgbToBayer(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width) {
  // The mask keeps both indexes within the 8 bytes of the two pixels handled per step.
  const int first = static_cast<int>(selector & 0xFF) & 7;
  const int second = static_cast<int>((selector >> 8) & 0xFF) & 7;
  int x = 0;
  for (; x + 1 < width; x += 2, src_argb += 8) {
    dst_bayer[x] = src_argb[first];
    dst_bayer[x + 1] = src_argb[second];
  }
  // Folds an index that points into the second pixel back to the same channel of the one pixel
  // left: 6 becomes 2.
  if (x < width) dst_bayer[x] = src_argb[first & 3];
}
void RowArgbToBayerVector(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width) {
  const int count = Blocks(width, 4);
  int index[4];
  // Four indexes reach over four pixels, 16 bytes. The result matches the scalar form when the
  // last two are the first two plus 8: with 2, 5, 10, 13 the scalar loop's second pair also reads
  // bytes 10 and 13.
  for (int k = 0; k < 4; ++k) index[k] = static_cast<int>((selector >> (8 * k)) & 0xFF) & 15;
  for (int x = 0; x < count; x += 4, src_argb += 16) {
    for (int k = 0; k < 4; ++k) dst_bayer[x + k] = src_argb[index[k]];
  }
}
void RowArgbToBayerAnyWidth(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width) {
  // Cutting at a multiple of 4 keeps the pattern in step, since the tail of 1 to 3 pixels begins
  // again at the selector's first index.
  const int body = width / 4 * 4;
  if (body > 0) RowArgbToBayerVector(src_argb, dst_bayer, selector, body);
  if (width > body) RowArgbToBayer(src_argb + 4 * body, dst_bayer + body, selector, width - body);
}

}  // namespace yuv
