// A sound card through ALSA (alsa-lib): capture and playback PCMs opened by
// name as S16_LE at the format's rate and channels, 10 ms periods in a
// 40 ms buffer. Each direction runs on a thread of its own from its start to
// its stop. PCMs that do not pace themselves (alsa-lib's null and file
// plugins) are paced by our own clock instead, on plat::Clock time.
//
// Threads: open, start and stop from the owner's API thread; each callback on
// its direction's thread ("AlsaCapture", "AlsaPlayback"). The delays and
// counters may be read from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Audio/AudioDevice.h"

typedef struct _snd_pcm snd_pcm_t;

namespace plat {

class AlsaAudioDevice : public AudioDevice {
 public:
  enum class Pacing { kAuto, kDevice, kOwnClock };

  struct Options {
    AudioFormat format;
    std::string captureName = "default";   // empty: no capture side
    std::string playbackName = "default";  // empty: no playback side
    // Extra ALSA configuration (its own syntax) in which the names are looked
    // up beside the system's, for PCMs defined by the caller.
    std::string configText;
    // kAuto paces null and file PCMs by our own clock, the rest by the card.
    Pacing pacing = Pacing::kAuto;
  };

  explicit AlsaAudioDevice(Options options);
  ~AlsaAudioDevice() override;

  // Opens and configures both PCMs; 0 or an error. The start of a direction
  // opens the device when that was not done before.
  int open();
  void close();

  std::string name() const override;
  const AudioFormat& format() const override { return options_.format; }

  int startCapture(CaptureCallback callback) override;
  int stopCapture() override;
  bool isCapturing() const override;
  int startPlayback(PlaybackCallback callback) override;
  int stopPlayback() override;
  bool isPlaying() const override;

  int captureDelayMs() const override { return captureDelayMs_.load(); }
  int playbackDelayMs() const override { return playbackDelayMs_.load(); }
  uint64_t underruns() const override { return underruns_.load(); }
  uint64_t overruns() const override { return overruns_.load(); }

  // The error that ended a direction's thread, 0 while none did.
  int captureError() const { return captureError_.load(); }
  int playbackError() const { return playbackError_.load(); }
  bool capturePacedByOwnClock() const { return capturePaced_; }
  bool playbackPacedByOwnClock() const { return playbackPaced_; }

 private:
  struct Side {
    snd_pcm_t* pcm = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    void* config = nullptr;  // the configuration it was opened in, kept while it is open
  };

  int openSide(const std::string& pcmName, bool capture, snd_pcm_t** out, bool* ownClock);
  void captureLoop();
  void playbackLoop();
  bool waitForPeriod(Side& side, bool ownClock, int64_t& deadline);
  void stopSide(Side& side, std::unique_lock<std::mutex>& lock);
  int delayMs(snd_pcm_t* pcm) const;
  // Ends the session's interruption once this device runs again.
  static void endInterruptionIfAny();

  Options options_;
  bool opened_ = false;
  bool capturePaced_ = false;
  bool playbackPaced_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // own-clock pacing waits here
  Side capture_;
  Side playback_;
  CaptureCallback captureCallback_;
  PlaybackCallback playbackCallback_;

  std::atomic<int> captureDelayMs_{0};
  std::atomic<int> playbackDelayMs_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> overruns_{0};
  std::atomic<int> captureError_{0};
  std::atomic<int> playbackError_{0};
};

}  // namespace plat
