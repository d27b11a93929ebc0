// The x86-64 bodies behind the SIMD dispatch (row_simd_x86.cc): one set for
// SSE2, one for SSSE3 where a kernel needs byte shuffles, and one for AVX2. Each
// runs whole blocks of its own size; an AVX2 body answers how many it did
// and leaves the rest to the SSE2 body. Internal; stateless.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yuv::simd {

// Byte offsets of B, G and R in a 4-byte pixel.
struct ByteOffsets {
  int b, g, r;
};

// Positions and widths of the B, G and R fields of a 16-bit pixel.
struct Fields16 {
  int bs, bn, gs, gn, rs, rn;
};

// Which channel (0 B, 1 G, 2 R, 3 A) each byte of a 4-byte pixel holds.
struct PixelOrder {
  int at[4];
};

namespace sse {
// count: pixels, a multiple of 8 (luma) or 16 (chroma).
void Luma4(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count);
void Chroma4(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count);
void Luma16(Fields16 f, const uint8_t* src, uint8_t* dst_y, int count);
void Chroma16(Fields16 f, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count);
// count: pairs or bytes, a multiple of 16.
void SplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count);
void MergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count);
void AverageTwoRows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
void HalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
void HalfPoint(const uint8_t* src, uint8_t* dst, int count);
void Interpolate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, int fraction);
void MirrorBytes(const uint8_t* src, uint8_t* dst, int count);
// count: pairs, a multiple of 8.
void MirrorSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count);
// count: outputs, a multiple of 4.
void QuarterBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
// 4:2:2 to 4-byte pixels; count: pixels, a multiple of 8.
void Yuv422To4(PixelOrder order, const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
               int count);
// width: a multiple of 16.
void SumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows);
// count: pixels, a multiple of 16.
void PackedLuma(bool uyvy, const uint8_t* src, uint8_t* dst_y, int count);
void PackedChroma(bool uyvy, const uint8_t* src, ptrdiff_t src_stride, bool two_rows, uint8_t* dst_u, uint8_t* dst_v,
                  int count);
}  // namespace sse

namespace ssse3 {
// 3-byte pixels; count as for the 4-byte bodies.
void Luma3(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count);
void Chroma3(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count);
// count: outputs, a multiple of 24. middle: rows 1:1, else 3:1.
void ThreeQuartersBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, bool middle);
}  // namespace ssse3

namespace avx2 {
int Luma4(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count);
int Chroma4(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count);
int SplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count);
int MergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count);
int AverageTwoRows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
int HalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
int HalfPoint(const uint8_t* src, uint8_t* dst, int count);
int Interpolate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, int fraction);
// Does the whole width (a multiple of 16).
void SumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows);
}  // namespace avx2

}  // namespace yuv::simd
