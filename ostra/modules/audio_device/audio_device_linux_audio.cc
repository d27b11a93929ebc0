// The Linux device's audio paths: the sound device's capture and playback
// callbacks, the capture worker's deliveries and the delay measurements.
#include <algorithm>
#include <cstring>

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/AudioSession.h"
#include "ostra/modules/audio_device/audio_device_buffer.h"
#include "ostra/modules/audio_device/audio_device_linux.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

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
