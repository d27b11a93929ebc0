// The Q14 allpass branches of the by-two converters, one branch per lane of
// a 128-bit register: the two (or four) branches of a converter are
// independent filters over the same block, so they step together. Built for
// AVX2, whose three-operand forms spare the register copies. Every
// lane computes the words of the portable writing exactly: a difference of
// two 32-bit words is shifted as its high and low parts, since it may need
// 33 bits, and the sums wrap as the portable form's do.
#include "ostra/common_audio/signal_processing/spl_lanes.h"

#if defined(__AVX2__)

#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "ostra/common_audio/audio_tables.h"

namespace {

constexpr int kLanes = 4;

// floor((a - b + round) / 2^14) of 32-bit lanes, round being 0 or 2^13.
inline __m128i DiffShift14(__m128i a, __m128i b, __m128i round) {
  const __m128i low_bits = _mm_set1_epi32((1 << 14) - 1);
  const __m128i high = _mm_sub_epi32(_mm_srai_epi32(a, 14), _mm_srai_epi32(b, 14));
  const __m128i low = _mm_add_epi32(_mm_sub_epi32(_mm_and_si128(a, low_bits), _mm_and_si128(b, low_bits)), round);
  return _mm_add_epi32(high, _mm_srai_epi32(low, 14));
}

// A negative quotient moves one towards zero.
inline __m128i TowardZero(__m128i d) { return _mm_sub_epi32(d, _mm_srai_epi32(d, 31)); }

// Up to four branches of three sections; lanes without a branch of their
// own run on a scratch state.
class Lanes {
 public:
  Lanes(int32_t* const states[kLanes], const int16_t* const coefficients[kLanes]) {
    for (int k = 0; k < kLanes; ++k) states_[k] = states[k] != nullptr ? states[k] : scratch_[k];
    s0_ = Gather(0);
    s1_ = Gather(1);
    s2_ = Gather(2);
    s3_ = Gather(3);
    c0_ = Coefficient(coefficients, 0);
    c1_ = Coefficient(coefficients, 1);
    c2_ = Coefficient(coefficients, 2);
  }

  // One sample into each lane's branch; the branches' outputs.
  __m128i Step(__m128i u) {
    const __m128i zero = _mm_setzero_si128();
    __m128i d = DiffShift14(u, s1_, _mm_set1_epi32(1 << 13));
    const __m128i y1 = _mm_add_epi32(s0_, _mm_mullo_epi32(d, c0_));
    s0_ = u;
    d = TowardZero(DiffShift14(y1, s2_, zero));
    const __m128i y2 = _mm_add_epi32(s1_, _mm_mullo_epi32(d, c1_));
    s1_ = y1;
    d = TowardZero(DiffShift14(y2, s3_, zero));
    s3_ = _mm_add_epi32(s2_, _mm_mullo_epi32(d, c2_));
    s2_ = y2;
    return s3_;
  }

  void Save() {
    Scatter(s0_, 0);
    Scatter(s1_, 1);
    Scatter(s2_, 2);
    Scatter(s3_, 3);
  }

 private:
  __m128i Gather(int word) const {
    return _mm_setr_epi32(states_[0][word], states_[1][word], states_[2][word], states_[3][word]);
  }
  void Scatter(__m128i v, int word) {
    alignas(16) int32_t lanes[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    for (int k = 0; k < kLanes; ++k) states_[k][word] = lanes[k];
  }
  static __m128i Coefficient(const int16_t* const coefficients[kLanes], int index) {
    auto c = [&](int k) { return coefficients[k] != nullptr ? int32_t{coefficients[k][index]} : 0; };
    return _mm_setr_epi32(c(0), c(1), c(2), c(3));
  }

  int32_t* states_[kLanes];
  int32_t scratch_[kLanes][4] = {};
  __m128i s0_, s1_, s2_, s3_, c0_, c1_, c2_;
};

// floor((a - b) * c / 2^16) mod 2^32 of 32-bit lanes, c below 2^16: the
// 33-bit difference is split at bit 16, so that its low part times c fits
// 32 unsigned bits.
inline __m128i DiffTimesQ16(__m128i a, __m128i b, __m128i c) {
  const __m128i low_bits = _mm_set1_epi32((1 << 16) - 1);
  const __m128i low = _mm_sub_epi32(_mm_and_si128(a, low_bits), _mm_and_si128(b, low_bits));
  const __m128i high =
      _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)), _mm_srai_epi32(low, 16));
  const __m128i low_times = _mm_srli_epi32(_mm_mullo_epi32(_mm_and_si128(low, low_bits), c), 16);
  return _mm_add_epi32(_mm_mullo_epi32(high, c), low_times);
}

// Up to four branches of three Q16 sections (y = s_in + (u - s_out) * c),
// laid out as Lanes.
class Lanes16 {
 public:
  Lanes16(int32_t* const states[kLanes], const uint16_t* const coefficients[kLanes]) {
    for (int k = 0; k < kLanes; ++k) states_[k] = states[k] != nullptr ? states[k] : scratch_[k];
    s0_ = Gather(0);
    s1_ = Gather(1);
    s2_ = Gather(2);
    s3_ = Gather(3);
    auto c = [&](int k, int index) { return coefficients[k] != nullptr ? int32_t{coefficients[k][index]} : 0; };
    c0_ = _mm_setr_epi32(c(0, 0), c(1, 0), c(2, 0), c(3, 0));
    c1_ = _mm_setr_epi32(c(0, 1), c(1, 1), c(2, 1), c(3, 1));
    c2_ = _mm_setr_epi32(c(0, 2), c(1, 2), c(2, 2), c(3, 2));
  }

  __m128i Step(__m128i u) {
    const __m128i y1 = _mm_add_epi32(s0_, DiffTimesQ16(u, s1_, c0_));
    s0_ = u;
    const __m128i y2 = _mm_add_epi32(s1_, DiffTimesQ16(y1, s2_, c1_));
    s1_ = y1;
    s3_ = _mm_add_epi32(s2_, DiffTimesQ16(y2, s3_, c2_));
    s2_ = y2;
    return s3_;
  }

  void Save() {
    alignas(16) int32_t words[4][kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(words[0]), s0_);
    _mm_store_si128(reinterpret_cast<__m128i*>(words[1]), s1_);
    _mm_store_si128(reinterpret_cast<__m128i*>(words[2]), s2_);
    _mm_store_si128(reinterpret_cast<__m128i*>(words[3]), s3_);
    for (int k = 0; k < kLanes; ++k)
      for (int word = 0; word < 4; ++word) states_[k][word] = words[word][k];
  }

 private:
  __m128i Gather(int word) const {
    return _mm_setr_epi32(states_[0][word], states_[1][word], states_[2][word], states_[3][word]);
  }

  int32_t* states_[kLanes];
  int32_t scratch_[kLanes][4] = {};
  __m128i s0_, s1_, s2_, s3_, c0_, c1_, c2_;
};

// floor((x + 2^(shift-1)) / 2^shift) of 32-bit lanes without the sum's
// overflow.
template <int shift>
inline __m128i RoundShift(__m128i x) {
  const __m128i low_bits = _mm_set1_epi32((1 << shift) - 1);
  const __m128i carry =
      _mm_srai_epi32(_mm_add_epi32(_mm_and_si128(x, low_bits), _mm_set1_epi32(1 << (shift - 1))), shift);
  return _mm_add_epi32(_mm_srai_epi32(x, shift), carry);
}

const int16_t* const kA = OstraSpl_kResampleAllpassA;
const int16_t* const kB = OstraSpl_kResampleAllpassB;

inline int32_t ShortToQ15(int16_t x) { return (int32_t{x} << 15) + (1 << 14); }

inline void StoreTwoShorts(int16_t* out, __m128i packed) {
  const int32_t both = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &both, sizeof(both));
}

// Four branches: A on the previous odd sample and B on sample 2i give output
// 2i, A on sample 2i and B on sample 2i+1 give output 2i+1. The samples are
// taken in Q15 in chunks, after the odd sample the last call ended with.
template <typename Sample, typename ToQ15>
void LowPassBy2(const Sample* in, int32_t len, int32_t* out, int32_t* state, ToQ15 toQ15) {
  int32_t* const states[kLanes] = {state, state + 4, state + 8, state + 12};
  const int16_t* const coefficients[kLanes] = {kA, kB, kA, kB};
  const int32_t half = len >> 1;
  int32_t delayed = state[12];
  Lanes lanes(states, coefficients);
  constexpr int32_t kChunk = 64;
  // The delayed sample, the chunk's samples, and one word that is loaded but
  // never used.
  alignas(16) int32_t q[2 * kChunk + 2];
  for (int32_t first = 0; first < half; first += kChunk) {
    const int32_t steps = std::min(kChunk, half - first);
    q[0] = delayed;
    for (int32_t j = 0; j < 2 * steps; ++j) q[1 + j] = toQ15(in[2 * first + j]);
    q[1 + 2 * steps] = 0;
#pragma GCC unroll 8  // the states then move between registers without copies
    for (int32_t i = 0; i < steps; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2 * i));
      const __m128i u = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 1, 0));
      const __m128i halves = _mm_srai_epi32(lanes.Step(u), 1);
      const __m128i sums = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m128i outputs = _mm_shuffle_epi32(_mm_srai_epi32(sums, 15), _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * (first + i)), outputs);
    }
    delayed = q[2 * steps];
  }
  lanes.Save();
}

}  // namespace

void OstraSpl_DownsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  int32_t* const states[kLanes] = {filtState, filtState + 4, nullptr, nullptr};
  const uint16_t* const coefficients[kLanes] = {OstraSpl_kResampleAllpass1, OstraSpl_kResampleAllpass2, nullptr,
                                                nullptr};
  Lanes16 lanes(states, coefficients);
  const __m128i rounding = _mm_set1_epi64x(1 << 10);
  const int half = len / 2;
#pragma GCC unroll 8
  for (int i = 0; i < half; ++i) {
    int32_t pair;
    std::memcpy(&pair, in + 2 * i, sizeof(pair));
    const __m128i u = _mm_slli_epi32(_mm_cvtepi16_epi32(_mm_cvtsi32_si128(pair)), 10);
    const __m128i y = lanes.Step(u);
    // (y1 + y2 + 1024) >> 11 of a 33-bit sum, in 64-bit lanes: the quotient
    // fits 22 bits, so the low word of a logical shift is the arithmetic one.
    const __m128i wide = _mm_cvtepi32_epi64(y);
    const __m128i sum = _mm_add_epi64(_mm_add_epi64(wide, _mm_unpackhi_epi64(wide, wide)), rounding);
    const __m128i quotient = _mm_srli_epi64(sum, 11);
    out[i] = static_cast<int16_t>(_mm_extract_epi16(_mm_packs_epi32(quotient, quotient), 0));
  }
  lanes.Save();
}

void OstraSpl_UpsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  int32_t* const states[kLanes] = {filtState, filtState + 4, nullptr, nullptr};
  const uint16_t* const coefficients[kLanes] = {OstraSpl_kResampleAllpass2, OstraSpl_kResampleAllpass1, nullptr,
                                                nullptr};
  Lanes16 lanes(states, coefficients);
#pragma GCC unroll 8
  for (int i = 0; i < len; ++i) {
    const __m128i y = RoundShift<10>(lanes.Step(_mm_set1_epi32(int32_t{in[i]} * 1024)));
    StoreTwoShorts(out + 2 * i, _mm_packs_epi32(y, y));
  }
  lanes.Save();
}

void OstraSpl_DownBy2IntToShortAVX2(int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  int32_t* const states[kLanes] = {state, state + 4, nullptr, nullptr};
  const int16_t* const coefficients[kLanes] = {kA, kB, nullptr, nullptr};
  Lanes lanes(states, coefficients);
  const int32_t half = len >> 1;
#pragma GCC unroll 8
  for (int32_t i = 0; i < half; ++i) {
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i halves = _mm_srai_epi32(lanes.Step(u), 1);
    // The halved outputs stand in place of their inputs, as in the portable form.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(in + 2 * i), halves);
    const __m128i sum = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(3, 2, 0, 1)));
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(sum, 15), sum);
    out[i] = static_cast<int16_t>(_mm_extract_epi16(packed, 0));
  }
  lanes.Save();
}

void OstraSpl_UpBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  int32_t* const states[kLanes] = {state + 4, state, nullptr, nullptr};
  const int16_t* const coefficients[kLanes] = {kB, kA, nullptr, nullptr};
  Lanes lanes(states, coefficients);
#pragma GCC unroll 8
  for (int32_t i = 0; i < len; ++i) {
    const __m128i y = lanes.Step(_mm_set1_epi32(ShortToQ15(in[i])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_srai_epi32(y, 15));
  }
  lanes.Save();
}

void OstraSpl_UpBy2IntToShortAVX2(const int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  int32_t* const states[kLanes] = {state + 4, state, nullptr, nullptr};
  const int16_t* const coefficients[kLanes] = {kB, kA, nullptr, nullptr};
  Lanes lanes(states, coefficients);
#pragma GCC unroll 8
  for (int32_t i = 0; i < len; ++i) {
    const __m128i y = _mm_srai_epi32(lanes.Step(_mm_set1_epi32(in[i])), 15);
    StoreTwoShorts(out + 2 * i, _mm_packs_epi32(y, y));
  }
  lanes.Save();
}

void OstraSpl_LPBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  LowPassBy2(in, len, out, state, [](int16_t x) { return ShortToQ15(x); });
}

void OstraSpl_LPBy2IntToIntAVX2(const int32_t* in, int32_t len, int32_t* out, int32_t* state) {
  LowPassBy2(in, len, out, state, [](int32_t x) { return x; });
}

#else

// Built without the lanes (the FFT then reports no AVX2): the portable
// forms run everywhere.
void OstraSpl_DownsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  OstraSpl_DownsampleBy2Portable(in, len, out, filtState);
}
void OstraSpl_UpsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  OstraSpl_UpsampleBy2Portable(in, len, out, filtState);
}
void OstraSpl_DownBy2IntToShortAVX2(int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  OstraSpl_DownBy2IntToShortPortable(in, len, out, state);
}
void OstraSpl_UpBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  OstraSpl_UpBy2ShortToIntPortable(in, len, out, state);
}
void OstraSpl_UpBy2IntToShortAVX2(const int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  OstraSpl_UpBy2IntToShortPortable(in, len, out, state);
}
void OstraSpl_LPBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  OstraSpl_LPBy2ShortToIntPortable(in, len, out, state);
}
void OstraSpl_LPBy2IntToIntAVX2(const int32_t* in, int32_t len, int32_t* out, int32_t* state) {
  OstraSpl_LPBy2IntToIntPortable(in, len, out, state);
}

#endif
