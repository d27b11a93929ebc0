// AVX2 bodies of the vector kernels, run only where the processor has AVX2.
// The same formulas as the SSE2 bodies, twice as wide; each answers how many
// it did (whole 32-byte steps) and the SSE2 body finishes the row. The whole
// file is compiled for AVX2, so it includes no header with inline functions
// that other files could end up sharing.
#if defined(__x86_64__)

// clang takes the target as a function attribute over the file's
// functions; its intrinsic headers carry their own, so they come first.
#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

#include "yuv/row_simd_bodies.h"

namespace yuv::simd::avx2 {
namespace {

// Converts, splits, merges, averages, halves and blends pixel rows in 256-bit registers. Apart
// from SumRows, which covers its whole width, a kernel stops when less than a full step is left
// and returns the count done, possibly 0. Packing and unpacking act on each 128-bit lane alone, so
// results often come out interleaved and need a closing shuffle; a change to one of these steps
// must be matched in the other. Loads and stores are the unaligned kind, and the 16-bit arithmetic
// depends on sums staying within range.
inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Leaves one colour, 0 to 255, in each 32-bit pixel, so the signed packs to 16 bits that follow
// cannot saturate.
inline __m256i Channel(__m256i pixels, __m128i shift) {
  return _mm256_and_si256(_mm256_srl_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
}
// Keeps the even-numbered bytes as 16-bit values. Unmasked, the odd byte above would make packus
// clamp the result.
inline __m256i LowBytes(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0xFF)); }
// Packing works within each 128-bit lane; this puts the four 64-bit quarters back in order.
inline __m256i InOrder(__m256i packed) { return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)); }

}  // namespace

int Luma4(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count) {
  // A byte offset times 8 is the shift that brings that colour to the bottom of its little-endian
  // 32-bit pixel.
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  const __m256i kB = _mm256_set1_epi16(13), kG = _mm256_set1_epi16(65), kR = _mm256_set1_epi16(33);
  const __m256i kRound = _mm256_set1_epi16(64), kOffset = _mm256_set1_epi16(16);
  int x = 0;
  for (; x + 16 <= count; x += 16, src += 64) {
    const __m256i p0 = Load(src), p1 = Load(src + 32);
    // Lanes hold pixels 0-3, 8-11 | 4-7, 12-15.
    const __m256i b = _mm256_packs_epi32(Channel(p0, sb), Channel(p1, sb));
    const __m256i g = _mm256_packs_epi32(Channel(p0, sg), Channel(p1, sg));
    const __m256i r = _mm256_packs_epi32(Channel(p0, sr), Channel(p1, sr));
    // Computes 33r + 65g + 13b + 64. At 255 for all three that is 28369, which still fits 16 bits;
    // the shift by 7 gives 221 and the offset makes 237. Black gives 16. Larger weights could
    // overflow.
    __m256i y = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, kR), _mm256_mullo_epi16(g, kG)),
                                 _mm256_add_epi16(_mm256_mullo_epi16(b, kB), kRound));
    y = _mm256_add_epi16(_mm256_srli_epi16(y, 7), kOffset);
    // Packing y with itself puts the 8 wanted bytes at the bottom of each lane. Interleaving the
    // lanes by 32-bit groups then yields pixels 0-3, 4-7, 8-11, 12-15.
    const __m256i bytes = _mm256_packus_epi16(y, y);
    Store16(dst_y + x, _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
  }
  return x;
}

int Chroma4(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const uint8_t* next = src + src_stride;
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i k28 = _mm256_set1_epi16(28), k18 = _mm256_set1_epi16(18), k9 = _mm256_set1_epi16(9);
  const __m256i k23 = _mm256_set1_epi16(23), k4 = _mm256_set1_epi16(4), k128 = _mm256_set1_epi16(128);
  int x = 0;
  // A step takes 32 pixels from each row and makes 16 U and 16 V, which is why outputs go to x /
  // 2. The returned count is in pixels.
  for (; x + 32 <= count; x += 32, src += 128, next += 128) {
    __m256i a[4], b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = Load(src + 32 * k);
      b[k] = Load(next + 32 * k);
    }
    // Block sums land as blocks 0,1,4,5,8,9,12,13 | 2,3,6,7,10,11,14,15.
    auto sums = [&](__m128i shift) {
      __m256i rows[4];
      for (int k = 0; k < 4; ++k) rows[k] = _mm256_add_epi32(Channel(a[k], shift), Channel(b[k], shift));
      // madd with ones adds neighbouring 16-bit values, turning two column sums of at most 510
      // into a block sum of at most 1020.
      const __m256i lo = _mm256_madd_epi16(_mm256_packs_epi32(rows[0], rows[1]), ones);
      const __m256i hi = _mm256_madd_epi16(_mm256_packs_epi32(rows[2], rows[3]), ones);
      return _mm256_packs_epi32(lo, hi);
    };
    const __m256i tb = sums(sb), tg = sums(sg), tr = sums(sr);
    // With sums up to 1020, u and v stay between -27 * 1020 = -27540 and 28 * 1020 = 28560, inside
    // signed 16 bits.
    const __m256i u = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(tb, k28), _mm256_mullo_epi16(tg, k18)),
                                       _mm256_mullo_epi16(tr, k9));
    const __m256i v = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(tr, k28), _mm256_mullo_epi16(tg, k23)),
                                       _mm256_mullo_epi16(tb, k4));
    // The shift must be arithmetic, as u and v can be negative. It also takes out the factor of 4
    // left in the block sums. Pure blue has tb = 1020: 28560 >> 8 is 111 and U is 239; the lowest
    // value, -27540, gives -108 and then 20.
    const __m256i uv = _mm256_packus_epi16(_mm256_add_epi16(_mm256_srai_epi16(u, 8), k128),
                                           _mm256_add_epi16(_mm256_srai_epi16(v, 8), k128));
    // Pairs of outputs alternate between the lanes.
    const __m128i lo = _mm256_castsi256_si128(uv), hi = _mm256_extracti128_si256(uv, 1);
    // Each lane holds U in its lower half and V in its upper half, so interleaving 16-bit pairs
    // from the two lanes restores block order for both planes.
    Store16(dst_u + x / 2, _mm_unpacklo_epi16(lo, hi));
    Store16(dst_v + x / 2, _mm_unpackhi_epi16(lo, hi));
  }
  return x;
}

int SplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  int i = 0;
  for (; i + 32 <= count; i += 32, src_uv += 64) {
    const __m256i a = Load(src_uv), b = Load(src_uv + 32);
    // packus leaves the quarters as a-low, b-low, a-high, b-high; InOrder swaps the middle two so
    // that all of a comes before b.
    Store(dst_u + i, InOrder(_mm256_packus_epi16(LowBytes(a), LowBytes(b))));
    // The shift brings V down and clears U at once, so no mask is needed.
    Store(dst_v + i, InOrder(_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8))));
  }
  return i;
}

int MergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count) {
  int i = 0;
  for (; i + 32 <= count; i += 32, dst_uv += 64) {
    const __m256i u = Load(src_u + i), v = Load(src_v + i);
    // lo now holds pairs 0-7 and 16-23, hi 8-15 and 24-31. Selector 0x20 joins the two low lanes
    // into pairs 0-15, and 0x31 the two high lanes into 16-31.
    const __m256i lo = _mm256_unpacklo_epi8(u, v), hi = _mm256_unpackhi_epi8(u, v);
    Store(dst_uv, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(dst_uv + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}

int AverageTwoRows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  int i = 0;
  // The instruction rounds halves up, as (a + b + 1) >> 1 does. A count of 48 does one step and
  // returns 32, leaving 16 to the caller.
  for (; i + 32 <= count; i += 32) Store(dst + i, _mm256_avg_epu8(Load(src + i), Load(next + i)));
  return i;
}

int HalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  const __m256i two = _mm256_set1_epi16(2);
  int i = 0;
  for (; i + 32 <= count; i += 32, src += 64, next += 64) {
    __m256i quads[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i a = Load(src + 32 * k), b = Load(next + 32 * k);
      // Adds the even and odd bytes of both rows, so each 16-bit value is a 2 x 2 sum of at most
      // 1020.
      const __m256i s = _mm256_add_epi16(_mm256_add_epi16(LowBytes(a), _mm256_srli_epi16(a, 8)),
                                         _mm256_add_epi16(LowBytes(b), _mm256_srli_epi16(b, 8)));
      // Adding 2 rounds to nearest: 1, 2, 2, 2 give (7 + 2) >> 2 = 2. The result is at most 255,
      // so the pack does not clamp.
      quads[k] = _mm256_srli_epi16(_mm256_add_epi16(s, two), 2);
    }
    Store(dst + i, InOrder(_mm256_packus_epi16(quads[0], quads[1])));
  }
  return i;
}

int HalfPoint(const uint8_t* src, uint8_t* dst, int count) {
  int i = 0;
  for (; i + 32 <= count; i += 32, src += 64) {
    // Keeps source byte 2 * i for output i and ignores the odd bytes; no averaging takes place.
    Store(dst + i, InOrder(_mm256_packus_epi16(LowBytes(Load(src)), LowBytes(Load(src + 32)))));
  }
  return i;
}

int Interpolate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, int fraction) {
  const uint8_t* next = src + src_stride;
  int i = 0;
  // These fractions use byte averages that round up each time, so they can differ from the
  // weighted formula below. For a = 0, b = 1 at 64, the mean is 1 and averaging it with a gives 1,
  // while (64 + 128) >> 8 would give 0.
  if (fraction == 128 || fraction == 64 || fraction == 192) {
    for (; i + 32 <= count; i += 32) {
      const __m256i a = Load(src + i), b = Load(next + i);
      const __m256i mean = _mm256_avg_epu8(a, b);
      Store(dst + i, fraction == 128 ? mean : _mm256_avg_epu8(fraction == 64 ? a : b, mean));
    }
    return i;
  }
  // The weights always add up to 256. For a = 100, b = 200, fraction 32 the result is (22400 +
  // 6400 + 128) >> 8 = 113.
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - fraction));
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(fraction));
  const __m256i round = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
  for (; i + 32 <= count; i += 32) {
    const __m256i a = Load(src + i), b = Load(next + i);
    // The largest total, 255 * 256 + 128 = 65408, fits 16 bits only as unsigned, so the shift that
    // follows has to be the logical one.
    const __m256i lo = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa),
                                                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb)),
                                        round);
    const __m256i hi = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa),
                                                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb)),
                                        round);
    // Unpacking and packing within lanes undo each other: no reordering.
    Store(dst + i, _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  return i;
}

void SumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  // Clearing first means old contents of sums do not count, and rows = 0 leaves zeros. It works 16
  // sums at a time, so any other width would clear past the end.
  for (int i = 0; i < width; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 8), _mm256_setzero_si256());
  }
  for (int r = 0; r < rows; ++r, src += src_stride) {
    for (int i = 0; i < width; i += 8) {
      __m256i* at = reinterpret_cast<__m256i*>(sums + i);
      // Loads just 8 bytes, so the last step stays within the row. Widening to 32 bits leaves room
      // for over sixteen million rows of 255.
      const __m256i add = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
      _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), add));
    }
  }
}

}  // namespace yuv::simd::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
