#include "ostra/voice_engine/voe_audio_processing_impl.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
NoiseSuppression::Level NsLevelOf(NsModes mode, NoiseSuppression::Level current) {
  switch (mode) {
    case kNsUnchanged: return current;
    case kNsDefault: return NoiseSuppression::kModerate;
    case kNsConference: return NoiseSuppression::kHigh;
    case kNsLowSuppression: return NoiseSuppression::kLow;
    case kNsModerateSuppression: return NoiseSuppression::kModerate;
    case kNsHighSuppression: return NoiseSuppression::kHigh;
    case kNsVeryHighSuppression: return NoiseSuppression::kVeryHigh;
  }
  return NoiseSuppression::kModerate;
}

GainControl::Mode AgcModeOf(AgcModes mode, GainControl::Mode current) {
  switch (mode) {
    case kAgcUnchanged: return current;
    case kAgcFixedDigital: return GainControl::kFixedDigital;
    default: return GainControl::kAdaptiveDigital;
  }
}
}  // namespace

VoEAudioProcessingImpl::VoEAudioProcessingImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::VoEAudioProcessingImpl() - ctor");
}

VoEAudioProcessingImpl::~VoEAudioProcessingImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::~VoEAudioProcessingImpl() - dtor");
}

int VoEAudioProcessingImpl::SetNsStatus(bool enable, NsModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetNsStatus(enable=%d, mode=%d)", enable,
             mode);
  VOE_CHECK_INIT(shared_);
  NoiseSuppression* ns = shared_->audio_processing()->noise_suppression();
  if (ns->set_level(NsLevelOf(mode, ns->level())) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetNsStatus() failed to set Ns mode");
    return -1;
  }
  if (ns->Enable(enable) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetNsStatus() failed to set Ns state");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetNsStatus(bool& enabled, NsModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetNsStatus(enabled=?, mode=?)");
  VOE_CHECK_INIT(shared_);
  NoiseSuppression* ns = shared_->audio_processing()->noise_suppression();
  enabled = ns->is_enabled();
  switch (ns->level()) {
    case NoiseSuppression::kLow: mode = kNsLowSuppression; break;
    case NoiseSuppression::kModerate: mode = kNsModerateSuppression; break;
    case NoiseSuppression::kHigh: mode = kNsHighSuppression; break;
    case NoiseSuppression::kVeryHigh: mode = kNsVeryHighSuppression; break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetNsStatus() => enabled=% d, mode=%d",
             enabled, mode);
  return 0;
}

int VoEAudioProcessingImpl::SetAgcStatus(bool enable, AgcModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetAgcStatus(enable=%d, mode=%d)",
             enable, mode);
  VOE_CHECK_INIT(shared_);
  if (mode == kAgcAdaptiveAnalog) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetAgcStatus() invalid Agc mode for mobile device");
    return -1;
  }
  GainControl* agc = shared_->audio_processing()->gain_control();
  const GainControl::Mode agcMode = AgcModeOf(mode, agc->mode());
  if (agc->set_mode(agcMode) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (agc->Enable(enable) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetAgcStatus() failed to set Agc state");
    return -1;
  }
  if (agcMode != GainControl::kFixedDigital && shared_->audio_device() &&
      shared_->audio_device()->SetAGC(enable) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning, "SetAgcStatus() failed to set Agc mode");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetAgcStatus(enabled=?, mode=?)");
  VOE_CHECK_INIT(shared_);
  GainControl* agc = shared_->audio_processing()->gain_control();
  enabled = agc->is_enabled();
  switch (agc->mode()) {
    case GainControl::kAdaptiveAnalog: mode = kAgcAdaptiveAnalog; break;
    case GainControl::kAdaptiveDigital: mode = kAgcAdaptiveDigital; break;
    case GainControl::kFixedDigital: mode = kAgcFixedDigital; break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetAgcStatus() => enabled=%d, mode=%d",
             enabled, mode);
  return 0;
}

int VoEAudioProcessingImpl::SetAgcConfig(AgcConfig config) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetAgcConfig()");
  VOE_CHECK_INIT(shared_);
  GainControl* agc = shared_->audio_processing()->gain_control();
  if (agc->set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError,
                          "SetAgcConfig() failed to set target peak |level| (or envelope) of the Agc");
    return -1;
  }
  if (agc->set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError,
                          "SetAgcConfig() failed to set the range in |gain| the digital compression stage may apply");
    return -1;
  }
  if (agc->enable_limiter(config.limiterEnable) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetAgcConfig() failed to set hard limiter to the signal");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcConfig(AgcConfig& config) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetAgcConfig(config=?)");
  VOE_CHECK_INIT(shared_);
  GainControl* agc = shared_->audio_processing()->gain_control();
  config.targetLeveldBOv = static_cast<unsigned short>(agc->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<unsigned short>(agc->compression_gain_db());
  config.limiterEnable = agc->is_limiter_enabled();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetAgcConfig() => targetLeveldBOv=%u, digitalCompressionGaindB=%u, limiterEnable=%d",
             config.targetLeveldBOv, config.digitalCompressionGaindB, config.limiterEnable);
  return 0;
}

int VoEAudioProcessingImpl::SetEcStatus(bool enable, EcModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetEcStatus(enable=%d, mode=%d)", enable,
             mode);
  VOE_CHECK_INIT(shared_);
  if (mode < kEcUnchanged || mode > kEcAecm) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetEcStatus() invalid EC mode");
    return -1;
  }
  AudioProcessing* apm = shared_->audio_processing();
  const bool fullCanceller = mode == kEcDefault || mode == kEcConference || mode == kEcAec ||
                             (mode == kEcUnchanged && _isAecMode);
  if (fullCanceller) {
    if (enable && apm->echo_control_mobile()->is_enabled()) {
      shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceWarning, "SetEcStatus() disable AECM before enabling AEC");
      if (apm->echo_control_mobile()->Enable(false) != 0) {
        shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetEcStatus() failed to disable AECM");
        return -1;
      }
    }
    if (apm->echo_cancellation()->Enable(enable) != 0) {
      shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetEcStatus() failed to set AEC state");
      return -1;
    }
    if (mode == kEcConference) {
      if (apm->echo_cancellation()->set_suppression_level(EchoCancellation::kHighSuppression) != 0) {
        shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetEcStatus() failed to set aggressiveness to high");
        return -1;
      }
    } else if (apm->echo_cancellation()->set_suppression_level(EchoCancellation::kModerateSuppression) != 0) {
      shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError,
                            "SetEcStatus() failed to set aggressiveness to moderate");
      return -1;
    }
    _isAecMode = true;
    return 0;
  }
  if (enable && apm->echo_cancellation()->is_enabled()) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceWarning, "SetEcStatus() disable AEC before enabling AECM");
    if (apm->echo_cancellation()->Enable(false) != 0) {
      shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetEcStatus() failed to disable AEC");
      return -1;
    }
  }
  if (apm->echo_control_mobile()->Enable(enable) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetEcStatus() failed to set AECM state");
    return -1;
  }
  _isAecMode = false;
  return 0;
}

int VoEAudioProcessingImpl::GetEcStatus(bool& enabled, EcModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetEcStatus()");
  VOE_CHECK_INIT(shared_);
  AudioProcessing* apm = shared_->audio_processing();
  if (_isAecMode) {
    mode = kEcAec;
    enabled = apm->echo_cancellation()->is_enabled();
  } else {
    mode = kEcAecm;
    enabled = apm->echo_control_mobile()->is_enabled();
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetEcStatus() => enabled=%i, mode=%i",
             enabled, mode);
  return 0;
}

int VoEAudioProcessingImpl::EnableDriftCompensation(bool enable) {
  OSTRA_LOG(kLogVerbose) << "EnableDriftCompensation" << ": " << "enable" << "=" << enable;
  VOE_CHECK_INIT(shared_);
  shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceWarning, "Drift compensation is not supported on this platform.");
  return -1;
}

bool VoEAudioProcessingImpl::DriftCompensationEnabled() {
  OSTRA_LOG(kLogVerbose) << "DriftCompensationEnabled" << ": ";
  if (!shared_->statistics().Initialized()) {
    shared_->SetLastError(VE_NOT_INITED, kTraceError);
    return false;
  }
  return shared_->audio_processing()->echo_cancellation()->is_drift_compensation_enabled();
}

void VoEAudioProcessingImpl::SetDelayOffsetMs(int offset) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetDelayOffsetMs(offset = %d)", offset);
  // Only meaningful on an initialized engine; without a module there is
  // nothing to set.
  if (shared_->audio_processing()) shared_->audio_processing()->set_delay_offset_ms(offset);
}

int VoEAudioProcessingImpl::DelayOffsetMs() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "DelayOffsetMs()");
  return shared_->audio_processing() ? shared_->audio_processing()->delay_offset_ms() : 0;
}

int VoEAudioProcessingImpl::SetAECMMode(AecmModes mode, bool enableCNG) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetAECMMode(mode = %d)", mode);
  VOE_CHECK_INIT(shared_);
  EchoControlMobile::RoutingMode routing = EchoControlMobile::kQuietEarpieceOrHeadset;
  if (mode >= kAecmQuietEarpieceOrHeadset && mode <= kAecmLoudSpeakerphone) {
    routing = static_cast<EchoControlMobile::RoutingMode>(mode);
  }
  EchoControlMobile* aecm = shared_->audio_processing()->echo_control_mobile();
  if (aecm->set_routing_mode(routing) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetAECMMode() failed to set AECM routing mode");
    return -1;
  }
  if (aecm->enable_comfort_noise(enableCNG) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "SetAECMMode() failed to set comfort noise state for AECM");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAECMMode(AecmModes& mode, bool& enabledCNG) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetAECMMode(mode=?)");
  VOE_CHECK_INIT(shared_);
  enabledCNG = false;
  EchoControlMobile* aecm = shared_->audio_processing()->echo_control_mobile();
  enabledCNG = aecm->is_comfort_noise_enabled();
  const int routing = aecm->routing_mode();
  if (routing >= kAecmQuietEarpieceOrHeadset && routing <= kAecmLoudSpeakerphone) mode = static_cast<AecmModes>(routing);
  return 0;
}

int VoEAudioProcessingImpl::EnableHighPassFilter(bool enable) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "EnableHighPassFilter(%d)", enable);
  AudioProcessing* apm = shared_->audio_processing();
  if (apm == nullptr || apm->high_pass_filter()->Enable(enable) != 0) {
    shared_->SetLastError(VE_APM_SETTING_FAILED, kTraceError, "HighPassFilter::Enable() failed.");
    return -1;
  }
  return 0;
}

bool VoEAudioProcessingImpl::IsHighPassFilterEnabled() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "IsHighPassFilterEnabled()");
  AudioProcessing* apm = shared_->audio_processing();
  return apm != nullptr && apm->high_pass_filter()->is_enabled();
}

int VoEAudioProcessingImpl::SetRxNsStatus(int channel, bool enable, NsModes mode) {
  OSTRA_LOG(kLogVerbose) << "SetRxNsStatus" << ": " << "channel" << "=" << channel << ", " << "enable" << "=" << enable
                         << ", " << "mode" << "=" << mode;
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetRxNsStatus() failed to locate channel");
  return channelPtr->SetRxNsStatus(enable, mode);
}

int VoEAudioProcessingImpl::GetRxNsStatus(int channel, bool& enabled, NsModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetRxNsStatus(channel=%d, enable=?, mode=?)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetRxNsStatus() failed to locate channel");
  return channelPtr->GetRxNsStatus(enabled, mode);
}

int VoEAudioProcessingImpl::SetRxAgcStatus(int channel, bool enable, AgcModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetRxAgcStatus(channel=%d, enable=%d, mode=%d)", channel, enable, mode);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetRxAgcStatus() failed to locate channel");
  return channelPtr->SetRxAgcStatus(enable, mode);
}

int VoEAudioProcessingImpl::GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetRxAgcStatus(channel=%d, enable=?, mode=?)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetRxAgcStatus() failed to locate channel");
  return channelPtr->GetRxAgcStatus(enabled, mode);
}

int VoEAudioProcessingImpl::SetRxAgcConfig(int channel, AgcConfig config) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetRxAgcConfig(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetRxAgcConfig() failed to locate channel");
  return channelPtr->SetRxAgcConfig(config);
}

int VoEAudioProcessingImpl::GetRxAgcConfig(int channel, AgcConfig& config) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetRxAgcConfig(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetRxAgcConfig() failed to locate channel");
  return channelPtr->GetRxAgcConfig(config);
}

int VoEAudioProcessingImpl::VoiceActivityIndicator(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoiceActivityIndicator(channel=%d)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  int activity = -1;
  channelPtr->VoiceActivityIndicator(activity);
  return activity;
}

int VoEAudioProcessingImpl::StartDebugRecording(const char* fileNameUTF8) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StartDebugRecording()");
  VOE_CHECK_INIT(shared_);
  return shared_->audio_processing()->StartDebugRecording(fileNameUTF8);
}

int VoEAudioProcessingImpl::StopDebugRecording() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StopDebugRecording()");
  VOE_CHECK_INIT(shared_);
  return shared_->audio_processing()->StopDebugRecording();
}

void VoEAudioProcessingImpl::EnableStereoChannelSwapping(bool enable) {
  OSTRA_LOG(kLogVerbose) << "EnableStereoChannelSwapping" << ": " << "enable" << "=" << enable;
  if (shared_->transmit_mixer()) shared_->transmit_mixer()->EnableStereoChannelSwapping(enable);
}

bool VoEAudioProcessingImpl::IsStereoChannelSwappingEnabled() {
  OSTRA_LOG(kLogVerbose) << "IsStereoChannelSwappingEnabled" << ": ";
  return shared_->transmit_mixer() && shared_->transmit_mixer()->IsStereoChannelSwappingEnabled();
}

}  // namespace ostra
