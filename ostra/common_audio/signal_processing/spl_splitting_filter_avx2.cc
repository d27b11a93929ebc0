// The band splitter's two allpass chains (one per polyphase component) in
// the two lanes of a register: they are independent filters over the same
// block, so their sections step together. Every lane computes the words of
// the portable writing: the saturating difference and the Q16 scaling are
// rebuilt from 32-bit lane operations, with the scaling's sum wrapping as
// the portable one does.
#include "ostra/common_audio/signal_processing/spl_lanes.h"

#if defined(__AVX2__)

#include <smmintrin.h>

#include <cstdint>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

constexpr int kBandLength = 160;

// a - b saturated to 32 bits.
inline __m128i SubSat32(__m128i a, __m128i b) {
  const __m128i difference = _mm_sub_epi32(a, b);
  // Overflow: the operands' signs differ and the result's differs from a's.
  const __m128i overflow = _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, difference));
  const __m128i rail = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
  return _mm_castps_si128(
      _mm_blendv_ps(_mm_castsi128_ps(difference), _mm_castsi128_ps(rail), _mm_castsi128_ps(overflow)));
}

// c + (b >> 16) * a + ((b & 0xFFFF) * a >> 16), wrapped to 32 bits; a below 2^16.
inline __m128i ScaleDiff32(__m128i a, __m128i b, __m128i c) {
  const __m128i high = _mm_mullo_epi32(_mm_srai_epi32(b, 16), a);
  const __m128i low = _mm_srli_epi32(_mm_mullo_epi32(_mm_and_si128(b, _mm_set1_epi32(0xFFFF)), a), 16);
  return _mm_add_epi32(_mm_add_epi32(c, high), low);
}

// Three sections over `pairs` (lane 0 of each pair for the first chain, lane
// 1 for the second), in place, each chain with its coefficients and its six
// state words (input and output of each section).
void TwoChains(int32_t* pairs, const uint16_t* first_coefficients, int32_t* first_state,
               const uint16_t* second_coefficients, int32_t* second_state) {
  for (int section = 0; section < 3; ++section) {
    int32_t* const first = first_state + 2 * section;
    int32_t* const second = second_state + 2 * section;
    const __m128i c = _mm_setr_epi32(first_coefficients[section], second_coefficients[section], 0, 0);
    __m128i previous_in = _mm_setr_epi32(first[0], second[0], 0, 0);
    __m128i previous_out = _mm_setr_epi32(first[1], second[1], 0, 0);
#pragma GCC unroll 8  // the states then move between registers without copies
    for (int n = 0; n < kBandLength; ++n) {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 2 * n));
      previous_out = ScaleDiff32(c, SubSat32(x, previous_out), previous_in);
      previous_in = x;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs + 2 * n), previous_out);
    }
    first[0] = _mm_extract_epi32(previous_in, 0);
    second[0] = _mm_extract_epi32(previous_in, 1);
    first[1] = _mm_extract_epi32(previous_out, 0);
    second[1] = _mm_extract_epi32(previous_out, 1);
  }
}

}  // namespace

void OstraSpl_AnalysisQMFAVX2(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                              int32_t* filter_state2) {
  // Lane 0: the odd samples through the first chain; lane 1: the even ones
  // through the second.
  alignas(16) int32_t pairs[2 * kBandLength];
  for (int i = 0; i < kBandLength; ++i) {
    pairs[2 * i] = int32_t{in_data[2 * i + 1]} * 1024;
    pairs[2 * i + 1] = int32_t{in_data[2 * i]} * 1024;
  }
  TwoChains(pairs, OstraSpl_kAllPassFilter1, filter_state1, OstraSpl_kAllPassFilter2, filter_state2);
  for (int i = 0; i < kBandLength; ++i) {
    const int64_t first = pairs[2 * i], second = pairs[2 * i + 1];
    low_band[i] = OstraSpl_SatW64ToW16((first + second + 1024) >> 11);
    high_band[i] = OstraSpl_SatW64ToW16((first - second + 1024) >> 11);
  }
}

void OstraSpl_SynthesisQMFAVX2(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                               int32_t* filter_state1, int32_t* filter_state2) {
  // Lane 0: the sum of the bands through the first chain; lane 1: their
  // difference through the second.
  alignas(16) int32_t pairs[2 * kBandLength];
  for (int i = 0; i < kBandLength; ++i) {
    pairs[2 * i] = (int32_t{low_band[i]} + high_band[i]) * 1024;
    pairs[2 * i + 1] = (int32_t{low_band[i]} - high_band[i]) * 1024;
  }
  TwoChains(pairs, OstraSpl_kAllPassFilter2, filter_state1, OstraSpl_kAllPassFilter1, filter_state2);
  for (int i = 0; i < kBandLength; ++i) {
    out_data[2 * i] = OstraSpl_SatW64ToW16((int64_t{pairs[2 * i + 1]} + 512) >> 10);
    out_data[2 * i + 1] = OstraSpl_SatW64ToW16((int64_t{pairs[2 * i]} + 512) >> 10);
  }
}

#else

// Built without the lanes (the FFT then reports no AVX2).
void OstraSpl_AnalysisQMFAVX2(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                              int32_t* filter_state2) {
  OstraSpl_AnalysisQMFPortable(in_data, low_band, high_band, filter_state1, filter_state2);
}
void OstraSpl_SynthesisQMFAVX2(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                               int32_t* filter_state1, int32_t* filter_state2) {
  OstraSpl_SynthesisQMFPortable(low_band, high_band, out_data, filter_state1, filter_state2);
}

#endif
