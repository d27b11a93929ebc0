// SSSE3 bodies of the vector kernels whose columns need byte shuffles: the
// 3-byte RGB layouts to luma and chroma and the three-quarters rows. The
// whole file is compiled for SSSE3 and runs only where the processor has it;
// it includes no header with shared inline functions.
#if defined(__x86_64__)

// clang takes the target as a function attribute over the file's
// functions; its intrinsic headers carry their own, so they come first.
#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include <tmmintrin.h>

#include "yuv/row_simd_bodies.h"
#include "yuv/row_simd_sse_math.h"

namespace yuv::simd::ssse3 {
using namespace sse_math;
namespace {

// Shuffles that gather one channel (byte c of each 3-byte pixel) of eight
// pixels into 16-bit lanes: pixels 0-3 from a load at the first pixel,
// pixels 4-7 from a load 8 bytes on, so no load passes the 24 bytes.
struct Picks {
  __m128i lo, hi;
};
Picks PicksFor(int c) {
  int8_t lo[16], hi[16];
  for (int i = 0; i < 16; ++i) lo[i] = hi[i] = -128;  // a set top bit gives 0
  for (int k = 0; k < 4; ++k) lo[2 * k] = static_cast<int8_t>(3 * k + c);
  for (int k = 4; k < 8; ++k) hi[2 * k] = static_cast<int8_t>(3 * k + c - 8);
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi))};
}
inline __m128i Channel3(const uint8_t* p, const Picks& m) {
  return _mm_or_si128(_mm_shuffle_epi8(Load(p), m.lo), _mm_shuffle_epi8(Load(p + 8), m.hi));
}

}  // namespace

void Luma3(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count) {
  const Picks b = PicksFor(o.b), g = PicksFor(o.g), r = PicksFor(o.r);
  for (int x = 0; x < count; x += 8, src += 24) {
    Store8(dst_y + x, LumaOf(Channel3(src, b), Channel3(src, g), Channel3(src, r)));
  }
}

void Chroma3(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const uint8_t* next = src + src_stride;
  const Picks b = PicksFor(o.b), g = PicksFor(o.g), r = PicksFor(o.r);
  for (int x = 0; x < count; x += 16, src += 48, next += 48) {
    auto sums = [&](const Picks& m) {
      return BlockSums(Channel3(src, m), Channel3(src + 24, m), Channel3(next, m), Channel3(next + 24, m));
    };
    const __m128i uv = ChromaOf(sums(b), sums(g), sums(r));
    Store8(dst_u + x / 2, uv);
    Store8(dst_v + x / 2, _mm_srli_si128(uv, 8));
  }
}

namespace {
inline __m128i Columns(__m128i rows, __m128i pick, __m128i weights) {
  const __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(rows, pick), weights);  // at most 1020
  return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
}
inline __m128i OuterRows(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  auto outer = [&](__m128i x, __m128i y) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x, x), x), _mm_add_epi16(y, two)), 2);
  };
  return _mm_packus_epi16(outer(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                          outer(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
}
}  // namespace

// Rows first (3:1 or 1:1), then each 4 columns to 3 as (3a + b + 2) >> 2,
// (a + b + 1) >> 1 = (2a + 2b + 2) >> 2 and (a + 3b + 2) >> 2.
void ThreeQuartersBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                                         int count, bool middle) {
  const uint8_t* next = src + src_stride;
  const __m128i pick0 = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 9, 10);
  const __m128i pick1 = _mm_setr_epi8(2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 9, 10, 10, 11, 12, 13);
  const __m128i pick2 = _mm_setr_epi8(5, 6, 6, 7, 8, 9, 9, 10, 10, 11, 12, 13, 13, 14, 14, 15);
  const __m128i weights0 = _mm_setr_epi8(3, 1, 2, 2, 1, 3, 3, 1, 2, 2, 1, 3, 3, 1, 2, 2);
  const __m128i weights1 = _mm_setr_epi8(1, 3, 3, 1, 2, 2, 1, 3, 3, 1, 2, 2, 1, 3, 3, 1);
  const __m128i weights2 = _mm_setr_epi8(2, 2, 1, 3, 3, 1, 2, 2, 1, 3, 3, 1, 2, 2, 1, 3);
  for (int i = 0, x = 0; i < count; i += 24, x += 32) {
    const __m128i a0 = Load(src + x), a1 = Load(src + x + 16);
    const __m128i b0 = Load(next + x), b1 = Load(next + x + 16);
    const __m128i v0 = middle ? _mm_avg_epu8(a0, b0) : OuterRows(a0, b0);
    const __m128i v1 = middle ? _mm_avg_epu8(a1, b1) : OuterRows(a1, b1);
    const __m128i v_mid = _mm_alignr_epi8(v1, v0, 8);  // columns 8..23
    Store(dst + i, _mm_packus_epi16(Columns(v0, pick0, weights0), Columns(v_mid, pick1, weights1)));
    const __m128i last = Columns(v1, pick2, weights2);
    Store8(dst + i + 16, _mm_packus_epi16(last, last));
  }
}

}  // namespace yuv::simd::ssse3

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
