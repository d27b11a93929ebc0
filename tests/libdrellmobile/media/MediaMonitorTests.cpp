// The socket, media and audio monitors on the virtual clock: one poll at
// start, one per period after (no shorter than each monitor's minimum),
// each signalled with a copy of its sample, and nothing after a stop.
#include "libdrellmobile/media/mediamonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

class FakeTransportChannel : public TransportChannel {
 public:
  FakeTransportChannel() : TransportChannel("audio", 1) {}
  int SendPacket(const char*, size_t, int) override { return -1; }
  int SetOption(drell_base::Socket::Option, int) override { return 0; }
  int GetError() override { return 0; }
  IceRole GetIceRole() const override { return ICEROLE_UNKNOWN; }
  bool GetStats(ConnectionInfos* infos) override {
    ++polls;
    ConnectionInfo info;
    info.rtt = polls;
    infos->push_back(info);
    return true;
  }
  int polls = 0;
};

struct FakeMediaChannel {
  bool GetStats(VoiceMediaInfo* info) {
    ++polls;
    VoiceSenderStats s;
    s.packets_sent = polls;
    info->senders.push_back(s);
    return true;
  }
  int polls = 0;
};

struct FakeVoiceChannel {
  drell_base::Thread* thread = nullptr;
  int polls = 0;
  drell_base::Thread* worker_thread() { return thread; }
  int GetInputLevel() { return ++polls; }
  int GetOutputLevel() { return 7; }
  void GetActiveStreams(AudioStreamLevels* actives) {
    actives->clear();
    actives->push_back({1234u, 5});
  }
};

class MonitorTest : public ::testing::Test, public sigslot::has_slots<> {
 public:
  MonitorTest() : thread_(&ss_) {}
  // Runs the thread for `ms` of virtual time.
  void Run(int ms) {
    const int64_t end = plat::Clock::monotonicMillis() + ms;
    while (plat::Clock::monotonicMillis() < end) thread_.ProcessMessages(5);
  }
  void OnSocket(SocketMonitor*, const ConnectionInfos& infos) { socket_rtts.push_back(infos.at(0).rtt); }
  void OnMedia(FakeMediaChannel*, const VoiceMediaInfo& info) {
    media_sent.push_back(info.senders.at(0).packets_sent);
    EXPECT_EQ(1u, info.senders.size()) << "each sample starts empty";
  }
  void OnAudio(AudioMonitor*, const AudioInfo& info) {
    audio_inputs.push_back(info.input_level);
    EXPECT_EQ(7, info.output_level);
    ASSERT_EQ(1u, info.active_streams.size());
    EXPECT_EQ(1234u, info.active_streams[0].first);
  }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::vector<int> socket_rtts, media_sent, audio_inputs;
};

TEST_F(MonitorTest, PollsAtTheirPeriodNoFasterThanTheirMinimumAndStop) {
  struct Case {
    int period_ms;
    int expected_in_1000ms;  // the poll at start included
  };
  // Socket monitor: 250 ms at the least.
  for (const Case& c : {Case{0, 5}, Case{300, 4}, Case{-1, 1}}) {
    SCOPED_TRACE(c.period_ms);
    FakeTransportChannel channel;
    socket_rtts.clear();
    SocketMonitor monitor(&channel, &thread_, &thread_);
    monitor.SignalUpdate.connect(static_cast<MonitorTest*>(this), &MonitorTest::OnSocket);
    monitor.Start(c.period_ms);
    Run(1001);
    EXPECT_EQ(c.expected_in_1000ms, channel.polls);
    ASSERT_EQ(static_cast<size_t>(channel.polls), socket_rtts.size());
    for (size_t i = 0; i < socket_rtts.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, socket_rtts[i]);
    monitor.Stop();
    Run(1000);
    EXPECT_EQ(c.expected_in_1000ms, channel.polls) << "no poll after the stop";
  }
  // Media and audio monitors: 100 ms at the least.
  for (const Case& c : {Case{0, 11}, Case{250, 5}}) {
    SCOPED_TRACE(c.period_ms);
    FakeMediaChannel media;
    FakeVoiceChannel voice;
    voice.thread = &thread_;
    media_sent.clear();
    audio_inputs.clear();
    MediaMonitorT<FakeMediaChannel, VoiceMediaInfo> media_monitor(&media, &thread_, &thread_);
    AudioMonitor audio_monitor(&voice, &thread_);
    media_monitor.SignalUpdate.connect(static_cast<MonitorTest*>(this), &MonitorTest::OnMedia);
    audio_monitor.SignalUpdate.connect(static_cast<MonitorTest*>(this), &MonitorTest::OnAudio);
    media_monitor.Start(static_cast<uint32_t>(c.period_ms));
    audio_monitor.Start(c.period_ms);
    Run(1001);
    EXPECT_EQ(c.expected_in_1000ms, media.polls);
    EXPECT_EQ(c.expected_in_1000ms, voice.polls);
    EXPECT_EQ(static_cast<size_t>(media.polls), media_sent.size());
    EXPECT_EQ(static_cast<size_t>(voice.polls), audio_inputs.size());
    media_monitor.Stop();
    EXPECT_EQ(0u, media_monitor.period_ms()) << "the period goes at once";
    audio_monitor.Stop();
    Run(1000);
    EXPECT_EQ(c.expected_in_1000ms, media.polls);
    EXPECT_EQ(c.expected_in_1000ms, voice.polls);
  }
}

TEST_F(MonitorTest, StartTwiceIsOneCycleAndAStopBeforeTheStartStillEndsIt) {
  FakeMediaChannel media;
  MediaMonitorT<FakeMediaChannel, VoiceMediaInfo> monitor(&media, &thread_, &thread_);
  monitor.SignalUpdate.connect(static_cast<MonitorTest*>(this), &MonitorTest::OnMedia);
  monitor.Start(100);
  monitor.Start(100);
  Run(501);
  EXPECT_EQ(6, media.polls) << "one cycle only";
  monitor.Stop();
  monitor.Start(100);
  monitor.Stop();
  Run(500);
  EXPECT_EQ(6, media.polls);

  // Start and stop queued together: the start polls once, the stop ends it.
  FakeMediaChannel other;
  MediaMonitorT<FakeMediaChannel, VoiceMediaInfo> quick(&other, &thread_, &thread_);
  quick.Start(100);
  quick.Stop();
  Run(500);
  EXPECT_EQ(1, other.polls);
}

// The lock is not held while a sample is signalled: a slot that stops its
// monitor (and reads its period) from the signal neither hangs nor is
// signalled again.
class StoppingSlot : public sigslot::has_slots<> {
 public:
  void OnMedia(FakeMediaChannel*, const VoiceMediaInfo&) {
    ++heard;
    monitor->Stop();
    period_after_stop = monitor->period_ms();
  }
  MediaMonitorT<FakeMediaChannel, VoiceMediaInfo>* monitor = nullptr;
  int heard = 0;
  uint32_t period_after_stop = 1;
};

TEST_F(MonitorTest, ASlotMayStopItsMonitorFromTheSignal) {
  FakeMediaChannel media;
  MediaMonitorT<FakeMediaChannel, VoiceMediaInfo> monitor(&media, &thread_, &thread_);
  StoppingSlot slot;
  slot.monitor = &monitor;
  monitor.SignalUpdate.connect(&slot, &StoppingSlot::OnMedia);
  monitor.Start(100);
  Run(1000);
  EXPECT_EQ(1, slot.heard);
  EXPECT_EQ(0u, slot.period_after_stop);
  EXPECT_LE(media.polls, 2) << "the poll already queued with the signal at most";
}

TEST_F(MonitorTest, DeletingAMonitorTakesItsPendingMessagesAlong) {
  FakeTransportChannel channel;
  FakeVoiceChannel voice;
  voice.thread = &thread_;
  {
    SocketMonitor socket(&channel, &thread_, &thread_);
    AudioMonitor audio(&voice, &thread_);
    socket.Start(250);
    audio.Start(100);
    Run(10);  // polled once; a signal and the next poll are pending
  }
  Run(1000);  // a message left behind would reach a deleted monitor
  EXPECT_EQ(1, channel.polls);
  EXPECT_EQ(1, voice.polls);
}

}  // namespace
}  // namespace corvid
