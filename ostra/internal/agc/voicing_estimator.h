// Probability that a frame is voiced speech from its pitch and spectral
// features: two Gaussian mixtures (noise, voice), a prior that follows the
// recent past, and a ring that drops short bursts. Owned by ostra::Agc.
#pragma once

#include <vector>

namespace ostra {

struct GmmParameters {
  double log_weight[12];
  double mean[12][3];
  double inv_cov[12][3][3];
};

extern const GmmParameters kNoiseGmm;
extern const GmmParameters kVoiceGmm;

// Sum over the mixtures of exp(-0.5 (x - m)' C (x - m) + log weight).
double EvaluateGaussianMixture(const double* x, const GmmParameters& gmm);

class ProbabilityRing {
 public:
  explicit ProbabilityRing(int capacity) : values_(capacity, 0.0) {}
  void Push(double value);
  double Mean() const;
  int count() const { return full_ ? static_cast<int>(values_.size()) : position_; }
  // 0 newest; -1 past the held values.
  int Get(int age, double* value) const;
  int Set(int age, double value);
  int ClearShortBursts();

 private:
  int Index(int age) const;
  std::vector<double> values_;
  int position_ = 0;
  bool full_ = false;
  double sum_ = 0.0;
};

class PitchVoicingEstimator {
 public:
  PitchVoicingEstimator() : ring_(500) {}
  // features per frame: log pitch gain, spectral peak (Hz), pitch (Hz).
  int Estimate(const double (*features)[3], int frames, double* probabilities);

 private:
  double prior_ = 0.3;
  ProbabilityRing ring_;
};

}  // namespace ostra
