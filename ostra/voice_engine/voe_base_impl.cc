#include "ostra/voice_engine/voe_base_impl.h"

#include <cstdio>

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
// The engine's microphone level scale, 0..255.
constexpr int kMaxVolumeLevel = 255;
}  // namespace

VoEBaseImpl::VoEBaseImpl(SharedData* shared)
    // Recursive: the client's observer is called under it (here and, given
    // to each channel, on a packet time-out) and may call the engine back.
    : _callbackCritSect(CriticalSectionWrapper::CreateRecursiveCriticalSection()), shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEBaseImpl() - ctor");
}

VoEBaseImpl::~VoEBaseImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoEBaseImpl() - dtor");
  TerminateInternal();
  delete _callbackCritSect;
}

void VoEBaseImpl::OnErrorIsReported(ErrorCode error) {
  CriticalSectionScoped lock(_callbackCritSect);
  if (!_voiceEngineObserver || _voiceEngineObserverPtr == nullptr) return;
  int errCode = 0;
  if (error == AudioDeviceObserver::kRecordingError) {
    errCode = VE_RUNTIME_REC_ERROR;
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_REC_ERROR");
  } else if (error == AudioDeviceObserver::kPlayoutError) {
    errCode = VE_RUNTIME_PLAY_ERROR;
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_PLAY_ERROR");
  }
  _voiceEngineObserverPtr->CallbackOnError(-1, errCode);
}

void VoEBaseImpl::OnWarningIsReported(WarningCode warning) {
  CriticalSectionScoped lock(_callbackCritSect);
  if (!_voiceEngineObserver || _voiceEngineObserverPtr == nullptr) return;
  int warningCode = 0;
  if (warning == AudioDeviceObserver::kRecordingWarning) {
    warningCode = VE_RUNTIME_REC_WARNING;
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_REC_WARNING");
  } else if (warning == AudioDeviceObserver::kPlayoutWarning) {
    warningCode = VE_RUNTIME_PLAY_WARNING;
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_PLAY_WARNING");
  }
  _voiceEngineObserverPtr->CallbackOnError(-1, warningCode);
}

bool VoEBaseImpl::AnalogGainInUse() {
  AudioProcessing* apm = shared_->audio_processing();
  return apm != nullptr && apm->gain_control()->mode() == GainControl::kAdaptiveAnalog;
}

int32_t VoEBaseImpl::RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples, uint8_t nBytesPerSample,
                                             uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                             int32_t clockDrift, uint32_t currentMicLevel, uint32_t& newMicLevel) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::RecordedDataIsAvailable(nSamples=%u, nBytesPerSample=%u, nChannels=%u, samplesPerSec=%u, "
             "totalDelayMS=%u, clockDrift=%d, currentMicLevel=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec, totalDelayMS, clockDrift, currentMicLevel);
  TransmitMixer* transmitMixer = shared_->transmit_mixer();
  if (transmitMixer == nullptr) return 0;

  const bool analogGain = AnalogGainInUse();
  uint32_t maxVolume = 0;
  uint16_t currentVoEMicLevel = 0;
  if (analogGain) {
    AudioDeviceModule* adm = shared_->audio_device();
    if (adm && adm->MaxMicrophoneVolume(&maxVolume) == 0 && maxVolume != 0) {
      uint32_t level = (currentMicLevel * kMaxVolumeLevel + maxVolume / 2) / maxVolume;
      if (level > static_cast<uint32_t>(kMaxVolumeLevel)) {
        level = kMaxVolumeLevel;
        maxVolume = currentMicLevel;
      }
      currentVoEMicLevel = static_cast<uint16_t>(level);
    }
    // An unchanged device level keeps the engine level it had, so that the
    // rounding of the two conversions cannot make it drift.
    if (currentMicLevel == _oldMicLevel) currentVoEMicLevel = static_cast<uint16_t>(_oldVoEMicLevel);
  }

  transmitMixer->PrepareDemux(audioSamples, nSamples, nChannels, samplesPerSec, static_cast<uint16_t>(totalDelayMS),
                              clockDrift, currentVoEMicLevel);
  transmitMixer->DemuxAndMix();
  transmitMixer->EncodeAndSend();

  if (analogGain) {
    const uint32_t captureLevel = transmitMixer->CaptureLevel();
    if (captureLevel == currentVoEMicLevel || maxVolume == 0) {
      newMicLevel = 0;
    } else {
      newMicLevel = (captureLevel * maxVolume + 127) / kMaxVolumeLevel;
    }
    _oldVoEMicLevel = captureLevel;
    _oldMicLevel = currentMicLevel;
  }
  return 0;
}

int32_t VoEBaseImpl::NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                      uint32_t samplesPerSec, void* audioSamples, uint32_t& nSamplesOut) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::NeedMorePlayData(nSamples=%u, nBytesPerSample=%d, nChannels=%d, samplesPerSec=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec);
  int16_t* out = static_cast<int16_t*>(audioSamples);
  OutputMixer* outputMixer = shared_->output_mixer();
  bool ok = outputMixer != nullptr;
  if (ok) {
    outputMixer->MixActiveChannels();
    outputMixer->DoOperationsOnCombinedSignal();
    ok = outputMixer->GetMixedAudio(static_cast<int>(samplesPerSec), nChannels, &_audioFrame) == 0;
  }
  // The device gets exactly the block it asked for: a mix that failed or
  // came back in another shape is played as silence, not copied short or
  // past the device's buffer.
  const uint32_t asked = nSamples * nChannels;
  if (ok && static_cast<uint32_t>(_audioFrame.samples_per_channel_) == nSamples &&
      static_cast<uint32_t>(_audioFrame.num_channels_) == nChannels && asked <= static_cast<uint32_t>(AudioFrame::kMaxDataSizeSamples)) {
    for (uint32_t i = 0; i < asked; ++i) out[i] = _audioFrame.data_[i];
    nSamplesOut = nSamples;
    return 0;
  }
  for (uint32_t i = 0; i < asked && i < kMaxBufferSizeBytes / 2; ++i) out[i] = 0;
  nSamplesOut = nSamples;
  return -1;
}

int VoEBaseImpl::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "RegisterVoiceEngineObserver(observer=0x%p)", static_cast<void*>(&observer));
  CriticalSectionScoped lock(_callbackCritSect);
  if (_voiceEngineObserverPtr) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError,
                          "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  {
    ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel; channel = sc.GetNextChannel(iterator)) {
      channel->RegisterVoiceEngineObserver(observer);
    }
  }
  if (shared_->transmit_mixer()) shared_->transmit_mixer()->RegisterVoiceEngineObserver(observer);
  _voiceEngineObserverPtr = &observer;
  _voiceEngineObserver = true;
  return 0;
}

int VoEBaseImpl::DeRegisterVoiceEngineObserver() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "DeRegisterVoiceEngineObserver()");
  CriticalSectionScoped lock(_callbackCritSect);
  if (!_voiceEngineObserverPtr) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError,
                          "DeRegisterVoiceEngineObserver() observer already disabled");
    return 0;
  }
  _voiceEngineObserver = false;
  _voiceEngineObserverPtr = nullptr;
  {
    ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel; channel = sc.GetNextChannel(iterator)) {
      channel->DeRegisterVoiceEngineObserver();
    }
  }
  if (shared_->transmit_mixer()) shared_->transmit_mixer()->DeRegisterVoiceEngineObserver();
  return 0;
}

AudioProcessing* VoEBaseImpl::audio_processing() { return shared_->audio_processing(); }

int VoEBaseImpl::MaxNumOfChannels() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "MaxNumOfChannels()");
  const int32_t maxNumOfChannels = shared_->channel_manager().MaxNumOfChannels();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "MaxNumOfChannels() => %d",
             maxNumOfChannels);
  return maxNumOfChannels;
}

int VoEBaseImpl::GetVersion(char version[1024]) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetVersion(version=?)");
  if (version == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError);
    return -1;
  }
  snprintf(version, 1024, "VoiceEngine 4.1.0\nBuild: svn:%s %s\n", "Unavailable(issue687)", __DATE__ " " __TIME__);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetVersion() =>");
  // The trace takes at most 180 characters at a time, cut at line breaks.
  const char* piece = version;
  while (*piece != '\0') {
    const char* end = piece;
    const char* lastBreak = nullptr;
    while (*end != '\0' && end - piece < 180) {
      if (*end == '\n') lastBreak = end;
      ++end;
    }
    if (*end != '\0' && lastBreak != nullptr) end = lastBreak + 1;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "%.*s",
               static_cast<int>(end - piece), piece);
    piece = end;
  }
  return 0;
}

int VoEBaseImpl::LastError() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "LastError()");
  return shared_->statistics().LastError();
}

}  // namespace ostra
