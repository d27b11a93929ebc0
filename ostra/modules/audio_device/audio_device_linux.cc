#include "ostra/modules/audio_device/audio_device_linux.h"

#include <algorithm>
#include <cstring>

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/AudioSession.h"
#include "ostra/modules/audio_device/audio_device_buffer.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/thread_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The engine's rate for a device rate; 0 when the engine has none near it.
uint32_t EngineRate(double deviceRate) {
  if (deviceRate > 47990.0 && deviceRate < 48010.0) return 48000;
  if (deviceRate > 44090.0 && deviceRate < 44110.0) return 44000;
  if (deviceRate > 15990.0 && deviceRate < 16010.0) return 16000;
  if (deviceRate > 7990.0 && deviceRate < 8010.0) return 8000;
  return 0;
}

}  // namespace

AudioDeviceLinux::AudioDeviceLinux(int32_t id)
    : critSect_(*CriticalSectionWrapper::CreateCriticalSection()),
      recSlotsLock_(*CriticalSectionWrapper::CreateCriticalSection()),
      id_(id) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s created", "AudioDeviceLinux");
  std::memset(playoutBuffer_, 0, sizeof playoutBuffer_);
  std::memset(recordingBuffer_, 0, sizeof recordingBuffer_);
  std::memset(recordingLength_, 0, sizeof recordingLength_);
  std::memset(recordingSeqNumber_, 0, sizeof recordingSeqNumber_);
}

AudioDeviceLinux::~AudioDeviceLinux() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s destroyed", "~AudioDeviceLinux");
  Terminate();
  delete &critSect_;
  delete &recSlotsLock_;
}

void AudioDeviceLinux::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "AttachAudioBuffer");
  CriticalSectionScoped lock(critSect_);
  ptrAudioBuffer_ = audioBuffer;
  // The device's own format until InitPlayOrRecord reads the opened one.
  ptrAudioBuffer_->SetRecordingSampleRate(48000);
  ptrAudioBuffer_->SetPlayoutSampleRate(48000);
  ptrAudioBuffer_->SetRecordingChannels(1);
  ptrAudioBuffer_->SetPlayoutChannels(1);
}

int32_t AudioDeviceLinux::ActiveAudioLayer(AudioLayer& audioLayer) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "ActiveAudioLayer");
  audioLayer = kPlatformDefaultAudio;
  return 0;
}

ThreadWrapper* AudioDeviceLinux::CreateCaptureWorkerThread() {
  return ThreadWrapper::CreateThread(RunCapture, this, kRealtimePriority, "CaptureWorkerThread");
}

int32_t AudioDeviceLinux::Init() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "Init");
  CriticalSectionScoped lock(critSect_);
  if (initialized_) return 0;
  isShutDown_ = false;
  if (captureWorkerThread_) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "Thread already created");
  } else {
    captureWorkerThread_ = CreateCaptureWorkerThread();
    if (!captureWorkerThread_) {
      Trace::Add(kTraceCritical, kTraceAudioDevice, id_, "CreateThread() error");
      return -1;
    }
    unsigned int threadId = 0;
    bool started = captureWorkerThread_->Start(threadId);
    captureWorkerThreadId_ = threadId;
    Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "CaptureWorkerThread started (res=%d)", started);
  }
  playWarning_ = 0;
  playError_ = 0;
  recWarning_ = 0;
  recError_ = 0;
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceLinux::Terminate() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "Terminate");
  if (!initialized_) return 0;
  if (captureWorkerThread_) {
    Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "Stopping CaptureWorkerThread");
    bool stopped = captureWorkerThread_->Stop();
    Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "CaptureWorkerThread stopped (res=%d)", stopped);
    if (!stopped) {
      // Deleting a thread that still runs would free what it runs on: keep
      // it, and stay initialized so that a later Terminate tries again.
      Trace::Add(kTraceCritical, kTraceAudioDevice, id_, "CaptureWorkerThread could not be stopped");
      return -1;
    }
    delete captureWorkerThread_;
    captureWorkerThread_ = nullptr;
  }
  CriticalSectionScoped lock(critSect_);
  ShutdownPlayOrRecord();
  isShutDown_ = true;
  initialized_ = false;
  recordingDeviceIsSpecified_ = false;
  playoutDeviceIsSpecified_ = false;
  micIsInitialized_ = false;
  speakerIsInitialized_ = false;
  return 0;
}

bool AudioDeviceLinux::Initialized() const { return initialized_; }

int32_t AudioDeviceLinux::SpeakerIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerIsAvailable");
  available = true;
  return 0;
}

int32_t AudioDeviceLinux::InitSpeaker() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "InitSpeaker");
  CriticalSectionScoped lock(critSect_);
  if (!initialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Cannot init speaker when playing");
    return -1;
  }
  if (!playoutDeviceIsSpecified_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Playout device is not specified");
    return -1;
  }
  speakerIsInitialized_ = true;
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneIsAvailable");
  available = plat::AudioSession::sharedInstance().isInputAvailable();
  return 0;
}

int32_t AudioDeviceLinux::InitMicrophone() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "InitMicrophone");
  CriticalSectionScoped lock(critSect_);
  if (!initialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Cannot init mic when recording");
    return -1;
  }
  if (!recordingDeviceIsSpecified_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Recording device is not specified");
    return -1;
  }
  micIsInitialized_ = true;
  return 0;
}

bool AudioDeviceLinux::SpeakerIsInitialized() const { return speakerIsInitialized_; }
bool AudioDeviceLinux::MicrophoneIsInitialized() const { return micIsInitialized_; }

namespace {
int32_t NotSupported(int32_t id) {
  Trace::Add(kTraceWarning, kTraceAudioDevice, id, "  API call not supported on this platform");
  return -1;
}
}  // namespace

int32_t AudioDeviceLinux::SpeakerVolumeIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerVolume(uint32_t volume) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetSpeakerVolume(volume=%u)", volume);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_,
             "AudioDeviceLinux::SetWaveOutVolume(volumeLeft=%u, volumeRight=%u)", volumeLeft, volumeRight);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::WaveOutVolume(uint16_t&, uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "WaveOutVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MaxSpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MaxSpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MinSpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MinSpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerVolumeStepSize(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolumeStepSize");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerMuteIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerMuteIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerMute(bool) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SetSpeakerMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerMute(bool&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneMuteIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneMuteIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneMute(bool) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SetMicrophoneMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneMute(bool&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneBoostIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneBoostIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneBoost(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetMicrophoneBoost(enable=%u)", enable);
  if (!micIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  SetMicrophoneBoost cannot be enabled on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneBoost(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneBoost");
  if (!micIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::StereoRecordingIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoRecordingIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoRecording(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetStereoRecording(enable=%u)", enable);
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, " Stereo recording is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StereoRecording(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoRecording");
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayoutIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoPlayoutIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoPlayout(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetStereoPlayout(enable=%u)", enable);
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, " Stereo playout is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayout(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoPlayout");
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::SetAGC(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetAGC(enable=%d)", enable);
  AGC_ = enable;
  return 0;
}

bool AudioDeviceLinux::AGC() const { return AGC_; }

int32_t AudioDeviceLinux::MicrophoneVolumeIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneVolume(uint32_t volume) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetMicrophoneVolume(volume=%u)", volume);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MaxMicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MinMicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MinMicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneVolumeStepSize(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolumeStepSize");
  return NotSupported(id_);
}

int16_t AudioDeviceLinux::PlayoutDevices() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "PlayoutDevices");
  return 1;
}

int16_t AudioDeviceLinux::RecordingDevices() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "RecordingDevices");
  return 1;
}

int32_t AudioDeviceLinux::SetPlayoutDevice(uint16_t index) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetPlayoutDevice(index=%u)", index);
  CriticalSectionScoped lock(critSect_);
  if (playIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Playout already initialized");
    return -1;
  }
  if (index != 0) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  SetPlayoutDevice invalid index");
    return -1;
  }
  playoutDeviceIsSpecified_ = true;
  return 0;
}

int32_t AudioDeviceLinux::SetPlayoutDevice(WindowsDeviceType) {
  Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "WindowsDeviceType not supported");
  return -1;
}

int32_t AudioDeviceLinux::SetRecordingDevice(uint16_t index) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetRecordingDevice(index=%u)", index);
  CriticalSectionScoped lock(critSect_);
  if (recIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Recording already initialized");
    return -1;
  }
  if (index != 0) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  SetRecordingDevice invalid index");
    return -1;
  }
  recordingDeviceIsSpecified_ = true;
  return 0;
}

int32_t AudioDeviceLinux::SetRecordingDevice(WindowsDeviceType) {
  Trace::Add(kTraceError, kTraceAudioDevice, id_, "WindowsDeviceType not supported");
  return -1;
}

namespace {
// The one device of each direction is the session's current route; its name
// is the port's.
int32_t DeviceName(uint16_t index, bool output, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) {
  if (index != 0) return -1;
  std::memset(name, 0, kAdmMaxDeviceNameSize);
  if (guid) std::memset(guid, 0, kAdmMaxGuidSize);
  plat::AudioRoute route = plat::AudioSession::sharedInstance().currentRoute();
  const auto& ports = output ? route.outputs : route.inputs;
  if (!ports.empty()) std::strncpy(name, ports[0].portName.c_str(), kAdmMaxDeviceNameSize - 1);
  return 0;
}
}  // namespace

int32_t AudioDeviceLinux::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                            char guid[kAdmMaxGuidSize]) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::PlayoutDeviceName(index=%u)", index);
  return DeviceName(index, true, name, guid);
}

int32_t AudioDeviceLinux::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                              char guid[kAdmMaxGuidSize]) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::RecordingDeviceName(index=%u)", index);
  return DeviceName(index, false, name, guid);
}

int32_t AudioDeviceLinux::PlayoutIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "PlayoutIsAvailable");
  int32_t result = InitPlayout();
  StopPlayout();
  available = result != -1;
  return 0;
}

int32_t AudioDeviceLinux::RecordingIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "RecordingIsAvailable");
  int32_t result = InitRecording();
  StopRecording();
  available = result != -1;
  return 0;
}

int32_t AudioDeviceLinux::InitPlayout() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "InitPlayout");
  CriticalSectionScoped lock(critSect_);
  if (!initialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  Playout already started");
    return -1;
  }
  if (playIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Playout already initialized");
    return 0;
  }
  if (!playoutDeviceIsSpecified_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Playout device is not specified");
    return -1;
  }
  if (InitSpeaker() == -1) Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  InitSpeaker() failed");
  if (recIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_,
               "  Recording already initialized - InitPlayOrRecord() not called");
  } else if (InitPlayOrRecord() == -1) {
    // Without a device there is nothing to start: say so.
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  InitPlayOrRecord() failed");
    return -1;
  }
  playIsInitialized_ = true;
  return 0;
}

int32_t AudioDeviceLinux::InitRecording() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "InitRecording");
  CriticalSectionScoped lock(critSect_);
  if (!initialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  Recording already started");
    return -1;
  }
  if (recIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Recording already initialized");
    return 0;
  }
  if (!recordingDeviceIsSpecified_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Recording device is not specified");
    return -1;
  }
  if (InitMicrophone() == -1) Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  InitMicrophone() failed");
  if (playIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_,
               "  Playout already initialized - InitPlayOrRecord() not called");
  } else if (InitPlayOrRecord() == -1) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  InitPlayOrRecord() failed");
    return -1;
  }
  recIsInitialized_ = true;
  return 0;
}

bool AudioDeviceLinux::PlayoutIsInitialized() const { return playIsInitialized_; }
bool AudioDeviceLinux::RecordingIsInitialized() const { return recIsInitialized_; }

// Opens the one sound device of both directions (under the lock).
int32_t AudioDeviceLinux::InitPlayOrRecord() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "InitPlayOrRecord");
  if (device_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Already initialized");
    return 0;
  }
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  int result = session.setPreferredSampleRate(48000.0);
  if (result != 0)
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "Could not set preferred sample rate (result=%d)", result);
  session.setMode(plat::AudioSessionMode::kVoiceChat);
  device_ = session.makeDevice();
  if (!device_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Could not create audio device");
    return -1;
  }
  const plat::AudioFormat& format = device_->format();
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Audio device %s opened in sampling rate %f",
             device_->name().c_str(), static_cast<double>(format.sampleRateHz));
  uint32_t rate = EngineRate(format.sampleRateHz);
  if (rate == 0 || format.channels != 1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Audio device opened in unknown format (%f Hz, %d channels)",
               static_cast<double>(format.sampleRateHz), format.channels);
    device_.reset();
    return -1;
  }
  adbSampFreq_ = rate;
  int32_t set = ptrAudioBuffer_->SetRecordingSampleRate(rate);
  if (set < 0)
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Could not set audio device buffer recording sampling rate (%d)",
               set);
  set = ptrAudioBuffer_->SetPlayoutSampleRate(rate);
  if (set < 0)
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Could not set audio device buffer playout sampling rate (%d)",
               set);
  Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "  Current HW sample rate is %f, ADB sample rate is %d",
             session.sampleRate(), static_cast<int>(rate));
  return 0;
}

int32_t AudioDeviceLinux::ShutdownPlayOrRecord() {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "%s", "ShutdownPlayOrRecord");
  if (device_) {
    device_->stopCapture();
    device_->stopPlayback();
    device_.reset();
  }
  return 0;
}

int32_t AudioDeviceLinux::StartPlayout() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StartPlayout");
  CriticalSectionScoped lock(critSect_);
  if (!playIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Playout not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Playing already started");
    return 0;
  }
  playoutDelay_ = 0;
  std::memset(playoutBuffer_, 0, sizeof playoutBuffer_);
  playoutBufferUsed_ = 0;
  playoutDelayMeasurementCounter_ = 9999;
  playWarning_ = 0;
  playError_ = 0;
  Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "  Starting audio device playback");
  // Playing before the first period comes: the callback plays silence otherwise.
  playing_ = true;
  // A device shut down by the other direction's stop is opened again.
  if (!device_ && InitPlayOrRecord() == -1) {
    playing_ = false;
    return -1;
  }
  int result = device_->startPlayback([this](int16_t* samples, int frames) {
    RenderPeriod(samples, static_cast<uint32_t>(frames));
  });
  if (result != 0) {
    playing_ = false;
    Trace::Add(kTraceCritical, kTraceAudioDevice, id_, "  Error starting audio device playback (result=%d)", result);
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StopPlayout() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StopPlayout");
  CriticalSectionScoped lock(critSect_);
  if (!playIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Playout is not initialized");
    return 0;
  }
  playing_ = false;
  if (device_) device_->stopPlayback();
  if (!recording_) ShutdownPlayOrRecord();
  playIsInitialized_ = false;
  speakerIsInitialized_ = false;
  return 0;
}

bool AudioDeviceLinux::Playing() const { return playing_; }

int32_t AudioDeviceLinux::StartRecording() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StartRecording");
  CriticalSectionScoped lock(critSect_);
  if (!recIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Recording not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Recording already started");
    return 0;
  }
  recordingDelay_ = 0;
  {
    CriticalSectionScoped slots(recSlotsLock_);
    recordingDelayHWAndOS_ = 0;
    std::memset(recordingBuffer_, 0, sizeof recordingBuffer_);
    std::memset(recordingLength_, 0, sizeof recordingLength_);
    std::memset(recordingSeqNumber_, 0, sizeof recordingSeqNumber_);
    recordingCurrentSeq_ = 0;
    recordingBufferTotalSize_ = 0;
    recordingDelayMeasurementCounter_ = 9999;
  }
  recWarning_ = 0;
  recError_ = 0;
  Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "  Starting audio device capture");
  recording_ = true;
  // A device shut down by the other direction's stop is opened again.
  if (!device_ && InitPlayOrRecord() == -1) {
    recording_ = false;
    return -1;
  }
  int result = device_->startCapture([this](const int16_t* samples, int frames) {
    RecordedPeriod(samples, static_cast<uint32_t>(frames));
  });
  if (result != 0) {
    recording_ = false;
    Trace::Add(kTraceCritical, kTraceAudioDevice, id_, "  Error starting audio device capture (result=%d)", result);
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StopRecording() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StopRecording");
  CriticalSectionScoped lock(critSect_);
  if (!recIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Recording is not initialized");
    return 0;
  }
  recording_ = false;
  if (device_) device_->stopCapture();
  if (!playing_) ShutdownPlayOrRecord();
  recIsInitialized_ = false;
  micIsInitialized_ = false;
  return 0;
}

bool AudioDeviceLinux::Recording() const { return recording_; }

int32_t AudioDeviceLinux::SetLoudspeakerStatus(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "AudioDeviceLinux::SetLoudspeakerStatus(enable=%d)", enable);
  if (plat::AudioSession::sharedInstance().setDefaultToSpeaker(enable) != 0) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "Error changing default output route");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::GetLoudspeakerStatus(bool& enabled) const {
  Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "AudioDeviceLinux::GetLoudspeakerStatus(enabled=?)");
  enabled = plat::AudioSession::sharedInstance().defaultToSpeaker();
  return 0;
}

int32_t AudioDeviceLinux::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetPlayoutBuffer(type=%u, sizeMS=%u)", type,
             sizeMS);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "PlayoutBuffer");
  type = kAdaptiveBufferSize;
  sizeMS = playoutDelay_;
  return 0;
}

int32_t AudioDeviceLinux::PlayoutDelay(uint16_t& delayMS) const {
  delayMS = playoutDelay_;
  return 0;
}

int32_t AudioDeviceLinux::RecordingDelay(uint16_t& delayMS) const {
  delayMS = recordingDelay_;
  return 0;
}

int32_t AudioDeviceLinux::CPULoad(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "CPULoad");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::ResetAudioDevice() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "ResetAudioDevice");
  CriticalSectionScoped lock(critSect_);
  if (!playIsInitialized_ && !recIsInitialized_) {
    Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_, "  Playout or recording not initialized, doing nothing");
    return 0;
  }
  const bool initPlay = playIsInitialized_, play = playing_, initRec = recIsInitialized_, rec = recording_;
  Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "  Stopping playout and recording");
  int result = 0;
  result |= StopPlayout();
  result |= StopRecording();
  Trace::Add(kTraceDebug, kTraceAudioDevice, id_, "  Restarting playout and recording (%d, %d, %d, %d)", initPlay,
             play, initRec, rec);
  if (initPlay) result |= InitPlayout();
  if (initRec) result |= InitRecording();
  if (play) result |= StartPlayout();
  if (rec) result |= StartRecording();
  return result == 0 ? 0 : -1;
}

void AudioDeviceLinux::RaiseWarning(std::atomic<uint16_t>& flag, const char* pendingText) {
  if (flag != 0) Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "%s", pendingText);
  flag = 1;
}

// On the sound device's capture thread.
void AudioDeviceLinux::RecordedPeriod(const int16_t* samples, uint32_t frames) {
  if (!recording_) return;
  const uint32_t noSamp10ms = adbSampFreq_ / 100;
  if (noSamp10ms == 0) return;
  // The device lives while its callback runs; the worker reads only this copy.
  deviceCaptureDelayMs_ = device_->captureDelayMs();
  uint32_t stored = 0;
  CriticalSectionScoped lock(recSlotsLock_);
  while (stored < frames) {
    int slot = -1;
    for (int i = 0; i < kRecordingSlots && slot < 0; ++i)
      if (recordingLength_[i] != 0 && recordingLength_[i] < noSamp10ms) slot = i;
    for (int i = 0; i < kRecordingSlots && slot < 0; ++i)
      if (recordingLength_[i] == 0) slot = i;
    if (slot < 0) {
      Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  Could not insert into recording buffer");
      RaiseWarning(recWarning_, "  Pending rec warning exists");
      return;
    }
    uint32_t n = std::min(frames - stored, noSamp10ms - recordingLength_[slot]);
    if (recordingLength_[slot] == 0) recordingSeqNumber_[slot] = recordingCurrentSeq_++;
    std::memcpy(&recordingBuffer_[slot][recordingLength_[slot]], samples + stored, n * sizeof(int16_t));
    recordingLength_[slot] += n;
    recordingBufferTotalSize_ += n;
    stored += n;
  }
}

bool AudioDeviceLinux::RunCapture(void* device) { return static_cast<AudioDeviceLinux*>(device)->CaptureWorkerThread(); }

bool AudioDeviceLinux::CaptureWorkerThread() {
  DeliverFullSlots();
  SleepMs(5);
  return true;
}

// Full slots go to the buffer oldest first; the slot is copied out and freed
// under the slot lock, and delivered without it.
void AudioDeviceLinux::DeliverFullSlots() {
  if (!recording_) return;
  const uint32_t noSamp10ms = adbSampFreq_ / 100;
  int16_t block[kMaxSamples10ms];
  for (;;) {
    {
      CriticalSectionScoped lock(recSlotsLock_);
      int slot = -1;
      for (int i = 0; i < kRecordingSlots; ++i)
        if (noSamp10ms > 0 && recordingLength_[i] == noSamp10ms &&
            (slot < 0 || recordingSeqNumber_[i] < recordingSeqNumber_[slot]))
          slot = i;
      if (slot < 0) return;
      UpdateRecordingDelay();
      std::memcpy(block, recordingBuffer_[slot], noSamp10ms * sizeof(int16_t));
      recordingSeqNumber_[slot] = 0;
      recordingLength_[slot] = 0;
      recordingBufferTotalSize_ -= noSamp10ms;
    }
    ptrAudioBuffer_->SetRecordedBuffer(block, noSamp10ms);
    ptrAudioBuffer_->SetVQEData(playoutDelay_, recordingDelay_, 0);
    ptrAudioBuffer_->DeliverRecordedData();
  }
}

// Under the slot lock: the device's capture latency, measured every 100th
// block, plus what waits in the slots beyond the block being delivered.
void AudioDeviceLinux::UpdateRecordingDelay() {
  const uint32_t noSamp10ms = adbSampFreq_ / 100;
  if (++recordingDelayMeasurementCounter_ >= 100) {
    recordingDelayMeasurementCounter_ = 0;
    recordingDelayHWAndOS_ = deviceCaptureDelayMs_;
  }
  uint32_t delay = static_cast<uint32_t>(recordingDelayHWAndOS_);
  if (recordingBufferTotalSize_ > noSamp10ms)
    delay += (recordingBufferTotalSize_ - noSamp10ms) / (adbSampFreq_ / 1000);
  recordingDelay_ = static_cast<uint16_t>(delay);
}

void AudioDeviceLinux::UpdatePlayoutDelay() {
  if (++playoutDelayMeasurementCounter_ >= 100) {
    playoutDelayMeasurementCounter_ = 0;
    int delay = std::max(device_->playbackDelayMs(), 0);
    playoutDelay_ = static_cast<uint16_t>(delay);
    plat::AudioSession::sharedInstance().noteDeviceLatencies(deviceCaptureDelayMs_ / 1000.0, delay / 1000.0);
  }
}

// On the sound device's playback thread.
void AudioDeviceLinux::RenderPeriod(int16_t* samples, uint32_t frames) {
  std::memset(samples, 0, frames * sizeof(int16_t));
  if (!playing_) return;
  const uint32_t noSamp10ms = adbSampFreq_ / 100;
  if (noSamp10ms == 0) return;
  uint32_t written = 0;
  if (playoutBufferUsed_ > 0) {
    uint32_t n = std::min(frames, playoutBufferUsed_);
    std::memcpy(samples, playoutBuffer_, n * sizeof(int16_t));
    if (n < playoutBufferUsed_) {
      Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "nCopy (%u) != _playoutBufferUsed (%u)", n,
                 playoutBufferUsed_);
      RaiseWarning(playWarning_, "  Pending play warning exists");
    }
    written = n;
    std::memset(playoutBuffer_, 0, sizeof playoutBuffer_);
    playoutBufferUsed_ = 0;
  }
  int16_t block[kMaxSamples10ms];
  while (written < frames) {
    UpdatePlayoutDelay();
    ptrAudioBuffer_->RequestPlayoutData(noSamp10ms);
    int32_t got = ptrAudioBuffer_->GetPlayoutData(block);
    if (got < 0) std::memset(block, 0, sizeof block);
    if (got != static_cast<int32_t>(noSamp10ms)) {
      Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "noSamp10ms (%u) != noSamplesOut (%d)", noSamp10ms, got);
      RaiseWarning(playWarning_, "  Pending play warning exists");
    }
    uint32_t n = std::min(frames - written, noSamp10ms);
    std::memcpy(samples + written, block, n * sizeof(int16_t));
    written += n;
    if (n < noSamp10ms) {
      std::memcpy(playoutBuffer_, block + n, (noSamp10ms - n) * sizeof(int16_t));
      playoutBufferUsed_ = noSamp10ms - n;
    }
  }
}

}  // namespace ostra
