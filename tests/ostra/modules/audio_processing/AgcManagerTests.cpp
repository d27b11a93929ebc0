// The gain manager against a fake engine: hook registration, mute, the
// volume exchange (working, and failing as it does on the phone), and a
// closed loop through a microphone whose analog gain follows the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostra/modules/audio_processing/agc_manager.h"
#include "ostra/system_wrappers/trace.h"
#include "tests/Support/AudioSignals.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra::AgcManager;
using ostra::ProcessingTypes;
using ostra::VoEMediaProcess;

class FakeEngine : public ostra::AgcExternalMedia, public ostra::AgcVolumeControl {
 public:
  int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& hook) override {
    ++register_calls;
    if (channel != 0 || fail_register_type == type) return -1;
    hooks[type] = &hook;
    return 0;
  }
  int DeRegisterExternalMediaProcessing(int, ProcessingTypes type) override {
    return hooks.erase(type) == 1 ? 0 : -1;
  }
  int GetMicVolume(unsigned int& v) override {
    ++get_calls;
    if (volume_fails) return -1;
    v = volume;
    return 0;
  }
  int SetMicVolume(unsigned int v) override {
    ++set_calls;
    if (volume_fails) return -1;
    volume = std::min(v, 255u);
    return 0;
  }

  // The capture path as the transmit mixer runs it: before, then after.
  void Capture(int16_t* block, int n, int rate) {
    if (hooks.count(ostra::kRecordingPreprocessing)) {
      hooks[ostra::kRecordingPreprocessing]->Process(0, ostra::kRecordingPreprocessing, block, n, rate, false);
    }
    if (hooks.count(ostra::kRecordingAllChannelsMixed)) {
      hooks[ostra::kRecordingAllChannelsMixed]->Process(0, ostra::kRecordingAllChannelsMixed, block, n, rate, false);
    }
  }

  std::map<int, VoEMediaProcess*> hooks;
  int fail_register_type = -1;
  bool volume_fails = false;
  unsigned int volume = 128;
  int register_calls = 0, get_calls = 0, set_calls = 0;
};

// Counts what the analysis is fed and gives a fixed advice.
class CountingAgc : public ostra::Agc {
 public:
  int AnalyzePreproc(const int16_t*, int, int, int) override {
    ++preproc_blocks;
    return 0;
  }
  int Process(const int16_t*, int, int, int) override {
    ++blocks;
    return 0;
  }
  int MicLevel() override { return advice; }
  void SetMicLevel(int level) override { told = level; }
  int preproc_blocks = 0, blocks = 0, advice = 100, told = -1;
};

// The manager's log lines as "<severity> <text>", taken from the trace, which
// hands them over on its writer thread.
class LogCapture : public ostra::TraceCallback {
 public:
  LogCapture() {
    ostra::Trace::CreateTrace();
    ostra::Trace::LevelFilter(saved_filter_);
    ostra::Trace::SetLevelFilter(ostra::kTraceAll);
    ostra::Trace::SetTraceCallback(this);
  }
  ~LogCapture() override {
    ostra::Trace::SetTraceCallback(nullptr);
    ostra::Trace::SetLevelFilter(saved_filter_);
    ostra::Trace::ReturnTrace();
  }
  void Print(ostra::TraceLevel level, const char* message, int length) override {
    std::string line(message, static_cast<size_t>(length > 0 && message[length - 1] == '\0' ? length - 1 : length));
    const size_t text = line.find("): ");
    if (text == std::string::npos) return;
    const char* severity = level == ostra::kTraceError     ? "4"
                           : level == ostra::kTraceWarning ? "3"
                           : level == ostra::kTraceLogInfo ? "2"
                                                           : "1";
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(severity) + " " + line.substr(text + 3));
    cv_.notify_all();
  }
  // Waits a while for the line, since the trace writes behind the caller.
  bool Has(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  uint32_t saved_filter_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

TEST(AgcManager, EnableRegistersBothHooksAndDisableRemovesThem) {
  FakeEngine engine;
  LogCapture log;
  {
    AgcManager manager(&engine, &engine);
    EXPECT_EQ(manager.Enable(false), 0);
    EXPECT_EQ(engine.register_calls + engine.get_calls, 0) << "a disabled manager touched the engine";

    // The second registration fails: the manager stays off, and a later
    // Enable tries again from the start.
    engine.fail_register_type = ostra::kRecordingPreprocessing;
    EXPECT_EQ(manager.Enable(true), -1);
    EXPECT_FALSE(manager.enabled());
    EXPECT_TRUE(log.Has("4 Failed to register preproc callback"));
    EXPECT_EQ(engine.hooks.count(ostra::kRecordingAllChannelsMixed), 1u);
    engine.fail_register_type = -1;
    EXPECT_EQ(manager.Enable(true), 0);
    EXPECT_TRUE(manager.enabled());
    EXPECT_EQ(engine.hooks.size(), 2u);

    EXPECT_EQ(manager.Enable(false), 0);
    EXPECT_FALSE(manager.enabled());
    EXPECT_TRUE(engine.hooks.empty());
    // Nothing left to remove: both attempts fail and it stays as it was.
    ASSERT_EQ(manager.Enable(true), 0);
    engine.hooks.clear();
    EXPECT_EQ(manager.Enable(false), -1);
    EXPECT_TRUE(manager.enabled());
    EXPECT_TRUE(log.Has("4 Failed to deregister postproc callback"));
    EXPECT_TRUE(log.Has("4 Failed to deregister preproc callback"));
  }
}

TEST(AgcManager, MutedBlocksPassUntouchedAndUnmuteRereadsTheVolume) {
  FakeEngine engine;
  auto agc = std::make_unique<CountingAgc>();
  CountingAgc* counting = agc.get();
  AgcManager manager(&engine, &engine, std::move(agc));
  ASSERT_EQ(manager.Enable(true), 0);
  EXPECT_EQ(counting->told, 128);

  manager.SetCaptureMuted(true);
  EXPECT_TRUE(manager.capture_muted());
  const auto input = ostra_test::SpeechLike(16000, 160, 3000, 3);
  std::vector<int16_t> block = input;
  const int gets = engine.get_calls;
  engine.Capture(block.data(), 160, 16000);
  EXPECT_EQ(block, input);
  EXPECT_EQ(counting->blocks + counting->preproc_blocks, 0);
  EXPECT_EQ(engine.get_calls, gets);

  engine.volume = 77;
  manager.SetCaptureMuted(false);
  EXPECT_EQ(counting->told, 77);
  engine.Capture(block.data(), 160, 16000);
  EXPECT_EQ(counting->blocks, 1);
  EXPECT_EQ(counting->preproc_blocks, 1);
}

TEST(AgcManager, TheVolumeIsTouchedOnlyWhenTheAdviceChanges) {
  FakeEngine engine;
  auto agc = std::make_unique<CountingAgc>();
  CountingAgc* counting = agc.get();
  AgcManager manager(&engine, &engine, std::move(agc));
  ASSERT_EQ(manager.Enable(true), 0);
  const int gets = engine.get_calls;
  std::vector<int16_t> block(160, 100);
  engine.Capture(block.data(), 160, 16000);  // 0 applied so far: 100 is new
  EXPECT_EQ(engine.set_calls, 1);
  EXPECT_EQ(engine.volume, 100u);
  for (int i = 0; i < 5; ++i) engine.Capture(block.data(), 160, 16000);
  EXPECT_EQ(engine.set_calls, 1);
  EXPECT_EQ(engine.get_calls, gets + 1);
  counting->advice = 140;
  engine.Capture(block.data(), 160, 16000);
  EXPECT_EQ(engine.set_calls, 2);
  EXPECT_EQ(engine.volume, 140u);
}

// The phone: the volume can be neither read nor set. The warnings say so and
// the private module's digital gain still lifts a quiet talker.
TEST(AgcManager, WithoutAVolumeOnlyTheDigitalGainActs) {
  FakeEngine engine;
  engine.volume_fails = true;
  LogCapture log;
  AgcManager manager(&engine, &engine);
  ASSERT_EQ(manager.Enable(true), 0);
  EXPECT_TRUE(log.Has("3 Unable to get mic volume. AGC will not work properly."));
  EXPECT_TRUE(log.Has("3 CheckVolumeAndReset failed on initialization"));
  EXPECT_EQ(manager.CheckVolume(), -1);

  const auto quiet = ostra_test::SpeechLike(16000, 16000, 1500, 4);
  std::vector<int16_t> out;
  for (int b = 0; b < 100; ++b) {
    std::vector<int16_t> block(quiet.begin() + 160 * b, quiet.begin() + 160 * (b + 1));
    engine.Capture(block.data(), 160, 16000);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_TRUE(log.Has("3 GetMicVolume failed"));
  EXPECT_TRUE(log.Has("3 SetMicVolume failed"));
  EXPECT_TRUE(log.Has("2 [agc] voe_level=0, level_=0, new_level=128"));
  const double gain_db = 20 * std::log10(ostra_test::Rms(out, 8000, 16000) / ostra_test::Rms(quiet, 8000, 16000));
  std::printf("agc manager: fixed digital gain lifts a quiet talker by %.1f dB\n", gain_db);
  EXPECT_GT(gain_db, 3.0);

  manager.SetCaptureMuted(true);
  manager.SetCaptureMuted(false);
  EXPECT_TRUE(log.Has("3 CheckVolumeAndReset failed on unmute"));
}

// A microphone whose analog gain moves 0.39 dB per volume step around 128:
// the analysis should turn a quiet talker up and a loud one down.
TEST(AgcManager, ClosedLoopMovesTheAnalogVolumeTowardsTheTarget) {
  struct Case {
    double rms;
    bool louder;
  } cases[] = {{250, true}, {12000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rms);
    FakeEngine engine;
    AgcManager manager(&engine, &engine);
    ASSERT_EQ(manager.Enable(true), 0);
    const int rate = 16000, seconds = 20;
    const auto talker = rellix::test::voicedTalker(rate * seconds);
    for (int b = 0; b < seconds * 100; ++b) {
      const double gain = c.rms * std::pow(10.0, (static_cast<double>(engine.volume) - 128.0) * 0.3921568 / 20);
      std::vector<int16_t> block(160);
      for (int i = 0; i < 160; ++i) {
        block[i] = static_cast<int16_t>(std::clamp(talker[160 * b + i] * gain, -32768.0, 32767.0));
      }
      engine.Capture(block.data(), 160, rate);
    }
    std::printf("agc manager: talker RMS %.0f moved the volume from 128 to %u\n", c.rms, engine.volume);
    if (c.louder) {
      EXPECT_GT(engine.volume, 128u);
    } else {
      EXPECT_LT(engine.volume, 128u);
    }
  }
}

}  // namespace
