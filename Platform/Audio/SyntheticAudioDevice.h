// A sound device without hardware, the one tests and the main job use on a
// machine with no sound card. Its own clock thread ticks once a period on
// plat::Clock time (so a virtual clock drives it in tests), capturing from a
// WAV file, a tone or silence and playing into a WAV file or nowhere. The
// clock can drift and jitter like a real card's, and an optional echo path
// feeds what was played back into the microphone through an impulse response.
//
// Threads: start/stop and the settings from the owner's API thread; the
// callbacks on the clock thread ("SyntheticAudio"). The counters may be read
// from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/WavFile.h"

namespace plat {

class SyntheticAudioDevice : public AudioDevice {
 public:
  struct Options {
    AudioFormat format;
    // Input: a WAV file (at the device's rate and channel count), looped when
    // `loopInput`; otherwise a tone of `toneHz` (0 gives silence).
    std::string inputWavPath;
    bool loopInput = false;
    double toneHz = 0.0;
    double toneAmplitude = 0.25;  // of full scale
    // Output: a WAV file receiving every played period, or nothing.
    std::string outputWavPath;
    // Clock error of the device in parts per million (positive runs fast:
    // more periods per second of plat::Clock time).
    double driftPpm = 0.0;
    // Each tick comes up to this much after its ideal time (uniform); the
    // ideal times themselves do not move.
    int64_t jitterMaxNanos = 0;
    uint32_t jitterSeed = 1;
    // Speaker-to-microphone path: what was played comes back into capture
    // convolved with this response, one period after it was played (plus
    // the response's own leading zeros). Empty: no echo.
    std::vector<float> echoImpulseResponse;
    // A tick later than this after its ideal time counts as an under-run
    // (playback) or over-run (capture): the buffer would have run dry or full.
    int64_t lateLimitNanos = -1;  // -1: the buffer beyond one period
  };

  explicit SyntheticAudioDevice(Options options);
  ~SyntheticAudioDevice() override;

  // Stopping from inside a callback is refused (kAudioErrorBusy).
  // Opens the input and output files; 0 or an error. Called by the start of
  // the first direction when not called before.
  int open();

  std::string name() const override { return "synthetic"; }
  const AudioFormat& format() const override { return options_.format; }

  int startCapture(CaptureCallback callback) override;
  int stopCapture() override;
  bool isCapturing() const override;
  int startPlayback(PlaybackCallback callback) override;
  int stopPlayback() override;
  bool isPlaying() const override;

  // Played audio comes back one period later: the playback side holds it.
  int captureDelayMs() const override { return 0; }
  int playbackDelayMs() const override;

  uint64_t underruns() const override { return underruns_.load(); }
  uint64_t overruns() const override { return overruns_.load(); }

  uint64_t ticks() const { return ticks_.load(); }
  uint64_t capturedPeriods() const { return capturedPeriods_.load(); }
  uint64_t playedPeriods() const { return playedPeriods_.load(); }

  // Blocks until every tick due by the clock's present time has run and
  // the clock thread waits for the next one (for tests on a virtual clock:
  // advance, then wait). False when `limitMillis` of real time passed first
  // or the clock thread is not running.
  bool waitUntilCaughtUp(int limitMillis = 10000);

 private:
  void run();
  void tick();
  void fillInput(int16_t* out, int samples);
  void addEcho(int16_t* out, int samples);
  void startThreadLocked();
  void stopThread(std::unique_lock<std::mutex>& lock);

  Options options_;
  int64_t periodNanos_ = 0;  // of plat::Clock time, with drift

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the clock thread waits here
  std::condition_variable progress_;  // waitUntilCaughtUp waits here
  std::thread thread_;
  bool running_ = false;
  bool waiting_ = false;
  int64_t startNanos_ = 0;
  int64_t nextDueNanos_ = 0;  // when the clock thread's next tick is due
  CaptureCallback capture_;
  PlaybackCallback playback_;
  // Only the clock thread calls a callback; a stop waits until a callback in
  // flight has returned.
  bool inCallback_ = false;
  std::condition_variable callbackDone_;
  // Starts and stops waiting for the callback in flight. A clock thread that
  // is behind (ticks that take longer than a period) would otherwise take
  // the lock back before a woken waiter gets it, and the waiter would wait
  // for ever; it pauses after a tick until these are served.
  int controlWaiters_ = 0;
  std::condition_variable controlDone_;
  void waitForCallbackLocked(std::unique_lock<std::mutex>& lock);

  // Clock thread only.
  bool opened_ = false;
  WavAudio input_;
  size_t inputPos_ = 0;
  uint64_t toneSample_ = 0;
  WavWriter output_;
  std::vector<int16_t> echoHistory_;  // played samples, newest at the end
  std::mt19937 jitterRandom_;
  std::vector<int16_t> scratch_;

  std::atomic<uint64_t> ticks_{0};
  std::atomic<uint64_t> capturedPeriods_{0};
  std::atomic<uint64_t> playedPeriods_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> overruns_{0};
};

}  // namespace plat
