// Synthetic sound devices for the voice media engine tests: every device the
// engines open plays the tone set last (or the WAV file set last) and records
// nothing to disk; an echo path set last feeds its speaker back into its
// microphone.
//
// The setters are called from the test's thread; the factory runs on the
// thread that opens a device and reads them under the lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"

namespace corvid::test {

// Installs the device factory for the test's lifetime; the setters choose
// the microphone and the echo path of the devices opened from then on.
class SyntheticDevices {
 public:
  SyntheticDevices() {
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [this](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          std::lock_guard<std::mutex> lock(mutex_);
          plat::SyntheticAudioDevice::Options device;
          device.format.sampleRateHz = 48000;
          device.format.channels = 1;
          device.format.periodFrames = 480;
          device.toneHz = tone_hz_;
          device.toneAmplitude = 0.25;
          device.inputWavPath = input_wav_;
          device.loopInput = !input_wav_.empty();
          device.echoImpulseResponse = echo_;
          return std::make_unique<plat::SyntheticAudioDevice>(device);
        });
  }
  ~SyntheticDevices() { plat::AudioSession::sharedInstance().setDeviceFactory(nullptr); }
  // A tone; clears the WAV input.
  void SetTone(double hz) {
    std::lock_guard<std::mutex> lock(mutex_);
    tone_hz_ = hz;
    input_wav_.clear();
  }
  // A WAV file at 48 kHz mono, looped, in place of the tone.
  void SetInput(std::string wav_path) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_wav_ = std::move(wav_path);
  }
  // The speaker-to-microphone response at 48 kHz (empty: none).
  void SetEcho(std::vector<float> impulse_response) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = std::move(impulse_response);
  }

 private:
  std::mutex mutex_;
  double tone_hz_ = 440.0;
  std::string input_wav_;
  std::vector<float> echo_;
};

}  // namespace corvid::test
