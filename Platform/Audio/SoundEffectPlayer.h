// A short sound effect played on its own device of the audio session, beside
// whatever the voice engine plays: a 16-bit PCM WAV file read whole, played
// once or looped, mixed down or up to the device's channels at the device's
// rate (the effects are made at 48 kHz, so no resampling is done: a file of
// another rate is refused).
//
// Threads: made, started and stopped on one owner thread. The finish
// callback runs on the device's audio thread once the last loop has been
// handed to the device; the owner posts it on and stops or drops the player
// from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/WavFile.h"

namespace plat {

class SoundEffectPlayer {
 public:
  using FinishCallback = std::function<void()>;
  // Null when the file cannot be read as 16-bit PCM at the device's rate.
  static std::unique_ptr<SoundEffectPlayer> playerWithContentsOfFile(const std::string& path);
  ~SoundEffectPlayer();
  SoundEffectPlayer(const SoundEffectPlayer&) = delete;
  SoundEffectPlayer& operator=(const SoundEffectPlayer&) = delete;

  // -1 plays until stopped; n >= 0 plays n + 1 times.
  void setNumberOfLoops(int loops) { numberOfLoops_ = loops; }
  int numberOfLoops() const { return numberOfLoops_; }
  void setFinishCallback(FinishCallback callback) { finish_ = std::move(callback); }
  // Opens the session's device for playback; false when none plays.
  bool play();
  void stop();
  bool isPlaying() const { return device_ && device_->isPlaying(); }
  // Frames handed to the device so far.
  uint64_t framesPlayed() const { return framesPlayed_.load(); }

 private:
  explicit SoundEffectPlayer(WavAudio audio) : audio_(std::move(audio)) {}
  void fill(int16_t* samples, int frames);

  WavAudio audio_;
  int numberOfLoops_ = 0;
  FinishCallback finish_;
  std::unique_ptr<AudioDevice> device_;
  // Audio thread only while playing.
  size_t position_ = 0;
  int loopsDone_ = 0;
  bool finished_ = false;
  std::atomic<uint64_t> framesPlayed_{0};
};

}  // namespace plat
