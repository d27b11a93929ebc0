#include "ostra/modules/audio_processing/agc_manager.h"

#include <algorithm>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/system_wrappers/log_message.h"

namespace ostra {

AgcManager::AgcManager(AgcExternalMedia* media, AgcVolumeControl* volume)
    : AgcManager(media, volume, std::make_unique<Agc>()) {}

AgcManager::AgcManager(AgcExternalMedia* media, AgcVolumeControl* volume, std::unique_ptr<Agc> agc)
    : agc_(std::move(agc)),
      media_(media),
      volume_(volume),
      audioproc_(AudioProcessing::Create(0)),
      post_processor_(std::make_unique<AgcCapturePostProcessor>(agc_.get(), volume_, audioproc_, &crit_)),
      pre_processor_(std::make_unique<AgcCapturePreProcessor>(agc_.get(), &crit_)) {}

AgcManager::~AgcManager() {
  if (media_ != nullptr) {
    if (media_->DeRegisterExternalMediaProcessing(0, kRecordingAllChannelsMixed) != 0) {
      OSTRA_LOG(kLogError) << "Failed to deregister postproc callback";
    }
    if (media_->DeRegisterExternalMediaProcessing(0, kRecordingPreprocessing) != 0) {
      OSTRA_LOG(kLogError) << "Failed to deregister preproc callback";
    }
  }
  pre_processor_.reset();
  post_processor_.reset();
  AudioProcessing::Destroy(audioproc_);
}

int AgcManager::Enable(bool enable) {
  if (enable == enabled_) return 0;
  if (!initialized_) {
    std::lock_guard<std::mutex> lock(crit_);
    if (audioproc_ == nullptr) {
      OSTRA_LOG(kLogError) << "audioproc_ was not created successfully";
      return -1;
    }
    GainControl* gc = audioproc_->gain_control();
    if (gc->Enable(true) != 0) {
      OSTRA_LOG(kLogError) << "Enable(true) failed";
      return -1;
    }
    if (gc->set_mode(GainControl::kFixedDigital) != 0) {
      OSTRA_LOG(kLogError) << "set_mode(kFixedDigital) failed";
      return -1;
    }
    if (gc->set_target_level_dbfs(1) != 0) {
      OSTRA_LOG(kLogError) << "set_target_level_dbfs(1) failed";
      return -1;
    }
    if (gc->set_compression_gain_db(8) != 0) {
      OSTRA_LOG(kLogError) << "set_compression_gain_db(8) failed";
      return -1;
    }
    if (gc->enable_limiter(true) != 0) {
      OSTRA_LOG(kLogError) << "enable_limiter(true) failed";
      return -1;
    }
    if (CheckVolumeAndReset() != 0) OSTRA_LOG(kLogWarning) << "CheckVolumeAndReset failed on initialization";
    initialized_ = true;
  }

  if (enable) {
    if (media_ == nullptr ||
        media_->RegisterExternalMediaProcessing(0, kRecordingAllChannelsMixed, *post_processor_) != 0) {
      OSTRA_LOG(kLogError) << "Failed to register postproc callback";
      return -1;
    }
    if (media_->RegisterExternalMediaProcessing(0, kRecordingPreprocessing, *pre_processor_) != 0) {
      OSTRA_LOG(kLogError) << "Failed to register preproc callback";
      return -1;
    }
    enabled_ = true;
    return 0;
  }
  bool failed = false;
  if (media_->DeRegisterExternalMediaProcessing(0, kRecordingAllChannelsMixed) != 0) {
    OSTRA_LOG(kLogError) << "Failed to deregister postproc callback";
    failed = true;
  }
  if (media_->DeRegisterExternalMediaProcessing(0, kRecordingPreprocessing) != 0) {
    OSTRA_LOG(kLogError) << "Failed to deregister preproc callback";
    failed = true;
  }
  if (failed) return -1;
  enabled_ = false;
  return 0;
}

int AgcManager::CheckVolume() {
  std::lock_guard<std::mutex> lock(crit_);
  return CheckVolumeAndReset();
}

void AgcManager::SetCaptureMuted(bool muted) {
  std::lock_guard<std::mutex> lock(crit_);
  if (muted == capture_muted_) return;
  capture_muted_ = muted;
  // The user may have moved the volume while muted.
  if (!muted && CheckVolumeAndReset() != 0) OSTRA_LOG(kLogWarning) << "CheckVolumeAndReset failed on unmute";
  post_processor_->set_muted(muted);
  pre_processor_->set_muted(muted);
}

int AgcManager::CheckVolumeAndReset() {
  unsigned int volume = 0;
  if (volume_ == nullptr || volume_->GetMicVolume(volume) != 0) {
    OSTRA_LOG(kLogWarning) << "Unable to get mic volume. AGC will not work properly.";
    return -1;
  }
  agc_->SetMicLevel(static_cast<int>(volume));
  return 0;
}

AgcCapturePostProcessor::AgcCapturePostProcessor(Agc* agc, AgcVolumeControl* volume, AudioProcessing* audioproc,
                                                 std::mutex* crit)
    : agc_(agc), volume_(volume), audioproc_(audioproc), crit_(crit) {
  frame_.id_ = -1;
  frame_.num_channels_ = 1;
  frame_.speech_type_ = AudioFrame::kUndefined;
  frame_.vad_activity_ = AudioFrame::kVadUnknown;
  frame_.energy_ = 0xffffffffu;
}

void AgcCapturePostProcessor::Process(int, ProcessingTypes, int16_t audio[], int samples_per_channel,
                                      int sample_rate_hz, bool is_stereo) {
  std::lock_guard<std::mutex> lock(*crit_);
  if (muted_) return;
  const int channels = is_stereo ? 2 : 1;
  const int total = samples_per_channel * channels;
  // A block that does not fit the frame is passed on untouched.
  if (audio == nullptr || samples_per_channel <= 0 || total > AudioFrame::kMaxDataSizeSamples) return;
  frame_.num_channels_ = channels;
  frame_.samples_per_channel_ = samples_per_channel;
  frame_.sample_rate_hz_ = sample_rate_hz;
  std::copy(audio, audio + total, frame_.data_);

  if (agc_->Process(frame_.data_, samples_per_channel, sample_rate_hz, channels) != 0) {
    OSTRA_LOG(kLogError) << "Agc::Process failed";
  }
  const int new_level = agc_->MicLevel();
  if (new_level != level_) {
    unsigned int voe_level = 0;
    if (volume_ == nullptr || volume_->GetMicVolume(voe_level) != 0) OSTRA_LOG(kLogWarning) << "GetMicVolume failed";
    if (volume_ == nullptr || volume_->SetMicVolume(static_cast<unsigned int>(new_level)) != 0) {
      OSTRA_LOG(kLogWarning) << "SetMicVolume failed";
    }
    OSTRA_LOG(kLogInfo) << "[agc] voe_level=" << voe_level << ", " << "level_=" << level_ << ", "
                        << "new_level=" << new_level;
    level_ = new_level;
  }

  if (audioproc_->set_sample_rate_hz(frame_.sample_rate_hz_) != 0) {
    OSTRA_LOG(kLogError) << "set_sample_rate_hz failed: sample_rate_hz=" << frame_.sample_rate_hz_;
  }
  if (audioproc_->set_num_channels(frame_.num_channels_, frame_.num_channels_) != 0) {
    OSTRA_LOG(kLogError) << "set_num_channels failed: frame_.num_channels_=" << frame_.num_channels_;
  }
  if (audioproc_->ProcessStream(&frame_) != 0) OSTRA_LOG(kLogError) << "ProcessStream failed";
  std::copy(frame_.data_, frame_.data_ + total, audio);
}

void AgcCapturePreProcessor::Process(int, ProcessingTypes, int16_t audio[], int samples_per_channel,
                                     int sample_rate_hz, bool is_stereo) {
  std::lock_guard<std::mutex> lock(*crit_);
  if (muted_) return;
  const int channels = is_stereo ? 2 : 1;
  if (agc_->AnalyzePreproc(audio, sample_rate_hz, channels, samples_per_channel) != 0) {
    OSTRA_LOG(kLogError) << "AnalyzePreproc failed: sample_rate_hz=" << sample_rate_hz
                         << ", num_channels=" << channels << ", samples_per_channel=" << samples_per_channel;
  }
}

}  // namespace ostra
