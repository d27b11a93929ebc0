// SSE2 bodies of the vector kernels (SSSE3 for the three-quarters rows,
// whose 4-to-3 columns need byte shuffles). Each computes the vector path's
// formula exactly; the 16-bit ranges noted below show that no lane wraps.
#if defined(__x86_64__)

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstring>

#include "yuv/row_simd_bodies.h"

namespace yuv::simd::sse {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// One channel of four 4-byte pixels as 32-bit lanes.
inline __m128i Channel(__m128i pixels, __m128i shift) {
  return _mm_and_si128(_mm_srl_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}

inline __m128i LowBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xFF)); }

// Bytes reversed: dwords, then words within them, then bytes within words.
inline __m128i Reverse16(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void Luma4(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count) {
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  const __m128i kB = _mm_set1_epi16(13), kG = _mm_set1_epi16(65), kR = _mm_set1_epi16(33);
  const __m128i kRound = _mm_set1_epi16(64), kOffset = _mm_set1_epi16(16);
  for (int x = 0; x < count; x += 8, src += 32) {
    const __m128i p0 = Load(src), p1 = Load(src + 16);
    const __m128i b = _mm_packs_epi32(Channel(p0, sb), Channel(p1, sb));
    const __m128i g = _mm_packs_epi32(Channel(p0, sg), Channel(p1, sg));
    const __m128i r = _mm_packs_epi32(Channel(p0, sr), Channel(p1, sr));
    // At most 111 * 255 + 64 = 28369: positive in 16 bits.
    __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, kR), _mm_mullo_epi16(g, kG)),
                              _mm_add_epi16(_mm_mullo_epi16(b, kB), kRound));
    y = _mm_add_epi16(_mm_srli_epi16(y, 7), kOffset);
    Store8(dst_y + x, _mm_packus_epi16(y, y));  // saturates at 255
  }
}

void Chroma4(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const uint8_t* next = src + src_stride;
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i k28 = _mm_set1_epi16(28), k18 = _mm_set1_epi16(18), k9 = _mm_set1_epi16(9);
  const __m128i k23 = _mm_set1_epi16(23), k4 = _mm_set1_epi16(4), k128 = _mm_set1_epi16(128);
  for (int x = 0; x < count; x += 16, src += 64, next += 64) {
    __m128i a[4], b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = Load(src + 16 * k);
      b[k] = Load(next + 16 * k);
    }
    // Sums of each 2 x 2 block (at most 1020) for one channel, 8 blocks.
    auto sums = [&](__m128i shift) {
      __m128i rows[4];
      for (int k = 0; k < 4; ++k) rows[k] = _mm_add_epi32(Channel(a[k], shift), Channel(b[k], shift));
      const __m128i lo = _mm_madd_epi16(_mm_packs_epi32(rows[0], rows[1]), ones);
      const __m128i hi = _mm_madd_epi16(_mm_packs_epi32(rows[2], rows[3]), ones);
      return _mm_packs_epi32(lo, hi);
    };
    const __m128i tb = sums(sb), tg = sums(sg), tr = sums(sr);
    // Both lie in -27540..28560, so 16 bits hold them; (x + 32768) >> 8 is (x >> 8) + 128.
    const __m128i u = _mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(tb, k28), _mm_mullo_epi16(tg, k18)),
                                    _mm_mullo_epi16(tr, k9));
    const __m128i v = _mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(tr, k28), _mm_mullo_epi16(tg, k23)),
                                    _mm_mullo_epi16(tb, k4));
    const __m128i uv = _mm_packus_epi16(_mm_add_epi16(_mm_srai_epi16(u, 8), k128),
                                        _mm_add_epi16(_mm_srai_epi16(v, 8), k128));
    Store8(dst_u + x / 2, uv);
    Store8(dst_v + x / 2, _mm_srli_si128(uv, 8));
  }
}

void SplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  for (int i = 0; i < count; i += 16, src_uv += 32) {
    const __m128i a = Load(src_uv), b = Load(src_uv + 16);
    Store(dst_u + i, _mm_packus_epi16(LowBytes(a), LowBytes(b)));
    Store(dst_v + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
}

void MergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count) {
  for (int i = 0; i < count; i += 16, dst_uv += 32) {
    const __m128i u = Load(src_u + i), v = Load(src_v + i);
    Store(dst_uv, _mm_unpacklo_epi8(u, v));
    Store(dst_uv + 16, _mm_unpackhi_epi8(u, v));
  }
}

void AverageTwoRows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  for (int i = 0; i < count; i += 16) Store(dst + i, _mm_avg_epu8(Load(src + i), Load(next + i)));
}

void HalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  const __m128i two = _mm_set1_epi16(2);
  auto quads = [&](const uint8_t* top, const uint8_t* bottom) {
    const __m128i a = Load(top), b = Load(bottom);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(LowBytes(a), _mm_srli_epi16(a, 8)),
                                    _mm_add_epi16(LowBytes(b), _mm_srli_epi16(b, 8)));
    return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
  };
  for (int i = 0; i < count; i += 16, src += 32, next += 32) {
    Store(dst + i, _mm_packus_epi16(quads(src, next), quads(src + 16, next + 16)));
  }
}

void HalfPoint(const uint8_t* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; i += 16, src += 32) {
    Store(dst + i, _mm_packus_epi16(LowBytes(Load(src)), LowBytes(Load(src + 16))));
  }
}

void Interpolate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, int fraction) {
  const uint8_t* next = src + src_stride;
  if (fraction == 128 || fraction == 64 || fraction == 192) {
    for (int i = 0; i < count; i += 16) {
      const __m128i a = Load(src + i), b = Load(next + i);
      const __m128i mean = _mm_avg_epu8(a, b);
      Store(dst + i, fraction == 128 ? mean : _mm_avg_epu8(fraction == 64 ? a : b, mean));
    }
    return;
  }
  // a (256 - f) + b f + 128 is at most 255 * 256 + 128: unsigned 16 bits hold it.
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - fraction)), wb = _mm_set1_epi16(static_cast<short>(fraction));
  const __m128i round = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  auto blend = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), round), 8);
  };
  for (int i = 0; i < count; i += 16) {
    const __m128i a = Load(src + i), b = Load(next + i);
    Store(dst + i, _mm_packus_epi16(blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                    blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))));
  }
}

void MirrorBytes(const uint8_t* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; i += 16) Store(dst + i, Reverse16(Load(src + count - 16 - i)));
}

void MirrorSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < count; j += 8) {
    __m128i v = Load(src_uv + 2 * (count - 8 - j));
    // Pairs reversed, each pair kept in its byte order.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    Store8(dst_u + j, _mm_packus_epi16(LowBytes(v), zero));
    Store8(dst_v + j, _mm_packus_epi16(_mm_srli_epi16(v, 8), zero));
  }
}

void QuarterBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1), eight = _mm_set1_epi32(8);
  for (int i = 0; i < count; i += 4, src += 16) {
    __m128i lo = zero, hi = zero;  // column sums of 4 rows, at most 1020
    for (int r = 0; r < 4; ++r) {
      const __m128i v = Load(src + r * src_stride);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
    const __m128i boxes = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, ones), eight), 4);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(boxes, zero), zero);
    const int word = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + i, &word, 4);
  }
}

// 74 (Y - 16) lies in -1184..17686 and the chroma terms in -16256..16129, so
// only B and R can saturate, and only above 32767, which is 255 either way:
// the results are the exact ones.
void Yuv422To4(PixelOrder order, const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
               int count) {
  const __m128i zero = _mm_setzero_si128(), k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  const __m128i k74 = _mm_set1_epi16(74), k127 = _mm_set1_epi16(127), k102 = _mm_set1_epi16(102);
  const __m128i km25 = _mm_set1_epi16(-25), km52 = _mm_set1_epi16(-52);
  for (int x = 0; x < count; x += 8, dst += 32) {
    int u4, v4;
    std::memcpy(&u4, src_u + x / 2, 4);
    std::memcpy(&v4, src_v + x / 2, 4);
    const __m128i y = _mm_mullo_epi16(
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_y + x)), zero), k16), k74);
    __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
    u = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), k128);  // each pair of pixels shares one
    v = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), k128);
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, k127)), 6);
    const __m128i g = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, km25)), _mm_mullo_epi16(v, km52)), 6);
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(v, k102)), 6);
    const __m128i channels[4] = {_mm_packus_epi16(b, b), _mm_packus_epi16(g, g), _mm_packus_epi16(r, r),
                                 _mm_set1_epi8(static_cast<char>(0xFF))};
    const __m128i p01 = _mm_unpacklo_epi8(channels[order.at[0]], channels[order.at[1]]);
    const __m128i p23 = _mm_unpacklo_epi8(channels[order.at[2]], channels[order.at[3]]);
    Store(dst, _mm_unpacklo_epi16(p01, p23));
    Store(dst + 16, _mm_unpackhi_epi16(p01, p23));
  }
}

void SumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  const __m128i zero = _mm_setzero_si128();
  std::memset(sums, 0, sizeof(uint32_t) * static_cast<size_t>(width));
  for (int r = 0; r < rows; ++r, src += src_stride) {
    for (int i = 0; i < width; i += 16) {
      const __m128i v = Load(src + i);
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      const __m128i parts[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
      for (int k = 0; k < 4; ++k) {
        uint8_t* at = reinterpret_cast<uint8_t*>(sums + i + 4 * k);
        Store(at, _mm_add_epi32(Load(at), parts[k]));
      }
    }
  }
}

void PackedLuma(bool uyvy, const uint8_t* src, uint8_t* dst_y, int count) {
  for (int i = 0; i < count; i += 16, src += 32) {
    const __m128i a = Load(src), b = Load(src + 16);
    Store(dst_y + i, uyvy ? _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8))
                          : _mm_packus_epi16(LowBytes(a), LowBytes(b)));
  }
}

void PackedChroma(bool uyvy, const uint8_t* src, ptrdiff_t src_stride, bool two_rows, uint8_t* dst_u, uint8_t* dst_v,
                  int count) {
  const uint8_t* next = src + src_stride;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < count; i += 16, src += 32, next += 32) {
    __m128i a = Load(src), b = Load(src + 16);
    if (two_rows) {
      a = _mm_avg_epu8(a, Load(next));
      b = _mm_avg_epu8(b, Load(next + 16));
    }
    // U,V,U,V... of the 16 pixels, then split.
    const __m128i uv = uyvy ? _mm_packus_epi16(LowBytes(a), LowBytes(b))
                            : _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    Store8(dst_u + i / 2, _mm_packus_epi16(LowBytes(uv), zero));
    Store8(dst_v + i / 2, _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero));
  }
}

namespace {
__attribute__((target("ssse3"))) inline __m128i Columns(__m128i rows, __m128i pick, __m128i weights) {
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
__attribute__((target("ssse3"))) void ThreeQuartersBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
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

}  // namespace yuv::simd::sse

#endif  // __x86_64__
