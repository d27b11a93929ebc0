// The two-band splitting filter: a quadrature mirror pair built from two
// cascades of three allpass sections. Analysis and synthesis also have a
// writing with the two cascades in register lanes
// (spl_splitting_filter_avx2.cc), taken where the processor has AVX2.
#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/signal_processing/spl_lanes.h"

namespace {

// Each call handles this fixed block per band, so analysis reads 320 input samples and synthesis
// writes 320.
constexpr int kBandLength = 160;

// First-order allpass, y[n] = x[n-1] + c * (x[n] - y[n-1]) with c in Q16. The length must be at
// least 1, and x and y must be separate buffers, because x[n-1] is still read after y[n-1] has
// been written.
void Section(const int32_t* x, int length, int32_t* y, uint16_t c, int32_t* state) {
  y[0] = OstraSpl_ScaleDiff32(c, OstraSpl_SubSatW32(x[0], state[1]), state[0]);
  for (int n = 1; n < length; ++n) y[n] = OstraSpl_ScaleDiff32(c, OstraSpl_SubSatW32(x[n], y[n - 1]), x[n - 1]);
  // The last input and output stand in for x[-1] and y[-1] in the next call, so consecutive blocks
  // filter as one continuous signal.
  state[0] = x[length - 1];
  state[1] = y[length - 1];
}

}  // namespace

// The three sections bounce between the two buffers, so the result ends in out_data and in_data is
// destroyed. Each section owns two consecutive words of the six in filter_state.
void OstraSpl_AllPassQMF(int32_t* in_data, int data_length, int32_t* out_data,
                         const uint16_t* filter_coefficients, int32_t* filter_state) {
  if (data_length <= 0) return;
  Section(in_data, data_length, out_data, filter_coefficients[0], filter_state);
  Section(out_data, data_length, in_data, filter_coefficients[1], filter_state + 2);
  Section(in_data, data_length, out_data, filter_coefficients[2], filter_state + 4);
}

void OstraSpl_AnalysisQMFPortable(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                                  int32_t* filter_state2) {
  int32_t odd[kBandLength], even[kBandLength], filter1[kBandLength], filter2[kBandLength];
  for (int i = 0; i < kBandLength; ++i) {
    // Ten fractional bits are added for the filters; even -32768 becomes only -2^25, well inside
    // 32 bits.
    even[i] = int32_t{in_data[2 * i]} * 1024;
    odd[i] = int32_t{in_data[2 * i + 1]} * 1024;
  }
  OstraSpl_AllPassQMF(odd, kBandLength, filter1, OstraSpl_kAllPassFilter1, filter_state1);
  OstraSpl_AllPassQMF(even, kBandLength, filter2, OstraSpl_kAllPassFilter2, filter_state2);
  for (int i = 0; i < kBandLength; ++i) {
    // The shift removes the ten fractional bits and halves the sum, with 1024 as rounding. Two
    // branches at 102400 give (204800 + 1024) >> 11 = 100 in the low band and 0 in the high band.
    low_band[i] = OstraSpl_SatW64ToW16((int64_t{filter1[i]} + filter2[i] + 1024) >> 11);
    high_band[i] = OstraSpl_SatW64ToW16((int64_t{filter1[i]} - filter2[i] + 1024) >> 11);
  }
}

void OstraSpl_SynthesisQMFPortable(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                                   int32_t* filter_state1, int32_t* filter_state2) {
  int32_t sum[kBandLength], difference[kBandLength], filter1[kBandLength], filter2[kBandLength];
  for (int i = 0; i < kBandLength; ++i) {
    sum[i] = (int32_t{low_band[i]} + high_band[i]) * 1024;
    difference[i] = (int32_t{low_band[i]} - high_band[i]) * 1024;
  }
  // The coefficient sets are swapped against the analysis, so each polyphase branch has passed
  // through both cascades by the end. The sum restores the odd samples and the difference the even
  // ones.
  OstraSpl_AllPassQMF(sum, kBandLength, filter1, OstraSpl_kAllPassFilter2, filter_state1);
  OstraSpl_AllPassQMF(difference, kBandLength, filter2, OstraSpl_kAllPassFilter1, filter_state2);
  for (int i = 0; i < kBandLength; ++i) {
    // The shift is 10 here, not 11, because adding or subtracting the bands already undid the
    // analysis halving.
    out_data[2 * i] = OstraSpl_SatW64ToW16((int64_t{filter2[i]} + 512) >> 10);
    out_data[2 * i + 1] = OstraSpl_SatW64ToW16((int64_t{filter1[i]} + 512) >> 10);
  }
}

namespace {

bool UseLanes() {
  // The processor is queried on the first call only, and later calls reuse the answer.
  static const bool lanes = OstraSpl_CpuHasAVX2();
  return lanes;
}

}  // namespace

void OstraSpl_AnalysisQMF(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                          int32_t* filter_state2) {
  if (UseLanes()) return OstraSpl_AnalysisQMFAVX2(in_data, low_band, high_band, filter_state1, filter_state2);
  OstraSpl_AnalysisQMFPortable(in_data, low_band, high_band, filter_state1, filter_state2);
}

void OstraSpl_SynthesisQMF(const int16_t* low_band, const int16_t* high_band, int16_t* out_data, int32_t* filter_state1,
                           int32_t* filter_state2) {
  if (UseLanes()) return OstraSpl_SynthesisQMFAVX2(low_band, high_band, out_data, filter_state1, filter_state2);
  OstraSpl_SynthesisQMFPortable(low_band, high_band, out_data, filter_state1, filter_state2);
}
