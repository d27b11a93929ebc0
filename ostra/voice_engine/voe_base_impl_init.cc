// Init and the termination of the base API.
#include <cstdio>
#include <sstream>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"
#include "ostra/voice_engine/voe_base_impl.h"

namespace ostra {

namespace {
constexpr int kMinVolumeLevel = 0;
constexpr int kMaxVolumeLevel = 255;
constexpr NoiseSuppression::Level kDefaultNsMode = NoiseSuppression::kModerate;
constexpr GainControl::Mode kDefaultAgcMode = GainControl::kAdaptiveDigital;
constexpr bool kDefaultAgcState = false;

// "<call> failed: a=1, b=0": the log line of a refused module setting.
void LogFailedCall(const char* call, std::initializer_list<std::pair<const char*, int>> arguments) {
  std::ostringstream text;
  text << call << " failed: ";
  bool first = true;
  for (const auto& [name, value] : arguments) {
    if (!first) text << ", ";
    first = false;
    text << name << "=" << value;
  }
  OSTRA_LOG(kLogError) << text.str();
}
}  // namespace

int VoEBaseImpl::Init(AudioDeviceModule* external_adm, AudioProcessing* audioproc) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "Init(external_adm=0x%p)",
             static_cast<void*>(external_adm));
  CriticalSectionScoped lock(shared_->crit_sec());

  OstraSpl_Init();

  if (shared_->statistics().Initialized()) return 0;

  if (shared_->process_thread() && shared_->process_thread()->Start() != 0) {
    shared_->SetLastError(VE_THREAD_ERROR, kTraceError, "Init() failed to start module process thread");
    return -1;
  }
  if (InitDeviceAndProcessing(external_adm, audioproc) != 0) {
    // Stop what was started, so that the next Init starts from nothing; the
    // error of the failed step is the one the caller reads.
    const int32_t error = shared_->statistics().LastError();
    TerminateInternal();
    shared_->SetLastError(error);
    return -1;
  }
  return shared_->statistics().SetInitialized();
}

int32_t VoEBaseImpl::InitDeviceAndProcessing(AudioDeviceModule* external_adm, AudioProcessing* audioproc) {
  const int32_t traceId = VoEId(shared_->instance_id(), -1);
  if (external_adm == nullptr) {
    AudioDeviceModule* adm =
        AudioDeviceModule::Create(traceId, static_cast<AudioLayer>(shared_->audio_device_layer()));
    if (adm == nullptr) {
      shared_->SetLastError(VE_NO_MEMORY, kTraceCritical, "Init() failed to create the ADM");
      return -1;
    }
    shared_->set_audio_device(adm);
    // The module comes with its creator's reference; the shared data holds
    // its own from now on.
    adm->Release();
  } else {
    shared_->set_audio_device(external_adm);
    Trace::Add(kTraceDebugInfo, kTraceVoice, traceId, "An external ADM implementation will be used in VoiceEngine");
  }
  AudioDeviceModule* adm = shared_->audio_device();

  if (shared_->process_thread() && shared_->process_thread()->RegisterModule(adm) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "Init() failed to register the ADM");
    return -1;
  }
  if (adm->RegisterEventObserver(this) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                          "Init() failed to register event observer for the ADM");
  }
  if (adm->RegisterAudioCallback(this) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                          "Init() failed to register audio callback for the ADM");
  }
  if (adm->Init() != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "Init() failed to initialize the ADM");
    return -1;
  }

  // The device steps below report and go on: a call can still run on what
  // the device offers.
  if (adm->SetPlayoutDevice(static_cast<uint16_t>(0)) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceDebugInfo, "Init() failed to set the default output device");
  }
  bool available = false;
  if (adm->SpeakerIsAvailable(&available) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_SPEAKER, kTraceDebugInfo,
                          "Init() failed to check speaker availability, trying to initialize speaker anyway");
  } else if (!available) {
    shared_->SetLastError(VE_CANNOT_ACCESS_SPEAKER, kTraceDebugInfo,
                          "Init() speaker not available, trying to initialize speaker anyway");
  }
  if (adm->InitSpeaker() != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_SPEAKER, kTraceDebugInfo, "Init() failed to initialize the speaker");
  }
  if (adm->SetRecordingDevice(static_cast<uint16_t>(0)) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceDebugInfo, "Init() failed to set the default input device");
  }
  available = false;
  if (adm->MicrophoneIsAvailable(&available) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MIC, kTraceDebugInfo,
                          "Init() failed to check microphone availability, trying to initialize microphone anyway");
  } else if (!available) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MIC, kTraceDebugInfo,
                          "Init() microphone not available, trying to initialize microphone anyway");
  }
  if (adm->InitMicrophone() != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MIC, kTraceDebugInfo, "Init() failed to initialize the microphone");
  }
  available = false;
  if (adm->StereoPlayoutIsAvailable(&available) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceWarning, "Init() failed to query stereo playout mode");
  }
  if (adm->SetStereoPlayout(available) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceWarning, "Init() failed to set mono/stereo playout mode");
  }
  available = false;
  adm->StereoRecordingIsAvailable(&available);
  if (adm->SetStereoRecording(available) != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceWarning, "Init() failed to set mono/stereo recording mode");
  }

  bool owned = false;
  AudioProcessing* apm = audioproc;
  if (apm == nullptr) {
    apm = AudioProcessing::Create(traceId);
    owned = true;
    if (apm == nullptr) {
      OSTRA_LOG(kLogError) << "Failed to create AudioProcessing.";
      shared_->SetLastError(VE_NO_MEMORY);
      return -1;
    }
  }
  // A module the client supplied stays the client's: the engine only uses it.
  shared_->set_audio_processing(apm, owned);

  // The state reported should any setting below be refused.
  shared_->SetLastError(VE_APM_SETTING_FAILED);
  if (apm->echo_cancellation()->set_device_sample_rate_hz(48000) != 0) {
    LogFailedCall("set_device_sample_rate_hz", {{"48000", 48000}});
    return -1;
  }
  if (apm->set_sample_rate_hz(16000) != 0) {
    LogFailedCall("set_sample_rate_hz", {{"16000", 16000}});
    return -1;
  }
  if (apm->set_num_channels(1, 1) != 0) {
    LogFailedCall("set_num_channels", {{"1", 1}, {"1", 1}});
    return -1;
  }
  if (apm->set_num_reverse_channels(1) != 0) {
    LogFailedCall("set_num_reverse_channels", {{"1", 1}});
    return -1;
  }
  if (apm->high_pass_filter()->Enable(true) != 0) {
    LogFailedCall("high_pass_filter()->Enable", {{"true", 1}});
    return -1;
  }
  if (apm->echo_cancellation()->enable_drift_compensation(false) != 0) {
    LogFailedCall("enable_drift_compensation", {{"false", 0}});
    return -1;
  }
  if (apm->noise_suppression()->set_level(kDefaultNsMode) != 0) {
    LogFailedCall("noise_suppression()->set_level", {{"kDefaultNsMode", kDefaultNsMode}});
    return -1;
  }
  GainControl* agc = apm->gain_control();
  if (agc->set_analog_level_limits(kMinVolumeLevel, kMaxVolumeLevel) != 0) {
    LogFailedCall("agc->set_analog_level_limits", {{"kMinVolumeLevel", kMinVolumeLevel}, {"kMaxVolumeLevel", kMaxVolumeLevel}});
    return -1;
  }
  if (agc->set_mode(kDefaultAgcMode) != 0) {
    LogFailedCall("agc->set_mode", {{"kDefaultAgcMode", kDefaultAgcMode}});
    return -1;
  }
  if (agc->Enable(kDefaultAgcState) != 0) {
    LogFailedCall("agc->Enable", {{"kDefaultAgcState", kDefaultAgcState}});
    return -1;
  }
  shared_->SetLastError(0);

  const bool agc_enabled = agc->mode() == GainControl::kAdaptiveAnalog && agc->is_enabled();
  if (adm->SetAGC(agc_enabled) != 0) {
    LogFailedCall("audio_device()->SetAGC", {{"agc_enabled", agc_enabled}});
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR);
  }
  return 0;
}

int VoEBaseImpl::Terminate() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "Terminate()");
  CriticalSectionScoped lock(shared_->crit_sec());
  return TerminateInternal();
}

int32_t VoEBaseImpl::TerminateInternal() {
  const int32_t traceId = VoEId(shared_->instance_id(), -1);
  Trace::Add(kTraceDebugInfo, kTraceVoice, traceId, "VoEBaseImpl::TerminateInternal()");

  int32_t numOfChannels = shared_->channel_manager().NumOfChannels();
  if (numOfChannels > 0) {
    int32_t channelIds[ChannelManagerBase::KMaxNumberOfItems];
    shared_->channel_manager().GetChannelIds(channelIds, numOfChannels);
    for (int32_t i = 0; i < numOfChannels; ++i) DeleteChannel(channelIds[i]);
  }

  AudioDeviceModule* adm = shared_->audio_device();
  if (shared_->process_thread()) {
    if (adm && shared_->process_thread()->DeRegisterModule(adm) != 0) {
      shared_->SetLastError(VE_THREAD_ERROR, kTraceError, "TerminateInternal() failed to deregister ADM");
    }
    if (shared_->process_thread()->Stop() != 0) {
      shared_->SetLastError(VE_THREAD_ERROR, kTraceError, "TerminateInternal() failed to stop module process thread");
    }
  }
  if (adm) {
    if (adm->StopPlayout() != 0) {
      shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceWarning, "TerminateInternal() failed to stop playout");
    }
    if (adm->StopRecording() != 0) {
      shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceWarning, "TerminateInternal() failed to stop recording");
    }
    if (adm->RegisterEventObserver(nullptr) != 0) {
      shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                            "TerminateInternal() failed to de-register event observer for the ADM");
    }
    if (adm->RegisterAudioCallback(nullptr) != 0) {
      shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                            "TerminateInternal() failed to de-register audio callback for the ADM");
    }
    if (adm->Terminate() != 0) {
      shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "TerminateInternal() failed to terminate the ADM");
    }
    shared_->set_audio_device(nullptr);
  }
  if (shared_->audio_processing()) shared_->set_audio_processing(nullptr);
  return shared_->statistics().SetUnInitialized();
}

}  // namespace ostra
