// x86-64 SIMD bodies of the vector kernels. Each takes whole blocks and
// returns false when it has no SIMD body for the case, so the caller runs the
// portable form of the same vector formula. The level (none, SSE2, AVX2) is
// the host's, or a test's choice. Internal; stateless apart from that level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yuv/rgb_layouts.h"

namespace yuv::simd {

inline constexpr int kSimdNone = 0;
inline constexpr int kSimdSse2 = 1;
inline constexpr int kSimdAvx2 = 2;

// The level in use: AVX2 where the processor has it, else SSE2 (none off x86-64).
int SimdLevel();
// Tests only: at most the host's level; a negative level restores the host's.
void SetSimdLevelForTesting(int level);

bool LumaVectorBlocks(int bytes, internal::RgbLayoutId layout, const uint8_t* src, uint8_t* dst_y, int count);
bool ChromaVectorBlocks(int bytes, internal::RgbLayoutId layout, const uint8_t* src, int src_stride, uint8_t* dst_u,
                        uint8_t* dst_v, int count);
bool Yuv422VectorBlocks(int bytes, internal::RgbLayoutId layout, const uint8_t* src_y, const uint8_t* src_u,
                        const uint8_t* src_v, uint8_t* dst, int count);
// Pairs, a multiple of 16.
bool SplitChromaBlocks(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count);
bool MergeChromaBlocks(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count);
bool AverageTwoRowsBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count);
// Half box of 2 x 2 (sum + 2) >> 2, outputs a multiple of 16.
bool HalfBoxBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count);
bool HalfPointBlocks(const uint8_t* src, uint8_t* dst, int count);
// Rows blended with fraction f by the vector rounding rules (count bytes, a multiple of 16).
bool InterpolateBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count, int fraction);
// Reversed copy, a multiple of 16 bytes; reversed split, a multiple of 8 pairs.
bool MirrorBytesBlocks(const uint8_t* src, uint8_t* dst, int count);
bool MirrorSplitChromaBlocks(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count);
// The 4 x 4 box, outputs a multiple of 4.
bool QuarterBoxBlocks(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count);
// Three-quarters rows, vertical first (middle: 1:1, else 3:1), outputs a multiple of 24.
bool ThreeQuartersBoxBlocks(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, bool middle);
// Column sums of `rows` rows into 32-bit sums (set), width a multiple of 16.
bool SumRowsBlocks(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows);
// Packed 4:2:2 (Y0,U,Y1,V when !uyvy, else U,Y0,V,Y1), pixels a multiple of 16:
// the luma row; U and V of one row, or (a + b + 1) >> 1 of two rows.
bool PackedLumaBlocks(bool uyvy, const uint8_t* src, uint8_t* dst_y, int count);
bool PackedChromaBlocks(bool uyvy, const uint8_t* src, ptrdiff_t src_stride, bool two_rows, uint8_t* dst_u,
                        uint8_t* dst_v, int count);

}  // namespace yuv::simd
