// iSAC's filter blocks: the band-splitting and band-joining filter banks,
// the normalized lattice filters, the pitch filter and the decimator of the
// pitch analysis. They run on the instance's states from its one thread.
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Adding 1 << 31, half of the 32 bits dropped by the shift, rounds the product to nearest instead
// of down.
int32_t HighRound(int64_t a, int64_t b) { return static_cast<int32_t>((a * b + (int64_t{1} << 31)) >> 32); }

// gain << 10 times every c_i, with the synthesis's rounding.
int32_t ScaledGain(int32_t gain, const int16_t* c, int order) {
  // A large gain is held at the 32-bit limit, because a wrapped value would make the scale
  // negative.
  int32_t p = OstraSpl_SatW64ToW32(int64_t{gain} << 10);
  // Each pass forms p * c[i] / 32768 in 32 bits by treating the upper and lower halves of p
  // separately; even 65535 * 32767 fits. With p = 1024 and c[i] = 16384 the lower half gives
  // (8388608 + 8192) >> 14 = 512.
  for (int i = 0; i < order; ++i)
    p = ((((p & 0xFFFF) * c[i] >> 1) + 8192) >> 14) + c[i] * (p >> 16) * 2;
  return p;
}

}  // namespace

// Filters in place. The state holds the two previous internal values, newest first; c[0] and c[1]
// feed them back, c[2] and c[3] add them to the output. The caller keeps one state per section and
// stream.
void OstraIsacfix_SecondOrderSection(int16_t* samples, int count, const int32_t* c, int32_t* state) {
  for (int i = 0; i < count; ++i) {
    const int32_t x = samples[i];
    const int32_t m0 = HighRound(c[0], state[0]), m1 = HighRound(c[1], state[1]);
    const int32_t m2 = HighRound(c[2], state[0]), m3 = HighRound(c[3], state[1]);
    samples[i] = OstraSpl_SatW64ToW16(x + ((int64_t{m2} + m3) >> 7));
    const int64_t v = int64_t{4} * x - m0 - m1;
    // The limits are tested before the multiplication by 4, so the stored value fits 32 bits: the
    // largest v that passes, (1 << 29) - 1, becomes 0x7FFFFFFC.
    const int32_t s0 = v >= (1 << 29) ? 0x7FFFFFFC : (v < -(1 << 29) ? INT32_MIN : static_cast<int32_t>(v * 4));
    state[1] = state[0];
    state[0] = s0;
  }
}

void OstraIsacfix_AllpassBranches(int16_t* p, int16_t* q, const int16_t* pc, const int16_t* qc, int count,
                                  int32_t* p_state, int32_t* q_state) {
  // Each branch is two sections in series, in place: the second call reads what the first one
  // wrote. Every section owns one state word, so the four words must not be exchanged between
  // calls.
  auto section = OstraIsacfix_kKernels.allpass_section;
  section(p, count, pc[0], &p_state[0]);
  section(p, count, pc[1], &p_state[1]);
  section(q, count, qc[0], &q_state[0]);
  section(q, count, qc[1], &q_state[1]);
}

// Returns 264 samples per band: 240 final ones, which trail the input by 24 band samples, and 24
// of look-ahead. The input buffer is overwritten by the high-pass.
void OstraIsacfix_SplitBands(int16_t* input, int16_t* low, int16_t* high, IsacfixSplitState* state) {
  OstraIsacfix_SecondOrderSection(input, 480, OstraIsacfix_kInputHighpass, state->highpass);
  int16_t p[264], q[264];
  std::memcpy(p, state->delay_p, sizeof(state->delay_p));
  std::memcpy(q, state->delay_q, sizeof(state->delay_q));
  for (int i = 0; i < 240; ++i) {
    p[kIsacLookAhead + i] = input[2 * i + 1];
    q[kIsacLookAhead + i] = input[2 * i];
  }
  // The newest 24 unfiltered samples are saved now, because the branches below overwrite p and q.
  // The next call puts them in front of its own 240.
  std::memcpy(state->delay_p, p + 240, sizeof(state->delay_p));
  std::memcpy(state->delay_q, q + 240, sizeof(state->delay_q));
  const int16_t* pc = OstraIsacfix_kAllpassCoefficients[0];
  const int16_t* qc = OstraIsacfix_kAllpassCoefficients[1];
  OstraIsacfix_AllpassBranches(p, q, pc, qc, 240, state->allpass_p, state->allpass_q);
  // The look-ahead runs on copied states. The next call filters these same 24 samples again as its
  // first ones, so the kept states must stop at sample 240.
  int32_t ps[2] = {state->allpass_p[0], state->allpass_p[1]};
  int32_t qs[2] = {state->allpass_q[0], state->allpass_q[1]};
  OstraIsacfix_AllpassBranches(p + 240, q + 240, pc, qc, kIsacLookAhead, ps, qs);
  for (int i = 0; i < 264; ++i) {
    // The 32-bit sum and difference are halved to return to 16 bits: 32767 and -32768 differ by
    // 65535, which becomes 32767.
    low[i] = OstraSpl_SatW32ToW16((int32_t{p[i]} + q[i]) >> 1);
    high[i] = OstraSpl_SatW32ToW16((int32_t{p[i]} - q[i]) >> 1);
  }
}

void OstraIsacfix_JoinBands(const int16_t* low, const int16_t* high, int16_t* output, IsacfixJoinState* state) {
  // The branches work in place and the inputs are const, hence the copies.
  int16_t a[240], b[240];
  std::memcpy(a, low, sizeof(a));
  std::memcpy(b, high, sizeof(b));
  // The coefficient sets are swapped against SplitBands. Odd samples passed set 0 there and pass
  // set 1 here, even samples the reverse, so both phases go through the same two sets overall.
  OstraIsacfix_AllpassBranches(a, b, OstraIsacfix_kAllpassCoefficients[1], OstraIsacfix_kAllpassCoefficients[0],
                               240, state->allpass_low, state->allpass_high);
  for (int i = 0; i < 240; ++i) {
    output[2 * i] = b[i];
    output[2 * i + 1] = a[i];
  }
  OstraIsacfix_SecondOrderSection(output, 480, OstraIsacfix_kOutputSections[0], state->section1);
  OstraIsacfix_SecondOrderSection(output, 480, OstraIsacfix_kOutputSections[1], state->section2);
}

void OstraIsacfix_LatticeSynthesis(int order, int32_t* state, const int32_t* input, const int16_t* reflection,
                                   const int32_t* gains, int band, int16_t* output) {
  // Rows of reflection coefficients are spaced by the band's full order, whatever order is passed;
  // c has room for at most 12.
  const int stride = band == 0 ? kIsacLowOrder : kIsacHighOrder;
  for (int sub = 0; sub < kIsacSubframes; ++sub) {
    const int16_t* k = reflection + sub * stride;
    int16_t c[kIsacLowOrder];
    OstraSpl_SqrtOfOneMinusXSquared(k, order, c);
    const int32_t p = ScaledGain(gains[sub], c, order);
    const int z = p == 0 ? 0 : OstraSpl_NormW32(p);
    // e is p scaled to 16 significant bits for the division, and z remembers the shift. For p = 1
    // << 20, z is 10 and e is 16384; v16 becomes 32767 and the later shift by 18 yields about
    // input * 4 / p.
    const int32_t e = z < 16 ? p >> (16 - z) : p << (z - 16);
    // A zero gain leaves the subframe silent instead of dividing by zero.
    const int32_t v = e == 0 ? 0 : OstraSpl_DivW32W16(0x7FFFFFFF, static_cast<int16_t>(e));
    const int32_t v16 = (v >> 2) > 32767 ? 32767 : (v >> 2);
    for (int n = 0; n < 40; ++n) {
      int64_t x = ((int64_t{input[sub * 40 + n]} * 2) * v16) >> 16;
      // A multiplication replaces the left shift because x may be negative.
      x = z >= 28 ? x * (int64_t{1} << (z - 28)) : x >> (28 - z);
      int32_t f = OstraSpl_SatW64ToW16(x);
      // Runs from the top stage down so that state[i - 1] still holds the previous sample's value
      // when it is read. Each stage needs the old f for state[i] before f itself is replaced.
      for (int i = order; i >= 1; --i) {
        const int32_t g = state[i - 1];
        state[i] = OstraSpl_SatW32ToW16((c[i - 1] * g + k[i - 1] * f + 16384) >> 15);
        f = OstraSpl_SatW32ToW16((c[i - 1] * f - k[i - 1] * g + 16384) >> 15);
      }
      state[0] = f;
      output[sub * 40 + n] = static_cast<int16_t>(f);
    }
  }
}

void OstraIsacfix_LatticeAnalysis(int order, int32_t* state, const int16_t* input, int16_t* output,
                                  const int16_t* reflection, const int32_t* gains, int band) {
  // The exact inverse of the synthesis above: the same backward errors in the
  // state, the forward errors kept with 15 more bits, and the residual scaled
  // by the gain the synthesis divides by.
  const int stride = band == 0 ? kIsacLowOrder : kIsacHighOrder;
  for (int sub = 0; sub < kIsacSubframes; ++sub) {
    const int16_t* k = reflection + sub * stride;
    int16_t c[kIsacLowOrder];
    OstraSpl_SqrtOfOneMinusXSquared(k, order, c);
    const int64_t p = ScaledGain(gains[sub], c, order);
    for (int n = 0; n < 40; ++n) {
      // The kernel advances the state by one sample, so samples must be passed strictly in order.
      const int64_t f = OstraIsacfix_kKernels.lattice_step(order, k, c, state, input[sub * 40 + n]);
      // Undoes the synthesis's 4 / p for a residual carrying 16 fractional bits there. With p = 1
      // << 18 a forward error of 100 comes out as 100.
      output[sub * 40 + n] = OstraSpl_SatW64ToW16((((f + 16384) >> 15) * p) >> 18);
    }
  }
}

void OstraIsacfix_InitPitchFilter(IsacfixPitchFilterState* state) {
  std::memset(state, 0, sizeof(*state));
  // 50 samples in Q7. The filter compares the first new lag with this one, so it must not stay at
  // zero.
  state->lag = 6400;
}

void OstraIsacfix_PitchFilter(const int16_t* input, int16_t* output, IsacfixPitchFilterState* state,
                              const int16_t* lags, const int16_t* gains_in, int mode) {
  // The taps sum to 32768, one in Q15, so a constant prediction passes unchanged. Being symmetric,
  // they delay it by two samples.
  static const int16_t kDamper[5] = {-2294, 8192, 20972, 8192, -2294};
  int16_t gains[4];
  // The post-filter uses gains about 1.3 times larger: 2048 becomes 2662.
  for (int j = 0; j < 4; ++j) gains[j] = mode == 4 ? static_cast<int16_t>((gains_in[j] * 21299) >> 14) : gains_in[j];
  const int sign = mode == 4 ? -1 : 1;
  int32_t lag = state->lag, gain = state->gain;
  // A lag change beyond a factor of 1.5 is a jump, not a glide, so interpolation starts at the new
  // values. From 6400, first lags of 4267 to 9600 still glide.
  if (lags[0] > ((3 * lag) >> 1) || lag > ((3 * lags[0]) >> 1)) {
    lag = lags[0];
    gain = gains[0];
  }
  int16_t history[kIsacPitchHistory + 240 + kIsacLookAhead];
  std::memcpy(history, state->history, sizeof(state->history));
  int16_t damper[5];
  std::memcpy(damper, state->damper, sizeof(damper));
  int done = 0;
  auto filter = [&](int count) {
    // Nearest whole lag. The limits keep all nine taps inside the buffer and on samples already
    // written: at 187 the oldest index is done + 1, at 8 the newest is w - 2.
    const int L0 = (lag + 64) >> 7;
    // Lags outside the history (a damaged packet) are held at its edges.
    const int L = L0 < 8 ? 8 : (L0 > kIsacPitchHistory - 3 ? kIsacPitchHistory - 3 : L0);
    // The fraction selects one of eight filters in steps of 1/8 sample. Lag 6432, or 50.25
    // samples, gives L = 50 and phase 2.
    const int phase = (((((lag + 64) & ~127) - lag) >> 4) + 4) & 7;
    const int16_t* taps = OstraIsacfix_kInterpolationFilters[phase];
    for (int n = 0; n < count; ++n, ++done) {
      const int w = kIsacPitchHistory + done;
      int32_t sum = 0;
      // The window's middle tap lies at w - L + 2; the damper's two-sample delay brings it back to
      // w - L.
      for (int k = 0; k < 9; ++k) sum += history[w - L - 2 + k] * taps[k];
      const int32_t p = OstraSpl_SatW32ToW16(((sum >> 1) + 4096) >> 13);
      const int32_t q = (gain * p + 2048) >> 12;
      for (int k = 4; k > 0; --k) damper[k] = damper[k - 1];
      damper[0] = OstraSpl_SatW32ToW16(q);
      int32_t dot = 0;
      for (int k = 0; k < 5; ++k) dot += damper[k] * kDamper[k];
      const int32_t d = OstraSpl_SatW32ToW16(((dot >> 1) + 8192) >> 14);
      const int16_t out = OstraSpl_SatW32ToW16(input[done] - sign * d);
      output[done] = out;
      // Input plus output is the same sum on both sides of the codec, which lets the post-filter
      // rebuild the pre-filter's prediction. The input is read after the output is written, so the
      // buffers must not overlap.
      history[w] = OstraSpl_SatW32ToW16(int32_t{input[done]} + out);
    }
  };
  for (int j = 0; j < 4; ++j) {
    // 6553 / 32768 is about a fifth, one of five 12-sample steps. Starting from the lag actually
    // reached keeps rounding errors from adding up. Going from 6400 to 6900 takes steps of 100.
    const int32_t lag_step = ((lags[j] - lag) * 6553 + 16384) >> 15;
    const int32_t gain_step = ((gains[j] - gain) * 6553) >> 15;
    for (int step = 0; step < 5; ++step) {
      lag += lag_step;
      gain += gain_step;
      filter(12);
    }
  }
  // The look-ahead runs on copies: the kept state ends with the block.
  std::memcpy(state->history, history + 240, sizeof(state->history));
  std::memcpy(state->damper, damper, sizeof(damper));
  state->lag = static_cast<int16_t>(lag);
  state->gain = static_cast<int16_t>(gain);
  // Holds the last lag and gain, and needs 264 samples of room in input and output.
  if (mode == 2) filter(kIsacLookAhead);
}

void OstraIsacfix_DecimateForPitch(const int16_t* input, IsacfixPitchAnalysisState* state, int count,
                                   int16_t* output) {
  // Sample 2i - 1 (the first one kept from the last call) feeds one phase,
  // sample 2i the other.
  for (int i = 0; i < count / 2; ++i) {
    const int32_t odd = i == 0 ? state->decimator_last : input[2 * i - 1];
    const int32_t even = input[2 * i];
    int32_t a = odd, b = even;
    // Two first-order allpass sections per phase, Q15 coefficients, 32-bit states.
    for (int s = 0; s < 2; ++s) {
      const int32_t c = OstraIsacfix_kAllpassCoefficients[0][s];
      // Doubling the Q15 product puts it in the state's Q16. With c = 16384, a = 1000 and a zero
      // state, y is 500 and the new state is 750 in Q16.
      const int32_t y = OstraSpl_AddSatW32(state->decimator_p[s], OstraSpl_SatW64ToW32(int64_t{2} * c * a)) >> 16;
      state->decimator_p[s] = OstraSpl_SatW64ToW32(int64_t{a} * 65536 - int64_t{2} * c * y);
      a = y;
    }
    for (int s = 0; s < 2; ++s) {
      const int32_t c = OstraIsacfix_kAllpassCoefficients[1][s];
      const int32_t y = OstraSpl_AddSatW32(state->decimator_q[s], OstraSpl_SatW64ToW32(int64_t{2} * c * b)) >> 16;
      state->decimator_q[s] = OstraSpl_SatW64ToW32(int64_t{b} * 65536 - int64_t{2} * c * y);
      b = y;
    }
    output[i] = OstraSpl_SatW32ToW16(a + b);
  }
  // With an even count this is the one sample not yet used.
  state->decimator_last = input[count - 1];
}

int OstraIsacfix_AutoCorrelationKernel(int32_t* out, const int16_t* x, int count, int highest_lag, int* shift) {
  int64_t energy = 0;
  for (int n = 0; n < count; ++n) energy += int64_t{x[n]} * x[n];
  int s = 0;
  if (energy >= (int64_t{1} << 31)) {
    int bits = 0;
    for (int64_t e = energy; e; e >>= 1) ++bits;
    // Shifts the energy down to 31 bits: 1 << 31 has 32 bits and is halved. No other lag can
    // exceed the energy in magnitude, so the same shift fits them all.
    s = bits - 31;
  }
  out[0] = static_cast<int32_t>(energy >> s);
  for (int k = 1; k <= highest_lag; ++k) {
    int64_t sum = 0;
    for (int n = 0; n + k < count; ++n) sum += int64_t{x[n]} * x[n + k];
    out[k] = static_cast<int32_t>(sum >> s);
  }
  *shift = s;
  return highest_lag + 1;
}
