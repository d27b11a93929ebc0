// The decoder's own concealment of a lost or damaged iLBC frame: pitch
// repetition of the last excitation mixed with noise from it, attenuated as
// the loss goes on.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_decoder.h"

namespace ostra_ilbc {
namespace {

// __builtin_clz is undefined for 0, so that input is handled apart.
int LeadingZeros(uint32_t v) { return v == 0 ? 32 : __builtin_clz(v); }

// Normalized correlation squared, corr^2 / (energy * lagged), with 1.0 = 32768.
int16_t Voicing(int64_t corr, int64_t energy, int64_t lagged) {
  if (energy <= 0) return 0;
  if (lagged <= 0) return 0;  // a silent lagged segment counts as energy 1 with no correlation
  // Squaring a 64-bit correlation needs 128 bits, and so does the product of the energies.
  const __int128 num = static_cast<__int128>(corr) * corr * 32768;
  const __int128 den = static_cast<__int128>(energy) * lagged;
  const __int128 v = num / den;
  return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// Maps voicing to the share of pitch repetition: none below 840, full above 7868. Between them it
// follows a straight line from the last table row that starts at or below v.
int16_t PitchFactor(int16_t v) {
  if (v > 7868) return 32767;
  if (v < 840) return 0;
  int i = 5;
  while (i > 0 && OstraIlbcfix_kPlcPitchFactor[i][0] > v) --i;
  const int32_t p = OstraIlbcfix_kPlcPitchFactor[i][1] +
                    ((int32_t{OstraIlbcfix_kPlcPitchFactor[i][2]} * (v - OstraIlbcfix_kPlcPitchFactor[i][0])) >> 11);
  return static_cast<int16_t>(std::min<int32_t>(32767, p));
}

}  // namespace

void Conceal(OstraIlbcfix_DecoderState* dec, int16_t* out) {
  const int bl = dec->block_length;
  const int16_t* prev = dec->previous_residual;
  ++dec->concealed_count;

  // Lag, voicing and scale are measured on the first lost frame only; further losses in a row
  // reuse them, since previous_residual then holds concealed signal.
  if (dec->previous_lost != 1) {
    int32_t max_abs = 0;
    for (int i = 0; i < bl; ++i) max_abs = std::max(max_abs, std::abs(int32_t{prev[i]}));
    // Larger peaks get a larger shift to keep the sums small: a peak of 10000 has 18 leading zeros
    // and gives 3, a peak of 1000 gives 0.
    dec->conceal_scale = static_cast<int16_t>(std::max(0, 39 - 2 * LeadingZeros(static_cast<uint32_t>(max_abs))));
    const int shift = dec->conceal_scale;
    const int last_lag = static_cast<int16_t>(dec->last_lag);
    // Limits the window so that prev[i - lag] stays inside the block even at the longest lag
    // tried. When nothing is left, the loop is skipped and the voicing becomes 0.
    const int n = std::min(60, bl - last_lag - 3);
    int best_lag = last_lag - 3;
    int64_t best_corr = 0, best_lagged = 0;
    bool first = true;
    for (int lag = last_lag - 3; n > 0 && lag <= last_lag + 3; ++lag) {
      int64_t corr = 0, lagged = 0;
      for (int i = bl - n; i < bl; ++i) {
        corr += (int64_t{prev[i]} * prev[i - lag]) >> shift;
        lagged += (int64_t{prev[i - lag]} * prev[i - lag]) >> shift;
      }
      const int64_t lagged_safe = lagged > 0 ? lagged : 1;
      const __int128 lhs = static_cast<__int128>(corr) * corr * (best_lagged > 0 ? best_lagged : 1);
      const __int128 rhs = static_cast<__int128>(best_corr) * best_corr * lagged_safe;
      if (first || lhs > rhs) {  // a later lag wins only when strictly better
        first = false;
        best_lag = lag;
        best_corr = lagged > 0 ? corr : 0;
        best_lagged = lagged;
      }
    }
    int64_t energy = 0;
    for (int i = bl - std::max(n, 0); i < bl; ++i) energy += (int64_t{prev[i]} * prev[i]) >> shift;
    dec->previous_lag = static_cast<int16_t>(best_lag);
    dec->conceal_voicing = Voicing(best_corr, energy, best_lagged);
  }

  const int lag = dec->previous_lag;
  const int shift = dec->conceal_scale;
  const int32_t pitch_factor = PitchFactor(dec->conceal_voicing);
  // Full level while the concealed frames total at most 320 samples, then 0.9.
  const int32_t frame_gain = dec->concealed_count * bl <= 320 ? 32767 : 29491;
  const int use_lag = lag < 80 ? 2 * lag : lag;

  int16_t noise[kMaxBlock];
  int64_t energy = 0;
  for (int i = 0; i < bl; ++i) {
    dec->seed = static_cast<int16_t>(static_cast<uint16_t>(dec->seed * 31821 + 13849));
    // Noise samples are picked 53 to 116 positions back. The double modulo wraps negative
    // positions: with a block of 160, position -53 becomes 107.
    const int noise_at = ((i - (53 + (dec->seed & 63))) % bl + bl) % bl;
    noise[i] = prev[noise_at];
    // Repeats the previous block until use_lag samples exist, then continues from the output
    // itself.
    const int16_t pitch = i - use_lag < 0 ? prev[i - use_lag + bl] : out[i - use_lag];
    // Within the block the level falls as well: full for 80 samples, 0.95 for the next 80, 0.9
    // after that.
    const int32_t gain = i < 80 ? frame_gain : ((frame_gain * (i < 160 ? 31130 : 29491)) >> 15);
    const int32_t mixed = (pitch_factor * pitch + (32767 - pitch_factor) * noise[i] + 16384) >> 15;
    out[i] = static_cast<int16_t>((mixed * gain) >> 15);
    energy += (int64_t{out[i]} * out[i]) >> (shift + 1);
  }
  // If the result averages below a magnitude of about 30 (900 is 30 squared), the unattenuated
  // noise replaces it.
  if (energy < ((int64_t{900} * bl) >> (shift + 1))) std::memcpy(out, noise, sizeof(int16_t) * bl);

  // The next loss continues from this output, so the attenuation builds up from frame to frame.
  std::memcpy(dec->previous_residual, out, sizeof(int16_t) * bl);
  dec->previous_lost = 1;
}

}  // namespace ostra_ilbc
