// Synthetic sound devices for the voice media engine tests: every device the
// engines open plays the tone set last and records nothing to disk.
#pragma once

#include <atomic>
#include <memory>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"

namespace corvid::test {

// Installs the device factory for the test's lifetime; SetTone chooses the
// microphone's tone of the devices opened from then on.
class SyntheticDevices {
 public:
  SyntheticDevices() {
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [this](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          plat::SyntheticAudioDevice::Options device;
          device.format.sampleRateHz = 48000;
          device.format.channels = 1;
          device.format.periodFrames = 480;
          device.toneHz = tone_hz_.load();
          device.toneAmplitude = 0.25;
          return std::make_unique<plat::SyntheticAudioDevice>(device);
        });
  }
  ~SyntheticDevices() { plat::AudioSession::sharedInstance().setDeviceFactory(nullptr); }
  void SetTone(double hz) { tone_hz_ = hz; }

 private:
  std::atomic<double> tone_hz_{440.0};
};

}  // namespace corvid::test
