// The decoder's enhancer interface: keeps 640 samples of excitation, estimates
// the pitch of each new 80-sample block on a 2:1 down-sampled copy, joins the
// signal after a concealed gap and hands the delayed excitation to synthesis.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_decoder.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra_ilbc {
namespace {

constexpr int kBlock = 80;

// Best of three correlation peaks of one down-sampled 40-sample block, as a
// down-sampled lag in 10..59.
int BlockLag(const int16_t* block, int shift) {
  int32_t corr[50];
  OstraSpl_CrossCorrelation(corr, block, block - 10, 40, 50, static_cast<int16_t>(shift), -1);
  int64_t energy[50];
  for (int k = 0; k < 50; ++k) {
    const int16_t* lagged = block - 10 - k;
    int64_t e = 0;
    for (int i = 0; i < 40; ++i) e += (int64_t{lagged[i]} * lagged[i]) >> shift;
    energy[k] = e > 0 ? e : 1;
  }
  bool cleared[50] = {};
  int best = 0;
  bool have = false;
  for (int candidate = 0; candidate < 3; ++candidate) {
    int peak = -1;
    for (int k = 0; k < 50; ++k)
      if (!cleared[k] && (peak < 0 || corr[k] > corr[peak])) peak = k;
    if (peak < 0) break;
    for (int k = std::max(0, peak - 2); k <= std::min(49, peak + 2); ++k) cleared[k] = true;
    if (corr[peak] <= 0) continue;
    const __int128 lhs = static_cast<__int128>(corr[peak]) * corr[peak] * energy[best];
    const __int128 rhs = static_cast<__int128>(corr[best]) * corr[best] * energy[peak];
    if (!have || lhs > rhs) {
      best = peak;
      have = true;
    }
  }
  return best + 10;
}

}  // namespace

void Enhance(OstraIlbcfix_DecoderState* dec, const int16_t* excitation,
             const int16_t filters[kMaxSubframes][kLpcOrder + 1], int16_t* delayed) {
  const int bl = dec->block_length;
  int16_t* buffer = dec->enhancer_buffer;  // history in [0, 640)
  std::memmove(buffer, buffer + bl, sizeof(int16_t) * (kEnhancerHistory - bl));
  std::memcpy(buffer + kEnhancerHistory - bl, excitation, sizeof(int16_t) * bl);

  const bool mode30 = dec->mode == 30;
  const int new_blocks = mode30 ? 3 : 2;
  const int first_out = mode30 ? 320 : 440;
  const int join = mode30 ? 80 : 40;
  const int join_step = mode30 ? 202 : 400;
  std::memmove(dec->enhancer_periods, dec->enhancer_periods + new_blocks, sizeof(int16_t) * (8 - new_blocks));

  // Pitch of each newly arrived block on the down-sampled last bl + 120 samples.
  const int span = bl + 120;
  int16_t down[180];
  const int16_t* from = buffer + kEnhancerHistory - span - 6;
  OstraSpl_DownsampleFast(from, span + 6, down, span / 2, OstraIlbcfix_kEnhancerDownsample, 7, 2, 6);
  const int16_t max_abs = OstraSpl_MaxAbsValueW16(down, span / 2);
  const int bits = OstraSpl_GetSizeInBits(static_cast<uint32_t>(int32_t{max_abs} * max_abs));
  const int shift = std::max(0, bits - 25);
  int lags[3] = {};
  for (int b = 0; b < new_blocks; ++b) {
    const int at = (kEnhancerHistory - bl + kBlock * b - (kEnhancerHistory - span)) / 2;
    lags[b] = BlockLag(down + at, shift);
    dec->enhancer_periods[8 - new_blocks + b] = static_cast<int16_t>(8 * lags[b]);
  }
  dec->last_lag = 2 * lags[dec->previous_frame_state == 1 ? 0 : 1];

  if (dec->previous_frame_state == 1 || dec->previous_frame_state == 2) {
    // The new excitation repeated backwards by the pitch lag continues it over
    // the join, so that the delayed part does not jump at the frame border.
    const int lag = std::max<int>(1, static_cast<int>(dec->last_lag));
    const int border = kEnhancerHistory - bl;
    int16_t continuation[80];
    for (int k = 0; k < join; ++k) {
      int from_pos = border - join + k;
      while (from_pos < border) from_pos += lag;
      continuation[k] = buffer[from_pos];
    }
    if (dec->previous_frame_state == 1) {
      int64_t history_energy = 0, continuation_energy = 0;
      for (int k = 0; k < join; ++k) {
        history_energy += int64_t{buffer[border - join + k]} * buffer[border - join + k];
        continuation_energy += int64_t{continuation[k]} * continuation[k];
      }
      if (continuation_energy > 4 * history_energy && continuation_energy > 0) {
        // Scale down to the history's level, rising back to 1.0 over the last 16.
        const int32_t ratio_q28 = static_cast<int32_t>(std::min<int64_t>(
            (history_energy << 28) / continuation_energy, 2147483647));
        const int32_t gain = static_cast<int32_t>(OstraSpl_SqrtFloor(ratio_q28));  // Q14
        for (int k = 0; k < join; ++k) {
          int32_t g = gain;
          if (k >= join - 16) g = gain + ((16384 - gain) * (k - (join - 16) + 1)) / 16;
          continuation[k] = static_cast<int16_t>((int32_t{continuation[k]} * g) >> 14);
        }
      }
      for (int k = 1; k <= join; ++k) {
        const int pos = border - k;
        const int32_t w = k * join_step;
        buffer[pos] = static_cast<int16_t>(((int32_t{buffer[pos]} * w) >> 14) +
                                           ((16384 - w) * int32_t{continuation[join - k]}) / 16384);
      }
    } else {
      std::memcpy(buffer + border - join, continuation, sizeof(int16_t) * join);
      // Rebuild the synthesis and output-filter memories from the continuation.
      std::memset(dec->synthesis_memory, 0, sizeof(dec->synthesis_memory));
      std::memset(dec->hp_out_x, 0, sizeof(dec->hp_out_x));
      std::memset(dec->hp_out_y, 0, sizeof(dec->hp_out_y));
      const int n = std::min(lag, join);
      for (int pass = 0; pass < 2; ++pass) {
        int16_t synthesis[kLpcOrder + 80];
        int16_t discarded[80];
        std::memcpy(synthesis, dec->synthesis_memory, sizeof(dec->synthesis_memory));
        OstraSpl_FilterARFastQ12(buffer + border - join, synthesis + kLpcOrder,
                                 dec->old_synthesis_filters[dec->subframes - 1], kLpcOrder + 1, n);
        std::memcpy(dec->synthesis_memory, synthesis + n, sizeof(dec->synthesis_memory));
        HighPass(synthesis + kLpcOrder, n, OstraIlbcfix_kHpOutCoefficients, 11, dec->hp_out_x, dec->hp_out_y,
                 discarded);
      }
    }
  }
  (void)filters;
  std::memcpy(delayed, buffer + first_out, sizeof(int16_t) * bl);
}

}  // namespace ostra_ilbc
