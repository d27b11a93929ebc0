/*
 * Decides for each captured block whether it holds voice, using one detector handle on the low
 * band of the signal, mixed to mono if needed. Blocks are gathered in pending_ until they fill a
 * detector frame, and the last decision is kept in stream_has_voice_ meanwhile. Settings are
 * stored first and reach the detector through Configure or Initialize, so they can be chosen
 * before the component is enabled.
 */
#include "ostra/modules/audio_processing/voice_detection_impl.h"

#include <algorithm>
#include <mutex>

#include "ostra/common_audio/vad/vad.h"
#include "ostra/modules/audio_processing/audio_processing_impl.h"

namespace ostra {
namespace {

// The scale runs backwards: the lowest likelihood gives the highest detector mode, 3. A value
// outside the enum gives -1, which set_likelihood uses as its validity test.
int MapSetting(VoiceDetection::Likelihood likelihood) {
  switch (likelihood) {
    case VoiceDetection::kVeryLowLikelihood: return 3;
    case VoiceDetection::kLowLikelihood: return 2;
    case VoiceDetection::kModerateLikelihood: return 1;
    case VoiceDetection::kHighLikelihood: return 0;
  }
  return -1;
}

}  // namespace

VoiceDetectionImpl::VoiceDetectionImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

int VoiceDetectionImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // A decision supplied by the caller replaces the detector for one block only; the flag is
  // cleared here, so the next block is analysed again.
  if (using_external_vad_) {
    using_external_vad_ = false;
    return AudioProcessing::kNoError;
  }
  const int16_t* data = audio->low_pass_split_data(0);
  if (audio->num_channels() > 1) {
    audio->CopyAndMixLowPass(1);
    data = audio->mixed_low_pass_data(0);
  }
  // A 20 or 30 ms detector frame is gathered over two or three blocks; until
  // it is complete the previous decision stands.
  const int n = audio->samples_per_split_channel();
  // With n = 160 and a 480-sample frame, pending_count_ goes 160, 320, 480; the third block
  // completes the frame and the detector reads pending_ instead of the block.
  if (frame_size_samples_ > n) {
    std::copy(data, data + n, pending_ + pending_count_);
    pending_count_ += n;
    if (pending_count_ < frame_size_samples_) {
      audio->set_activity(stream_has_voice_ ? AudioFrame::kVadActive : AudioFrame::kVadPassive);
      return AudioProcessing::kNoError;
    }
    pending_count_ = 0;
    data = pending_;
  }
  const int vad_ret = OstraVad_Process(static_cast<VadInst*>(handle(0)), apm_->split_sample_rate_hz(), data,
                                       frame_size_samples_);
  if (vad_ret == 0) {
    stream_has_voice_ = false;
    audio->set_activity(AudioFrame::kVadPassive);
  } else if (vad_ret == 1) {
    stream_has_voice_ = true;
    audio->set_activity(AudioFrame::kVadActive);
  } else {
    return AudioProcessing::kUnspecifiedError;
  }
  return AudioProcessing::kNoError;
}

int VoiceDetectionImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return EnableComponent(enable);
}

bool VoiceDetectionImpl::is_enabled() const { return is_component_enabled(); }

int VoiceDetectionImpl::set_stream_has_voice(bool has_voice) {
  using_external_vad_ = true;
  stream_has_voice_ = has_voice;
  return AudioProcessing::kNoError;
}

int VoiceDetectionImpl::set_likelihood(Likelihood likelihood) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (MapSetting(likelihood) == -1) return AudioProcessing::kBadParameterError;
  likelihood_ = likelihood;
  // Before initialization Configure does nothing, and the stored value is applied when Initialize
  // configures the handle.
  return Configure();
}

int VoiceDetectionImpl::set_frame_size_ms(int size) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (size != 10 && size != 20 && size != 30) return AudioProcessing::kBadParameterError;
  frame_size_ms_ = size;
  // A full Initialize is needed because the frame length in samples is derived there, and samples
  // gathered for the old length must be dropped.
  return Initialize();
}

int VoiceDetectionImpl::Initialize() {
  const int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  using_external_vad_ = false;
  // At 16000 Hz a 30 ms frame is 30 * 16 = 480 samples, exactly the capacity of pending_.
  frame_size_samples_ = frame_size_ms_ * (apm_->split_sample_rate_hz() / 1000);
  pending_count_ = 0;
  return AudioProcessing::kNoError;
}

void* VoiceDetectionImpl::CreateHandle() const {
  VadInst* handle = nullptr;
  if (OstraVad_Create(&handle) != 0) return nullptr;
  return handle;
}

int VoiceDetectionImpl::InitializeHandle(void* handle) const { return OstraVad_Init(static_cast<VadInst*>(handle)); }

int VoiceDetectionImpl::ConfigureHandle(void* handle) const {
  return OstraVad_set_mode(static_cast<VadInst*>(handle), MapSetting(likelihood_));
}

int VoiceDetectionImpl::DestroyHandle(void* handle) const { return OstraVad_Free(static_cast<VadInst*>(handle)); }

int VoiceDetectionImpl::num_handles_required() const { return 1; }

int VoiceDetectionImpl::GetHandleError(void*) const { return AudioProcessing::kUnspecifiedError; }

}  // namespace ostra
