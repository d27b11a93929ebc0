// The vector types the fixed-point FFT's stages are instantiated with on x86:
// SSE2 (every x86-64), the same with the SSSE3 rounding multiply, and AVX2.
// Each including file compiles them for its own instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace ostra_fft {
namespace {

// Generic stage code reaches the vector instructions through these static wrappers, so the
// register width is picked by a template argument. The unnamed namespace gives each including
// source its own copy, which keeps a body built for AVX2 from being merged with one built for
// plain SSE2.
struct Sse2 {
  using T = __m128i;
  // A complex value is two 16-bit parts in one 32-bit slot, so kLanes must stay twice kComplex.
  static constexpr int kComplex = 4;
  static constexpr int kLanes = 8;
  static constexpr bool kPairs = false;  // no halves to pair k's in
  static T Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static T LoadPairs(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static T Set1_32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  // Lanes wrap instead of saturating: 32767 + 1 gives -32768, so inputs need headroom before a
  // butterfly.
  static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
  static T Srai16_1(T a) { return _mm_srai_epi16(a, 1); }
  // Multiplies 16-bit lanes and adds neighbouring products into one 32-bit lane. The sum overflows
  // in one case only, when all four factors are -32768.
  static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
  static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
  static T Srai32_15(T a) { return _mm_srai_epi32(a, 15); }
  static T Srai32_16(T a) { return _mm_srai_epi32(a, 16); }
  static T Slli32_16(T a) { return _mm_slli_epi32(a, 16); }
  static T Max16(T a, T b) { return _mm_max_epi16(a, b); }
  static T Min16(T a, T b) { return _mm_min_epi16(a, b); }
  // 0xB1 exchanges words 0 with 1 and 2 with 3, so the two parts of each complex value trade
  // places.
  static T Swap(T a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xB1), 0xB1); }
  // (x * 23170 + 2^14) >> 15: each part paired with 1 against (23170, 2^14).
  static T Rd(T x) {
    const T one = _mm_set1_epi16(1);
    // The low word multiplies the sample and the high word multiplies the 1 beside it, which adds
    // the rounding term in the same instruction. For x = 100: 2317000 + 16384 = 2333384, and >> 15
    // gives 71.
    const T k = _mm_set1_epi32(23170 | (1 << 14) << 16);
    const T lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, one), k), 15);
    const T hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, one), k), 15);
    return _mm_packs_epi32(lo, hi);  // |result| <= 23170: nothing saturates
  }
  // Four butterflies of four adjacent inputs each: x[m] takes input m of each.
  static void Transpose(T a0, T a1, T a2, T a3, T* x) {
    // Works on 32-bit units so that both parts of a complex value move together. t0 becomes a0[0]
    // a1[0] a0[1] a1[1], and joining it with t1 gives x[0] = a0[0] a1[0] a2[0] a3[0].
    const T t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
    const T t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
    x[0] = _mm_unpacklo_epi64(t0, t1);
    x[1] = _mm_unpackhi_epi64(t0, t1);
    x[2] = _mm_unpacklo_epi64(t2, t3);
    x[3] = _mm_unpackhi_epi64(t2, t3);
  }
  static void LoadTransposed4(const int16_t* p, T* x) { Transpose(Load(p), Load(p + 8), Load(p + 16), Load(p + 24), x); }
};

#if defined(__SSSE3__)
struct Ssse3 : Sse2 {
  // Hides the base version by name, so callers must name Ssse3 itself. The instruction rounds the
  // same way as Sse2::Rd, lane for lane.
  static T Rd(T x) { return _mm_mulhrs_epi16(x, _mm_set1_epi16(23170)); }
};
#endif

#if defined(__AVX2__)
struct Avx2 {
  using T = __m256i;
  static constexpr int kComplex = 8;
  static constexpr int kLanes = 16;
  // Generic code may call LoadHalves only where this is true, because Sse2 has no such function.
  static constexpr bool kPairs = true;
  static T Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static T LoadPairs(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static T Set1_32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
  static T Srai16_1(T a) { return _mm256_srai_epi16(a, 1); }
  static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
  static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
  static T Srai32_15(T a) { return _mm256_srai_epi32(a, 15); }
  static T Srai32_16(T a) { return _mm256_srai_epi32(a, 16); }
  static T Slli32_16(T a) { return _mm256_slli_epi32(a, 16); }
  static T Max16(T a, T b) { return _mm256_max_epi16(a, b); }
  static T Min16(T a, T b) { return _mm256_min_epi16(a, b); }
  static T Swap(T a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xB1), 0xB1); }
  static T Rd(T x) { return _mm256_mulhrs_epi16(x, _mm256_set1_epi16(23170)); }
  // Eight butterflies: k..k+3 in the low halves, k+4..k+7 in the high ones,
  // so the per-half transpose leaves every x[m] in k order.
  static T Halves(const int16_t* low, const int16_t* high) {
    // The cast leaves the upper half undefined, and the insert then fills it.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
  }
  static T LoadHalves(const int16_t* low, const int16_t* high) { return Halves(low, high); }
  static void LoadTransposed4(const int16_t* p, T* x) {
    // One butterfly's four inputs take 8 words, so butterfly 4 starts at p + 32. The whole call
    // reads 64 words.
    const T a0 = Halves(p, p + 32), a1 = Halves(p + 8, p + 40);
    const T a2 = Halves(p + 16, p + 48), a3 = Halves(p + 24, p + 56);
    // AVX2 unpacks work inside each 128-bit half and never cross between them, which is why the
    // halves are paired before this point.
    const T t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpacklo_epi32(a2, a3);
    const T t2 = _mm256_unpackhi_epi32(a0, a1), t3 = _mm256_unpackhi_epi32(a2, a3);
    x[0] = _mm256_unpacklo_epi64(t0, t1);
    x[1] = _mm256_unpackhi_epi64(t0, t1);
    x[2] = _mm256_unpacklo_epi64(t2, t3);
    x[3] = _mm256_unpackhi_epi64(t2, t3);
  }
};
#endif

}  // namespace
}  // namespace ostra_fft
