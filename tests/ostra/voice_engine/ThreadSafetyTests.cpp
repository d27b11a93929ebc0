// Controls written by an API thread while the audio threads read them; run
// under ThreadSanitizer to show they are shared safely.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;

// The same hook is registered on the sending and the receiving channel, so the capture and playout
// threads may both be inside it at once; the counter is atomic for that reason.
class CountingHook : public ostra::VoEMediaProcess {
 public:
  void Process(int, ostra::ProcessingTypes, int16_t[], int, int, bool) override { calls++; }
  std::atomic<int> calls{0};
};

// Declaration order matters: the engines are destroyed first, while the hook and the transports
// that their channels refer to still exist.
class ThreadSafetyTest : public ::testing::Test {
 protected:
  CountingHook hook_;
  LoopTransport transport;
  LoopTransport back;
  Engine far{1};
  Engine engine_;
};

TEST_F(ThreadSafetyTest, MuteSwapPanAndLevelsWhileAudioRuns) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  ASSERT_TRUE(SendOneWay(a, b, transport, back));

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  // The capture and playout threads of a device.
  std::thread capture([&] {
    for (int block = 0; !stop; ++block) {
      engine_.Capture(ToneBlock(16000, block, 1000), 16000);
      blocks++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread playout([&] {
    while (!stop) {
      AudioFrame out;
      far.Playout(16000, 2, out);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The API thread.
  uint64_t levels = 0;
  // The settings change with different periods, so they meet in many combinations. The channel is
  // muted on even rounds and the mixer on multiples of three, which leaves rounds such as 1, 5 and
  // 7 for the tone to get through.
  for (int i = 0; i < 300; ++i) {
    a->SetMute(i % 2 == 0);
    engine_.transmitMixer_->SetMute(i % 3 == 0);
    engine_.transmitMixer_->EnableStereoChannelSwapping(i % 2 == 1);
    engine_.transmitMixer_->UpdateMuteMicrophoneTime(i % 5 == 0 ? 20 : 0);
    b->SetOutputVolumePan(1.0f, i % 2 ? 0.5f : 1.0f);
    b->SetChannelOutputVolumeScaling(i % 2 ? 2.0f : 1.0f);
    b->SetOnHoldStatus(i % 7 == 0, ostra::kHoldPlayOnly);
    far.outputMixer_->SetOutputVolumePan(i % 2 ? 0.7f : 1.0f, 1.0f);
    if (i % 10 == 0) {
      // The transport and the hooks change under the send path's feet.
      a->DeRegisterExternalTransport();
      // Rounds 0, 10, 20 and so on swap the transport and add the hooks; rounds 5, 15, 25 remove
      // the hooks again, so audio runs both with and without them.
      a->RegisterExternalTransport(transport);
      a->RegisterExternalMediaProcessing(ostra::kRecordingPerChannel, hook_);
      b->RegisterExternalMediaProcessing(ostra::kPlaybackPerChannel, hook_);
    } else if (i % 10 == 5) {
      a->DeRegisterExternalMediaProcessing(ostra::kRecordingPerChannel);
      b->DeRegisterExternalMediaProcessing(ostra::kPlaybackPerChannel);
    }
    uint32_t level = 0;
    b->GetSpeechOutputLevel(level);
    levels += level;
    far.outputMixer_->GetSpeechOutputLevelFullRange(level);
    levels += level;
    levels += static_cast<uint64_t>(engine_.transmitMixer_->AudioLevel());
    levels += static_cast<uint64_t>(engine_.transmitMixer_->AudioLevelFullRange());
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Both threads use this function's locals by reference, so they must be told to stop and be
  // joined before it returns.
  stop = true;
  capture.join();
  playout.join();
  EXPECT_GT(blocks.load(), 10);
  EXPECT_GT(levels, 0u) << "the tone was measured somewhere along the way";
}

}  // namespace
}  // namespace voetest
