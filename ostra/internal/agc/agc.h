// The internal gain controller's analysis: watches 10 ms capture blocks and
// recommends a microphone level (1..255) that brings long-term speech
// loudness to the target. Used by one owner under its own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/common_audio/vad/vad.h"
#include "ostra/internal/agc/agc_feature_extractor.h"
#include "ostra/internal/agc/loudness_histogram.h"
#include "ostra/internal/agc/voicing_estimator.h"

namespace ostra {

double AgcDbfsToLoudness(int dbfs);
double AgcRmsToLoudness(double rms);
double AgcLoudnessToDb(double loudness);

// A 30 ms detector window gathered from 10 ms blocks at 16 kHz.
class BufferedFrameVad {
 public:
  BufferedFrameVad();
  ~BufferedFrameVad();
  int Append(const int16_t* samples, int count);
  // One probability per buffered 10 ms frame; returns the detector's result.
  int Classify(double* probabilities, int capacity);

 private:
  VadInst* vad_ = nullptr;
  int16_t buffer_[480] = {};
  int count_ = 0;
};

class Agc {
 public:
  Agc();
  virtual ~Agc();

  virtual int AnalyzePreproc(const int16_t* audio, int sample_rate_hz, int num_channels, int samples_per_channel);
  // One 10 ms capture block, interleaved when stereo. 0 or -1.
  virtual int Process(const int16_t* audio, int samples_per_channel, int sample_rate_hz, int num_channels);
  virtual int MicLevel();
  virtual void SetMicLevel(int level);
  virtual int set_target_level_dbfs(int level);
  virtual int target_level_dbfs() const { return target_level_dbfs_; }
  virtual void set_standalone_vad_enabled(bool enabled) { standalone_vad_enabled_ = enabled; }
  virtual bool standalone_vad_enabled() const { return standalone_vad_enabled_; }

 private:
  int target_level_dbfs_ = -25;
  double target_level_loudness_;
  int level_ = 128;
  bool standalone_vad_enabled_ = true;
  LoudnessHistogram histogram_;
  AgcFeatureExtractor features_;
  PitchVoicingEstimator voicing_;
  BufferedFrameVad vad_;
  Resampler resampler_;
};

}  // namespace ostra
