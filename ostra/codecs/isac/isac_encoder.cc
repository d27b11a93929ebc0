// The iSAC encoder: 10 ms of 16-kHz speech per call, one packet per 30-ms
// frame or per two blocks of a 60-ms frame, with the payload limit's one
// rescaling retry and, in adaptive mode, padding up to the rate model's
// minimum size. Runs on the instance's thread.
#include <cstring>

#include "ostra/codecs/isac/isac_analysis.h"
#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/codecs/isac/isac_kernels.h"

namespace {

// The two tables share an index. kScaleSteps is the part of the spectrum's bytes that may remain,
// in 32nds, and kScales the factor applied for it, in 16384ths. Entry 3 pairs 12/32 of the bytes
// with 1408/16384, about 0.086 of the amplitude. Entry 0 silences the block.
constexpr int16_t kScaleSteps[8] = {0, 6, 9, 12, 16, 19, 22, 25};
constexpr int16_t kScales[8] = {0, 348, 828, 1408, 2015, 3195, 3500, 3500};

// Puts back the coder state and the words on either side of the saved position, which later bytes
// or a carry may have altered. The tests skip the word after a full buffer and the word before an
// empty one.
void Restore(IsacfixStreamWriter* w, const IsacfixRateSnapshot& s) {
  w->W = s.W;
  w->V = s.V;
  w->position = s.position;
  w->half = s.half;
  if (s.position < kIsacStreamBytes / 2) w->stream[s.position] = s.word_at;
  if (s.position > 0) w->stream[s.position - 1] = s.word_before;
}

}  // namespace

// The part initializers run after the memset so that their values survive it. Frame length and
// payload limits stay 0 here and must be set before encoding, since only 480 and 960 can be coded
// as a length.
void OstraIsacfix_InitEncoderState(IsacfixEncoderState* e) {
  std::memset(e, 0, sizeof(*e));
  OstraIsacfix_ResetWriter(&e->writer);
  OstraIsacfix_InitPitchAnalysis(&e->pitch);
  OstraIsacfix_InitPitchFilter(&e->prefilter);
  OstraIsacfix_InitLpcAnalysis(&e->lpc);
  OstraIsacfix_InitRateModel(&e->rate_model);
}

// Returns 0 while samples are being gathered and after the first half of a 60-ms packet, the byte
// count once a packet is complete, or a negative code.
int OstraIsacfix_EncodeBlock(const int16_t* samples, IsacfixInstance* instance, int16_t coding_mode) {
  IsacfixEncoderState* e = &instance->encoder;
  IsacfixStreamWriter* w = &e->writer;
  const bool adaptive = coding_mode == 0;
  if (e->fill == 0) e->current_frame_length = e->new_frame_length;
  std::memcpy(e->buffer + e->fill, samples, 160 * sizeof(int16_t));
  e->fill = static_cast<int16_t>(e->fill + 160);
  if (e->fill < kIsacFrameSamples) return 0;
  e->fill = 0;

  // A packet whose first half is coded stays a 60-ms packet even when the
  // frame length changed in between: the new length starts with the next one.
  const int16_t packet_length = e->half_flag ? 960 : e->current_frame_length;
  const bool sixty = packet_length == 960;
  const bool first_block = !sixty || e->half_flag == 0;
  if (first_block) {
    // Only the first block resets the writer and codes the header. The second half of a 60-ms
    // packet continues the same arithmetic-coded stream.
    OstraIsacfix_ResetWriter(w);
    if (adaptive) {
      e->bottleneck = OstraIsacfix_GetSendBandwidth(&instance->estimator);
      e->max_delay = OstraIsacfix_GetSendMaxDelay(&instance->estimator);
      if (!sixty && !e->fixed_frame_length)
        e->new_frame_length = OstraIsacfix_GetNewFrameLength(e->bottleneck, e->current_frame_length);
    }
    // The analysis aims at 901/1024 of the bottleneck, about 88 percent: 32000 gives 28156.
    e->lpc_target_level = OstraIsacfix_GetLpcTargetLevel((e->bottleneck * 901) >> 10, e->current_frame_length);
    int result = OstraIsacfix_EncodeFrameLength(e->current_frame_length, w);
    if (result < 0) return result;
    result = OstraIsacfix_EncodeBandwidthIndex(OstraIsacfix_GetDownlinkIndex(&instance->estimator), w);
    if (result < 0) return result;
  }
  // Clearing half_flag drops a half-built packet, so the next block starts a new one. The header
  // returns above need no such reset, as half_flag is already 0 there.
  auto fail = [&](int code) {
    e->half_flag = 0;
    return code;
  };

  int16_t low[264], high[264];
  OstraIsacfix_SplitBands(e->buffer, low, high, &e->split);

  int16_t lags[4], gains[4], prefiltered[264];
  OstraIsacfix_AnalyzePitch(low, &e->pitch, lags, gains);
  // Gains are written before lags because the decoder needs them to decode the lags.
  int result = OstraIsacfix_EncodePitchGains(gains, w);
  if (result < 0) return fail(result);
  result = OstraIsacfix_EncodePitchLags(lags, gains, w);
  if (result < 0) return fail(result);
  OstraIsacfix_PrefilterForLpc(low, &e->pitch, lags, gains, prefiltered);

  int16_t low_k[kIsacSubframes * kIsacLowOrder], high_k[kIsacSubframes * kIsacHighOrder];
  int32_t lpc_gains[2 * kIsacSubframes];
  OstraIsacfix_AnalyzeLpc(prefiltered, high, gains, &e->lpc, e->lpc_target_level, low_k, high_k, lpc_gains);
  int16_t model;
  result = OstraIsacfix_EncodeLpc(lpc_gains, low_k, high_k, &model, w, &e->snapshot);
  if (result < 0) return fail(result);

  const int16_t average_gain = static_cast<int16_t>((gains[0] + gains[1] + gains[2] + gains[3]) >> 2);
  // Bytes written so far, where half is 0 if the current word's high byte is filled: position 20
  // with half 0 is 41 bytes.
  const int before_spectrum = 2 * w->position + 1 - w->half;

  int32_t low_gains[kIsacSubframes], high_gains[kIsacSubframes];
  for (int s = 0; s < kIsacSubframes; ++s) low_gains[s] = lpc_gains[2 * s], high_gains[s] = lpc_gains[2 * s + 1];
  int16_t low_residual[240], filtered[240], high_residual[240];
  OstraIsacfix_LatticeAnalysis(kIsacLowOrder, e->low_lattice.backward, low, low_residual, low_k, low_gains, 0);
  OstraIsacfix_PitchFilter(low_residual, filtered, &e->prefilter, lags, gains, 1);
  OstraIsacfix_LatticeAnalysis(kIsacHighOrder, e->high_lattice.backward, high, high_residual, high_k, high_gains, 1);

  int16_t real[240], imaginary[240];
  OstraIsacfix_kKernels.time_to_spectrum(filtered, high_residual, real, imaginary);
  result = OstraIsacfix_EncodeSpectrum(real, imaginary, w, average_gain);
  if (result < 0 && result != -6440) return fail(result);

  // The 3 spare bytes cover the one byte that 2 * position can miss and the two that
  // OstraIsacfix_FinishStream may add. A first half is instead held to half the packet's limit.
  const int limit = sixty ? (first_block ? e->payload_limit_60 >> 1 : e->payload_limit_60 - 3)
                          : e->payload_limit_30 - 3;
  if (result == -6440 || 2 * w->position > limit) {
    int j = 0;
    if (result != -6440) {
      const int spectrum = 2 * w->position + 1 - before_spectrum - w->half;
      // With limit 100, 40 bytes before the spectrum and 100 in it, allowed is 60 * 32 = 1920.
      // Steps 25 and 22 need 2500 and 2200, step 19 needs 1900, so j is 5. After a full buffer the
      // size is unknown and j stays 0.
      const int16_t allowed = static_cast<int16_t>((limit - before_spectrum) * 32);
      for (int k = 7; k > 0; --k) {
        if (allowed >= kScaleSteps[k] * spectrum) {
          j = k;
          break;
        }
      }
    }
    const int32_t scale = kScales[j];
    for (int k = 0; k < 240; ++k) {
      real[k] = static_cast<int16_t>((real[k] * scale) >> 14);
      imaginary[k] = static_cast<int16_t>((imaginary[k] * scale) >> 14);
    }
    for (int k = 0; k < 2 * kIsacSubframes; ++k)
      lpc_gains[k] = ((lpc_gains[k] >> 16) * scale << 2) + (((lpc_gains[k] & 0xFFFF) * scale) >> 14);
    // Rewinds to the snapshot filled during the LPC coding, so the scaled gains and spectrum
    // overwrite the first attempt while the earlier symbols stay.
    Restore(w, e->snapshot);
    result = OstraIsacfix_RequantizeLpcGains(lpc_gains, w);
    if (result >= 0) result = OstraIsacfix_EncodeSpectrum(real, imaginary, w, average_gain);
    if (result < 0 && result != -6440) return fail(result);
    if (result == -6440 || 2 * w->position > limit) {
      // A first half still over its share is kept, because the whole packet is measured against
      // the 60-ms limit when the second half is coded.
      if (sixty && first_block) {
        e->half_flag = 1;
        return 0;
      }
      return fail(result == -6440 ? -6440 : -6450);
    }
  }

  if (sixty && first_block) {
    e->half_flag = 1;
    return 0;
  }
  if (sixty) {
    e->half_flag = 0;
    if (adaptive && !e->fixed_frame_length)
      e->new_frame_length = OstraIsacfix_GetNewFrameLength(e->bottleneck, packet_length);
  }
  const int n = OstraIsacfix_FinishStream(w);
  if (n < 0) return fail(n);
  if (!adaptive) {
    OstraIsacfix_UpdateRateModel(&e->rate_model, n, packet_length, e->bottleneck);
    return n;
  }
  // The cap stops padding from breaking the payload limit. A target not above n leaves the packet
  // as it is.
  int target = OstraIsacfix_GetMinBytes(&e->rate_model, n, packet_length, e->bottleneck, e->max_delay);
  const int cap = sixty ? e->payload_limit_60 : e->payload_limit_30;
  if (target > cap) target = cap;
  return OstraIsacfix_Pad(w, n, target, &e->padding_seed);
}

// Coding a stored frame again at another rate needs the frame's coded
// parameters, which the instance does not keep: the operation refuses.
int OstraIsacfix_EncodeNewBitStream(IsacfixInstance*, int16_t, int16_t, uint8_t*) { return -1; }
