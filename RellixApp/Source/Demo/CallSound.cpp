#include "RellixApp/Source/Demo/CallSound.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/AlsaAudioDevice.h"
#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "Platform/Clock/Clock.h"

namespace {

constexpr int kRateHz = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxSeconds = 180;
// Tones are looked for between these, in 10 Hz steps (100 ms windows).
constexpr int kLowestHz = 100;
constexpr int kHighestHz = 2000;
// A tone is a spectral peak within this of the strongest one.
constexpr double kPeakRatio = 1e-3;
// Each tone takes this many 10 Hz bins either side: the ramps of its turns
// and the jitter buffer's stretching spread it a little.
constexpr size_t kToneHalfWidthBins = 3;
constexpr double kRampMs = 50.0;
// Below this mean level (dBFS) nothing was heard at all.
constexpr double kSilenceDbfs = -75.0;

double dbfs(double meanSquare) {
  return meanSquare > 0 ? 10.0 * std::log10(meanSquare / (32768.0 * 32768.0)) : -120.0;
}

}  // namespace

// What the call played since measuring began, channel 0 only. The audio
// thread is the one writer; a reset asked for by the main queue is done by
// the writer itself at its next period, so no lock is needed.
class CallSoundTap {
 public:
  CallSoundTap() : samples_(kMaxSeconds * kRateHz) {}

  void played(const int16_t* samples, int frames, int channels, int rateHz) {
    if (resetAsked_.exchange(false)) written_.store(0, std::memory_order_release);
    rate_.store(rateHz, std::memory_order_relaxed);
    if (!on_.load(std::memory_order_acquire)) return;
    size_t at = written_.load(std::memory_order_relaxed);
    for (int i = 0; i < frames && at < samples_.size(); ++i) samples_[at++] = samples[i * channels];
    written_.store(at, std::memory_order_release);
  }
  void start() {
    resetAsked_.store(true);
    on_.store(true, std::memory_order_release);
  }
  void stop() { on_.store(false, std::memory_order_release); }
  CallSoundMeasure measure() const {
    if (resetAsked_.load()) return CallSoundMeasure();
    const size_t count = written_.load(std::memory_order_acquire);
    return CallSound::measureSamples(samples_.data(), count, rate_.load(std::memory_order_relaxed));
  }

 private:
  std::vector<int16_t> samples_;
  std::atomic<size_t> written_{0};
  std::atomic<bool> on_{false};
  std::atomic<bool> resetAsked_{false};
  std::atomic<int> rate_{kRateHz};
};

namespace {

// The synthetic microphone: the tone in this talker's turns, its phase
// running on from period to period and its edges ramped (a step would
// splatter over the whole band), silence otherwise. Capture thread only.
class TurnTakingTone {
 public:
  explicit TurnTakingTone(const CallSoundOptions& options) : options_(options) {}
  void fill(int16_t* samples, int frames, int channels, int rateHz) {
    const double slotNanos = options_.slotSeconds * 1e9;
    const double now = static_cast<double>(plat::Clock::wallMicros()) * 1000.0;
    const int64_t slotIndex = static_cast<int64_t>(std::floor(now / slotNanos));
    const double intoSlot = (now - static_cast<double>(slotIndex) * slotNanos) / 1e9;
    const int slots = std::max(1, options_.slots);
    const bool mine = ((slotIndex % slots) + slots) % slots == options_.slot % slots;
    // A guard at each end of the turn: the others' audio is still on its
    // way when a turn changes.
    const double guard = std::min(0.25, options_.slotSeconds / 4);
    const double target = mine && intoSlot >= guard && intoSlot < options_.slotSeconds - guard ? 1.0 : 0.0;
    const double step = 1000.0 / (kRampMs * rateHz);
    for (int i = 0; i < frames; ++i) {
      if (ramp_ < target) ramp_ = std::min(target, ramp_ + step);
      if (ramp_ > target) ramp_ = std::max(target, ramp_ - step);
      const double gain = 0.5 - 0.5 * std::cos(kPi * ramp_);  // raised cosine: little splatter
      const double value = 0.25 * 32767.0 * gain * std::sin(phase_);
      phase_ += 2.0 * kPi * options_.toneHz / rateHz;
      if (phase_ > 2.0 * kPi) phase_ -= 2.0 * kPi;
      for (int c = 0; c < channels; ++c) samples[i * channels + c] = static_cast<int16_t>(std::lround(value));
    }
  }

 private:
  CallSoundOptions options_;
  double phase_ = 0;
  double ramp_ = 0;  // 0 silent to 1 full, along the ramp
};

// A device whose played periods also go to the tap, and whose captured
// periods are the turn-taking tone when it is given one.
class TappedAudioDevice : public plat::AudioDevice {
 public:
  TappedAudioDevice(std::unique_ptr<plat::AudioDevice> inner, std::shared_ptr<CallSoundTap> tap,
                    std::shared_ptr<TurnTakingTone> tone)
      : inner_(std::move(inner)), tap_(std::move(tap)), tone_(std::move(tone)) {}
  std::string name() const override { return inner_->name(); }
  const plat::AudioFormat& format() const override { return inner_->format(); }
  int startCapture(CaptureCallback callback) override {
    if (!tone_) return inner_->startCapture(std::move(callback));
    const int channels = inner_->format().channels;
    const int rate = inner_->format().sampleRateHz;
    auto tone = tone_;
    auto buffer = std::make_shared<std::vector<int16_t>>();
    return inner_->startCapture([callback = std::move(callback), tone, buffer, channels, rate](const int16_t*, int frames) {
      buffer->resize(static_cast<size_t>(frames) * channels);
      tone->fill(buffer->data(), frames, channels, rate);
      callback(buffer->data(), frames);
    });
  }
  int stopCapture() override { return inner_->stopCapture(); }
  bool isCapturing() const override { return inner_->isCapturing(); }
  int startPlayback(PlaybackCallback callback) override {
    const int channels = inner_->format().channels;
    const int rate = inner_->format().sampleRateHz;
    auto tap = tap_;
    return inner_->startPlayback([callback = std::move(callback), tap, channels, rate](int16_t* samples, int frames) {
      callback(samples, frames);
      tap->played(samples, frames, channels, rate);
    });
  }
  int stopPlayback() override { return inner_->stopPlayback(); }
  bool isPlaying() const override { return inner_->isPlaying(); }
  int captureDelayMs() const override { return inner_->captureDelayMs(); }
  int playbackDelayMs() const override { return inner_->playbackDelayMs(); }
  uint64_t underruns() const override { return inner_->underruns(); }
  uint64_t overruns() const override { return inner_->overruns(); }

 private:
  std::unique_ptr<plat::AudioDevice> inner_;
  std::shared_ptr<CallSoundTap> tap_;
  std::shared_ptr<TurnTakingTone> tone_;
};


}  // namespace

std::shared_ptr<CallSound> CallSound::install(const CallSoundOptions& options) {
  std::shared_ptr<CallSound> sound(new CallSound());
  sound->options_ = options;
  sound->soundCard_ = !options.forceSynthetic && plat::hasSoundCard();
  sound->tap_ = std::make_shared<CallSoundTap>();
  const bool card = sound->soundCard_;
  auto tap = sound->tap_;
  plat::AudioSession::sharedInstance().setDeviceFactory(
      [card, tap, options](const plat::AudioPort& input, const plat::AudioPort& output) -> std::unique_ptr<plat::AudioDevice> {
        if (card) {
          plat::AlsaAudioDevice::Options o;
          if (!input.portName.empty() && input.portName != "synthetic") o.captureName = input.portName;
          if (!output.portName.empty() && output.portName != "synthetic") o.playbackName = output.portName;
          return std::make_unique<TappedAudioDevice>(std::make_unique<plat::AlsaAudioDevice>(o), tap, nullptr);
        }
        plat::SyntheticAudioDevice::Options o;
        o.format.sampleRateHz = kRateHz;
        o.format.channels = 1;
        o.format.periodFrames = kRateHz / 100;
        return std::make_unique<TappedAudioDevice>(std::make_unique<plat::SyntheticAudioDevice>(o), tap,
                                                   std::make_shared<TurnTakingTone>(options));
      });
  return sound;
}

CallSound::~CallSound() { plat::AudioSession::sharedInstance().setDeviceFactory(nullptr); }

std::string CallSound::deviceText() const {
  if (soundCard_) return "ALSA's default device (this machine has a sound card)";
  char text[200];
  std::snprintf(text, sizeof text,
                "the synthetic device (no sound card): its microphone plays %.0f Hz in turn %d of %d, %.1f s each",
                options_.toneHz, options_.slot + 1, options_.slots, options_.slotSeconds);
  return text;
}

void CallSound::startMeasuring() { tap_->start(); }
void CallSound::stopMeasuring() { tap_->stop(); }
CallSoundMeasure CallSound::measure() const { return tap_->measure(); }

// 100 ms Hann windows, each half over the last (the window's weights add
// up to one along the signal, and a turn's end inside a window does not
// leak over the band as it would through a plain cut). Each 10 Hz bin
// between the lowest and highest tone is a Goertzel filter, whose energy
// 2|X|^2/N is what a sinusoid carries there. The tones are the peaks of the
// summed spectrum; each takes its bin and those within its width, and
// everything else played is the noise (by Parseval, the windowed signal's
// whole energy less the tones').
CallSoundMeasure CallSound::measureSamples(const int16_t* samples, size_t count, int rateHz) {
  CallSoundMeasure m;
  if (rateHz <= 0) return m;
  const size_t n = static_cast<size_t>(rateHz / 10);
  const size_t hop = n / 2;
  const size_t windows = n && count >= n ? (count - n) / hop + 1 : 0;
  if (windows == 0) return m;
  m.seconds = static_cast<double>((windows - 1) * hop + n) / rateHz;
  std::vector<double> weight(n);
  double weights = 0;  // the sum of the squared weights
  for (size_t i = 0; i < n; ++i) {
    weight[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
    weights += weight[i] * weight[i];
  }
  const int lowBin = kLowestHz / 10, highBin = kHighestHz / 10;
  const size_t bins = static_cast<size_t>(highBin - lowBin + 1);
  std::vector<double> energy(windows * bins), summed(bins, 0.0), x(n);
  std::vector<double> coefficient(bins);
  for (size_t b = 0; b < bins; ++b) coefficient[b] = 2.0 * std::cos(2.0 * kPi * (lowBin + static_cast<double>(b)) / n);
  double all = 0;
  for (size_t w = 0; w < windows; ++w) {
    const int16_t* in = samples + w * hop;
    for (size_t i = 0; i < n; ++i) {
      x[i] = weight[i] * in[i];
      all += x[i] * x[i];
    }
    for (size_t b = 0; b < bins; ++b) {
      double s1 = 0, s2 = 0;
      const double c = coefficient[b];
      for (size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double e = 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(n);
      energy[w * bins + b] = e;
      summed[b] += e;
    }
  }
  m.levelDbfs = dbfs(all / (static_cast<double>(windows) * weights));
  if (m.levelDbfs < kSilenceDbfs) return m;
  const double strongest = *std::max_element(summed.begin(), summed.end());
  // The peaks, strongest first; one within a tone's width of a stronger
  // one is that tone's own spread.
  std::vector<size_t> candidates;
  for (size_t b = 0; b < bins; ++b) {
    const bool left = b == 0 || summed[b] >= summed[b - 1];
    const bool right = b + 1 == bins || summed[b] > summed[b + 1];
    if (left && right && summed[b] >= strongest * kPeakRatio && summed[b] > 0) candidates.push_back(b);
  }
  std::sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return summed[a] > summed[b]; });
  std::vector<size_t> peaks;
  for (size_t b : candidates) {
    const bool apart = std::all_of(peaks.begin(), peaks.end(), [&](size_t p) {
      return (b > p ? b - p : p - b) > 2 * kToneHalfWidthBins;
    });
    if (apart) peaks.push_back(b);
  }
  std::sort(peaks.begin(), peaks.end());
  double signal = 0;
  for (size_t b : peaks) {
    const size_t from = b >= kToneHalfWidthBins ? b - kToneHalfWidthBins : 0;
    const size_t to = std::min(bins - 1, b + kToneHalfWidthBins);
    std::vector<double> band(windows, 0.0);
    double loudest = 0;
    for (size_t w = 0; w < windows; ++w) {
      for (size_t k = from; k <= to; ++k) band[w] += energy[w * bins + k];
      signal += band[w];
      loudest = std::max(loudest, band[w]);
    }
    double sounding = 0;
    size_t soundingWindows = 0;
    for (size_t w = 0; w < windows; ++w) {
      if (band[w] < 0.5 * loudest) continue;
      sounding += band[w];
      ++soundingWindows;
    }
    CallSoundTone tone;
    tone.hz = 10.0 * (lowBin + static_cast<double>(b));
    // A sinusoid's mean square is its band's energy over the squared weights;
    // a full-scale sine is 0 dBFS.
    tone.dbfs = soundingWindows ? dbfs(sounding / static_cast<double>(soundingWindows) / weights) + 3.0103 : -120.0;
    m.tones.push_back(tone);
  }
  const double noise = std::max(all - signal, all * 1e-12);
  m.snrDb = signal > 0 ? 10.0 * std::log10(signal / noise) : 0.0;
  return m;
}
