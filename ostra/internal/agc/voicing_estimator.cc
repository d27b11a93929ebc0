/*
 * Turns pitch features of each frame into a voicing probability and fuses it with the probability
 * the caller already holds. Estimate scores both mixtures, weighs them with the running prior,
 * pushes the result into the ring, lets the ring erase short bursts and takes the ring's mean as
 * the next prior. Frames must come in time order, because each one shifts the prior used for the
 * next.
 */
#include "ostra/internal/agc/voicing_estimator.h"

#include <algorithm>
#include <cmath>

namespace ostra {

double EvaluateGaussianMixture(const double* x, const GmmParameters& gmm) {
  double sum = 0;
  for (int k = 0; k < 12; ++k) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = x[i] - gmm.mean[k][i];
    double q = 0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) q += d[i] * gmm.inv_cov[k][i][j] * d[j];
    }
    sum += std::exp(-0.5 * q + gmm.log_weight[k]);
  }
  return sum;
}

int ProbabilityRing::Index(int age) const {
  const int n = static_cast<int>(values_.size());
  // position_ is the next slot to write, so the newest value sits one behind it. The second modulo
  // lifts a negative remainder: position_ 0, age 0 and n 500 give -1, then 499.
  return ((position_ - 1 - age) % n + n) % n;
}

void ProbabilityRing::Push(double value) {
  if (full_) sum_ -= values_[position_];
  values_[position_] = value;
  sum_ += value;
  position_ = (position_ + 1) % static_cast<int>(values_.size());
  if (position_ == 0) full_ = true;
}

double ProbabilityRing::Mean() const {
  const int n = count();
  return n == 0 ? 0.0 : sum_ / n;
}

int ProbabilityRing::Get(int age, double* value) const {
  if (age < 0 || age >= count()) return -1;
  *value = values_[Index(age)];
  return 0;
}

int ProbabilityRing::Set(int age, double value) {
  if (age < 0 || age >= count()) return -1;
  double& slot = values_[Index(age)];
  // sum_ has to move with the slot, since Mean divides it without adding the values up again.
  sum_ += value - slot;
  slot = value;
  return 0;
}

// Zeroes a run of up to 7 values at or above 0.2 once a low value follows it. With ages 1 to 5
// high and age 6 low, ages 6 to 1 are cleared; 8 high values in a row leave no low one within
// reach and stay.
int ProbabilityRing::ClearShortBursts() {
  constexpr int kWidth = 7;
  constexpr double kThreshold = 0.2;
  if (!full_ && count() < kWidth + 2) return 0;
  double newest;
  if (Get(0, &newest) != 0) return -1;
  if (newest >= kThreshold) return 0;
  Set(0, 0.0);
  for (int age = kWidth + 1; age >= 1; --age) {
    double v;
    if (Get(age, &v) != 0) return -1;
    if (v < kThreshold) {
      for (int a = age; a >= 1; --a) Set(a, 0.0);
      break;
    }
  }
  return 0;
}

int PitchVoicingEstimator::Estimate(const double (*features)[3], int frames, double* probabilities) {
  for (int n = 0; n < frames; ++n) {
    const double* x = features[n];
    double pv = EvaluateGaussianMixture(x, kVoiceGmm);
    double pn = EvaluateGaussianMixture(x, kNoiseGmm);
    if (x[1] < 200 || x[1] > 2000 || x[0] < -2) {
      pv = 1e-12 * pn;
    } else if (x[0] > -0.9) {
      pn = 1e-12 * pv;
    }
    const double den = prior_ * pv + (1 - prior_) * pn;
    double p = den > 0 ? prior_ * pv / den : 0.5;
    p = std::clamp(p, 0.01, 0.99);
    const double q = probabilities[n];
    // probabilities[n] is an input too. With q in 0 to 1, the clamp on p keeps this denominator
    // above zero, and p = 0.5 leaves q as it was.
    const double qq = p * q / (p * q + (1 - p) * (1 - q));
    probabilities[n] = qq;
    ring_.Push(qq);
    if (ring_.ClearShortBursts() != 0) return -1;
    prior_ = std::clamp(ring_.Mean(), 0.01, 0.99);
  }
  return 0;
}

}  // namespace ostra
