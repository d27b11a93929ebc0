// Fixtures of the audio device tests: a transport that numbers what it
// plays and keeps what it records, a capture-worker thread that a test
// controls, and a session whose device factory makes synthetic devices.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "ostra/modules/audio_device/audio_device_defines.h"
#include "ostra/modules/audio_device/audio_device_linux.h"
#include "ostra/system_wrappers/thread_wrapper.h"

namespace ostra::test {

// Plays a running count (0, 1, 2, ... across blocks) and keeps every
// recorded sample.
struct CountingTransport : AudioTransport {
  int32_t RecordedDataIsAvailable(const void* samples, uint32_t nSamples, uint8_t, uint8_t nChannels, uint32_t,
                                  uint32_t totalDelayMS, int32_t, uint32_t, uint32_t&) override {
    std::lock_guard<std::mutex> lock(mutex);
    const int16_t* s = static_cast<const int16_t*>(samples);
    recorded.insert(recorded.end(), s, s + nSamples * nChannels);
    ++recordedBlocks;
    lastTotalDelay = totalDelayMS;
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t nChannels, uint32_t, void* samples,
                           uint32_t& nSamplesOut) override {
    int16_t* out = static_cast<int16_t*>(samples);
    for (uint32_t i = 0; i < nSamples * nChannels; ++i) out[i] = static_cast<int16_t>(next++);
    ++playBlocks;
    nSamplesOut = nSamples;
    return 0;
  }
  std::mutex mutex;
  std::vector<int16_t> recorded;
  std::atomic<int> recordedBlocks{0};
  std::atomic<int> playBlocks{0};
  std::atomic<uint32_t> lastTotalDelay{0};
  int next = 0;
};

// A capture worker that never runs: the test delivers the slots itself.
struct FakeThread : ThreadWrapper {
  explicit FakeThread(bool* deleted) : deleted_(deleted) {}
  ~FakeThread() override { *deleted_ = true; }
  void SetNotAlive() override {}
  bool Start(unsigned int& id) override {
    id = 1;
    return true;
  }
  bool SetAffinity(const int*, unsigned int) override { return false; }
  bool Stop() override { return stops; }
  bool stops = true;
  bool* deleted_;
};

class DeviceWithFakeWorker : public AudioDeviceLinux {
 public:
  explicit DeviceWithFakeWorker(int32_t id) : AudioDeviceLinux(id) {}
  FakeThread* worker = nullptr;
  bool workerDeleted = false;

 protected:
  ThreadWrapper* CreateCaptureWorkerThread() override {
    workerDeleted = false;
    worker = new FakeThread(&workerDeleted);
    return worker;
  }
};

// Points the shared session at synthetic devices made from `options`; puts
// the session back as it found it.
class SyntheticSession {
 public:
  explicit SyntheticSession(plat::SyntheticAudioDevice::Options options = {}) : options_(std::move(options)) {
    plat::AudioSession::sharedInstance().reset();
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [this](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          ++made;
          if (failNext) return nullptr;
          auto device = std::make_unique<plat::SyntheticAudioDevice>(options_);
          last = device.get();
          return device;
        });
  }
  ~SyntheticSession() { plat::AudioSession::sharedInstance().reset(); }
  plat::SyntheticAudioDevice::Options& options() { return options_; }

  std::atomic<int> made{0};
  bool failNext = false;
  plat::SyntheticAudioDevice* last = nullptr;  // owned by the device under test

 private:
  plat::SyntheticAudioDevice::Options options_;
};

}  // namespace ostra::test
