// x86-64 SIMD bodies of the vector kernels. Each takes whole blocks and
// returns false when it has no SIMD body for the case, so the caller runs the
// portable form of the same vector formula. Internal; stateless.
#pragma once

#include <cstdint>

#include "yuv/rgb_layouts.h"

namespace yuv::simd {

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

}  // namespace yuv::simd
