// The current speaker monitor's rules on a clock the test moves: two loud
// samples before a stream counts, the speaker's two quiet samples of grace,
// ties, silence, and at most one switch per second.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/currentspeakermonitor.h"

namespace corvid {
namespace {

struct Sample {
  int at_ms;                 // since the first sample
  AudioStreamLevels levels;  // the active streams of this sample
  uint32_t speaker;          // the current speaker afterwards
};

struct Script {
  const char* name;
  std::vector<Sample> samples;
  std::vector<uint32_t> updates;  // every SignalUpdate, in order
};

class Recorder : public sigslot::has_slots<> {
 public:
  void OnUpdate(CurrentSpeakerMonitor*, uint32_t ssrc) { updates.push_back(ssrc); }
  std::vector<uint32_t> updates;
};

class CurrentSpeakerMonitorTest : public ::testing::Test {
 protected:
  // The monitor only listens to the call's signals; a call without a client
  // raises them as well as a real one.
  CurrentSpeakerMonitorTest() : call_(nullptr), monitor_(&call_, kSession) {
    monitor_.SignalUpdate.connect(&recorder_, &Recorder::OnUpdate);
    monitor_.Start();
  }

  void Run(const Script& script) {
    SCOPED_TRACE(script.name);
    int now_ms = 0;
    for (const Sample& sample : script.samples) {
      plat::VirtualClock::advance(static_cast<int64_t>(sample.at_ms - now_ms) * 1000000);
      now_ms = sample.at_ms;
      AudioInfo info;
      info.active_streams = sample.levels;
      call_.SignalAudioMonitor(&call_, info);
      EXPECT_EQ(monitor_.current_speaker(), sample.speaker) << "at " << sample.at_ms << " ms";
    }
    EXPECT_EQ(recorder_.updates, script.updates);
  }

  static inline Session* const kSession = reinterpret_cast<Session*>(0x10);
  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  Call call_;
  CurrentSpeakerMonitor monitor_;
  Recorder recorder_;
};

TEST_F(CurrentSpeakerMonitorTest, FollowsTheRules) {
  const Script scripts[] = {
      {"one loud sample is not speech", {{0, {{7, 5}}, 0}, {300, {}, 0}, {600, {{7, 5}}, 0}}, {}},
      {"two loud samples make the speaker", {{0, {{7, 5}}, 0}, {300, {{7, 5}}, 7}}, {7}},
      {"the speaker keeps two quiet samples against a louder stream, not three",
       {{0, {{1, 3}}, 0},
        {300, {{1, 3}}, 1},
        {1400, {{1, 3}, {2, 9}}, 1},
        {1700, {{2, 9}}, 1},
        {2000, {{2, 9}}, 1},
        {2300, {{2, 9}}, 2}},
       {1, 2}},
      {"a tie between two others goes to the lower SSRC",
       {{0, {{40, 6}, {30, 6}}, 0}, {300, {{40, 6}, {30, 6}}, 30}},
       {30}},
      {"a tie with the speaker goes to the speaker",
       {{0, {{40, 6}}, 0}, {300, {{40, 6}}, 40}, {1400, {{40, 6}, {30, 6}}, 40}, {1700, {{40, 6}, {30, 6}}, 40}},
       {40}},
      {"silence gives nobody once a second has passed",
       {{0, {{5, 4}}, 0}, {300, {{5, 4}}, 5}, {600, {}, 5}, {900, {}, 5}, {1200, {}, 5}, {1300, {}, 0}},
       {5, 0}},
      {"a switch wanted 999 ms after the last waits for the first sample at 1000 ms",
       {{0, {{1, 2}}, 0},
        {100, {{1, 2}}, 1},
        {400, {{1, 2}, {2, 8}}, 1},
        {700, {{1, 2}, {2, 8}}, 1},
        {1099, {{1, 2}, {2, 8}}, 1},
        {1100, {{1, 2}, {2, 8}}, 2}},
       {1, 2}},
      {"a deferred switch happens only if the stream is still the loudest",
       {{0, {{1, 2}}, 0},
        {100, {{1, 2}}, 1},
        {400, {{1, 2}, {2, 8}}, 1},
        {700, {{1, 1}, {2, 8}}, 1},  // 2 is louder, but only 600 ms have passed
        {1100, {{1, 9}, {2, 8}}, 1}},
       {1}},
  };
  for (const Script& script : scripts) {
    monitor_.Stop();
    recorder_.updates.clear();
    monitor_.Start();
    // Each script starts a second after the last switch of the one before.
    plat::VirtualClock::advance(5000 * 1000000LL);
    Run(script);
  }
}

TEST_F(CurrentSpeakerMonitorTest, StreamUpdatesOfItsSessionAddAndForgetStreams) {
  MediaStreams added;
  added.audio.push_back(StreamParams::CreateLegacy(8));
  MediaStreams none;
  call_.SignalMediaStreamsUpdate(&call_, kSession, added, none);
  // A stream that speaks once was already known: its state moved to 1, and
  // a second loud sample makes it the speaker.
  AudioInfo loud;
  loud.active_streams = {{8, 4}};
  call_.SignalAudioMonitor(&call_, loud);
  call_.SignalAudioMonitor(&call_, loud);
  EXPECT_EQ(monitor_.current_speaker(), 8u);

  // Removing it from another session changes nothing; from ours it starts
  // over, so one more loud sample does not count.
  Session* other = reinterpret_cast<Session*>(0x20);
  call_.SignalMediaStreamsUpdate(&call_, other, none, added);
  plat::VirtualClock::advance(2000 * 1000000LL);
  AudioInfo quiet;
  call_.SignalAudioMonitor(&call_, quiet);
  call_.SignalAudioMonitor(&call_, loud);  // 8 was speaking: back to 2, still the speaker
  EXPECT_EQ(monitor_.current_speaker(), 8u);

  call_.SignalMediaStreamsUpdate(&call_, kSession, none, added);
  plat::VirtualClock::advance(2000 * 1000000LL);
  call_.SignalAudioMonitor(&call_, quiet);
  EXPECT_EQ(monitor_.current_speaker(), 0u);
  call_.SignalAudioMonitor(&call_, loud);
  plat::VirtualClock::advance(2000 * 1000000LL);
  call_.SignalAudioMonitor(&call_, quiet);
  EXPECT_EQ(monitor_.current_speaker(), 0u);
}

TEST_F(CurrentSpeakerMonitorTest, StopDisconnectsAndForgets) {
  AudioInfo loud;
  loud.active_streams = {{3, 4}};
  call_.SignalAudioMonitor(&call_, loud);
  call_.SignalAudioMonitor(&call_, loud);
  ASSERT_EQ(monitor_.current_speaker(), 3u);

  monitor_.Stop();
  monitor_.Stop();
  EXPECT_FALSE(monitor_.started());
  EXPECT_EQ(monitor_.current_speaker(), 0u);
  call_.SignalAudioMonitor(&call_, loud);
  call_.SignalAudioMonitor(&call_, loud);
  EXPECT_EQ(monitor_.current_speaker(), 0u);

  // Started again, it counts from scratch and may switch at once.
  monitor_.Start();
  monitor_.Start();
  call_.SignalAudioMonitor(&call_, loud);
  EXPECT_EQ(monitor_.current_speaker(), 0u);
  call_.SignalAudioMonitor(&call_, loud);
  EXPECT_EQ(monitor_.current_speaker(), 3u);
  EXPECT_EQ(recorder_.updates, (std::vector<uint32_t>{3, 3}));
}

}  // namespace
}  // namespace corvid
