/*
 * Turns 160-sample blocks into level, pitch and envelope-peak features, three frames at a time.
 * Each block is high-passed straight into buffer_ behind 80 samples kept from the previous group,
 * and features are computed once the third block fills it. Filter history, pitch state, filter
 * bank and the previous lag and gain carry over between calls, so one extractor must be fed a
 * single stream in order.
 */
#include "ostra/internal/agc/agc_feature_extractor.h"

#include <cmath>
#include <cstring>

#include "ostra/common_audio/utility/fft4g.h"

namespace ostra {
namespace {

const float kHpNum[3] = {0.974826992f, -1.94965005f, 0.974826992f};
const float kHpDen[3] = {1.0f, -1.97199905f, 0.972456992f};

}  // namespace

PoleZeroIirFilter::PoleZeroIirFilter(const float* numerator, int numerator_order, const float* denominator,
                                     int denominator_order)
    : nb_(numerator_order), na_(denominator_order) {
  // Dividing by the leading coefficient makes a_[0] equal 1, so Filter needs no division per
  // sample; denominator[0] must not be zero.
  const float lead = denominator[0];
  for (int i = 0; i <= nb_; ++i) b_[i] = numerator[i] / lead;
  for (int i = 0; i <= na_; ++i) a_[i] = denominator[i] / lead;
}

int PoleZeroIirFilter::Filter(const int16_t* in, int length, float* out) {
  if (in == nullptr || out == nullptr || length < 0) return -1;
  for (int n = 0; n < length; ++n) {
    float y = b_[0] * in[n];
    for (int k = 1; k <= nb_; ++k) y += b_[k] * past_in_[k - 1];
    for (int k = 1; k <= na_; ++k) y -= a_[k] * past_out_[k - 1];
    for (int k = nb_ - 1; k > 0; --k) past_in_[k] = past_in_[k - 1];
    if (nb_ > 0) past_in_[0] = in[n];
    for (int k = na_ - 1; k > 0; --k) past_out_[k] = past_out_[k - 1];
    if (na_ > 0) past_out_[0] = y;
    out[n] = y;
  }
  return 0;
}

AgcFeatureExtractor::AgcFeatureExtractor() : high_pass_(kHpNum, 2, kHpDen, 2) {
  std::memset(buffer_, 0, sizeof(buffer_));
  OstraIsac_ResetPitchAnalysis(&pitch_);
  OstraIsac_ResetFilterBank(&bank_);
  // Build the transform's tables once.
  float scratch[512] = {};
  ip_[0] = 0;
  Ostra_rdft(512, 1, scratch, ip_, w_);
}

double AgcFeatureExtractor::SpectralPeak(const float* frame) {
  double windowed[240];
  for (int n = 0; n < 240; ++n) windowed[n] = frame[n] * std::sin(M_PI * n / 239.0);
  double r[17];
  OstraIsac_Autocorrelation(windowed, 240, 16, r);
  r[0] *= 1.0001;
  double f = 1;
  for (int k = 1; k <= 16; ++k) {
    // Lag k is scaled by 0.985^k, so r[16] keeps about 0.785 of its value, which broadens sharp
    // envelope peaks.
    f *= 0.985;
    r[k] *= f;
  }
  double a[17], refl[16];
  OstraIsac_LevinsonDurbinFloat(r, a, refl, 16);
  float spectrum[512] = {};
  for (int i = 0; i <= 16; ++i) spectrum[i] = static_cast<float>(a[i]);
  Ostra_rdft(512, 1, spectrum, ip_, w_);
  auto power = [&](int k) -> float {
    if (k == 0) return spectrum[0] * spectrum[0];
    if (k == 256) return spectrum[1] * spectrum[1];
    return spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
  };
  for (int k = 2; k <= 255; ++k) {
    const float prev = power(k - 2), curr = power(k - 1), next = power(k);
    if (curr < prev && curr < next) {
      // A minimum of |A|^2 is a peak of the envelope 1/|A|^2, so the parabola is fitted to
      // reciprocals. With prev 2, curr 1, next 4 and k = 17, frac is 0.125 / -1.25 = -0.1, giving
      // 15.9 * 31.25 = 496.875 Hz.
      const double frac = -0.5 * (1 / next - 1 / prev) / (1 / prev + 1 / next - 2 / curr);
      return (k - 1 + frac) * 31.25;
    }
  }
  return (power(255) < power(254) && power(255) < power(256)) ? 256 * 31.25 : 0.0;
}

int AgcFeatureExtractor::ExtractFeatures(const int16_t* block, int length, AgcFrameFeatures* features) {
  features->num_frames = 0;
  features->silence = false;
  if (length != 160) return -1;
  if (high_pass_.Filter(block, length, buffer_ + count_) != 0) return -1;
  count_ += length;
  if (count_ < 560) return 0;

  features->num_frames = 3;
  bool silent = false;
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int n = 0; n < 160; ++n) {
      const double v = buffer_[80 + 160 * i + n];
      s += v * v;
    }
    features->rms[i] = std::sqrt(s / 160);
    // One quiet frame marks the whole group silent: only rms is filled in, and the pitch history
    // stays as it was.
    if (features->rms[i] < 5) silent = true;
  }
  if (silent) {
    features->silence = true;
  } else {
    double low[ostra_pitch::kFrameLenHalf], lags[4], gains[4];
    OstraIsac_SplitWithLookahead(buffer_ + 80, &bank_, low);
    OstraIsac_AnalyzePitch(low, &pitch_, lags, gains);
    double lg[4];
    for (int i = 0; i < 4; ++i) lg[i] = std::log(gains[i] + 1e-12);
    // Four 7.5 ms sub-frames are mapped onto three 10 ms frames. With a previous lag of 50 and
    // lags 80, 80, 100, 100, the frame lags are 75, 83.3 and 100, or about 107, 96 and 80 Hz.
    features->log_pitch_gain[0] = previous_log_gain_ / 6 + 5 * lg[0] / 6;
    features->log_pitch_gain[1] = 5 * lg[1] / 6 + lg[2] / 6;
    features->log_pitch_gain[2] = (lg[2] + lg[3]) / 2;
    const double lag0 = previous_lag_ / 6 + 5 * lags[0] / 6;
    const double lag1 = 5 * lags[1] / 6 + lags[2] / 6;
    const double lag2 = (lags[2] + lags[3]) / 2;
    features->pitch_hz[0] = 8000 / lag0;
    features->pitch_hz[1] = 8000 / lag1;
    features->pitch_hz[2] = 8000 / lag2;
    previous_log_gain_ = lg[3];
    previous_lag_ = lags[3];
    for (int i = 0; i < 3; ++i) features->spectral_peak_hz[i] = SpectralPeak(buffer_ + 160 * i);
  }
  std::memmove(buffer_, buffer_ + 480, 80 * sizeof(float));
  count_ = 80;
  return 0;
}

}  // namespace ostra
