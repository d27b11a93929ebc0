/*
 * Tests small voice-engine parts on their own: the in-band DTMF generator, its event queue, the
 * audio level meter and the periodic monitor. The tone tests pull 10 ms frames out of the
 * generator, join them into one block and then judge that block by the power at single frequencies
 * or by its total energy. The queue and the meter are driven call by call, so their results depend
 * on exact call counts. The monitor test needs a real process thread and waits on a latch that its
 * observer sets from the callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ostra/modules/utility/process_thread.h"
#include "ostra/voice_engine/audio_level.h"
#include "ostra/voice_engine/dtmf_inband.h"
#include "ostra/voice_engine/dtmf_inband_queue.h"
#include "ostra/voice_engine/monitor_module.h"
#include "tests/Support/Latch.h"

namespace ostra {
namespace {

// Power of one frequency in a block (Goertzel).
double Goertzel(const std::vector<int16_t>& x, double freq, int rate) {
  const double w = 2 * M_PI * freq / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t v : x) {
    const double s = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The result is not scaled by the block length, so it means something only as a ratio between
  // frequencies measured over the same block.
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

std::vector<int16_t> Tone(DtmfInband& dtmf, int frames) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i) {
    // 320 samples hold 10 ms at 32 kHz, the highest rate used here; at 8 kHz a frame fills only 80
    // of them, so just the first n are kept.
    int16_t buf[320];
    uint16_t n = 0;
    EXPECT_EQ(0, dtmf.Get10msTone(buf, n));
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

TEST(DtmfInbandTest, EveryEventHasItsTwoKeypadFrequencies) {
  // Both tables are indexed by event number: event 5, for example, must sound 770 Hz together with
  // 1336 Hz.
  const double low[16] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};
  const double high[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
  const double all[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
  for (int rate : {8000, 16000, 32000}) {
    for (int event = 0; event < 16; ++event) {
      DtmfInband dtmf(1);
      dtmf.Init();
      ASSERT_EQ(0, dtmf.SetSampleRate(static_cast<uint16_t>(rate)));
      ASSERT_EQ(0, dtmf.AddTone(static_cast<uint8_t>(event), 100, 0));
      // Ten frames cover the whole 100 ms tone, long enough to tell neighbours such as 697 and 770
      // Hz apart.
      const std::vector<int16_t> x = Tone(dtmf, 10);
      int16_t peak = 0;
      for (int16_t v : x) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
      EXPECT_LT(peak, 32767) << "below full scale at 0 dB";
      EXPECT_GT(peak, 8000);
      const double pLow = Goertzel(x, low[event], rate);
      const double pHigh = Goertzel(x, high[event], rate);
      for (double f : all) {
        if (f == low[event] || f == high[event]) continue;
        const double p = Goertzel(x, f, rate);
        EXPECT_GT(pLow, 20 * p) << "event " << event << " rate " << rate << " vs " << f;
        EXPECT_GT(pHigh, 20 * p) << "event " << event << " rate " << rate << " vs " << f;
      }
      // The low tone sits 3 dB below the high one.
      EXPECT_NEAR(10 * std::log10(pHigh / pLow), 3.0, 1.0) << "event " << event << " rate " << rate;
    }
  }
}

TEST(DtmfInbandTest, TimedToneLengthAndRefusals) {
  DtmfInband dtmf(1);
  dtmf.Init();
  EXPECT_EQ(-1, dtmf.SetSampleRate(44100));
  EXPECT_EQ(-1, dtmf.AddTone(16, 100, 10));
  EXPECT_EQ(-1, dtmf.AddTone(5, 100, 37));
  EXPECT_EQ(-1, dtmf.AddTone(5, 100, -1));
  // The refused AddTone calls must not leave a tone behind.
  EXPECT_FALSE(dtmf.IsAddingTone());
  ASSERT_EQ(0, dtmf.AddTone(5, 100, 10));
  // 800 samples at 8 kHz: ten frames of 80.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(dtmf.IsAddingTone()) << i;
    Tone(dtmf, 1);
  }
  EXPECT_FALSE(dtmf.IsAddingTone());
  EXPECT_EQ(0u, dtmf.DelaySinceLastTone());
  dtmf.UpdateDelaySinceLastTone();
  EXPECT_EQ(10u, dtmf.DelaySinceLastTone());

  // A 25 ms tone lasts three frames.
  ASSERT_EQ(0, dtmf.AddTone(1, 25, 0));
  Tone(dtmf, 2);
  EXPECT_TRUE(dtmf.IsAddingTone());
  Tone(dtmf, 1);
  EXPECT_FALSE(dtmf.IsAddingTone());

  ASSERT_EQ(0, dtmf.AddTone(2, 100, 0));
  EXPECT_EQ(-1, dtmf.StartTone(3, 0)) << "a continuous tone waits for the timed one";
  EXPECT_EQ(0, dtmf.StopTone());
  // The timed tone is played to its end here, because StartTone is refused while it lasts.
  Tone(dtmf, 10);
  ASSERT_EQ(0, dtmf.StartTone(3, 0));
  Tone(dtmf, 50);
  EXPECT_TRUE(dtmf.IsAddingTone());
  EXPECT_EQ(0, dtmf.StopTone());
  EXPECT_FALSE(dtmf.IsAddingTone());

  // Attenuation lowers the level by its dB.
  DtmfInband loud(2), soft(3);
  loud.Init();
  soft.Init();
  loud.AddTone(8, 100, 0);
  soft.AddTone(8, 100, 20);
  const std::vector<int16_t> a = Tone(loud, 10), b = Tone(soft, 10);
  double ea = 0, eb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ea += static_cast<double>(a[i]) * a[i];
    eb += static_cast<double>(b[i]) * b[i];
  }
  // 20 dB is an energy ratio of 100; both blocks have the same length, so plain sums can be
  // compared.
  EXPECT_NEAR(10 * std::log10(ea / eb), 20.0, 0.5);
}

TEST(DtmfInbandQueueTest, BoundedFifo) {
  DtmfInbandQueue queue(1);
  uint16_t len = 0;
  uint8_t level = 0;
  EXPECT_FALSE(queue.PendingDtmf());
  EXPECT_EQ(-1, queue.NextDtmf(&len, &level));
  // Event, length and level differ in how they count, so swapped fields or a wrong order would
  // show: entry 17 is event 1, length 117, level 17.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, queue.AddDtmf(static_cast<uint8_t>(i % 16), static_cast<uint16_t>(100 + i), static_cast<uint8_t>(i)));
  EXPECT_EQ(-1, queue.AddDtmf(1, 100, 1)) << "the 21st event does not fit";
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(queue.PendingDtmf());
    EXPECT_EQ(i % 16, queue.NextDtmf(&len, &level));
    EXPECT_EQ(100 + i, len);
    EXPECT_EQ(i, level);
  }
  EXPECT_FALSE(queue.PendingDtmf());
  queue.AddDtmf(3, 50, 1);
  queue.ResetDtmf();
  EXPECT_FALSE(queue.PendingDtmf());
}

TEST(AudioLevelTest, UpdatesEveryEleventhFrameAndDecays) {
  struct Case {
    int16_t peak;
    int8_t level;
  };
  // Several peaks sit on either side of a step: 250 and 251 around level 1, 9999 and 10000 around
  // level 6.
  const Case cases[] = {{0, 0}, {250, 0}, {251, 1}, {300, 1}, {500, 1}, {999, 1}, {1000, 1}, {2000, 2},
                        {5000, 4}, {9999, 5}, {10000, 6}, {22000, 9}, {32767, 9}, {-32768, 9}};
  for (const Case& c : cases) {
    AudioLevel meter;
    AudioFrame f;
    f.samples_per_channel_ = 160;
    f.num_channels_ = 1;
    f.data_[17] = c.peak;
    for (int i = 0; i < 10; ++i) meter.ComputeLevel(f);
    EXPECT_EQ(0, meter.Level()) << "not yet updated";
    meter.ComputeLevel(f);
    EXPECT_EQ(c.level, meter.Level()) << "peak " << c.peak;
    // -32768 has no positive counterpart in 16 bits, so its magnitude is reported as 32767.
    EXPECT_EQ(c.peak == -32768 ? 32767 : c.peak, meter.LevelFullRange());
  }
  // Silence lowers the level as the maximum decays to a quarter per update.
  AudioLevel meter;
  AudioFrame loud;
  loud.samples_per_channel_ = 160;
  loud.data_[0] = 32000;
  for (int i = 0; i < 11; ++i) meter.ComputeLevel(loud);
  ASSERT_EQ(9, meter.Level());
  AudioFrame silent;
  silent.samples_per_channel_ = 160;
  for (int i = 0; i < 11; ++i) meter.ComputeLevel(silent);
  EXPECT_EQ(8000, meter.LevelFullRange());
  // 44 frames are four more updates, which take 8000 down through 2000, 500 and 125 to about 31.
  for (int i = 0; i < 44; ++i) meter.ComputeLevel(silent);
  EXPECT_LE(meter.Level(), 1);
  meter.Clear();
  EXPECT_EQ(0, meter.Level());
  EXPECT_EQ(0, meter.LevelFullRange());
}

class CountingObserver : public MonitorObserver {
 public:
  void OnPeriodicProcess() override {
    calls_++;
    // The latch waits for the second call, so the measured time spans about two periods rather
    // than one.
    if (calls_ == 2) latch_.set();
  }
  std::atomic<int> calls_{0};
  rellix::test::Latch latch_;
};

TEST(MonitorModuleTest, CallsItsObserverAboutOnceASecond) {
  MonitorModule monitor;
  CountingObserver observer;
  EXPECT_GT(monitor.TimeUntilNextProcess(), 900);
  ASSERT_EQ(0, monitor.RegisterObserver(observer));
  EXPECT_EQ(-1, monitor.RegisterObserver(observer));
  ProcessThread* thread = ProcessThread::CreateProcessThread();
  ASSERT_EQ(0, thread->RegisterModule(&monitor));
  ASSERT_EQ(0, thread->Start());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(observer.latch_.wait(std::chrono::seconds(5)));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The monitor's first period was already running before the start time was taken, so the limit
  // stays somewhat under two seconds.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1800));
  // The module leaves the thread and the thread stops before the monitor and its observer go out
  // of scope.
  thread->DeRegisterModule(&monitor);
  thread->Stop();
  ProcessThread::DestroyProcessThread(thread);
  EXPECT_EQ(0, monitor.DeRegisterObserver());
}

}  // namespace
}  // namespace ostra
