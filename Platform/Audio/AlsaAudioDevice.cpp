#include "Platform/Audio/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/RealtimeThread.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"

namespace plat {
namespace {

int toResult(int alsaError) {
  switch (alsaError) {
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
      return kAudioErrorNoDevice;
    case -EBUSY:
      return kAudioErrorBusy;
    case -EINVAL:
      return kAudioErrorInvalid;
    default:
      return kAudioErrorIO;
  }
}

}  // namespace

bool hasSoundCard() {
  int card = -1;
  return snd_card_next(&card) == 0 && card >= 0;
}

AlsaAudioDevice::AlsaAudioDevice(Options options) : options_(std::move(options)) {}

AlsaAudioDevice::~AlsaAudioDevice() { close(); }

std::string AlsaAudioDevice::name() const {
  return "alsa:" + (options_.playbackName.empty() ? options_.captureName : options_.playbackName);
}

int AlsaAudioDevice::openSide(const std::string& pcmName, bool capture, snd_pcm_t** out, bool* ownClock) {
  const AudioFormat& f = options_.format;
  snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  snd_pcm_t* pcm = nullptr;
  snd_config_t* config = nullptr;
  int err;
  if (options_.configText.empty()) {
    err = snd_pcm_open(&pcm, pcmName.c_str(), stream, SND_PCM_NONBLOCK);
  } else {
    // The system's configuration with the caller's definitions loaded over it.
    snd_config_t* top = nullptr;
    err = snd_config_update_ref(&top);
    if (err >= 0) {
      err = snd_config_copy(&config, top);
      snd_config_unref(top);
    }
    snd_input_t* input = nullptr;
    if (err >= 0) err = snd_input_buffer_open(&input, options_.configText.data(), static_cast<ssize_t>(options_.configText.size()));
    if (err >= 0) {
      err = snd_config_load(config, input);
      snd_input_close(input);
    }
    if (err >= 0) err = snd_pcm_open_lconf(&pcm, pcmName.c_str(), stream, SND_PCM_NONBLOCK, config);
  }
  if (err < 0) {
    if (config) snd_config_delete(config);
    return toResult(err);
  }

  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = static_cast<unsigned>(f.sampleRateHz);
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(f.periodFrames);
  snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(f.bufferFrames);
  int dir = 0;
  err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(f.channels));
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
  if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (err >= 0) err = snd_pcm_sw_params_current(pcm, sw);
  // Playback starts with the first period written; either side wakes us
  // for each whole period.
  if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, capture ? 1 : period);
  if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  if (err < 0) {
    snd_pcm_close(pcm);
    if (config) snd_config_delete(config);
    return toResult(err);
  }
  snd_pcm_type_t type = snd_pcm_type(pcm);
  *ownClock = options_.pacing == Pacing::kOwnClock ||
              (options_.pacing == Pacing::kAuto && (type == SND_PCM_TYPE_NULL || type == SND_PCM_TYPE_FILE));
  *out = pcm;
  (capture ? capture_ : playback_).config = config;
  return kAudioOk;
}

int AlsaAudioDevice::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (opened_) return kAudioOk;
  const AudioFormat& f = options_.format;
  if (f.sampleRateHz <= 0 || f.channels < 1 || f.periodFrames <= 0 || f.bufferFrames < f.periodFrames)
    return kAudioErrorInvalid;
  if (options_.captureName.empty() && options_.playbackName.empty()) return kAudioErrorNoDevice;
  int result = kAudioOk;
  if (!options_.captureName.empty()) result = openSide(options_.captureName, true, &capture_.pcm, &capturePaced_);
  if (result == kAudioOk && !options_.playbackName.empty())
    result = openSide(options_.playbackName, false, &playback_.pcm, &playbackPaced_);
  if (result != kAudioOk) {
    for (Side* side : {&capture_, &playback_}) {
      if (side->pcm) snd_pcm_close(side->pcm);
      if (side->config) snd_config_delete(static_cast<snd_config_t*>(side->config));
      side->pcm = nullptr;
      side->config = nullptr;
    }
    return result;
  }
  opened_ = true;
  return kAudioOk;
}

void AlsaAudioDevice::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopSide(capture_, lock);
  stopSide(playback_, lock);
  captureCallback_ = nullptr;
  playbackCallback_ = nullptr;
  for (Side* side : {&capture_, &playback_}) {
    if (side->pcm) snd_pcm_close(side->pcm);
    if (side->config) snd_config_delete(static_cast<snd_config_t*>(side->config));
    side->pcm = nullptr;
    side->config = nullptr;
  }
  opened_ = false;
}

int AlsaAudioDevice::startCapture(CaptureCallback callback) {
  if (!callback) return kAudioErrorInvalid;
  int result = open();
  if (result != kAudioOk) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!capture_.pcm) return kAudioErrorNoDevice;
  if (capture_.running) return kAudioErrorBusy;
  if (capture_.thread.joinable()) capture_.thread.join();  // ended by an error
  captureCallback_ = std::move(callback);
  captureError_ = 0;
  capture_.running = true;
  capture_.thread = std::thread([this] { captureLoop(); });
  lock.unlock();
  endInterruptionIfAny();
  return kAudioOk;
}

void AlsaAudioDevice::endInterruptionIfAny() {
  // A device runs again: what was interrupted may take the sound up again.
  AudioSession& session = AudioSession::sharedInstance();
  if (session.isInterrupted()) {
    session.reportInterruption(AudioSessionInterruptionType::kEnded, kAudioSessionInterruptionOptionShouldResume);
  }
}

int AlsaAudioDevice::startPlayback(PlaybackCallback callback) {
  if (!callback) return kAudioErrorInvalid;
  int result = open();
  if (result != kAudioOk) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!playback_.pcm) return kAudioErrorNoDevice;
  if (playback_.running) return kAudioErrorBusy;
  if (playback_.thread.joinable()) playback_.thread.join();
  playbackCallback_ = std::move(callback);
  playbackError_ = 0;
  playback_.running = true;
  playback_.thread = std::thread([this] { playbackLoop(); });
  lock.unlock();
  endInterruptionIfAny();
  return kAudioOk;
}

int AlsaAudioDevice::stopCapture() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (capture_.thread.joinable() && std::this_thread::get_id() == capture_.thread.get_id()) return kAudioErrorBusy;
  stopSide(capture_, lock);
  captureCallback_ = nullptr;
  return kAudioOk;
}

int AlsaAudioDevice::stopPlayback() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (playback_.thread.joinable() && std::this_thread::get_id() == playback_.thread.get_id()) return kAudioErrorBusy;
  stopSide(playback_, lock);
  playbackCallback_ = nullptr;
  return kAudioOk;
}

bool AlsaAudioDevice::isCapturing() const { return capture_.running.load(); }
bool AlsaAudioDevice::isPlaying() const { return playback_.running.load(); }

void AlsaAudioDevice::stopSide(Side& side, std::unique_lock<std::mutex>& lock) {
  side.running = false;
  wake_.notify_all();
  if (side.thread.joinable()) {
    std::thread thread = std::move(side.thread);
    lock.unlock();
    thread.join();
    lock.lock();
  }
  if (side.pcm) snd_pcm_drop(side.pcm);
}

int AlsaAudioDevice::delayMs(snd_pcm_t* pcm) const {
  snd_pcm_sframes_t frames = 0;
  if (snd_pcm_delay(pcm, &frames) < 0 || frames < 0) return 0;
  return static_cast<int>(frames * 1000 / options_.format.sampleRateHz);
}

// Waits for the next period: on our own clock until its deadline (a deadline
// missed by more than the buffer starts the count again from now), else
// until the card has a period for us. False once the side is stopped.
bool AlsaAudioDevice::waitForPeriod(Side& side, bool ownClock, int64_t& deadline) {
  if (!ownClock) {
    while (side.running) {
      int ready = snd_pcm_wait(side.pcm, 50);
      if (ready != 0) return side.running;  // ready, or an error the caller's transfer reports
    }
    return false;
  }
  const AudioFormat& f = options_.format;
  const int64_t period = f.periodNanos();
  std::unique_lock<std::mutex> lock(mutex_);
  ClockWait::waitUntil(wake_, lock, deadline, [&] { return !side.running; });
  if (!side.running) return false;
  const int64_t now = Clock::monotonicNanos();
  const int64_t slack = static_cast<int64_t>(f.bufferFrames - f.periodFrames) * 1000000000LL / f.sampleRateHz;
  if (now - deadline > slack) {
    (&side == &playback_ ? underruns_ : overruns_).fetch_add(1);
    deadline = now;
  }
  deadline += period;
  return true;
}

void AlsaAudioDevice::captureLoop() {
  pthread_setname_np(pthread_self(), "AlsaCapture");
  if (!Clock::isVirtual()) raiseToRealtimePriority();
  const AudioFormat& f = options_.format;
  snd_pcm_t* pcm = capture_.pcm;
  std::vector<int16_t> block(static_cast<size_t>(f.periodSamples()));
  snd_pcm_sframes_t have = 0;
  int64_t deadline = Clock::monotonicNanos() + f.periodNanos();
  snd_pcm_prepare(pcm);
  snd_pcm_start(pcm);
  while (waitForPeriod(capture_, capturePaced_, deadline)) {
    // Our own clock asks for one period per deadline; the card for what it has.
    do {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm, block.data() + have * f.channels, f.periodFrames - have);
      if (n == -EAGAIN) break;
      if (n < 0) {
        if (n == -EPIPE) overruns_.fetch_add(1);
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0 || snd_pcm_start(pcm) < 0) {
          captureError_ = toResult(static_cast<int>(n));
          capture_.running = false;
          // The device went away under the stream: the session is interrupted.
          AudioSession::sharedInstance().reportInterruption(AudioSessionInterruptionType::kBegan, 0);
          return;
        }
        continue;
      }
      have += n;
      if (have == f.periodFrames) {
        captureDelayMs_ = delayMs(pcm);
        captureCallback_(block.data(), f.periodFrames);
        have = 0;
        if (capturePaced_) break;
      }
    } while (capture_.running);
  }
}

void AlsaAudioDevice::playbackLoop() {
  pthread_setname_np(pthread_self(), "AlsaPlayback");
  if (!Clock::isVirtual()) raiseToRealtimePriority();
  const AudioFormat& f = options_.format;
  snd_pcm_t* pcm = playback_.pcm;
  std::vector<int16_t> block(static_cast<size_t>(f.periodSamples()));
  int64_t deadline = Clock::monotonicNanos();
  snd_pcm_prepare(pcm);
  while (waitForPeriod(playback_, playbackPaced_, deadline)) {
    if (!playbackPaced_) {
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
      if (avail >= 0 && avail < f.periodFrames) continue;
    }
    std::fill(block.begin(), block.end(), 0);
    playbackCallback_(block.data(), f.periodFrames);
    snd_pcm_sframes_t done = 0;
    while (done < f.periodFrames && playback_.running) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, block.data() + done * f.channels, f.periodFrames - done);
      if (n == -EAGAIN) {
        snd_pcm_wait(pcm, 10);
        continue;
      }
      if (n < 0) {
        if (n == -EPIPE) underruns_.fetch_add(1);
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
          playbackError_ = toResult(static_cast<int>(n));
          playback_.running = false;
          AudioSession::sharedInstance().reportInterruption(AudioSessionInterruptionType::kBegan, 0);
          return;
        }
        continue;
      }
      done += n;
    }
    playbackDelayMs_ = delayMs(pcm);
  }
}

}  // namespace plat
