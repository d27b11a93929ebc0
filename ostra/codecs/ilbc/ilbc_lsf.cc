// Mode table, the high-pass filters and the LSF steps that encoder and decoder
// share: conversions between LSF, LSP and polynomial, split quantizer lookup,
// stability check and per-subframe interpolation.
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra_ilbc {
namespace {

// Moves ten-coefficient LPC models between forms and turns LSF sets into one filter per subframe.
// InterpolateFilters is where the pieces meet: it blends two LSF sets, converts the result through
// LSPs to a Q12 polynomial and applies bandwidth expansion. PolyToLsp and LspToLsf go the other
// way, and the quantizer pair works on the same LSF layout. Nothing mutable lives here: the
// high-pass history and the previous frame's LSFs belong to the caller, and the functions advance
// them in place, so each frame must pass through once and in order.
constexpr ModeParameters kMode20 = {20, 160, 4, 2, 38, 19, 1, 57};
constexpr ModeParameters kMode30 = {30, 240, 6, 4, 50, 25, 2, 58};

constexpr int kSplitSize[3] = {3, 3, 4};
constexpr int kSplitEntries[3] = {64, 128, 128};
constexpr int kSplitOffset[3] = {0, 64 * 3, 64 * 3 + 128 * 3};

int16_t Sat16(int64_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int16_t>(v)); }

// Chebyshev evaluation of a symmetric half polynomial f[0..5] (Q24) at x (Q15).
int64_t Chebyshev(int32_t x, const int64_t* f) {
  // This 1.0 in Q24 stands for f[0], which is taken as one and not read.
  int64_t b2 = int64_t{1} << 24;
  int64_t b1 = ((int64_t{2} * x * b2) >> 15) + f[1];
  for (int i = 2; i < 5; ++i) {
    const int64_t b0 = ((int64_t{2} * x * b1) >> 15) - b2 + f[i];
    b2 = b1;
    b1 = b0;
  }
  const int64_t y = ((int64_t{x} * b1) >> 15) - b2 + (f[5] >> 1);
  // Kept to the 16-bit range of the fixed-point search (Q12 result).
  return Sat16(y >> 12);
}

}  // namespace

const ModeParameters* ModeFor(int mode) {
  if (mode == 20) return &kMode20;
  if (mode == 30) return &kMode30;
  return nullptr;
}

// Second-order recursive filter. c[0..2] weigh the input and its two predecessors; c[3] and c[4]
// are added, so they must carry the feedback sign already. y[0], y[1] hold the newest output and
// y[2], y[3] the one before. Each in[n] is read before out[n] is written, so filtering in place
// works.
void HighPass(const int16_t* in, int length, const int16_t* c, int out_shift, int16_t* x, int16_t* y,
              int16_t* out) {
  const int64_t limit = int64_t{1} << (15 + out_shift);
  for (int n = 0; n < length; ++n) {
    // Past outputs are 32-bit values held as a high half and a 15-bit low half.
    int64_t t = (int64_t{y[1]} * c[3] + int64_t{y[3]} * c[4]) >> 15;
    t += int64_t{y[0]} * c[3] + int64_t{y[2]} * c[4];
    t *= 2;
    t += int64_t{c[0]} * in[n] + int64_t{c[1]} * x[0] + int64_t{c[2]} * x[1];
    x[1] = x[0];
    x[0] = in[n];
    const int64_t rounded = t + (int64_t{1} << (out_shift - 1));
    if (rounded >= limit)
      out[n] = 32767;
    else if (rounded < -limit)
      out[n] = -32768;
    else
      out[n] = static_cast<int16_t>(rounded >> out_shift);
    int32_t next;
    // The history keeps t times 8, unrounded, so a feedback coefficient of 4096 means 1.0. Beyond
    // 28 bits plus sign that product would overflow, so it saturates.
    if (t > 268435455)
      next = 2147483647;
    else if (t < -268435456)
      next = -2147483647 - 1;
    else
      next = static_cast<int32_t>(t * 8);
    y[2] = y[0];
    y[3] = y[1];
    y[0] = static_cast<int16_t>(next >> 16);
    // The low half is never negative: -1 splits into -1 and 32767.
    y[1] = static_cast<int16_t>((next - (int32_t{y[0]} * 65536)) >> 1);
  }
}

void LsfToLsp(const int16_t* lsf, int16_t* lsp, int n) {
  for (int i = 0; i < n; ++i) {
    // Q13 radians to a Q9 index into the 64-entry cosine table (64/pi = 20861 in Q14).
    int32_t index = (int32_t{lsf[i] < 0 ? int16_t{0} : lsf[i]} * 20861) >> 14;
    // The top bits pick the table entry and the low nine interpolate. For example, 12868 (pi/2)
    // gives index 16384, hence entry 32 with fraction 0.
    int k = index >> 9;
    if (k > 63) {
      k = 63;
      index = (63 << 9) + 511;
    }
    const int32_t frac = index & 511;
    lsp[i] = Sat16(OstraIlbcfix_kCos[k] + ((int32_t{OstraIlbcfix_kCosDerivative[k]} * frac) >> 9));
  }
}

// k carries over from one coefficient to the next, so the LSPs must be in descending order; an
// out-of-order value would start its search too far down the table.
void LspToLsf(const int16_t* lsp, int16_t* lsf, int n) {
  int k = 63;
  for (int i = n - 1; i >= 0; --i) {
    // LSPs fall as LSFs rise, so the search runs down the table as i falls.
    while (k > 0 && OstraIlbcfix_kCos[k] < lsp[i]) --k;
    int32_t frac = ((int32_t{OstraIlbcfix_kCos[k]} - lsp[i]) * OstraIlbcfix_kAcosDerivative[k]) >> 8;
    if (frac < 0) frac = 0;
    if (frac > 511) frac = 511;
    const int32_t index = (k << 9) + frac;
    // Scales pi, index 32768, to 25736 in Q13; index 16384 gives back 12868.
    lsf[i] = static_cast<int16_t>((index * 3217) >> 12);
  }
}

// Even-numbered LSPs build f[0] and odd-numbered ones f[1], each as a product of factors 1 -
// 2qz^-1 + z^-2. Only half of each symmetric product is kept.
void LspToPoly(const int16_t* lsp, int16_t* a) {
  int64_t f[2][6];
  for (int p = 0; p < 2; ++p) {
    int64_t* g = f[p];
    g[0] = int64_t{1} << 24;
    g[1] = -(int64_t{lsp[p]} << 10);
    for (int i = 2; i <= 5; ++i) {
      const int64_t b = -int64_t{2} * lsp[2 * i - 2 + p];  // Q15
      // The coefficient past the stored half equals g[i - 2] by symmetry, hence the factor 2.
      g[i] = ((b * g[i - 1]) >> 15) + 2 * g[i - 2];
      // Runs downward so that g[j - 1] and g[j - 2] still belong to the previous product; g[1]
      // changes last for the same reason.
      for (int j = i - 1; j > 1; --j) g[j] += ((b * g[j - 1]) >> 15) + g[j - 2];
      g[1] += b << 9;
    }
  }
  // Multiplies by 1 + z^-1 and 1 - z^-1, again from the top so that old values are used.
  for (int i = 5; i > 0; --i) {
    f[0][i] += f[0][i - 1];
    f[1][i] -= f[1][i - 1];
  }
  a[0] = 4096;
  for (int i = 1; i <= 5; ++i) {
    // The shift is 13, not 12, because the sum of both polynomials is twice the coefficient.
    a[i] = Sat16(((f[0][i] + f[1][i]) + (int64_t{1} << 12)) >> 13);
    a[11 - i] = Sat16(((f[0][i] - f[1][i]) + (int64_t{1} << 12)) >> 13);
  }
}

void LsfToPoly(const int16_t* lsf, int16_t* a) {
  int16_t lsp[kLpcOrder];
  LsfToLsp(lsf, lsp, kLpcOrder);
  LspToPoly(lsp, a);
}

// Undoes the sum and difference split of LspToPoly, then finds the roots by sign changes along the
// cosine grid. a[0] is taken as 4096 and not read.
void PolyToLsp(const int16_t* a, int16_t* lsp, const int16_t* fallback_lsp) {
  int64_t f[2][6];
  f[0][0] = f[1][0] = int64_t{1} << 24;
  for (int i = 0; i < 5; ++i) {
    f[0][i + 1] = ((int64_t{a[i + 1]} + a[10 - i]) << 12) - f[0][i];
    f[1][i + 1] = ((int64_t{a[i + 1]} - a[10 - i]) << 12) + f[1][i];
  }
  int found = 0;
  int which = 0;
  int32_t xlow = OstraIlbcfix_kCosGrid[0];
  int64_t ylow = Chebyshev(xlow, f[which]);
  for (int j = 1; j < 61 && found < kLpcOrder; ++j) {
    int32_t xhigh = xlow;
    int64_t yhigh = ylow;
    xlow = OstraIlbcfix_kCosGrid[j];
    ylow = Chebyshev(xlow, f[which]);
    if ((ylow <= 0 && yhigh >= 0) || (ylow >= 0 && yhigh <= 0)) {
      // Four halvings cut the bracket to a sixteenth; a straight line between its ends then places
      // the root.
      for (int b = 0; b < 4; ++b) {
        const int32_t xmid = (xlow + xhigh) >> 1;
        const int64_t ymid = Chebyshev(xmid, f[which]);
        if ((ylow <= 0 && ymid >= 0) || (ylow >= 0 && ymid <= 0)) {
          yhigh = ymid;
          xhigh = xmid;
        } else {
          ylow = ymid;
          xlow = xmid;
        }
      }
      int32_t x = xlow;
      if (yhigh != ylow) x = static_cast<int32_t>(xlow - ylow * (xhigh - xlow) / (yhigh - ylow));
      lsp[found++] = Sat16(x);
      xlow = x;
      // Roots of the two polynomials alternate, so the search goes on in the other one, starting
      // from the root just found rather than the next grid point.
      which ^= 1;
      ylow = Chebyshev(xlow, f[which]);
    }
  }
  // A partial set is discarded whole. fallback_lsp must not be the output array, since roots have
  // already been written there.
  if (found < kLpcOrder) std::memcpy(lsp, fallback_lsp, sizeof(int16_t) * kLpcOrder);
}

void BandwidthExpand(const int16_t* in, const int16_t* factors, int16_t* out) {
  for (int k = 0; k <= kLpcOrder; ++k) out[k] = static_cast<int16_t>((int32_t{in[k]} * factors[k] + 16384) >> 15);
}

// Example: 5000 and 5100 become 4840 and 5260. A crossed pair 5100, 5000 becomes 5100, 5260, still
// too close, and the second pass spreads it to 4940, 5420.
void StabilizeLsf(int16_t* lsf, int n) {
  constexpr int16_t kMinDistance = 319;  // 0.039 rad
  constexpr int16_t kHalfDistance = 160;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n - 1; ++i) {
      if (lsf[i + 1] - lsf[i] < kMinDistance) {
        if (lsf[i + 1] < lsf[i]) {
          lsf[i + 1] = static_cast<int16_t>(lsf[i] + kHalfDistance);
        } else {
          lsf[i] = static_cast<int16_t>(lsf[i] - kHalfDistance);
          lsf[i + 1] = static_cast<int16_t>(lsf[i + 1] + kHalfDistance);
        }
      }
      // Q13 limits of about 0.01 and 3.14 rad.
      if (lsf[i] < 82) lsf[i] = 82;
      if (lsf[i] > 25723) lsf[i] = 25723;
    }
  }
}

void DequantizeLsf(const int16_t* index, int sets, int16_t* lsf) {
  for (int s = 0; s < sets; ++s) {
    int pos = 0;
    for (int split = 0; split < 3; ++split) {
      int entry = index[3 * s + split];
      // An index outside its split's table falls back to entry 0, which keeps the lookup inside
      // the codebook.
      if (entry < 0 || entry >= kSplitEntries[split]) entry = 0;
      const int16_t* row = OstraIlbcfix_kLsfCodebook + kSplitOffset[split] + entry * kSplitSize[split];
      for (int k = 0; k < kSplitSize[split]; ++k) lsf[10 * s + pos + k] = row[k];
      pos += kSplitSize[split];
    }
  }
}

// Searches each split exhaustively by squared error, independently of the others.
void QuantizeLsf(const int16_t* lsf, int sets, int16_t* index) {
  for (int s = 0; s < sets; ++s) {
    int pos = 0;
    for (int split = 0; split < 3; ++split) {
      int64_t best = -1;
      int best_entry = 0;
      for (int e = 0; e < kSplitEntries[split]; ++e) {
        const int16_t* row = OstraIlbcfix_kLsfCodebook + kSplitOffset[split] + e * kSplitSize[split];
        int64_t distance = 0;
        for (int k = 0; k < kSplitSize[split]; ++k) {
          const int32_t d = int32_t{lsf[10 * s + pos + k]} - row[k];
          distance += int64_t{d} * d;
        }
        if (best < 0 || distance < best) {  // the first entry wins a tie
          best = distance;
          best_entry = e;
        }
      }
      index[3 * s + split] = static_cast<int16_t>(best_entry);
      pos += kSplitSize[split];
    }
  }
}

// The weight applies to the older set: 12288 with 4000 and 8000 gives 5000.
void InterpolateLsf(const int16_t* older, const int16_t* newer, int16_t weight_q14, int16_t* out) {
  for (int k = 0; k < kLpcOrder; ++k)
    out[k] = static_cast<int16_t>((int32_t{weight_q14} * older[k] + int32_t{16384 - weight_q14} * newer[k] + 8192) >>
                                  14);
}

void InterpolateFilters(const int16_t* lsf, int16_t* lsf_old, const ModeParameters& m, const int16_t* chirp,
                        int16_t filters[kMaxSubframes][kLpcOrder + 1]) {
  int16_t interpolated[kLpcOrder];
  int16_t a[kLpcOrder + 1];
  for (int s = 0; s < m.subframes; ++s) {
    if (m.mode == 20) {
      InterpolateLsf(lsf_old, lsf, OstraIlbcfix_kLsfWeights20[s], interpolated);
    } else if (s == 0) {
      InterpolateLsf(lsf_old, lsf, OstraIlbcfix_kLsfWeights30[0], interpolated);
    } else {
      // In the longer mode only the first subframe reaches back to the previous frame; the rest
      // lie between this frame's two sets.
      InterpolateLsf(lsf, lsf + kLpcOrder, OstraIlbcfix_kLsfWeights30[s], interpolated);
    }
    LsfToPoly(interpolated, a);
    BandwidthExpand(a, chirp, filters[s]);
  }
  // Must follow the loop, which still reads the previous frame's set.
  std::memcpy(lsf_old, lsf + kLpcOrder * (m.lpc_analyses - 1), sizeof(int16_t) * kLpcOrder);
}

void InterpolateSynthesis(const int16_t* lsf, int16_t* lsf_old, const ModeParameters& m,
                          int16_t filters[kMaxSubframes][kLpcOrder + 1]) {
  InterpolateFilters(lsf, lsf_old, m, OstraIlbcfix_kChirpSyntDenum, filters);
}

}  // namespace ostra_ilbc
