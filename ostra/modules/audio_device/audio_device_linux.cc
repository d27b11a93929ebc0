#include "ostra/modules/audio_device/audio_device_linux.h"

#include <algorithm>
#include <cstring>

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/AudioSession.h"
#include "ostra/modules/audio_device/audio_device_buffer.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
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
    // Recursive: initialising playout or recording initialises the speaker
    // or microphone, and a reset stops and starts both, each through the
    // public call that takes it again.
    : critSect_(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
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

}  // namespace ostra
