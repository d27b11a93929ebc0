// The iSAC decoder: one packet into 480 or 960 samples of 16-kHz speech, and
// the header-only pass that feeds the bandwidth estimator. Runs on the
// instance's thread; the payload is only read.
#include <cstring>

#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

// The pitch filter is set up after the memset, which would otherwise wipe it. first_frame makes
// the next decoded block blend in its first 80 low-band samples.
void OstraIsacfix_InitDecoderState(IsacfixDecoderState* d) {
  std::memset(d, 0, sizeof(*d));
  OstraIsacfix_InitPitchFilter(&d->postfilter);
  d->first_frame = 1;
}

// Returns the byte length reached by the last block's spectrum, or the negative code of the step
// that failed. The reads must keep the encoder's write order, because each symbol narrows the
// range the next is read from. When a second block fails, the first one's samples and filter
// states have already been updated.
int OstraIsacfix_DecodeFrame(IsacfixDecoderState* d, int16_t* samples, IsacfixStreamReader* reader,
                             int16_t* frame_length) {
  int result = OstraIsacfix_DecodeFrameLength(reader, frame_length);
  if (result < 0) return result;
  int16_t bandwidth_index;
  result = OstraIsacfix_DecodeBandwidthIndex(reader, &bandwidth_index);
  if (result < 0) return result;
  const int blocks = *frame_length / kIsacFrameSamples;
  int length = 0;
  for (int block = 0; block < blocks; ++block) {
    int16_t gains[4], lags[4];
    result = OstraIsacfix_DecodePitchGains(reader, gains);
    if (result < 0) return result;
    result = OstraIsacfix_DecodePitchLags(reader, gains, lags);
    if (result < 0) return result;
    int32_t lpc_gains[2 * kIsacSubframes];
    int16_t low_k[kIsacSubframes * kIsacLowOrder], high_k[kIsacSubframes * kIsacHighOrder], model;
    result = OstraIsacfix_DecodeLpc(reader, lpc_gains, low_k, high_k, &model);
    if (result < 0) return result;
    // Taken before gains[0] is lowered below, so the dither and the output factor both use the
    // gain as coded.
    const int16_t average_gain = static_cast<int16_t>((gains[0] + gains[1] + gains[2] + gains[3]) >> 2);
    int16_t real[240], imaginary[240];
    length = OstraIsacfix_DecodeSpectrum(reader, real, imaginary, average_gain);
    if (length < 0) return length;

    int32_t low32[240], high32[240];
    OstraIsacfix_kKernels.spectrum_to_time(real, imaginary, low32, high32);
    int16_t low[240];
    for (int k = 0; k < 240; ++k) low[k] = OstraSpl_SatW64ToW16((int64_t{low32[k]} + 64) >> 7);

    // The first pitch gain drops to 700/1024, so 1000 becomes 683, and 80 samples cross from
    // overlap to the new signal under mirrored windows. With overlap still zero from
    // initialization this is a plain fade-in.
    if (d->first_frame) {
      gains[0] = static_cast<int16_t>((gains[0] * 700) >> 10);
      int16_t window[80];
      OstraSpl_GetHanningWindow(window, 80);
      for (int j = 0; j < 80; ++j)
        low[j] = OstraSpl_SatW32ToW16(((d->overlap[j] * window[79 - j]) >> 14) + ((low[j] * window[j]) >> 14));
      d->first_frame = 0;
    }
    int16_t filtered[240];
    OstraIsacfix_PitchFilter(low, filtered, &d->postfilter, lags, gains, 4);

    // Output drops as the pitch gain rises: an average of 0 gives 65536 and 1000 gives 58280. Even
    // at 65536 the product with a 16-bit sample fits in 32 bits.
    const int32_t factor = ((262144 - 29 * average_gain) >> 5) << 3;
    int32_t input[240];
    for (int k = 0; k < 240; ++k) input[k] = filtered[k] * factor;
    int32_t low_gains[kIsacSubframes], high_gains[kIsacSubframes];
    for (int s = 0; s < kIsacSubframes; ++s) low_gains[s] = lpc_gains[2 * s], high_gains[s] = lpc_gains[2 * s + 1];
    int16_t low_out[240], high_out[240];
    OstraIsacfix_LatticeSynthesis(kIsacLowOrder, d->low_lattice, input, low_k, low_gains, 0, low_out);
    // The low band was divided by 128 and multiplied by up to 65536, a net 512, so the high band
    // takes 512 to stay on the same scale.
    for (int k = 0; k < 240; ++k) input[k] = OstraSpl_SatW64ToW32(int64_t{high32[k]} * 512);
    OstraIsacfix_LatticeSynthesis(kIsacHighOrder, d->high_lattice, input, high_k, high_gains, 1, high_out);

    int16_t first[240], second[240];
    for (int k = 0; k < 240; ++k) {
      first[k] = OstraSpl_SatW32ToW16(int32_t{low_out[k]} + high_out[k] + 1);
      second[k] = OstraSpl_SatW32ToW16(int32_t{low_out[k]} - high_out[k]);
    }
    OstraIsacfix_JoinBands(first, second, samples + kIsacFrameSamples * block, &d->join);
  }
  return length;
}

// Passes the frame's duration in milliseconds: 480 samples give 30 and 960 give 60. A bad header
// returns before the estimator is touched. The reader is left past the header with its range
// narrowed, so a full decode of the same payload needs a freshly reset reader.
int OstraIsacfix_DecodeForBandwidthEstimate(IsacfixBandwidthEstimator* estimator, IsacfixStreamReader* reader,
                                            int16_t length, uint16_t sequence, uint32_t send_time,
                                            uint32_t arrival) {
  int16_t frame_length, index;
  int result = OstraIsacfix_DecodeFrameLength(reader, &frame_length);
  if (result < 0) return result;
  result = OstraIsacfix_DecodeBandwidthIndex(reader, &index);
  if (result < 0) return result;
  return OstraIsacfix_UpdateBandwidthEstimator(estimator, sequence, static_cast<int16_t>(frame_length * 1000 / 16000),
                                               send_time, arrival, length, index);
}
