/*
 * Estimates speech loudness from 10 ms capture blocks and turns it into a microphone level.
 * Process reduces a block to 160 mono samples at 16 kHz, feeds them to the detector and the
 * feature extractor, and adds the rms of each ready frame to the histogram, weighted by its speech
 * probability. MicLevel later compares the histogram's loudness with the target and clears it
 * after each recommendation. Both sides of that comparison use one logarithmic loudness unit,
 * about 1.49 dB.
 */
#include "ostra/internal/agc/agc.h"

#include <algorithm>
#include <cmath>

namespace ostra {
namespace {

constexpr double kLevelStepDb = 0.392156862745098;
constexpr double kBinsPerNeper = 5.8195460575138;
constexpr double kDbPerNeper = 8.6858896380803;

}  // namespace

double AgcDbfsToLoudness(int dbfs) { return (dbfs + 90) * kBinsPerNeper / kDbPerNeper; }
// The logarithm of 0 is minus infinity, so an rms of 0 gets a fixed low value.
double AgcRmsToLoudness(double rms) { return rms == 0 ? -15.0 : std::log(rms) * kBinsPerNeper; }
double AgcLoudnessToDb(double loudness) { return loudness * kDbPerNeper / kBinsPerNeper; }

BufferedFrameVad::BufferedFrameVad() {
  if (OstraVad_Create(&vad_) == 0) {
    OstraVad_Init(vad_);
    OstraVad_set_mode(vad_, 3);
  }
}

BufferedFrameVad::~BufferedFrameVad() { OstraVad_Free(vad_); }

int BufferedFrameVad::Append(const int16_t* samples, int count) {
  if (count != 160) return -1;
  // Blocks stay behind when Process returns before Classify, as on silence; a fourth one drops the
  // three held and starts anew.
  if (count_ + count > 480) count_ = 0;
  std::copy(samples, samples + count, buffer_ + count_);
  count_ += count;
  return 0;
}

int BufferedFrameVad::Classify(double* probabilities, int capacity) {
  const int frames = count_ / 160;
  if (frames == 0 || frames > capacity || vad_ == nullptr) return -1;
  const int result = OstraVad_Process(vad_, 16000, buffer_, count_);
  if (result < 0) return -1;
  // One decision covers the whole window. Active audio gets an even 0.5, which leaves the verdict
  // to the voicing estimator.
  for (int i = 0; i < frames; ++i) probabilities[i] = result == 0 ? 0.01 : 0.5;
  count_ = 0;
  return result;
}

Agc::Agc() : target_level_loudness_(AgcDbfsToLoudness(-25)), histogram_(100) {}

Agc::~Agc() = default;

int Agc::AnalyzePreproc(const int16_t*, int, int, int) { return 0; }

int Agc::Process(const int16_t* audio, int samples_per_channel, int sample_rate_hz, int num_channels) {
  if (audio == nullptr || num_channels < 1 || num_channels > 2 || sample_rate_hz > 32000) return -1;
  if (samples_per_channel * 100 != sample_rate_hz) return -1;
  int16_t mono[320];
  for (int i = 0; i < samples_per_channel; ++i) mono[i] = audio[i * num_channels];
  int16_t block[160];
  const int16_t* data = mono;
  if (sample_rate_hz != 16000) {
    if (resampler_.ResetIfNeeded(sample_rate_hz, 16000, kResamplerSynchronous) != 0) return -1;
    int out_len = 0;
    if (resampler_.Push(mono, samples_per_channel, block, 160, out_len) != 0 || out_len != 160) return -1;
    data = block;
  }
  if (standalone_vad_enabled_ && vad_.Append(data, 160) != 0) return -1;
  AgcFrameFeatures f;
  if (features_.ExtractFeatures(data, 160, &f) != 0) return -1;
  if (f.num_frames == 0) return 0;
  if (f.silence) {
    for (int i = 0; i < f.num_frames; ++i) histogram_.Update(f.rms[i], 0.01);
    return 0;
  }
  double p[4] = {0.5, 0.5, 0.5, 0.5};
  if (standalone_vad_enabled_ && vad_.Classify(p, 4) < 0) return -1;
  double x[3][3];
  for (int i = 0; i < f.num_frames; ++i) {
    x[i][0] = f.log_pitch_gain[i];
    x[i][1] = f.spectral_peak_hz[i];
    x[i][2] = f.pitch_hz[i];
  }
  if (voicing_.Estimate(x, f.num_frames, p) != 0) return -1;
  for (int i = 0; i < f.num_frames; ++i) histogram_.Update(f.rms[i], p[i]);
  return 0;
}

int Agc::MicLevel() {
  if (histogram_.num_updates() < 100 || histogram_.AudioContent() < 30) return level_;
  const double e = target_level_loudness_ - AgcRmsToLoudness(histogram_.CurrentRms());
  // A soft dead zone: small errors barely move the level.
  const double d = AgcLoudnessToDb(e * (1 - 1 / (1 + 0.01 * std::pow(std::fabs(e), 5))));
  // An error of 10 units gives 14.9 dB, or 38 steps up, while an error of 1 gives about 0.015 dB
  // and no move. The clamps below limit one change to 51 steps.
  int level = static_cast<int>(std::floor(level_ + d / kLevelStepDb + 0.5));
  level = std::min(level, std::min(level_ + 51, 255));
  level = std::max(level, std::max(level_ - 51, 1));
  level_ = level;
  // Audio captured at the old level must not count toward the next recommendation.
  histogram_.Reset();
  return level_;
}

void Agc::SetMicLevel(int level) {
  // Setting the same level again keeps the gathered histogram.
  if (level == level_) return;
  level_ = level;
  histogram_.Reset();
}

int Agc::set_target_level_dbfs(int level) {
  if (level < -99 || level > -1) return -1;
  target_level_dbfs_ = level;
  target_level_loudness_ = AgcDbfsToLoudness(level);
  return 0;
}

}  // namespace ostra
