#include "ostra/modules/audio_device/audio_device_impl.h"

#include "Platform/Clock/Clock.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_device/audio_device_dummy.h"
#include "ostra/modules/audio_device/audio_device_generic.h"
#include "ostra/modules/audio_device/audio_device_linux.h"
#include "ostra/modules/audio_device/audio_device_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// Wall-clock milliseconds in 32 bits (wrapping).
uint32_t WallClockMs() {
  int64_t micros = plat::Clock::wallMicros();
  return static_cast<uint32_t>((micros / 1000000) * 1000 + (micros % 1000000) / 1000);
}

}  // namespace

AudioDeviceModule* AudioDeviceModule::Create(int32_t id, AudioLayer audioLayer) {
  return AudioDeviceModuleImpl::Create(id, audioLayer);
}

AudioDeviceModule* AudioDeviceModuleImpl::Create(const int32_t id, const AudioLayer audioLayer) {
  return Finish(new AudioDeviceModuleImpl(id, audioLayer));
}

// The creation steps after construction: a failure destroys the half-built
// module and gives null; success gives it with the creator's reference.
AudioDeviceModule* AudioDeviceModuleImpl::Finish(AudioDeviceModuleImpl* module) {
  module->CheckPlatform();
  if (module->CreatePlatformSpecificObjects() == -1) {
    delete module;
    return nullptr;
  }
  module->AttachAudioBuffer();
  OstraSpl_Init();
  module->AddRef();
  return module;
}

AudioDeviceModuleImpl::AudioDeviceModuleImpl(const int32_t id, const AudioLayer audioLayer)
    : critSectEventCb_(*CriticalSectionWrapper::CreateCriticalSection()),
      critSectAudioCb_(*CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      platformAudioLayer_(audioLayer),
      lastProcessTime_(WallClockMs()) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s created", "AudioDeviceModuleImpl");
}

AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s destroyed", "~AudioDeviceModuleImpl");
  delete ptrAudioDevice_;
  ptrAudioDevice_ = nullptr;
  delete ptrAudioDeviceUtility_;
  ptrAudioDeviceUtility_ = nullptr;
  delete &critSectEventCb_;
  delete &critSectAudioCb_;
}

int32_t AudioDeviceModuleImpl::CheckPlatform() {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "%s", "CheckPlatform");
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "current platform is Linux");
  platformType_ = kPlatformLinux;
  return 0;
}

void AudioDeviceModuleImpl::SetPlatformObjects(AudioDeviceGeneric* device, AudioDeviceUtility* utility) {
  ptrAudioDevice_ = device;
  ptrAudioDeviceUtility_ = utility;
}

int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects() {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "%s", "CreatePlatformSpecificObjects");
  const AudioLayer layer = PlatformAudioLayer();
  switch (layer) {
    case kPlatformDefaultAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kPlatformDefaultAudio");
      break;
    case kWindowsWaveAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kWindowsWaveAudio");
      break;
    case kWindowsCoreAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kWindowsCoreAudio");
      break;
    case kLinuxAlsaAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kLinuxAlsaAudio");
      break;
    case kDummyAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kDummyAudio");
      break;
    default:
      Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "output: INVALID");
      break;
  }
  if (layer == kDummyAudio) {
    SetPlatformObjects(new AudioDeviceDummy, new AudioDeviceUtilityDummy);
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "Dummy Audio APIs will be utilized");
  } else if (layer == kPlatformDefaultAudio) {
    SetPlatformObjects(new AudioDeviceLinux(id_), new AudioDeviceUtilityLinux(id_));
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "Linux Audio APIs will be utilized");
  }
  if (!ptrAudioDevice_) {
    Trace::Add(kTraceCritical, kTraceAudioDevice, id_,
               "unable to create the platform specific audio device implementation");
    return -1;
  }
  if (!ptrAudioDeviceUtility_) {
    Trace::Add(kTraceCritical, kTraceAudioDevice, id_, "unable to create the platform specific audio device utility");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "%s", "AttachAudioBuffer");
  audioDeviceBuffer_.SetId(static_cast<uint32_t>(id_));
  ptrAudioDevice_->AttachAudioBuffer(&audioDeviceBuffer_);
  return 0;
}

AudioLayer AudioDeviceModuleImpl::PlatformAudioLayer() const { return platformAudioLayer_; }

int32_t AudioDeviceModuleImpl::ChangeUniqueId(const int32_t id) {
  id_ = id;
  return 0;
}

int32_t AudioDeviceModuleImpl::TimeUntilNextProcess() {
  return static_cast<int32_t>(lastProcessTime_ + 1000 - WallClockMs());
}

int32_t AudioDeviceModuleImpl::Process() {
  lastProcessTime_ = WallClockMs();
  struct Flag {
    bool (AudioDeviceGeneric::*raised)() const;
    void (AudioDeviceGeneric::*clear)();
    bool warning;
    int code;
    const char* text;
  };
  static const Flag kFlags[] = {
      {&AudioDeviceGeneric::PlayoutWarning, &AudioDeviceGeneric::ClearPlayoutWarning, true,
       AudioDeviceObserver::kPlayoutWarning, "=> OnWarningIsReported(kPlayoutWarning)"},
      {&AudioDeviceGeneric::PlayoutError, &AudioDeviceGeneric::ClearPlayoutError, false,
       AudioDeviceObserver::kPlayoutError, "=> OnErrorIsReported(kPlayoutError)"},
      {&AudioDeviceGeneric::RecordingWarning, &AudioDeviceGeneric::ClearRecordingWarning, true,
       AudioDeviceObserver::kRecordingWarning, "=> OnWarningIsReported(kRecordingWarning)"},
      {&AudioDeviceGeneric::RecordingError, &AudioDeviceGeneric::ClearRecordingError, false,
       AudioDeviceObserver::kRecordingError, "=> OnErrorIsReported(kRecordingError)"},
  };
  for (const Flag& flag : kFlags) {
    if (!(ptrAudioDevice_->*flag.raised)()) continue;
    CriticalSectionScoped lock(critSectEventCb_);
    if (ptrCbAudioDeviceObserver_) {
      Trace::Add(flag.warning ? kTraceWarning : kTraceError, kTraceAudioDevice, id_, "%s", flag.text);
      if (flag.warning)
        ptrCbAudioDeviceObserver_->OnWarningIsReported(static_cast<AudioDeviceObserver::WarningCode>(flag.code));
      else
        ptrCbAudioDeviceObserver_->OnErrorIsReported(static_cast<AudioDeviceObserver::ErrorCode>(flag.code));
    }
    (ptrAudioDevice_->*flag.clear)();
  }
  return 0;
}

int32_t AudioDeviceModuleImpl::AddRef() { return ++refCount_; }

int32_t AudioDeviceModuleImpl::Release() {
  int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

int32_t AudioDeviceModuleImpl::ActiveAudioLayer(AudioLayer* audioLayer) const {
  AudioLayer layer;
  if (ptrAudioDevice_->ActiveAudioLayer(layer) == -1) return -1;
  *audioLayer = layer;
  switch (layer) {
    case kWindowsCoreAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kWindowsCoreAudio");
      break;
    case kWindowsWaveAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kWindowsWaveAudio");
      break;
    case kLinuxAlsaAudio:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: kLinuxAlsaAudio");
      break;
    default:
      Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: NOT_SUPPORTED");
      break;
  }
  return 0;
}

int32_t AudioDeviceModuleImpl::LastError() const { return lastError_; }

int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceObserver* eventCallback) {
  CriticalSectionScoped lock(critSectEventCb_);
  ptrCbAudioDeviceObserver_ = eventCallback;
  return 0;
}

int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* audioCallback) {
  CriticalSectionScoped lock(critSectAudioCb_);
  audioDeviceBuffer_.RegisterAudioCallback(audioCallback);
  return 0;
}

int32_t AudioDeviceModuleImpl::Init() {
  if (initialized_) return 0;
  if (!ptrAudioDeviceUtility_ || !ptrAudioDevice_) return -1;
  ptrAudioDeviceUtility_->Init();
  if (ptrAudioDevice_->Init() == -1) return -1;
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceModuleImpl::Terminate() {
  if (!initialized_) return 0;
  if (ptrAudioDevice_->Terminate() == -1) return -1;
  initialized_ = false;
  return 0;
}

bool AudioDeviceModuleImpl::Initialized() const {
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: %d", initialized_);
  return initialized_;
}

int16_t AudioDeviceModuleImpl::PlayoutDevices() {
  if (!CheckInitialized()) return -1;
  int16_t count = ptrAudioDevice_->PlayoutDevices();
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: #playout devices=%d", count);
  return count;
}

int16_t AudioDeviceModuleImpl::RecordingDevices() {
  if (!CheckInitialized()) return -1;
  int16_t count = ptrAudioDevice_->RecordingDevices();
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: #recording devices=%d", count);
  return count;
}

int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                 char guid[kAdmMaxGuidSize]) {
  if (!CheckInitialized()) return -1;
  if (!name) {
    lastError_ = 1;  // argument error
    return -1;
  }
  if (ptrAudioDevice_->PlayoutDeviceName(index, name, guid) == -1) return -1;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: name=%s", name);
  if (guid) Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: guid=%s", guid);
  return 0;
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                   char guid[kAdmMaxGuidSize]) {
  if (!CheckInitialized()) return -1;
  if (!name) {
    lastError_ = 1;
    return -1;
  }
  if (ptrAudioDevice_->RecordingDeviceName(index, name, guid) == -1) return -1;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: name=%s", name);
  if (guid) Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: guid=%s", guid);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetPlayoutDevice(index);
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(WindowsDeviceType device) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetPlayoutDevice(device);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetRecordingDevice(index);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(WindowsDeviceType device) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetRecordingDevice(device);
}

int32_t AudioDeviceModuleImpl::InitPlayout() {
  if (!CheckInitialized()) return -1;
  audioDeviceBuffer_.InitPlayout();
  return ptrAudioDevice_->InitPlayout();
}

int32_t AudioDeviceModuleImpl::InitRecording() {
  if (!CheckInitialized()) return -1;
  audioDeviceBuffer_.InitRecording();
  return ptrAudioDevice_->InitRecording();
}

bool AudioDeviceModuleImpl::PlayoutIsInitialized() const {
  return CheckInitialized() && ptrAudioDevice_->PlayoutIsInitialized();
}

bool AudioDeviceModuleImpl::RecordingIsInitialized() const {
  return CheckInitialized() && ptrAudioDevice_->RecordingIsInitialized();
}

int32_t AudioDeviceModuleImpl::StartPlayout() {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->StartPlayout();
}

int32_t AudioDeviceModuleImpl::StopPlayout() {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->StopPlayout();
}

bool AudioDeviceModuleImpl::Playing() const { return CheckInitialized() && ptrAudioDevice_->Playing(); }

int32_t AudioDeviceModuleImpl::StartRecording() {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->StartRecording();
}

int32_t AudioDeviceModuleImpl::StopRecording() {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->StopRecording();
}

bool AudioDeviceModuleImpl::Recording() const { return CheckInitialized() && ptrAudioDevice_->Recording(); }

int32_t AudioDeviceModuleImpl::SetAGC(bool enable) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetAGC(enable);
}

bool AudioDeviceModuleImpl::AGC() const { return CheckInitialized() && ptrAudioDevice_->AGC(); }

int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(const uint32_t samplesPerSec) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetRecordingSampleRate(samplesPerSec) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(const uint32_t samplesPerSec) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetPlayoutSampleRate(samplesPerSec) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::RecordingSampleRate(uint32_t* samplesPerSec) const {
  if (!CheckInitialized()) return -1;
  int32_t rate = audioDeviceBuffer_.RecordingSampleRate();
  if (rate == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the sample rate");
    return -1;
  }
  *samplesPerSec = static_cast<uint32_t>(rate);
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: samplesPerSec=%u", *samplesPerSec);
  return 0;
}

int32_t AudioDeviceModuleImpl::PlayoutSampleRate(uint32_t* samplesPerSec) const {
  if (!CheckInitialized()) return -1;
  int32_t rate = audioDeviceBuffer_.PlayoutSampleRate();
  if (rate == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the sample rate");
    return -1;
  }
  *samplesPerSec = static_cast<uint32_t>(rate);
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: samplesPerSec=%u", *samplesPerSec);
  return 0;
}

int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->ResetAudioDevice() == -1 ? -1 : 0;
}

int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->SetLoudspeakerStatus(enable) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool* enabled) const {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->GetLoudspeakerStatus(*enabled) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::EnableBuiltInAEC(bool enable) {
  if (!CheckInitialized()) return -1;
  return ptrAudioDevice_->EnableBuiltInAEC(enable);
}

bool AudioDeviceModuleImpl::BuiltInAECIsEnabled() const {
  return CheckInitialized() && ptrAudioDevice_->BuiltInAECIsEnabled();
}

int32_t AudioDeviceModuleImpl::StartRawOutputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) {
  if (!CheckInitialized()) return -1;
  if (!pcmFileNameUTF8) return -1;
  return audioDeviceBuffer_.StartOutputFileRecording(pcmFileNameUTF8);
}

int32_t AudioDeviceModuleImpl::StopRawOutputFileRecording() {
  if (!CheckInitialized()) return -1;
  return audioDeviceBuffer_.StopOutputFileRecording();
}

int32_t AudioDeviceModuleImpl::StartRawInputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) {
  if (!CheckInitialized()) return -1;
  if (!pcmFileNameUTF8) return -1;
  return audioDeviceBuffer_.StartInputFileRecording(pcmFileNameUTF8);
}

int32_t AudioDeviceModuleImpl::StopRawInputFileRecording() {
  if (!CheckInitialized()) return -1;
  return audioDeviceBuffer_.StopInputFileRecording();
}

}  // namespace ostra
