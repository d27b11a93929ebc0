#include "Platform/Audio/SyntheticAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Audio/RealtimeThread.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"

namespace plat {
namespace {

int16_t saturate(double v) {
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<int16_t>(std::lround(v));
}

bool validFormat(const AudioFormat& f) {
  return f.sampleRateHz >= 8000 && f.sampleRateHz <= 192000 && f.channels >= 1 && f.channels <= 8 &&
         f.periodFrames > 0 && f.bufferFrames >= f.periodFrames;
}

}  // namespace

SyntheticAudioDevice::SyntheticAudioDevice(Options options)
    : options_(std::move(options)), jitterRandom_(options_.jitterSeed) {
  const AudioFormat& f = options_.format;
  if (validFormat(f)) {
    // A card that runs fast finishes its periods sooner.
    periodNanos_ = static_cast<int64_t>(std::llround(static_cast<double>(f.periodFrames) * 1e9 / f.sampleRateHz /
                                                     (1.0 + options_.driftPpm * 1e-6)));
    if (options_.lateLimitNanos < 0)
      options_.lateLimitNanos = static_cast<int64_t>(f.bufferFrames - f.periodFrames) * 1000000000LL / f.sampleRateHz;
  }
}

SyntheticAudioDevice::~SyntheticAudioDevice() {
  std::unique_lock<std::mutex> lock(mutex_);
  capture_ = nullptr;
  playback_ = nullptr;
  stopThread(lock);
  lock.unlock();
  output_.close();
}

int SyntheticAudioDevice::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (opened_) return kAudioOk;
  const AudioFormat& f = options_.format;
  if (!validFormat(f) || periodNanos_ <= 0) return kAudioErrorInvalid;
  if (!options_.inputWavPath.empty()) {
    int result = readWavFile(options_.inputWavPath, input_);
    if (result != kAudioOk) return result;
    if (input_.sampleRateHz != f.sampleRateHz || input_.channels != f.channels) return kAudioErrorInvalid;
  }
  if (!options_.outputWavPath.empty()) {
    int result = output_.open(options_.outputWavPath, f.sampleRateHz, f.channels);
    if (result != kAudioOk) return result;
  }
  if (!options_.echoImpulseResponse.empty())
    echoHistory_.assign((static_cast<size_t>(f.periodFrames) + options_.echoImpulseResponse.size()) * f.channels, 0);
  scratch_.assign(static_cast<size_t>(f.periodSamples()), 0);
  opened_ = true;
  return kAudioOk;
}

int SyntheticAudioDevice::startCapture(CaptureCallback callback) {
  if (!callback) return kAudioErrorInvalid;
  int result = open();
  if (result != kAudioOk) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  if (capture_) return kAudioErrorBusy;
  waitForCallbackLocked(lock);
  capture_ = std::move(callback);
  startThreadLocked();
  return kAudioOk;
}

int SyntheticAudioDevice::startPlayback(PlaybackCallback callback) {
  if (!callback) return kAudioErrorInvalid;
  int result = open();
  if (result != kAudioOk) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  if (playback_) return kAudioErrorBusy;
  waitForCallbackLocked(lock);
  playback_ = std::move(callback);
  startThreadLocked();
  return kAudioOk;
}

int SyntheticAudioDevice::stopCapture() {
  std::unique_lock<std::mutex> lock(mutex_);
  // From inside a callback the callback would be destroyed while it runs.
  if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return kAudioErrorBusy;
  waitForCallbackLocked(lock);
  capture_ = nullptr;
  if (!playback_) stopThread(lock);
  return kAudioOk;
}

int SyntheticAudioDevice::stopPlayback() {
  std::unique_lock<std::mutex> lock(mutex_);
  // From inside a callback the callback would be destroyed while it runs.
  if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return kAudioErrorBusy;
  waitForCallbackLocked(lock);
  playback_ = nullptr;
  if (!capture_) stopThread(lock);
  return kAudioOk;
}

bool SyntheticAudioDevice::isCapturing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(capture_);
}

bool SyntheticAudioDevice::isPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(playback_);
}

int SyntheticAudioDevice::playbackDelayMs() const {
  return static_cast<int>(static_cast<int64_t>(options_.format.periodFrames) * 1000 / options_.format.sampleRateHz);
}

void SyntheticAudioDevice::waitForCallbackLocked(std::unique_lock<std::mutex>& lock) {
  ++controlWaiters_;
  callbackDone_.wait(lock, [&] { return !inCallback_; });
  --controlWaiters_;
  controlDone_.notify_all();
}

void SyntheticAudioDevice::startThreadLocked() {
  if (running_) return;
  if (thread_.joinable()) thread_.join();  // a clock thread that ended by itself
  running_ = true;
  // Taken here, not on the new thread: time that passes before it runs
  // (a test's virtual clock moving on) still counts.
  startNanos_ = Clock::monotonicNanos();
  thread_ = std::thread([this] { run(); });
}

void SyntheticAudioDevice::stopThread(std::unique_lock<std::mutex>& lock) {
  running_ = false;
  wake_.notify_all();
  if (thread_.joinable()) {
    std::thread thread = std::move(thread_);
    lock.unlock();
    thread.join();
    lock.lock();
  }
}

bool SyntheticAudioDevice::waitUntilCaughtUp(int limitMillis) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
  // The clock thread may be woken by the advance but not yet have looked at
  // the time; its waiting flag with a due time still ahead says it has.
  for (;;) {
    if (!running_) return false;
    if (waiting_ && nextDueNanos_ > Clock::monotonicNanos()) return true;
    if (progress_.wait_until(lock, std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= limit)
      return running_ && waiting_ && nextDueNanos_ > Clock::monotonicNanos();
  }
}

void SyntheticAudioDevice::run() {
  pthread_setname_np(pthread_self(), "SyntheticAudio");
  if (!Clock::isVirtual()) raiseToRealtimePriority();
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t start = startNanos_;
  std::uniform_int_distribution<int64_t> jitter(0, std::max<int64_t>(options_.jitterMaxNanos, 0));
  // A period is played or captured whole before it is handed over, so the
  // first tick comes one period after the start.
  for (uint64_t k = 1; running_; ++k) {
    const int64_t ideal = start + static_cast<int64_t>(k) * periodNanos_;
    const int64_t due = ideal + (options_.jitterMaxNanos > 0 ? jitter(jitterRandom_) : 0);
    nextDueNanos_ = due;
    waiting_ = true;
    progress_.notify_all();
    ClockWait::waitUntil(wake_, lock, due, [&] { return !running_; });
    waiting_ = false;
    if (!running_) break;
    const bool late = Clock::monotonicNanos() - ideal > options_.lateLimitNanos;
    if (late && capture_) overruns_.fetch_add(1);
    if (late && playback_) underruns_.fetch_add(1);
    inCallback_ = true;
    lock.unlock();
    tick();
    lock.lock();
    inCallback_ = false;
    callbackDone_.notify_all();
    ticks_.fetch_add(1);
    // Let a waiting start or stop in before the next tick.
    controlDone_.wait(lock, [&] { return controlWaiters_ == 0; });
  }
  waiting_ = false;
  progress_.notify_all();
}

// On the clock thread with inCallback_ set: start and stop wait for us, so
// the callbacks stay as they are while we use them.
void SyntheticAudioDevice::tick() {
  const int frames = options_.format.periodFrames;
  const int samples = options_.format.periodSamples();
  if (capture_) {
    fillInput(scratch_.data(), samples);
    addEcho(scratch_.data(), samples);
    capture_(scratch_.data(), frames);
    capturedPeriods_.fetch_add(1);
  } else {
    // Keep the input's place in step with time, as a microphone would.
    fillInput(scratch_.data(), samples);
  }
  std::fill(scratch_.begin(), scratch_.end(), 0);
  if (playback_) {
    playback_(scratch_.data(), frames);
    playedPeriods_.fetch_add(1);
    if (output_.isOpen()) output_.append(scratch_.data(), scratch_.size());
  }
  if (!echoHistory_.empty()) {
    // Silence while not playing: the path still moves on.
    std::move(echoHistory_.begin() + samples, echoHistory_.end(), echoHistory_.begin());
    std::copy(scratch_.begin(), scratch_.end(), echoHistory_.end() - samples);
  }
}

void SyntheticAudioDevice::fillInput(int16_t* out, int samples) {
  const int channels = options_.format.channels;
  if (!input_.samples.empty()) {
    for (int i = 0; i < samples; ++i) {
      if (inputPos_ >= input_.samples.size()) {
        if (!options_.loopInput) {
          std::fill(out + i, out + samples, 0);
          return;
        }
        inputPos_ = 0;
      }
      out[i] = input_.samples[inputPos_++];
    }
    return;
  }
  if (options_.toneHz <= 0.0) {
    std::fill(out, out + samples, 0);
    return;
  }
  const double step = 2.0 * M_PI * options_.toneHz / options_.format.sampleRateHz;
  const double amplitude = options_.toneAmplitude * 32767.0;
  for (int i = 0; i < samples; i += channels) {
    int16_t v = saturate(amplitude * std::sin(step * static_cast<double>(toneSample_++)));
    for (int c = 0; c < channels; ++c) out[i + c] = v;
  }
}

// echoHistory_ ends with the last frame played before this period; capture
// frame n hears played frame (n - period - j) through tap j.
void SyntheticAudioDevice::addEcho(int16_t* out, int samples) {
  if (echoHistory_.empty()) return;
  const int channels = options_.format.channels;
  const int frames = samples / channels;
  const std::vector<float>& h = options_.echoImpulseResponse;
  const int64_t historyFrames = static_cast<int64_t>(echoHistory_.size()) / channels;
  // A path's delay is its leading zeros: not worth a multiply a sample each.
  const size_t first = static_cast<size_t>(std::find_if(h.begin(), h.end(), [](float v) { return v != 0.0f; }) - h.begin());
  for (int n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      double sum = 0.0;
      for (size_t j = first; j < h.size(); ++j) {
        int64_t frame = historyFrames + n - frames - static_cast<int64_t>(j);
        sum += h[j] * echoHistory_[static_cast<size_t>(frame * channels + c)];
      }
      out[n * channels + c] = saturate(out[n * channels + c] + sum);
    }
  }
}

}  // namespace plat
