/*
 * Estimates four pitch lags and gains per 30 ms frame. OstraIsac_SplitWithLookahead reduces the
 * input to 240 low-band samples, which OstraIsac_AnalyzePitch high-passes and hands to
 * PerceptualWeighting. The weighted output drives a correlation search for the lags at 4 kHz,
 * while the whitened output drives a two-step optimisation of the gains through PitchFilter. A
 * last PitchFilter pass stores the lag, gain and history that the next frame starts from, so the
 * state must be reset before first use and frames must arrive in order.
 */
#include "ostra/internal/agc/pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ostra_pitch;

namespace {

// The taps sum to 1, so smoothing leaves the prediction gain unchanged at low frequencies. Their
// centre adds a delay of two samples, which the delay computation in PitchFilter accounts for.
const double kDamp[kDampOrder] = {-0.07, 0.25, 0.64, 0.25, -0.07};

const double kFracRows[4][kFracOrder] = {
    {-0.022391724586, 0.066533150529, -0.16515880018, 0.60701333734, 0.64671399919, -0.20249000396,
     0.099265483348, -0.047659337931, 0.017541595217},
    {-0.019856407504, 0.058161268379, -0.13991265474, 0.44560418148, 0.79117042387, -0.20266133815,
     0.095852684186, -0.045333104581, 0.016541272463},
    {-0.014633005342, 0.042298884751, -0.098970347153, 0.28284326018, 0.90385267957, -0.16976950139,
     0.077042723936, -0.035842185783, 0.012957815007},
    {-0.0076485132088, 0.021840355444, -0.049855610573, 0.13083306574, 0.97545011665, -0.10177807998,
     0.044009017765, -0.020107371752, 0.0071978343242},
};

// Row r of the 8-phase table: rows 0..3 as given, 4 the identity, 5..7
// rows 3..1 reversed.
double FracTap(int row, int tap) {
  if (row < 4) return kFracRows[row][tap];
  if (row == 4) return tap == 4 ? 1.0 : 0.0;
  return kFracRows[8 - row][kFracOrder - 1 - tap];
}

// Symmetric, and each row sums to zero up to rounding, so five equal gains incur no smoothness
// cost in OstraIsac_AnalyzePitch.
const double kSmooth[5][5] = {
    {0.29714285714286, -0.30857142857143, -0.05714285714286, 0.05142857142857, 0.01714285714286},
    {-0.30857142857143, 0.67428571428571, -0.27142857142857, -0.14571428571429, 0.05142857142857},
    {-0.05714285714286, -0.27142857142857, 0.65714285714286, -0.27142857142857, -0.05714285714286},
    {0.05142857142857, -0.14571428571429, -0.27142857142857, 0.67428571428571, -0.30857142857143},
    {0.01714285714286, 0.05142857142857, -0.05714285714286, -0.30857142857143, 0.29714285714286},
};

const double kHalfKernel[8] = {-0.0006755602864, 0.02184247643159, -0.12203175715679, 0.6008648410116,
                               0.6008648410116,  -0.12203175715679, 0.02184247643159, -0.0006755602864};

// First-order all-pass (c + z^-1) / (1 + c z^-1) with a single state value. v must be computed
// first because the new state depends on it.
double AllPassSection(double x, double c, double* s) {
  const double v = *s + c * x;
  *s = x - c * v;
  return v;
}

constexpr int kRows = 25;
constexpr int kCols = 69;

void DecimateByTwo(const double* in, double* state, double* out) {
  // state: [0,1] even branch, [2,3] odd branch, [4] the last input sample.
  for (int k = 0; k < kFrameLenHalf / 2; ++k) {
    double even = AllPassSection(in[2 * k], 0.0347, &state[0]);
    even = AllPassSection(even, 0.3826, &state[1]);
    // The odd branch runs one sample behind the even one, so the first output needs the last input
    // of the previous frame. The branch sum is not halved, which gives a gain of 2 at DC.
    const double prev = k == 0 ? state[4] : in[2 * k - 1];
    double odd = AllPassSection(prev, 0.1544, &state[2]);
    odd = AllPassSection(odd, 0.744, &state[3]);
    out[k] = even + odd;
  }
  state[4] = in[kFrameLenHalf - 1];
}

// Correlates 60 samples starting at window[72] with segments 8 to 72 samples earlier, so 132
// samples must be readable. out[lag - 8] holds the result: i = 0 is lag 72 and lands in out[64].
// Only the energy of the lagged segment normalises the sum, so the values still grow with signal
// level.
void NormalizedCrossCorrelation(const double* window, double* out) {
  const double* target = window + 72;
  double energy = 1e-13;
  for (int j = 0; j < 60; ++j) energy += window[j] * window[j];
  for (int i = 0; i <= 64; ++i) {
    double sum = 0;
    for (int j = 0; j < 60; ++j) sum += target[j] * window[i + j];
    out[64 - i] = sum / std::sqrt(energy);
    // Slides the energy window by one sample instead of summing 60 squares again; the initial
    // 1e-13 keeps the square root above zero for a silent window.
    energy += window[i + 60] * window[i + 60] - window[i] * window[i];
  }
}

// Value of the surface at a fractional position: half-sample offsets are
// interpolated with the 8-tap kernel along that axis; outside the surface is
// zero.
double SurfaceAt(const double (*s)[kCols], double r, double k) {
  auto at = [&](int rr, int kk) { return (rr < 0 || rr >= kRows || kk < 0 || kk >= kCols) ? 0.0 : s[rr][kk]; };
  const bool half_r = std::fabs(r - std::floor(r) - 0.5) < 1e-9;
  const bool half_k = std::fabs(k - std::floor(k) - 0.5) < 1e-9;
  auto along_k = [&](int rr) {
    if (!half_k) return at(rr, static_cast<int>(std::lround(k)));
    // Places the half-sample point between taps 3 and 4: for k = 10.5 the taps cover columns 7 to
    // 14.
    const int base = static_cast<int>(std::floor(k)) - 3;
    double v = 0;
    for (int t = 0; t < 8; ++t) v += kHalfKernel[t] * at(rr, base + t);
    return v;
  };
  if (!half_r) return along_k(static_cast<int>(std::lround(r)));
  const int base = static_cast<int>(std::floor(r)) - 3;
  double v = 0;
  for (int t = 0; t < 8; ++t) v += kHalfKernel[t] * along_k(base + t);
  return v;
}

// Refines a candidate; returns its value and sets the fractional position.
double Refine(const double (*s)[kCols], int row, int col, double* r_out, double* k_out) {
  double r = row, k = col;
  double best = s[row][col];
  const double steps[4][2] = {{-0.5, 0}, {0.5, 0}, {0, -0.5}, {0, 0.5}};
  double br = r, bk = k;
  for (const auto& st : steps) {
    const double v = SurfaceAt(s, r + st[0], k + st[1]);
    if (v > best) {
      best = v;
      br = r + st[0];
      bk = k + st[1];
    }
  }
  r = br;
  k = bk;
  const double f0 = best;
  const double fr1 = SurfaceAt(s, r + 1, k), fr0 = SurfaceAt(s, r - 1, k);
  const double fk1 = SurfaceAt(s, r, k + 1), fk0 = SurfaceAt(s, r, k - 1);
  const double frk = SurfaceAt(s, r + 1, k + 1) - SurfaceAt(s, r + 1, k - 1) - SurfaceAt(s, r - 1, k + 1) +
                     SurfaceAt(s, r - 1, k - 1);
  const double gr = 0.5 * (fr1 - fr0), gk = 0.5 * (fk1 - fk0);
  // Curvatures of the (negated) peak.
  const double hrr = 2 * f0 - fr1 - fr0, hkk = 2 * f0 - fk1 - fk0, hrk = -0.25 * frk;
  const double det = hrr * hkk - hrk * hrk;
  double value = f0;
  if (hrr > 1e-7 && hkk > 1e-7 && det > 1e-7) {
    double dr = (hkk * gr - hrk * gk) / det;
    double dk = (hrr * gk - hrk * gr) / det;
    const double len = std::sqrt(dr * dr + dk * dk);
    // Limits the step to one grid unit, since the fit says little about the surface further out.
    if (len > 1) {
      dr /= len;
      dk /= len;
    }
    // Height of the fitted quadratic after an unclipped step. Along one axis with f0 = 1 and
    // neighbours 0.9 and 0.7, the slope is 0.1, the curvature 0.4, the step 0.25 and the value
    // 1.0125.
    value = f0 + 0.5 * (gr * dr + gk * dk);
    r += dr;
    k += dk;
  }
  *r_out = r;
  *k_out = k;
  return value;
}

// Finds one lag for each half of the frame by searching both correlations jointly, then repeats
// each over two sub-frames. Lags are in 4 kHz samples during the search and are doubled after
// refinement.
void EstimatePitchLags(PitchAnalysisState* state, const double* weighted, double* lags) {
  double dec[kDecimatedKept + kFrameLenHalf / 2];
  std::memcpy(dec, state->dec_buffer, sizeof(state->dec_buffer));
  DecimateByTwo(weighted, state->decimator_state, dec + kDecimatedKept);
  for (int i = kDecimatedKept; i < kDecimatedKept + kFrameLenHalf / 2; ++i) {
    // Recursive low-pass emphasis, run in place. The 72 kept samples were already filtered in the
    // previous frame and serve as its history, so the loop must start after them.
    dec[i] += 0.75 * dec[i - 1] - 0.25 * dec[i - 2];
  }
  std::memcpy(state->dec_buffer, dec + kFrameLenHalf / 2, sizeof(state->dec_buffer));

  double c1[65], c2[65];
  NormalizedCrossCorrelation(dec, c1);
  NormalizedCrossCorrelation(dec + 60, c2);

  const double old_lag = state->filter.oldlagp;
  const double old_gain = state->filter.oldgainp;
  const double x = std::log(old_lag * 0.5);
  // Pulls the first half towards the previous lag, more strongly the more periodic the last frame
  // was. A gain of 0.4 gives w = 0.64, a gain of 0 switches the pull off, and 0.8 is the ceiling.
  const double w = std::min(4.0 * old_gain * old_gain, 0.8);
  for (int lag = 8; lag <= 72; ++lag) {
    const double d = std::log(static_cast<double>(lag)) - x;
    c1[lag - 8] *= 1 + w * std::exp(-5 * d * d);
  }
  // Fades the three shortest and three longest lags, so that a peak at the edge of the range
  // seldom wins.
  const double ends[3] = {0.2, 0.5, 0.98};
  for (int i = 0; i < 3; ++i) {
    c1[i] *= ends[i];
    c1[64 - i] *= ends[i];
    c2[i] *= ends[i];
    c2[64 - i] *= ends[i];
  }

  double surface[kRows][kCols] = {};
  double max_value = -1e300;
  int max_row = 11, max_col = 2;
  for (int r = 0; r <= 22; ++r) {
    for (int k = 0; k < kCols; ++k) {
      const int lag1 = k + 6;
      // Rows hold the lag difference: row 11 means equal lags, row 0 means lag2 is 11 longer and
      // row 22 means it is 11 shorter. Rows 23 and 24 stay zero.
      const int lag2 = lag1 + 11 - r;
      if (lag1 < 8 || lag1 > 72 || lag2 < 8 || lag2 > 72) continue;
      double v;
      if (r == 11) {
        v = c1[lag1 - 8] + c2[lag1 - 8];
      } else {
        // Discounts a lag change between the halves by 1 - (1 - q)^2. Lags 20 and 25 give q =
        // 24/29 and a factor of about 0.97; differences of 10 and 11 are cut further.
        const double q = (std::min(lag1, lag2) + 4.0) / (std::max(lag1, lag2) + 4.0);
        v = q * (2 - q) * (c1[lag1 - 8] + c2[lag2 - 8]);
        const int diff = std::abs(lag1 - lag2);
        if (diff == 10) v *= 0.9;
        if (diff == 11) v *= 0.2;
      }
      surface[r][k] = v;
      if (v > max_value) {
        max_value = v;
        max_row = r;
        max_col = k;
      }
    }
  }

  int cand_row[10], cand_col[10];
  int candidates = 0;
  const double* flat = &surface[0][0];
  for (int r = 1; r <= 21 && candidates < 10; ++r) {
    // These bounds keep both lags within 10 to 70, so the neighbours read below are filled cells.
    // In row 1, for example, k runs from 4 to 54, which is lag1 10 to 60 and lag2 20 to 70.
    const int from = r <= 11 ? 4 : r - 7;
    const int to = r <= 11 ? r + 53 : 64;
    for (int k = from; k <= to && candidates < 10; ++k) {
      const int f = r * kCols + k;
      const double v = flat[f];
      // With 69 columns, an offset of 69 changes lag2 alone by one and an offset of 70 changes
      // lag1 alone by one. A peak must beat all four such neighbours and exceed 0.6 of the
      // maximum.
      if (v > 0.6 * max_value && v > flat[f - 70] && v > flat[f - 69] && v > flat[f + 69] && v > flat[f + 70]) {
        cand_row[candidates] = r;
        cand_col[candidates] = k;
        ++candidates;
      }
    }
  }

  double lag1, lag2;
  if (candidates > 0) {
    double best = -1e300;
    lag1 = lag2 = 0;
    for (int c = 0; c < candidates; ++c) {
      double rr, kk;
      const double v = Refine(surface, cand_row[c], cand_col[c], &rr, &kk);
      const double l1 = kk + 6;
      const double l2 = l1 + 11 - rr;
      // Favours short lags over their multiples: doubling both lags multiplies the score by
      // 0.85^ln 2, about 0.89, so the longer pair needs a peak roughly 12 percent higher.
      const double score = v * std::pow(0.85, std::log(l1 + l2));
      if (score > best) {
        best = score;
        lag1 = l1;
        lag2 = l2;
      }
    }
    lag1 *= 2;
    lag2 *= 2;
  } else {
    lag1 = max_col + 6;
    lag2 = lag1 + 11 - max_row;
  }
  // The range corresponds to 400 Hz down to about 57 Hz at 8 kHz. It also keeps PitchFilter's
  // reads behind the sample being written and inside its 190-sample history.
  lag1 = std::clamp(lag1, 20.0, 140.0);
  lag2 = std::clamp(lag2, 20.0, 140.0);
  lags[0] = lags[1] = lag1;
  lags[2] = lags[3] = lag2;
}

// Pitch filter over a frame of sub-frames. With derivs, also the derivative
// of the output with respect to each sub-frame gain, and the state is left
// as it was.
void PitchFilter(const double* in, double* out, int length, PitchFilterState* st, const double* lags,
                 const double* gains, double (*derivs)[kFrameLenHalf + kWhitenedTail]) {
  double hist[kBufferSize + kFrameLenHalf + kWhitenedTail];
  std::memcpy(hist, st->ubuf, sizeof(st->ubuf));
  double ystate[kDampOrder];
  std::memcpy(ystate, st->ystate, sizeof(ystate));
  double dstate[kSubFrames][kDampOrder] = {};
  if (derivs) {
    for (int i = 0; i < kSubFrames; ++i) std::fill(derivs[i], derivs[i] + length, 0.0);
  }

  double lag = st->oldlagp, gain = st->oldgainp;
  bool from_new = false;
  // After a large jump the old lag is no use as a starting point, so the frame begins directly at
  // the new lag and gain. From an old lag of 50, this happens above 75 or below 33.5.
  if (lags[0] > 1.5 * st->oldlagp || lags[0] < 0.67 * st->oldlagp) {
    lag = lags[0];
    gain = gains[0];
    from_new = true;
  }
  int pos = 0;
  // A length beyond 240 adds a fifth segment of two 12-sample steps, which holds the last lag and
  // gain through the 24 look-ahead samples.
  const int segments = length > kFrameLenHalf ? kSubFrames + 1 : kSubFrames;
  for (int m = 0; m < segments; ++m) {
    const bool tail = m == kSubFrames;
    const double start_lag = lag, start_gain = gain;
    const double target_lag = tail ? lag : lags[m];
    const double target_gain = tail ? gain : gains[m];
    const int steps = tail ? 2 : 5;
    for (int s = 0; s < steps; ++s) {
      double w_cur, w_prev;
      if (tail) {
        w_cur = 1.0;
        w_prev = 0.0;
      } else {
        // Lag and gain move to their targets in five steps of 12 samples; going from lag 50 to 60
        // uses 52, 54, 56, 58 and 60.
        const double f = (s + 1) / 5.0;
        lag = start_lag + f * (target_lag - start_lag);
        gain = start_gain + f * (target_gain - start_gain);
        // Derivatives of the interpolated gain with respect to this sub-frame's gain and the one
        // before. After a restart, both ends of the first segment are gains[0], hence the full
        // weight.
        w_cur = (m == 0 && from_new) ? 1.0 : f;
        w_prev = 1.0 - f;
      }
      // The 1.5 makes up for the centres of the two tap sets. For lag 50, L is 51.5, delay 52 and
      // row 4, whose only tap reads 48 samples back; the two samples from kDamp complete the 50.
      const double L = lag + 1.5;
      const int delay = static_cast<int>(std::nearbyint(L + 0.5));
      int row = static_cast<int>(std::nearbyint((delay - L) * 8 - 0.5));
      // Rounding can produce 8 when delay - L is close to 1, one past the last row.
      row = std::clamp(row, 0, 7);
      for (int n = 0; n < 12; ++n, ++pos) {
        const int at = kBufferSize + pos;
        double p = 0;
        for (int t = 0; t < kFracOrder; ++t) p += hist[at - delay + t] * FracTap(row, t);
        for (int j = 0; j < kDampOrder - 1; ++j) ystate[j] = ystate[j + 1];
        ystate[kDampOrder - 1] = gain * p;
        double pred = 0;
        for (int j = 0; j < kDampOrder; ++j) pred += ystate[j] * kDamp[j];
        out[pos] = in[pos] - pred;
        // The history stores input plus output, so the prediction feeds back on itself and a gain
        // change affects later samples too.
        hist[at] = in[pos] + out[pos];
        if (derivs) {
          const int cur = tail ? kSubFrames - 1 : m;
          for (int i = 0; i <= cur; ++i) {
            double wi = 0;
            if (i == cur) wi = w_cur;
            else if (i == cur - 1 && !tail) wi = w_prev;
            double pi = 0;
            for (int t = 0; t < kFracOrder; ++t) {
              const int idx = pos - delay + t;
              // Samples from before this frame do not depend on its gains, so their derivative is
              // zero and they are skipped.
              if (idx >= 0) pi += derivs[i][idx] * FracTap(row, t);
            }
            for (int j = 0; j < kDampOrder - 1; ++j) dstate[i][j] = dstate[i][j + 1];
            // Product rule on gain * p: the direct effect of the gain, plus its effect through
            // earlier outputs in the history.
            dstate[i][kDampOrder - 1] = wi * p + gain * pi;
            double d = 0;
            for (int j = 0; j < kDampOrder; ++j) d += dstate[i][j] * kDamp[j];
            derivs[i][pos] = -d;
          }
        }
      }
    }
  }
  if (!derivs) {
    // Keeps the newest 190 history samples. Trial runs with derivs skip this block, so every
    // optimisation pass starts from the same state.
    std::memcpy(st->ubuf, hist + length, sizeof(st->ubuf));
    std::memcpy(st->ystate, ystate, sizeof(ystate));
    st->oldlagp = lags[kSubFrames - 1];
    st->oldgainp = gains[kSubFrames - 1];
  }
}

// Solves H x = b for a symmetric positive 4x4 H by LDL^T.
void SolveLdl(double h[4][4], const double* b, double* x) {
  double l[4][4] = {}, d[4];
  for (int j = 0; j < 4; ++j) {
    double v = h[j][j];
    for (int k = 0; k < j; ++k) v -= l[j][k] * l[j][k] * d[k];
    // A pivot near zero is replaced so that the divisions below stay finite, which can happen when
    // the derivative columns are almost dependent.
    d[j] = std::fabs(v) < 1e-12 ? 1e-12 : v;
    l[j][j] = 1;
    for (int i = j + 1; i < 4; ++i) {
      double u = h[i][j];
      for (int k = 0; k < j; ++k) u -= l[i][k] * l[j][k] * d[k];
      l[i][j] = u / d[j];
    }
  }
  double y[4];
  for (int i = 0; i < 4; ++i) {
    y[i] = b[i];
    for (int k = 0; k < i; ++k) y[i] -= l[i][k] * y[k];
  }
  for (int i = 3; i >= 0; --i) {
    x[i] = y[i] / d[i];
    for (int k = i + 1; k < 4; ++k) x[i] -= l[k][i] * x[k];
  }
}

// Fits a sixth-order predictor for each 60-sample sub-frame and produces two signals: weighted is
// A(z)/A(z/0.9) and whitened is A(z/0.9). Both filter the unwindowed samples; the window shapes
// only the fit.
void PerceptualWeighting(PitchAnalysisState* state, const double* in, double* weighted, double* whitened) {
  WeightingState* w = &state->weighting;
  double buf[2 * kFrameLenHalf];
  std::memcpy(buf, w->buffer, sizeof(w->buffer));
  std::memcpy(buf + kFrameLenHalf, in, sizeof(double) * kFrameLenHalf);
  for (int n = 0; n < kSubFrames; ++n) {
    double windowed[kFrameLenHalf];
    // The 240-sample window ends where sub-frame n ends: n = 0 covers 60 to 299 of buf and n = 3
    // covers 240 to 479.
    const int start = kSubFrameLen * (n + 1);
    for (int k = 0; k < kFrameLenHalf; ++k) windowed[k] = buf[start + k] * w->window[k];
    double r[7], a[7], refl[6];
    OstraIsac_Autocorrelation(windowed, kFrameLenHalf, 6, r);
    // The added 1 keeps r[0] above the recursion's zero threshold even for silence, so a[0] stays
    // 1 and samples pass through instead of being zeroed.
    r[0] = 1.01 * r[0] + 1;
    OstraIsac_LevinsonDurbinFloat(r, a, refl, 6);
    double ar[7];
    double g = 1;
    for (int i = 0; i <= 6; ++i) {
      ar[i] = a[i] * g;
      g *= 0.9;
    }
    for (int j = 0; j < kSubFrameLen; ++j) {
      const int at = kFrameLenHalf + n * kSubFrameLen + j;
      double fir = 0, white = 0;
      for (int i = 0; i <= 6; ++i) {
        fir += a[i] * buf[at - i];
        white += ar[i] * buf[at - i];
      }
      // 1/Ar(z) over the A(z) output, its last outputs carried over.
      double y = fir;
      // weostate[5] is the newest output, so coefficient i pairs with slot 6 - i.
      for (int i = 1; i <= 6; ++i) y -= ar[i] * w->weostate[6 - i];
      for (int i = 0; i < 5; ++i) w->weostate[i] = w->weostate[i + 1];
      w->weostate[5] = y;
      weighted[n * kSubFrameLen + j] = y;
      whitened[n * kSubFrameLen + j] = white;
      for (int i = 0; i < 5; ++i) w->whostate[i] = w->whostate[i + 1];
      w->whostate[5] = white;
    }
  }
  std::memcpy(w->buffer, in, sizeof(w->buffer));
}

}  // namespace

void OstraIsac_ResetFilterBank(FilterBankState* state) { std::memset(state, 0, sizeof(*state)); }

void OstraIsac_ResetWeighting(WeightingState* state) {
  std::memset(state->buffer, 0, sizeof(state->buffer));
  std::memset(state->weostate, 0, sizeof(state->weostate));
  std::memset(state->whostate, 0, sizeof(state->whostate));
  for (int k = 0; k < kFrameLenHalf; ++k) {
    const double t = (k + 0.5) / kFrameLenHalf;
    // The warped phase moves the peak of the sin^2 window to about 66 percent of its length, near
    // sample 158, which favours recent samples.
    const double s = std::sin(3.14159265 * (0.3 * t + 0.7 * t * t));
    state->window[k] = s * s;
  }
}

void OstraIsac_ResetPitchAnalysis(PitchAnalysisState* state) {
  std::memset(state->dec_buffer, 0, sizeof(state->dec_buffer));
  std::memset(state->decimator_state, 0, sizeof(state->decimator_state));
  std::memset(state->hp_state, 0, sizeof(state->hp_state));
  std::memset(state->whitened_buf, 0, sizeof(state->whitened_buf));
  OstraIsac_ResetWeighting(&state->weighting);
  std::memset(state->filter.ubuf, 0, sizeof(state->filter.ubuf));
  std::memset(state->filter.ystate, 0, sizeof(state->filter.ystate));
  // The lag must be positive because EstimatePitchLags takes its logarithm; the zero gain keeps
  // this placeholder from biasing the first search.
  state->filter.oldlagp = 50.0;
  state->filter.oldgainp = 0.0;
}

void OstraIsac_SplitWithLookahead(const float* in, FilterBankState* state, double* low_band) {
  float y[kFrameLen];
  for (int i = 0; i < kFrameLen; ++i) {
    const float x = in[i];
    y[i] = x - 0.05101826f * state->hp_state[0] + 0.05015484f * state->hp_state[1];
    // Second-order high-pass that lets only about 2.5 percent of a constant offset through. Both
    // lines read the old state, so the shift comes last.
    const float w = x + 1.9489596f * state->hp_state[0] - 0.94984514f * state->hp_state[1];
    state->hp_state[1] = state->hp_state[0];
    state->hp_state[0] = w;
  }
  // Two all-pass branches, as in DecimateByTwo, but each output pairs an even sample with the odd
  // one after it, so no sample is carried between frames. The factor 0.5 brings the gain at DC to
  // 1.
  for (int k = 0; k < kFrameLenHalf; ++k) {
    float so = y[2 * k + 1];
    float v = state->odd_state[0] + 0.0347f * so;
    state->odd_state[0] = so - 0.0347f * v;
    float v2 = state->odd_state[1] + 0.3826f * v;
    state->odd_state[1] = v - 0.3826f * v2;
    float se = y[2 * k];
    float e = state->even_state[0] + 0.1544f * se;
    state->even_state[0] = se - 0.1544f * e;
    float e2 = state->even_state[1] + 0.744f * e;
    state->even_state[1] = e - 0.744f * e2;
    low_band[k] = 0.5 * (static_cast<double>(v2) + e2);
  }
}

void OstraIsac_Autocorrelation(const double* x, int n, int order, double* r) {
  for (int i = 0; i <= order; ++i) {
    double s = 0;
    for (int j = 0; j + i < n; ++j) s += x[j] * x[j + i];
    r[i] = s;
  }
}

double OstraIsac_LevinsonDurbinFloat(const double* r, double* a, double* k, int order) {
  if (r[0] < 1e-10) {
    for (int i = 0; i <= order; ++i) a[i] = 0;
    for (int i = 0; i < order; ++i) k[i] = 0;
    return 0;
  }
  // tmp limits order to 16, the order used for the spectral envelope.
  double tmp[16];
  a[0] = 1;
  for (int i = 1; i <= order; ++i) a[i] = 0;
  double err = r[0];
  for (int m = 1; m <= order; ++m) {
    double acc = r[m];
    for (int i = 1; i < m; ++i) acc += a[i] * r[m - i];
    const double refl = -acc / err;
    k[m - 1] = refl;
    // The update reads a[] from both ends, so it goes through tmp to avoid mixing old and new
    // values. For r = {1, 0.5} the result is a = {1, -0.5} with error 0.75.
    for (int i = 1; i < m; ++i) tmp[i] = a[i] + refl * a[m - i];
    for (int i = 1; i < m; ++i) a[i] = tmp[i];
    a[m] = refl;
    err *= 1 - refl * refl;
  }
  return err;
}

void OstraIsac_AllPoleFilter(double* in_out, const double* coef, int length, int order) {
  const bool scale = coef[0] < 0.9999 || coef[0] > 1.0001;
  for (int n = 0; n < length; ++n) {
    double y = in_out[n];
    // Earlier entries of in_out already hold outputs, which makes the filter recursive in place.
    // Outputs before index 0 count as zero, so nothing carries over between calls.
    for (int k = 1; k <= order && n - k >= 0; ++k) y -= coef[k] * in_out[n - k];
    if (scale) y /= coef[0];
    in_out[n] = y;
  }
}

void OstraIsac_AnalyzePitch(const double* in, PitchAnalysisState* state, double* lags, double* gains) {
  double hp[kFrameLenHalf];
  for (int i = 0; i < kFrameLenHalf; ++i) {
    const double x = in[i];
    const double y = x + state->hp_state[1];
    // The order matters: hp_state[1] needs the old hp_state[0], which the next line overwrites.
    state->hp_state[1] = state->hp_state[0] - 1.9952459171827 * x + 1.86864659625574 * y;
    state->hp_state[0] = 0.996004 * x - 0.8836 * y;
    hp[i] = y;
  }
  double weighted[kFrameLenHalf];
  double whitened_new[kFrameLenHalf];
  PerceptualWeighting(state, hp, weighted, whitened_new);
  // The 24 samples left over from the last frame come first, so the gains are fitted on 264
  // samples while the final filter pass consumes 240. The last 24 act as look-ahead and are kept
  // for the next call.
  double whitened[kFrameLenHalf + kWhitenedTail];
  std::memcpy(whitened, state->whitened_buf, sizeof(state->whitened_buf));
  std::memcpy(whitened + kWhitenedTail, whitened_new, sizeof(whitened_new));
  std::memcpy(state->whitened_buf, whitened + kFrameLenHalf, sizeof(state->whitened_buf));

  EstimatePitchLags(state, weighted, lags);

  const int n = kFrameLenHalf + kWhitenedTail;
  double energy = 1e-10;
  for (int i = 0; i < n; ++i) energy += whitened[i] * whitened[i];
  for (int i = 0; i < kSubFrames; ++i) gains[i] = 0.27;
  // Each pass is a Gauss-Newton step on the gains. The cost combines the filtered signal's energy
  // relative to the input, a smoothness term across the gains and a penalty on large gains.
  for (int iter = 0; iter < 2; ++iter) {
    PitchFilterState copy = state->filter;
    double e[kFrameLenHalf + kWhitenedTail];
    static thread_local double d[kSubFrames][kFrameLenHalf + kWhitenedTail];
    PitchFilter(whitened, e, n, &copy, lags, gains, d);
    double c[4], h[4][4];
    for (int i = 0; i < 4; ++i) {
      double s = 0;
      for (int t = 0; t < n; ++t) s += e[t] * d[i][t];
      c[i] = s / energy;
      for (int j = 0; j < 4; ++j) {
        double q = 0;
        for (int t = 0; t < n; ++t) q += d[i][t] * d[j][t];
        h[i][j] = q / energy;
      }
    }
    // The previous frame's last gain takes part as a fixed neighbour, so only rows 1 to 4 of
    // kSmooth contribute to the gradient and curvature.
    const double g[5] = {state->filter.oldgainp, gains[0], gains[1], gains[2], gains[3]};
    for (int i = 0; i < 4; ++i) {
      double s = 0;
      for (int j = 0; j < 5; ++j) s += kSmooth[i + 1][j] * g[j];
      c[i] += 3 * s;
      for (int j = 0; j < 4; ++j) h[i][j] += 3 * kSmooth[i + 1][j + 1];
    }
    for (int i = 0; i < 4; ++i) {
      const double b = 1 / (1 - gains[i]);
      // First derivative of the penalty 0.005 / (1 - g): about 0.0094 at gain 0.27 and 0.0165 at
      // 0.45. The last sub-frame is weighted 1.33 times.
      const double hb = 0.005 * b * b;
      if (i < 3) {
        c[i] += hb;
        h[i][i] += 2 * b * hb;
      } else {
        c[i] += 1.33 * hb;
        h[i][i] += 2.66 * b * hb;
      }
    }
    const double minus_c[4] = {-c[0], -c[1], -c[2], -c[3]};
    double delta[4];
    SolveLdl(h, minus_c, delta);
    // Clamping inside the loop also keeps 1 - gain at 0.55 or more for the next pass.
    for (int i = 0; i < 4; ++i) gains[i] = std::clamp(gains[i] + delta[i], 0.0, 0.45);
  }
  double out[kFrameLenHalf];
  // Run for its effect on state->filter; the filtered samples are dropped. Without it, the next
  // frame would interpolate from an outdated lag, gain and history.
  PitchFilter(whitened, out, kFrameLenHalf, &state->filter, lags, gains, nullptr);
}
