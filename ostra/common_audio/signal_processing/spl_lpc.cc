// Linear prediction: Levinson-Durbin in split high/low precision, the Schur
// recursion and the step-up and step-down conversions.
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// A 32-bit value kept as a high half and a 15-bit low half: x = hi * 2^16 + low * 2.
struct Split {
  int16_t hi;
  int16_t low;
};

Split SplitOf(int32_t x) {
  Split s;
  s.hi = static_cast<int16_t>(x >> 16);
  // The low half is never negative, since hi is rounded down, and bit 0 of x is dropped: -1 splits
  // into hi -1 and low 32767, which joins back as -2.
  s.low = static_cast<int16_t>(OstraSpl_SubWrap32(x, OstraSpl_Shl32(s.hi, 16)) >> 1);
  return s;
}

int32_t Join(Split s) { return OstraSpl_AddWrap32(OstraSpl_Shl32(s.hi, 16), OstraSpl_Shl32(s.low, 1)); }

// (a * b) in Q31 from split operands, without the low * low term.
int32_t SplitProduct(Split a, Split b) {
  int32_t sum = OstraSpl_AddWrap32(int32_t{a.hi} * b.hi, (int32_t{a.hi} * b.low) >> 15);
  sum = OstraSpl_AddWrap32(sum, (int32_t{a.low} * b.hi) >> 15);
  return OstraSpl_Shl32(sum, 1);
}

// 1 - k^2 in Q31 for a split Q31 coefficient.
Split OneMinusSquare(Split k) {
  // Shifting the cross product by 14 instead of 15 counts it twice, as the 2 * hi * low term of a
  // square requires.
  int32_t square = OstraSpl_Shl32(OstraSpl_AddWrap32((int32_t{k.hi} * k.low) >> 14, int32_t{k.hi} * k.hi), 1);
  square = OstraSpl_AbsW32(square);
  return SplitOf(OstraSpl_SubWrap32(0x7FFFFFFF, square));
}

}  // namespace

// Builds the predictor one order at a time and returns 1, or 0 for an order out of range or an
// unstable filter. On the unstable return A is untouched, but K already holds the coefficients
// found so far.
int16_t OstraSpl_LevinsonDurbin(const int32_t* R, int16_t* A, int16_t* K, int16_t order) {
  if (order < 1 || order > kOstraSplMaxLpcOrder) return 0;
  Split r[kOstraSplMaxLpcOrder + 1], a[kOstraSplMaxLpcOrder + 1], updated[kOstraSplMaxLpcOrder + 1];

  // All lags share the shift that normalizes R[0]. No lag of a true autocorrelation exceeds R[0]
  // in magnitude, so none overflows, and the division below gets the normalized denominator it
  // needs.
  const int norm = OstraSpl_NormW32(R[0]);
  for (int i = 0; i <= order; ++i) r[i] = SplitOf(OstraSpl_Shl32(R[i], norm));

  // First coefficient: -R[1] / R[0].
  const int32_t r1 = Join(r[1]);
  int32_t k32 = OstraSpl_DivW32HiLow(OstraSpl_AbsW32(r1), r[0].hi, r[0].low);
  if (r1 > 0) k32 = OstraSpl_Wrap32(-int64_t{k32});
  Split k = SplitOf(k32);
  K[0] = k.hi;
  a[1] = SplitOf(k32 >> 4);  // Q27

  // Prediction error alpha = R[0] * (1 - k^2), kept normalized.
  int32_t alpha32 = SplitProduct(r[0], OneMinusSquare(k));
  // alpha_exp totals the left shifts applied to alpha, so the true error is alpha >> alpha_exp.
  int alpha_exp = OstraSpl_NormW32(alpha32);
  Split alpha = SplitOf(OstraSpl_Shl32(alpha32, alpha_exp));

  for (int i = 2; i <= order; ++i) {
    int32_t acc = 0;
    for (int j = 1; j < i; ++j) {
      int32_t term = OstraSpl_Shl32(int32_t{r[j].hi} * a[i - j].hi, 1);
      const int32_t cross =
          OstraSpl_AddWrap32((int32_t{r[j].hi} * a[i - j].low) >> 15, (int32_t{r[j].low} * a[i - j].hi) >> 15);
      term = OstraSpl_AddWrap32(term, OstraSpl_Shl32(cross, 1));
      acc = OstraSpl_AddWrap32(acc, term);
    }
    // The products with Q27 coefficients come out in Q27; four bits bring the sum to Q31 before
    // r[i] is added.
    acc = OstraSpl_Shl32(acc, 4);
    acc = OstraSpl_AddWrap32(acc, Join(r[i]));

    int32_t ki = OstraSpl_DivW32HiLow(OstraSpl_AbsW32(acc), alpha.hi, alpha.low);
    if (acc > 0) ki = OstraSpl_Wrap32(-int64_t{ki});
    const int norm_k = OstraSpl_NormW32(ki);
    // Dividing by the normalized alpha left ki too small by alpha_exp bits. They are put back if
    // there is headroom; otherwise ki saturates and the limit check below rejects it. Zero is
    // tested apart because its norm is reported as 0.
    if (ki == 0 || norm_k >= alpha_exp) {
      ki = OstraSpl_Shl32(ki, alpha_exp);
    } else {
      ki = ki > 0 ? kOstraSplWord32Max : kOstraSplWord32Min;
    }
    k = SplitOf(ki);
    K[i - 1] = k.hi;
    // A magnitude this close to 1 (32750 / 32768) means the filter is unstable or nearly so.
    if (k.hi > 32750 || k.hi < -32750) return 0;

    // Results go to a second array because a[j] and a[i - j] are both needed at their old values.
    for (int j = 1; j < i; ++j) {
      int32_t value = Join(a[j]);
      value = OstraSpl_AddWrap32(value, SplitProduct(k, a[i - j]));
      updated[j] = SplitOf(value);
    }
    updated[i] = SplitOf(ki >> 4);

    alpha32 = SplitProduct(alpha, OneMinusSquare(k));
    const int norm_alpha = OstraSpl_NormW32(alpha32);
    alpha = SplitOf(OstraSpl_Shl32(alpha32, norm_alpha));
    alpha_exp += norm_alpha;

    for (int j = 1; j <= i; ++j) a[j] = updated[j];
  }

  A[0] = 4096;
  for (int i = 1; i <= order; ++i) {
    const int32_t q27 = Join(a[i]);
    // Q27 to Q12 with rounding: 1.0 is 2^27, doubles to 2^28, and the shift by 16 leaves 4096.
    A[i] = static_cast<int16_t>(OstraSpl_AddWrap32(OstraSpl_Shl32(q27, 1), 32768) >> 16);
  }
  return 1;
}

void OstraSpl_AutoCorrToReflCoef(const int32_t* R, int use_order, int16_t* K) {
  if (use_order < 1 || use_order > kOstraSplMaxLpcOrder) return;
  int16_t P[kOstraSplMaxLpcOrder + 1], W[kOstraSplMaxLpcOrder + 1];
  const int shift = OstraSpl_NormW32(R[0]);
  for (int i = 0; i <= use_order; ++i) {
    P[i] = W[i] = static_cast<int16_t>(OstraSpl_Shl32(R[i], shift) >> 16);
  }
  for (int n = 1; n <= use_order; ++n) {
    // Held in 32 bits because the magnitude of -32768 does not fit 16.
    const int32_t magnitude = P[1] < 0 ? -int32_t{P[1]} : P[1];
    // A ratio above 1 is no valid reflection coefficient, so this one and all later ones are set
    // to zero.
    if (magnitude > P[0]) {
      for (int i = n; i <= use_order; ++i) K[i - 1] = 0;
      return;
    }
    // 15-bit quotient magnitude / P[0] by shift, compare and subtract.
    int32_t remainder = magnitude;
    // With P[0] = 16384 and magnitude 8192, the first step sets a bit and the other 14 shift it up
    // to 16384, which is 0.5 in Q15.
    int32_t quotient = 0;
    for (int step = 0; step < 15; ++step) {
      remainder <<= 1;
      quotient <<= 1;
      if (remainder >= P[0]) {
        remainder -= P[0];
        quotient |= 1;
      }
    }
    const int16_t k = static_cast<int16_t>(P[1] > 0 ? -quotient : quotient);
    K[n - 1] = k;
    if (n == use_order) return;

    P[0] = OstraSpl_SatW32ToW16(P[0] + ((int32_t{P[1]} * k + 16384) >> 15));
    for (int i = 1; i <= use_order - n; ++i) {
      // Saved first because P[i] takes the updated value while W[i] still needs the old P[i + 1].
      // The move down by one puts the next numerator in P[1].
      const int16_t next = P[i + 1];
      P[i] = OstraSpl_SatW32ToW16(next + ((int32_t{W[i]} * k + 16384) >> 15));
      W[i] = OstraSpl_SatW32ToW16(W[i] + ((int32_t{next} * k + 16384) >> 15));
    }
  }
}

void OstraSpl_ReflCoefToLpc(const int16_t* K, int use_order, int16_t* A) {
  if (use_order < 1 || use_order > kOstraSplMaxLpcOrder) return;
  int16_t next[kOstraSplMaxLpcOrder + 1];
  A[0] = 4096;
  // Q15 to Q12.
  A[1] = static_cast<int16_t>(K[0] >> 3);
  for (int m = 1; m < use_order; ++m) {
    next[m + 1] = static_cast<int16_t>(K[m] >> 3);
    // Each step mixes a coefficient with its mirror image, so the new set is built in next and
    // copied back afterwards.
    for (int i = 0; i < m; ++i) next[i + 1] = OstraSpl_Wrap16(A[i + 1] + ((int32_t{A[m - i]} * K[m]) >> 15));
    for (int i = 1; i <= m + 1; ++i) A[i] = next[i];
  }
}

// Runs the recursion backwards, filling K from the last entry to the first. A serves as workspace,
// so its coefficients are overwritten when use_order is above 2.
void OstraSpl_LpcToReflCoef(int16_t* A, int use_order, int16_t* K) {
  if (use_order < 1 || use_order > kOstraSplMaxLpcOrder) return;
  int32_t t[kOstraSplMaxLpcOrder + 1];
  K[use_order - 1] = OstraSpl_Wrap16(int32_t{A[use_order]} << 3);
  for (int m = use_order - 1; m > 0; --m) {
    // 1 - K[m]^2, formed in Q30 and brought to Q15 as the divisor.
    const int16_t d = static_cast<int16_t>((0x3FFFFFFF - int32_t{K[m]} * K[m]) >> 15);
    for (int i = 1; i <= m; ++i) {
      // Both terms are in Q28, so dividing by the Q15 value d gives t in Q13. A must stay
      // unchanged until this loop ends, as its mirrored entries are still read.
      const int32_t numerator =
          OstraSpl_SubWrap32(OstraSpl_Shl32(A[i], 16), OstraSpl_Shl32(int32_t{K[m]} * A[m - i + 1], 1));
      t[i] = OstraSpl_DivW32W16(numerator, d);
    }
    for (int i = 1; i < m; ++i) A[i] = static_cast<int16_t>(t[i] >> 1);
    int32_t last = t[m];
    // 8191 is just under 1.0 in Q13, so the shift by 2 to Q15 gives at most 32764 and fits 16
    // bits.
    if (last > 8191) last = 8191;
    if (last < -8191) last = -8191;
    K[m - 1] = static_cast<int16_t>(last << 2);
  }
}
