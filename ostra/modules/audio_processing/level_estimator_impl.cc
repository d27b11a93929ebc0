/*
 * Adds up the squares of the capture samples and, when asked, turns them into an average level,
 * then starts over. ProcessStream feeds the sums block by block, mixing several channels to one
 * first, and RMS reads and clears them. One Level therefore serves the whole stream, however many
 * channels it has.
 */
#include "ostra/modules/audio_processing/level_estimator_impl.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"

namespace ostra {
namespace {

struct Level {
  double sum_square = 0.0;
  int sample_count = 0;
};

}  // namespace

LevelEstimatorImpl::LevelEstimatorImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

int LevelEstimatorImpl::ProcessStream(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  auto* level = static_cast<Level*>(handle(0));
  // A muted block counts as silence: its samples enter the count with no energy, which lowers the
  // average without reading the data.
  if (audio->is_muted()) {
    level->sample_count += audio->samples_per_channel();
    return AudioProcessing::kNoError;
  }
  const int16_t* data = audio->data(0);
  if (audio->num_channels() > 1) {
    audio->CopyAndMix(1);
    data = audio->mixed_data(0);
  }
  double sum = 0.0;
  for (int i = 0; i < audio->samples_per_channel(); ++i) sum += static_cast<double>(data[i]) * data[i];
  level->sum_square += sum;
  level->sample_count += audio->samples_per_channel();
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return EnableComponent(enable);
}

bool LevelEstimatorImpl::is_enabled() const { return is_component_enabled(); }

// The result is the level in dB below full scale with the sign dropped, from 0 (loudest) to 127.
// No samples or pure silence also give 127, which keeps a zero out of the logarithm and the
// divisor.
int LevelEstimatorImpl::RMS() {
  if (!is_component_enabled()) return AudioProcessing::kNotEnabledError;
  auto* level = static_cast<Level*>(handle(0));
  int result = 127;
  if (level->sample_count != 0 && level->sum_square != 0.0) {
    // The constant is 32768 squared, the power of full scale. Samples of 16384 give a ratio of
    // 0.25, about -6.02 dB, and 0.5 + 6.02 is cut to 6.
    double v = 10.0 * std::log10(level->sum_square / (level->sample_count * 1073741824.0));
    v = std::clamp(v, -127.0, 0.0);
    result = static_cast<int>(0.5 - v);
  }
  level->sum_square = 0.0;
  level->sample_count = 0;
  return result;
}

void* LevelEstimatorImpl::CreateHandle() const { return new Level(); }

int LevelEstimatorImpl::InitializeHandle(void* handle) const {
  *static_cast<Level*>(handle) = Level();
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::ConfigureHandle(void*) const { return AudioProcessing::kNoError; }

int LevelEstimatorImpl::DestroyHandle(void* handle) const {
  delete static_cast<Level*>(handle);
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::num_handles_required() const { return 1; }

int LevelEstimatorImpl::GetHandleError(void*) const { return AudioProcessing::kUnspecifiedError; }

}  // namespace ostra
