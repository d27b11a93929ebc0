#include "yuv/row_simd.h"

namespace yuv::simd {

bool LumaVectorBlocks(int, internal::RgbLayoutId, const uint8_t*, uint8_t*, int) { return false; }
bool ChromaVectorBlocks(int, internal::RgbLayoutId, const uint8_t*, int, uint8_t*, uint8_t*, int) { return false; }
bool Yuv422VectorBlocks(int, internal::RgbLayoutId, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int) {
  return false;
}
bool SplitChromaBlocks(const uint8_t*, uint8_t*, uint8_t*, int) { return false; }
bool MergeChromaBlocks(const uint8_t*, const uint8_t*, uint8_t*, int) { return false; }
bool AverageTwoRowsBlocks(const uint8_t*, int, uint8_t*, int) { return false; }
bool HalfBoxBlocks(const uint8_t*, int, uint8_t*, int) { return false; }
bool HalfPointBlocks(const uint8_t*, uint8_t*, int) { return false; }
bool InterpolateBlocks(const uint8_t*, int, uint8_t*, int, int) { return false; }

}  // namespace yuv::simd
