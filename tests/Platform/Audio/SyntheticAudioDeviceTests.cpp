#include "Platform/Audio/SyntheticAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <mutex>

#include "Platform/Clock/Clock.h"
#include "tests/Support/AudioSignals.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

constexpr int64_t kMs = 1000000;

// Runs the device's clock through `nanos` of virtual time in steps of one
// period, letting the clock thread catch up after each.
void runFor(SyntheticAudioDevice& device, int64_t nanos, int64_t step = 10 * kMs) {
  for (int64_t done = 0; done < nanos; done += step) {
    VirtualClock::advance(std::min(step, nanos - done));
    ASSERT_TRUE(device.waitUntilCaughtUp());
  }
}

TEST(SyntheticAudioDevice, MakesOneCallbackPerPeriodOverAMinuteWhateverTheDriftAndJitter) {
  struct Case {
    double driftPpm;
    int64_t jitterNanos;
    int expected;
  } cases[] = {
      {0, 0, 6000},
      {0, 3 * kMs, 6000},  // late ticks move no others
      {100, 2 * kMs, 6000},  // 0.6 of a period more in a minute
      {-100, 0, 5999},     // 0.6 fewer
      {1000, 0, 6006},
  };
  for (const Case& c : cases) {
    ScopedVirtualClock clock;
    SyntheticAudioDevice::Options options;
    options.driftPpm = c.driftPpm;
    options.jitterMaxNanos = c.jitterNanos;
    SyntheticAudioDevice device(options);
    int captured = 0, played = 0;
    ASSERT_EQ(device.startCapture([&](const int16_t*, int frames) {
      EXPECT_EQ(frames, 480);
      ++captured;
    }), kAudioOk);
    ASSERT_EQ(device.startPlayback([&](int16_t*, int frames) {
      EXPECT_EQ(frames, 480);
      ++played;
    }), kAudioOk);
    ASSERT_TRUE(device.waitUntilCaughtUp());
    runFor(device, 60000 * kMs);
    ASSERT_EQ(device.stopCapture(), kAudioOk);
    ASSERT_EQ(device.stopPlayback(), kAudioOk);
    EXPECT_NEAR(captured, c.expected, 1) << "drift " << c.driftPpm << " jitter " << c.jitterNanos;
    EXPECT_EQ(played, captured);
    EXPECT_EQ(device.underruns(), 0u);
    EXPECT_EQ(device.overruns(), 0u);
  }
}

TEST(SyntheticAudioDevice, LoopedBackThroughTheCallbacksTheRecordingEqualsTheInjectedFile) {
  ScopedVirtualClock clock;
  rellix::test::TemporaryFolder dir("rellix-audio");
  WavAudio injected{48000, 1, rellix::test::countingSignal(48000)};
  ASSERT_EQ(writeWavFile(dir.file("in.wav"), injected), kAudioOk);
  SyntheticAudioDevice::Options options;
  options.inputWavPath = dir.file("in.wav");
  options.outputWavPath = dir.file("out.wav");
  options.jitterMaxNanos = 4 * kMs;
  SyntheticAudioDevice device(options);

  // What is captured is played two periods later, as a voice path's buffer would.
  std::mutex m;
  std::deque<int16_t> fifo(2 * 480, 0);
  ASSERT_EQ(device.startPlayback([&](int16_t* out, int frames) {
    std::lock_guard<std::mutex> lock(m);
    for (int i = 0; i < frames && !fifo.empty(); ++i, fifo.pop_front()) out[i] = fifo.front();
  }), kAudioOk);
  ASSERT_EQ(device.startCapture([&](const int16_t* in, int frames) {
    std::lock_guard<std::mutex> lock(m);
    fifo.insert(fifo.end(), in, in + frames);
  }), kAudioOk);
  runFor(device, 1205 * kMs);  // the last tick may come up to 4 ms late
  device.stopCapture();
  device.stopPlayback();

  WavAudio recorded;
  ASSERT_EQ(readWavFile(dir.file("out.wav"), recorded), kAudioOk);
  ASSERT_EQ(recorded.sampleRateHz, 48000);
  ASSERT_EQ(recorded.samples.size(), 120u * 480);
  const size_t offset = 2 * 480;
  for (size_t i = 0; i < offset; ++i) ASSERT_EQ(recorded.samples[i], 0) << i;
  for (size_t i = 0; i < injected.samples.size(); ++i)
    ASSERT_EQ(recorded.samples[offset + i], injected.samples[i]) << "sample " << i;
  // Past the end of a file that does not loop the microphone is silent.
  for (size_t i = offset + injected.samples.size(); i < recorded.samples.size(); ++i)
    ASSERT_EQ(recorded.samples[i], 0) << i;
}

TEST(SyntheticAudioDevice, EchoPathAddsWhatWasPlayedThroughTheImpulseResponse) {
  ScopedVirtualClock clock;
  SyntheticAudioDevice::Options options;
  options.format.channels = 2;
  // Half the level after 3 frames plus a quarter after 5, on top of the
  // one period the played audio needs to leave the speaker.
  options.echoImpulseResponse = {0, 0, 0, 0.5f, 0, -0.25f};
  SyntheticAudioDevice device(options);
  auto played = rellix::test::countingSignal(20 * 960, 3);
  for (auto& s : played) s = static_cast<int16_t>(s / 2);
  size_t playPos = 0;
  std::vector<int16_t> captured;
  ASSERT_EQ(device.startPlayback([&](int16_t* out, int frames) {
    std::copy(played.begin() + playPos, played.begin() + playPos + 2 * frames, out);
    playPos += 2 * frames;
  }), kAudioOk);
  ASSERT_EQ(device.startCapture([&](const int16_t* in, int frames) { captured.insert(captured.end(), in, in + 2 * frames); }),
            kAudioOk);
  runFor(device, 200 * kMs);
  device.stopCapture();
  device.stopPlayback();
  ASSERT_EQ(captured.size(), played.size());
  EXPECT_EQ(device.playbackDelayMs() + device.captureDelayMs(), 10);
  auto at = [&](int64_t frame, int c) -> double { return frame < 0 ? 0.0 : played[static_cast<size_t>(frame * 2 + c)]; };
  for (int64_t n = 0; n < static_cast<int64_t>(captured.size() / 2); ++n)
    for (int c = 0; c < 2; ++c) {
      double want = 0.5 * at(n - 480 - 3, c) - 0.25 * at(n - 480 - 5, c);
      ASSERT_EQ(captured[static_cast<size_t>(n * 2 + c)], static_cast<int16_t>(std::lround(want))) << n << "/" << c;
    }
}

TEST(SyntheticAudioDevice, ToneInputHasItsFrequencyAndLevel) {
  ScopedVirtualClock clock;
  SyntheticAudioDevice::Options options;
  options.toneHz = 1000;
  options.toneAmplitude = 0.5;
  SyntheticAudioDevice device(options);
  std::vector<int16_t> captured;
  ASSERT_EQ(device.startCapture([&](const int16_t* in, int frames) { captured.insert(captured.end(), in, in + frames); }),
            kAudioOk);
  runFor(device, 100 * kMs);
  device.stopCapture();
  ASSERT_EQ(captured.size(), 4800u);
  int crossings = 0, peak = 0;
  for (size_t i = 1; i < captured.size(); ++i) {
    if ((captured[i - 1] < 0) != (captured[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(captured[i])));
  }
  EXPECT_NEAR(crossings, 200, 1);  // 1 kHz for 100 ms
  EXPECT_NEAR(peak, 16384, 2);
}

TEST(SyntheticAudioDevice, LateTicksCountAsUnderAndOverRuns) {
  ScopedVirtualClock clock;
  SyntheticAudioDevice device({});
  int calls = 0;
  ASSERT_EQ(device.startPlayback([&](int16_t*, int) { ++calls; }), kAudioOk);
  ASSERT_EQ(device.startCapture([&](const int16_t*, int) {}), kAudioOk);
  runFor(device, 100 * kMs);
  EXPECT_EQ(device.underruns(), 0u);
  // A stall of 100 ms: every tick more than the buffer's spare 30 ms late.
  runFor(device, 100 * kMs, 100 * kMs);
  EXPECT_EQ(calls, 20);
  // Ticks 11..16 came 90..40 ms after their time; 17 (30 ms) is within the buffer.
  EXPECT_EQ(device.underruns(), 6u);
  EXPECT_EQ(device.overruns(), 6u);
  device.stopCapture();
  device.stopPlayback();
}

TEST(SyntheticAudioDevice, StartsAndStopsEachDirectionOnItsOwn) {
  ScopedVirtualClock clock;
  rellix::test::TemporaryFolder dir("rellix-audio");
  SyntheticAudioDevice::Options options;
  options.inputWavPath = dir.file("missing.wav");
  SyntheticAudioDevice missing(options);
  EXPECT_EQ(missing.startCapture([](const int16_t*, int) {}), kAudioErrorNoDevice);

  WavAudio wrongRate{16000, 1, {1, 2}};
  ASSERT_EQ(writeWavFile(dir.file("16k.wav"), wrongRate), kAudioOk);
  options.inputWavPath = dir.file("16k.wav");
  SyntheticAudioDevice mismatch(options);
  EXPECT_EQ(mismatch.startCapture([](const int16_t*, int) {}), kAudioErrorInvalid);

  SyntheticAudioDevice device({});
  int captured = 0, played = 0;
  int stopFromCallback = 1;
  EXPECT_EQ(device.startCapture(nullptr), kAudioErrorInvalid);
  ASSERT_EQ(device.startCapture([&](const int16_t*, int) {
    ++captured;
    stopFromCallback = device.stopCapture();
  }), kAudioOk);
  EXPECT_EQ(device.startCapture([](const int16_t*, int) {}), kAudioErrorBusy);
  EXPECT_TRUE(device.isCapturing());
  runFor(device, 50 * kMs);
  EXPECT_EQ(stopFromCallback, kAudioErrorBusy);
  ASSERT_EQ(device.startPlayback([&](int16_t*, int) { ++played; }), kAudioOk);
  runFor(device, 50 * kMs);
  ASSERT_EQ(device.stopCapture(), kAudioOk);
  EXPECT_FALSE(device.isCapturing());
  runFor(device, 50 * kMs);
  EXPECT_EQ(captured, 10);
  EXPECT_EQ(played, 10);
  ASSERT_EQ(device.stopPlayback(), kAudioOk);
  EXPECT_FALSE(device.waitUntilCaughtUp(50));  // no clock thread left
  EXPECT_EQ(device.stopPlayback(), kAudioOk);
}

// A clock thread that is behind (each tick takes longer than a period) must
// still let a start or a stop in between two ticks: on a loaded machine the
// capture callback's encoding can take longer than 10 ms for a while.
TEST(SyntheticAudioDevice, StartsAndStopsGetInWhileTheClockThreadIsBehind) {
  enum class Op { kStopCapture, kStartPlayback };
  for (Op op : {Op::kStopCapture, Op::kStartPlayback}) {
    SCOPED_TRACE(op == Op::kStopCapture ? "stop capture" : "start playback");
    SyntheticAudioDevice device({});
    std::atomic<bool> slow{true};
    std::atomic<int> ticks{0};
    ASSERT_EQ(device.startCapture([&](const int16_t*, int) {
      ++ticks;
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }), kAudioOk);
    while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto done = std::async(std::launch::async, [&] {
      return op == Op::kStopCapture ? device.stopCapture() : device.startPlayback([](int16_t*, int) {});
    });
    const bool inTime = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    slow = false;  // lets a stuck call through, so that the test ends either way
    EXPECT_TRUE(inTime) << "the call waited behind the late clock thread";
    EXPECT_EQ(done.get(), kAudioOk);
    device.stopCapture();
    device.stopPlayback();
  }
}

}  // namespace
}  // namespace plat
