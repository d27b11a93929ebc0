// Pieces shared by the SSE2 and SSSE3 bodies: loads and stores, and the
// vector path's luma and chroma formulas over 16-bit lanes. Internal linkage
// (static), so the copies compiled for SSSE3 stay in their own file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace yuv::simd::sse_math {

static inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
static inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
static inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
static inline __m128i LowBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xFF)); }

// Eight pixels' B, G, R (0..255 in 16-bit lanes) to eight luma bytes (low
// half): ((33 R + 65 G + 13 B + 64) >> 7) + 16, at most 111 * 255 + 64 =
// 28369 before the shift, so positive in 16 bits; the pack saturates at 255.
static inline __m128i LumaOf(__m128i b, __m128i g, __m128i r) {
  const __m128i rg = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(33)), _mm_mullo_epi16(g, _mm_set1_epi16(65)));
  __m128i y = _mm_add_epi16(rg, _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(13)), _mm_set1_epi16(64)));
  y = _mm_add_epi16(_mm_srli_epi16(y, 7), _mm_set1_epi16(16));
  return _mm_packus_epi16(y, y);
}

// Eight blocks' sums of four pixels (at most 1020) to 8 U bytes (low half)
// and 8 V bytes (high half). Both sums lie in -27540..28560, so 16 bits hold
// them, and (x + 32768) >> 8 is (x >> 8) + 128.
static inline __m128i ChromaOf(__m128i sb, __m128i sg, __m128i sr) {
  auto times = [](__m128i x, short k) { return _mm_mullo_epi16(x, _mm_set1_epi16(k)); };
  const __m128i u = _mm_sub_epi16(_mm_sub_epi16(times(sb, 28), times(sg, 18)), times(sr, 9));
  const __m128i v = _mm_sub_epi16(_mm_sub_epi16(times(sr, 28), times(sg, 23)), times(sb, 4));
  const __m128i k128 = _mm_set1_epi16(128);
  return _mm_packus_epi16(_mm_add_epi16(_mm_srai_epi16(u, 8), k128), _mm_add_epi16(_mm_srai_epi16(v, 8), k128));
}

// Two rows of 16 pixels of one channel (16-bit lanes, pixels 0-7 and 8-15
// of each row) to the eight 2 x 2 block sums.
static inline __m128i BlockSums(__m128i top_lo, __m128i top_hi, __m128i bottom_lo, __m128i bottom_hi) {
  const __m128i ones = _mm_set1_epi16(1);
  return _mm_packs_epi32(_mm_madd_epi16(_mm_add_epi16(top_lo, bottom_lo), ones),
                         _mm_madd_epi16(_mm_add_epi16(top_hi, bottom_hi), ones));
}

}  // namespace yuv::simd::sse_math
