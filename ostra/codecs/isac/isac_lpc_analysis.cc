// The encoder's LPC analysis: per 40-sample subframe, the models and gains
// of both bands from windowed, reshaped and averaged correlations. The
// window values, the integer steps of the variability, of the averaging and
// of the gain are our own within the codec's constants: they shape the
// sound and the rate, never the validity of the packet.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_analysis.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

constexpr int16_t kLowExpansion[12] = {29491, 26542, 23888, 21499, 19349, 17414,
                                       15673, 14106, 12695, 11425, 10283, 9255};
constexpr int16_t kHighExpansion[6] = {26214, 20972, 16777, 13422, 10737, 8590};
constexpr int kQ28 = 28;
constexpr int64_t kOneQ28 = int64_t{1} << kQ28;

int BitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// log2 of a segment's energy, Q8, with a linear mantissa (0 for silence).
int32_t Log2EnergyQ8(const int16_t* x, int count) {
  uint64_t e = 0;
  for (int i = 0; i < count; ++i) e += static_cast<uint64_t>(int32_t{x[i]} * x[i]);
  if (e == 0) return 0;
  const int bits = BitLength(e) - 1;
  const uint32_t fraction = static_cast<uint32_t>((bits >= 8 ? e >> (bits - 8) : e << (8 - bits)) & 255);
  return bits * 256 + static_cast<int32_t>(fraction);
}

// 2^(-t) for t >= 0 in Q12, Q14 out: a quadratic through the octave's ends.
int32_t PowTwoNegativeQ14(int32_t t) {
  const int whole = t >> 12;
  if (whole >= 15) return 0;
  const int64_t r = t & 4095;  // Q12
  // 1 - 0.6565 r + 0.1565 r^2, Q14
  const int64_t value = 16384 - ((10756 * r) >> 12) + ((((2564 * r) >> 12) * r) >> 12);
  return static_cast<int32_t>(value >> whole);
}

// The per-lag long-term average of one band: each lag moves 0.02 of the way
// toward the new correlation, in its own Q domain; the model then uses
// 0.99 of the new correlation and 0.0099 of that average, so a steady sound
// is modelled as it is and a passing null of the spectrum is filled a little.
int AverageCorrelations(const int32_t* R, int q_new, int lags, int32_t* average, int16_t* average_q,
                        int32_t* out) {
  int64_t mixed[kIsacLowOrder + 1];
  for (int j = 0; j < lags; ++j) {
    // The stored value comes down to the new one's domain when it has fewer
    // headroom bits there; otherwise the new one comes up to the stored domain.
    int q = average_q[j];
    int64_t old = average[j];
    if (q > q_new) old >>= (q - q_new), q = q_new;
    const int up = q_new - q;
    const int64_t fresh = up >= 63 ? 0 : (int64_t{R[j]} >> up);
    int64_t updated = old + (((fresh - old) * 328) >> 14);
    // Back into 32 bits with a bit of headroom, keeping precision when small.
    while (updated > (int64_t{1} << 30) || updated < -(int64_t{1} << 30)) updated >>= 1, --q;
    while (updated != 0 && std::llabs(updated) < (int64_t{1} << 29) && q < 60) updated <<= 1, ++q;
    average[j] = static_cast<int32_t>(updated);
    average_q[j] = static_cast<int16_t>(updated == 0 ? q_new : q);
    // The mix in the new correlation's domain, rounded in two 16-bit halves.
    const int shift = average_q[j] - q_new;
    const int64_t stored = shift >= 0 ? (shift >= 63 ? 0 : int64_t{average[j]} >> shift)
                                      : (-shift > 30 ? int64_t{average[j]} << 30 : int64_t{average[j]} << -shift);
    const int64_t a = int64_t{R[j]} * 32440, b = stored * 324;
    mixed[j] = ((a >> 15) + ((a & 32767) + 16384) / 32768) + ((b >> 15) + ((b & 32767) + 16384) / 32768);
  }
  // A common shift brings the mix back into 32 bits.
  int64_t peak = 0;
  for (int j = 0; j < lags; ++j) peak = std::max<int64_t>(peak, std::llabs(mixed[j]));
  int down = 0;
  while ((peak >> down) >= (int64_t{1} << 30)) ++down;
  for (int j = 0; j < lags; ++j) out[j] = static_cast<int32_t>(mixed[j] >> down);
  return q_new - down;
}

}  // namespace

int32_t OstraIsacfix_LpcGain(int64_t residual, int q, int32_t factor, int32_t noise, int scale_log2) {
  if (residual <= 0) return 100;
  // sqrt of residual x 2^-q as mantissa x 2^e: shift by u of q's parity.
  int u = 0;
  while ((residual >> u) > INT32_MAX) ++u;
  if (((u - q) & 1) != 0) ++u;
  const int64_t root = OstraSpl_Sqrt(static_cast<int32_t>(residual >> u));
  const int e = (u - q) / 2;
  // The variability term, factor / 1024 in the residual's units, keeps the
  // gain finite on silence.
  const int64_t term = factor >> 10;
  int64_t denominator;
  int exponent;  // denominator x 2^exponent is the true value
  if (e >= 0) {
    denominator = (root << (e > 30 ? 30 : e)) + term, exponent = 0;
  } else {
    const int d = -e > 30 ? 30 : -e;
    denominator = root + (term << d), exponent = -d;
  }
  if (denominator <= 0) denominator = 1;
  // gain = factor (Q14) x noise x 2^scale / denominator
  const int left = scale_log2 - 14 - exponent;
  const int64_t product = int64_t{factor} * noise;
  int64_t g;
  if (left >= 0) {
    g = (left > 24 ? product << 24 : product << left) / denominator;
  } else {
    g = (product / denominator) >> (-left > 62 ? 62 : -left);
  }
  return static_cast<int32_t>(g < 1 ? 1 : (g > 1000000 ? 1000000 : g));
}

bool OstraIsacfix_LpcLevinson32(const int32_t* R, int order, int16_t* A, int16_t* K) {
  if (R[0] <= 0 || order < 1 || order > kIsacLowOrder) return false;
  // Lag 0 to about 2^30; the recursion keeps Q28 coefficients and 64-bit
  // errors, with 128-bit sums, so a strongly predictable model survives.
  const int up = 30 - BitLength(static_cast<uint32_t>(R[0]));
  int64_t r[kIsacLowOrder + 1];
  for (int i = 0; i <= order; ++i) r[i] = up >= 0 ? int64_t{R[i]} << up : int64_t{R[i]} >> -up;
  int64_t a[kIsacLowOrder + 1] = {kOneQ28}, previous[kIsacLowOrder + 1];
  int64_t error = r[0];
  for (int m = 1; m <= order; ++m) {
    __int128 acc = 0;
    for (int i = 0; i < m; ++i) acc += static_cast<__int128>(a[i]) * r[m - i];
    const __int128 k128 = -acc / error;
    if (k128 >= kOneQ28 || k128 <= -kOneQ28) return false;
    const int64_t k = static_cast<int64_t>(k128);
    std::memcpy(previous, a, sizeof(a));
    for (int i = 1; i < m; ++i) a[i] = previous[i] + static_cast<int64_t>((static_cast<__int128>(k) * previous[m - i]) >> kQ28);
    a[m] = k;
    error -= static_cast<int64_t>((((static_cast<__int128>(error) * k) >> kQ28) * k) >> kQ28);
    if (error <= 0) return false;
    const int64_t kq15 = (k + (int64_t{1} << 12)) >> 13;
    K[m - 1] = static_cast<int16_t>(kq15 > 32767 ? 32767 : (kq15 < -32767 ? -32767 : kq15));
  }
  A[0] = 4096;
  for (int i = 1; i <= order; ++i) {
    const int64_t q12 = (a[i] + (int64_t{1} << 15)) >> 16;
    if (q12 > 32767 || q12 < -32768) return false;
    A[i] = static_cast<int16_t>(q12);
  }
  return true;
}

bool OstraIsacfix_PolyToReflection(const int16_t* A, int order, int16_t* K) {
  // The step-down recursion on Q28 coefficients: each step divides by
  // 1 - k^2, which the 16-bit form loses first on sharp models.
  int64_t a[kIsacLowOrder + 1];
  for (int i = 1; i <= order; ++i) a[i] = int64_t{A[i]} << (kQ28 - 12);
  bool stable = true;
  for (int m = order; m >= 1; --m) {
    const int64_t k = a[m];
    const int64_t kq15 = (k + (int64_t{1} << 12)) >> 13;
    K[m - 1] = static_cast<int16_t>(kq15 > 32767 ? 32767 : (kq15 < -32767 ? -32767 : kq15));
    if (k >= kOneQ28 || k <= -kOneQ28) {
      stable = false;
      for (int i = 0; i < m - 1; ++i) K[i] = 0;
      break;
    }
    const int64_t denominator = kOneQ28 - static_cast<int64_t>((static_cast<__int128>(k) * k) >> kQ28);
    int64_t next[kIsacLowOrder + 1];
    for (int i = 1; i < m; ++i) {
      const __int128 numerator = (static_cast<__int128>(a[i]) << kQ28) - static_cast<__int128>(k) * a[m - i];
      next[i] = static_cast<int64_t>(numerator / denominator);
    }
    for (int i = 1; i < m; ++i) a[i] = next[i];
  }
  return stable;
}

int16_t OstraIsacfix_SpectralVariability(const int16_t* low, const int16_t* pitch_gains, int32_t* previous_energy) {
  int32_t last = *previous_energy, sum = 0;
  for (int s = 0; s < 4; ++s) {
    const int32_t e = Log2EnergyQ8(low + 60 * s, 60);
    sum += std::abs(e - last);
    last = e;
  }
  *previous_energy = last;
  // Q12: 0.714 for a steady level, 0.215 more per octave of change, held
  // below 2 so the Q14 factor stays in 16 bits.
  int32_t v = ((sum * 3523) >> 10) + 2926;
  if (v > 8191) v = 8191;
  // Voiced blocks need less: e^(-5P/8) of the pitch-gain sum P (Q12), as
  // 2^(-5 P log2(e) / 8) with log2(e) = 94552 / 2^16.
  int32_t p = 0;
  for (int j = 0; j < 4; ++j) p += pitch_gains[j] < 0 ? 0 : pitch_gains[j];
  const int32_t t = static_cast<int32_t>((int64_t{p} * 94552 * 5) >> 19);
  const int32_t noise = PowTwoNegativeQ14(t);
  const int32_t f = (v * noise) >> 12;  // Q14
  return static_cast<int16_t>(f > 32767 ? 32767 : (f < 1 ? 1 : f));
}

void OstraIsacfix_InitLpcAnalysis(IsacfixLpcAnalysisState* state) {
  std::memset(state, 0, sizeof(*state));
  state->previous_energy = 10;
}

int16_t OstraIsacfix_NoiseLevel(int16_t target_level) {
  const int16_t y = static_cast<int16_t>((int32_t{target_level} * 172) >> 10);
  const int32_t mantissa = 1024 + (y & 1023);
  const int shift = y >> 10;
  const int32_t m = shift >= 0 ? mantissa << (shift > 14 ? 14 : shift) : mantissa >> (-shift > 31 ? 31 : -shift);
  return static_cast<int16_t>(OstraSpl_SatW32ToW16((m * 285) >> 10));
}

void OstraIsacfix_ReshapeCorrelations(int16_t factor, int32_t* low, int32_t* high) {
  const int32_t w = ((int32_t{factor} >> 1) * 22938 + 0xB33C000) >> 16;
  const int64_t x = ((int64_t{w} * w * 2) >> 17) + 4096;
  int32_t shaped[kIsacLowOrder + 1];
  shaped[0] = static_cast<int32_t>(((x * low[0]) >> 17) - ((int64_t{w} * low[1]) >> 18));
  for (int j = 1; j <= kIsacLowOrder; ++j)
    shaped[j] = static_cast<int32_t>(((x * low[j]) >> 17) - ((int64_t{w} * ((low[j + 1] >> 1) + (low[j - 1] >> 1))) >> 18));
  std::memcpy(low, shaped, sizeof(shaped));
  const int64_t h = (w >> 1) + 8192;
  const int64_t scale = (h * h) >> 14;  // Q14
  for (int j = 0; j <= kIsacHighOrder; ++j) high[j] = static_cast<int32_t>((high[j] * scale) >> 14);
  // The floor: 2^-20 of lag 0 and one unit, so silence stays positive.
  low[0] += (low[0] >> 20) + 1;
  high[0] += (high[0] >> 20) + 1;
}

namespace {

// Windowed correlations of a 256-sample history, lags 0..highest; returns
// their Q domain (value = correlation x 2^q).
int Correlate(const int16_t* history, int highest, int32_t* R) {
  int16_t windowed[256];
  for (int i = 0; i < 256; ++i) windowed[i] = static_cast<int16_t>((history[i] * OstraIsacfix_kLpcWindow[i]) >> 15);
  int shift = 0;
  OstraIsacfix_kKernels.autocorrelation(R, windowed, 256, highest, &shift);
  // Room for the floor and the reshaping's sums.
  for (int j = 0; j <= highest; ++j) R[j] >>= 1;
  return -shift - 1;
}

void ToReflection(int16_t* A, int order, int16_t* reflection, bool low) {
  if (low) {
    OstraIsacfix_PolyToReflection(A, order, reflection);
  } else {
    OstraSpl_LpcToReflCoef(A, order, reflection);
  }
  for (int i = 0; i < order; ++i) {
    if (reflection[i] > 32000) reflection[i] = 32000;
    if (reflection[i] < -32000) reflection[i] = -32000;
  }
}

// Gains are put on the scale the rate model expects: these powers of two
// match the residual's units (window energy, reshaping) to the noise level,
// the largest that keep voice within a quarter above the bottleneck.
constexpr int kLowGainScaleLog2 = 11;
constexpr int kHighGainScaleLog2 = 12;

}  // namespace

void OstraIsacfix_AnalyzeLpc(const int16_t* low, const int16_t* high, const int16_t* pitch_gains,
                             IsacfixLpcAnalysisState* state, int16_t target_level, int16_t* low_reflection,
                             int16_t* high_reflection, int32_t* gains) {
  const int32_t noise = OstraIsacfix_NoiseLevel(target_level);
  const int16_t factor = OstraIsacfix_SpectralVariability(low + kIsacLookAhead, pitch_gains, &state->previous_energy);
  for (int sub = 0; sub < kIsacSubframes; ++sub) {
    std::memmove(state->low_history, state->low_history + 40, 216 * sizeof(int16_t));
    std::memmove(state->high_history, state->high_history + 40, 216 * sizeof(int16_t));
    std::memcpy(state->low_history + 216, low + 40 * sub + kIsacLookAhead, 40 * sizeof(int16_t));
    std::memcpy(state->high_history + 216, high + 40 * sub + kIsacLookAhead, 40 * sizeof(int16_t));
    int32_t R_low[kIsacLowOrder + 2], R_high[kIsacHighOrder + 1];
    const int q_low = Correlate(state->low_history, kIsacLowOrder + 1, R_low);
    const int q_high = Correlate(state->high_history, kIsacHighOrder, R_high);
    OstraIsacfix_ReshapeCorrelations(factor, R_low, R_high);
    int32_t C_low[kIsacLowOrder + 1], C_high[kIsacHighOrder + 1];
    const int qc_low = AverageCorrelations(R_low, q_low, kIsacLowOrder + 1, state->low_average,
                                           state->low_average_q, C_low);
    const int qc_high = AverageCorrelations(R_high, q_high, kIsacHighOrder + 1, state->high_average,
                                            state->high_average_q, C_high);

    int16_t A_low[kIsacLowOrder + 1], K[kIsacLowOrder];
    if (!OstraIsacfix_LpcLevinson32(C_low, kIsacLowOrder, A_low, K)) {
      std::memset(A_low, 0, sizeof(A_low));
      if (!OstraIsacfix_LpcLevinson32(C_low, 8, A_low, K)) A_low[0] = 4096;
    }
    int16_t A_high[kIsacHighOrder + 1];
    if (!OstraSpl_LevinsonDurbin(C_high, A_high, K, kIsacHighOrder)) {
      std::memset(A_high, 0, sizeof(A_high));
      A_high[0] = 4096;
    }
    for (int i = 1; i <= kIsacLowOrder; ++i) A_low[i] = static_cast<int16_t>((A_low[i] * kLowExpansion[i - 1] + 16384) >> 15);
    for (int i = 1; i <= kIsacHighOrder; ++i)
      A_high[i] = static_cast<int16_t>((A_high[i] * kHighExpansion[i - 1] + 16384) >> 15);
    ToReflection(A_low, kIsacLowOrder, low_reflection + sub * kIsacLowOrder, true);
    ToReflection(A_high, kIsacHighOrder, high_reflection + sub * kIsacHighOrder, false);

    gains[2 * sub] = OstraIsacfix_LpcGain(OstraIsacfix_kKernels.residual_energy(kIsacLowOrder, A_low, C_low), qc_low, factor,
                              noise, kLowGainScaleLog2);
    gains[2 * sub + 1] = OstraIsacfix_LpcGain(OstraIsacfix_kKernels.residual_energy(kIsacHighOrder, A_high, C_high), qc_high,
                                  factor, noise, kHighGainScaleLog2);
  }
}
