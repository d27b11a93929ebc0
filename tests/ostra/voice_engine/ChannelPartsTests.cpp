// The parts a channel holds, each on its own: receive timing, RTP dumps,
// external-media hooks, connection observation and DTMF.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel_connection_observation.h"
#include "ostra/voice_engine/channel_dtmf.h"
#include "ostra/voice_engine/channel_external_media.h"
#include "ostra/voice_engine/channel_receive_timing.h"
#include "ostra/voice_engine/channel_rtp_dumps.h"
#include "tests/Support/TemporaryHome.h"

namespace voetest {
namespace {

using ostra::voe::ChannelConnectionObservation;
using ostra::voe::ChannelDtmf;
using ostra::voe::ChannelExternalMedia;
using ostra::voe::ChannelReceiveTiming;
using ostra::voe::ChannelRtpDumps;

TEST(ChannelReceiveTiming, PacketSpacingFollowsConsecutivePacketsWithinItsBounds) {
  struct Case {
    const char* what;
    int32_t rate;
    uint32_t stepSamples;
    uint16_t sequenceStep;
    uint16_t expectedDelayMs;
  };
  const Case cases[] = {
      {"30 ms at 8 kHz", 8000, 240, 1, 30},
      {"20 ms at 16 kHz", 16000, 320, 1, 20},
      {"60 ms at 48 kHz is the longest taken", 48000, 2880, 1, 60},
      {"10 ms at 32 kHz is the shortest taken", 32000, 320, 1, 10},
      {"70 ms is too long and keeps the start", 8000, 560, 1, ChannelReceiveTiming::kInitialPacketDelayMs},
      {"5 ms is too short and keeps the start", 16000, 80, 1, ChannelReceiveTiming::kInitialPacketDelayMs},
      {"a gap in the sequence keeps the start", 8000, 240, 2, ChannelReceiveTiming::kInitialPacketDelayMs},
  };
  for (const Case& c : cases) {
    ChannelReceiveTiming timing;
    const uint16_t first = 65534;  // the sequence wraps between the packets
    ASSERT_EQ(ChannelReceiveTiming::Result::kUpdated, timing.UpdatePacketDelay(1000, first, c.rate)) << c.what;
    ASSERT_EQ(ChannelReceiveTiming::Result::kUpdated,
              timing.UpdatePacketDelay(1000 + c.stepSamples, static_cast<uint16_t>(first + c.sequenceStep), c.rate))
        << c.what;
    EXPECT_EQ(c.expectedDelayMs, timing.PacketDelayMs()) << c.what;
  }
}

TEST(ChannelReceiveTiming, AverageDelayAgainstThePlayoutTimeStampAndRefusedRates) {
  ChannelReceiveTiming timing;
  timing.SetPlayoutTimestamp(ChannelReceiveTiming::Stream::kRtp, 8000);
  timing.SetPlayoutTimestamp(ChannelReceiveTiming::Stream::kRtcp, 1234);
  EXPECT_EQ(1234u, timing.PlayoutTimestamp(ChannelReceiveTiming::Stream::kRtcp));
  // 40 ms ahead at 8 kHz: the first average is ten times the delay.
  ASSERT_EQ(ChannelReceiveTiming::Result::kUpdated, timing.UpdatePacketDelay(8320, 1, 8000));
  EXPECT_EQ(400u, timing.AverageDelayMs());
  // 80 ms next: (800 + 7 * 400 + 4) / 8.
  ASSERT_EQ(ChannelReceiveTiming::Result::kUpdated, timing.UpdatePacketDelay(8640, 2, 8000));
  EXPECT_EQ(450u, timing.AverageDelayMs());
  // A jump of the remote clock counts as no delay.
  ASSERT_EQ(ChannelReceiveTiming::Result::kUpdated, timing.UpdatePacketDelay(8000 + 8 * 30000, 3, 8000));
  EXPECT_EQ((7u * 450 + 4) / 8, timing.AverageDelayMs());
  for (int32_t rate : {0, 11025, 22050, 44100, 96000}) {
    EXPECT_EQ(ChannelReceiveTiming::Result::kInvalidRate, timing.UpdatePacketDelay(9000, 4, rate)) << rate;
  }
  EXPECT_EQ((7u * 450 + 4) / 8, timing.AverageDelayMs()) << "a refused rate changes nothing";

  timing.CountDiscardedPacket();
  timing.CountDiscardedPacket();
  EXPECT_EQ(2u, timing.DiscardedPackets());
  timing.ResetDiscardedPackets();
  EXPECT_EQ(0u, timing.DiscardedPackets());
}

TEST(ChannelRtpDumps, DirectionsFilesAndPackets) {
  rellix::test::TemporaryFolder home;
  ChannelRtpDumps dumps;
  bool active = true;
  for (int direction : {-1, 2}) {
    EXPECT_EQ(ChannelRtpDumps::Result::kInvalidDirection, dumps.Start(direction, (home.path() + "/x").c_str()));
    EXPECT_EQ(ChannelRtpDumps::Result::kInvalidDirection, dumps.Stop(direction));
    EXPECT_EQ(ChannelRtpDumps::Result::kInvalidDirection, dumps.IsActive(direction, active));
    EXPECT_TRUE(active) << "left as it was";
  }
  EXPECT_EQ(ChannelRtpDumps::Result::kBadFile, dumps.Start(1, (home.path() + "/no/such/folder").c_str()));
  const uint8_t packet[12] = {0x80, 0};
  EXPECT_TRUE(dumps.DumpIncoming(packet, sizeof(packet))) << "nothing to write while none is open";

  const std::string in = home.path() + "/in.rtp";
  ASSERT_EQ(ChannelRtpDumps::Result::kDone, dumps.Start(0, in.c_str()));
  ASSERT_EQ(ChannelRtpDumps::Result::kDone, dumps.IsActive(0, active));
  EXPECT_TRUE(active);
  ASSERT_EQ(ChannelRtpDumps::Result::kDone, dumps.IsActive(1, active));
  EXPECT_FALSE(active);
  EXPECT_TRUE(dumps.DumpIncoming(packet, sizeof(packet)));
  EXPECT_TRUE(dumps.DumpOutgoing(packet, sizeof(packet))) << "the outgoing dump is not open";
  EXPECT_FALSE(dumps.DumpIncoming(packet, 0)) << "an empty packet is refused";
  ASSERT_EQ(ChannelRtpDumps::Result::kDone, dumps.Stop(0));
  ASSERT_EQ(ChannelRtpDumps::Result::kDone, dumps.IsActive(0, active));
  EXPECT_FALSE(active);
}

class RecordingProcess : public ostra::VoEMediaProcess {
 public:
  void Process(int channel, ostra::ProcessingTypes type, int16_t audio10ms[], int length, int samplingFreq,
               bool isStereo) override {
    calls.push_back({channel, type, length, samplingFreq, isStereo});
    audio10ms[0] = 4321;
  }
  struct Call {
    int channel;
    ostra::ProcessingTypes type;
    int length;
    int rate;
    bool stereo;
  };
  std::vector<Call> calls;
};

TEST(ChannelExternalMedia, EachPerChannelHookOnceAndOnlyItsOwnPath) {
  std::unique_ptr<ostra::CriticalSectionWrapper> lock(ostra::CriticalSectionWrapper::CreateCriticalSection());
  ChannelExternalMedia media(7, *lock);
  RecordingProcess playout;
  RecordingProcess recording;
  for (ostra::ProcessingTypes engineWide :
       {ostra::kPlaybackAllChannelsMixed, ostra::kRecordingAllChannelsMixed, ostra::kRecordingPreprocessing}) {
    EXPECT_EQ(ChannelExternalMedia::Result::kNotPerChannel, media.Register(engineWide, playout));
    EXPECT_EQ(ChannelExternalMedia::Result::kNotPerChannel, media.DeRegister(engineWide));
    EXPECT_FALSE(media.IsRegistered(engineWide));
  }
  EXPECT_EQ(ChannelExternalMedia::Result::kNotRegistered, media.DeRegister(ostra::kPlaybackPerChannel));
  ASSERT_EQ(ChannelExternalMedia::Result::kDone, media.Register(ostra::kPlaybackPerChannel, playout));
  EXPECT_EQ(ChannelExternalMedia::Result::kAlreadyRegistered, media.Register(ostra::kPlaybackPerChannel, recording));
  EXPECT_FALSE(media.IsRegistered(ostra::kRecordingPerChannel));

  ostra::AudioFrame frame;
  frame.samples_per_channel_ = 160;
  frame.sample_rate_hz_ = 16000;
  frame.num_channels_ = 2;
  media.Process(ostra::kRecordingPerChannel, frame);
  EXPECT_EQ(0, frame.data_[0]) << "no recording hook";
  media.Process(ostra::kPlaybackPerChannel, frame);
  ASSERT_EQ(1u, playout.calls.size());
  EXPECT_EQ(7, playout.calls[0].channel);
  EXPECT_EQ(ostra::kPlaybackPerChannel, playout.calls[0].type);
  EXPECT_EQ(160, playout.calls[0].length);
  EXPECT_EQ(16000, playout.calls[0].rate);
  EXPECT_TRUE(playout.calls[0].stereo);
  EXPECT_EQ(4321, frame.data_[0]) << "the hook works on the frame itself";

  ASSERT_EQ(ChannelExternalMedia::Result::kDone, media.DeRegister(ostra::kPlaybackPerChannel));
  media.Process(ostra::kPlaybackPerChannel, frame);
  EXPECT_EQ(1u, playout.calls.size());
  EXPECT_TRUE(recording.calls.empty());
}

class AliveLog : public ostra::VoEConnectionObserver {
 public:
  void OnPeriodicDeadOrAlive(int channel, bool alive) override { reports.emplace_back(channel, alive); }
  std::vector<std::pair<int, bool>> reports;
};

TEST(ChannelConnectionObservation, ReportsReachTheObserverAndAreCounted) {
  std::unique_ptr<ostra::CriticalSectionWrapper> lock(ostra::CriticalSectionWrapper::CreateCriticalSection());
  ChannelConnectionObservation connection(*lock);
  connection.Report(3, true);
  EXPECT_EQ(0u, connection.AliveCount()) << "nothing is counted without an observer";
  AliveLog log;
  EXPECT_EQ(ChannelConnectionObservation::Result::kNotRegistered, connection.DeRegister());
  ASSERT_EQ(ChannelConnectionObservation::Result::kDone, connection.Register(log));
  EXPECT_TRUE(connection.IsRegistered());
  EXPECT_EQ(ChannelConnectionObservation::Result::kAlreadyRegistered, connection.Register(log));
  connection.Report(3, true);
  connection.Report(3, false);
  connection.Report(3, true);
  EXPECT_EQ(2u, connection.AliveCount());
  EXPECT_EQ(1u, connection.DeadCount());
  ASSERT_EQ(3u, log.reports.size());
  EXPECT_EQ(std::make_pair(3, false), log.reports[1]);
  connection.ResetCounts();
  EXPECT_EQ(0u, connection.AliveCount());
  EXPECT_EQ(0u, connection.DeadCount());
  ASSERT_EQ(ChannelConnectionObservation::Result::kDone, connection.DeRegister());
  connection.Report(3, false);
  EXPECT_EQ(3u, log.reports.size());

  connection.SetTimeoutNotification(true, 5);
  EXPECT_TRUE(connection.TimeoutNotificationEnabled());
  EXPECT_EQ(5, connection.TimeoutSeconds());
  connection.SetTimeoutNotification(false, 5);
  EXPECT_FALSE(connection.TimeoutNotificationEnabled());
  EXPECT_EQ(0, connection.TimeoutSeconds());
}

TEST(ChannelDtmf, QueuedEventsAreSpacedAndWrittenOverEveryChannelOfTheBlocks) {
  ChannelDtmf dtmf(0);
  ostra::AudioFrame frame;
  frame.samples_per_channel_ = 80;
  frame.sample_rate_hz_ = 8000;
  frame.num_channels_ = 2;
  EXPECT_EQ(ChannelDtmf::Result::kNoTone, dtmf.InsertInbandTone(frame, nullptr)) << "nothing queued";
  dtmf.QueueInband(5, 40, 0, false);
  dtmf.QueueInband(9, 30, 0, false);
  // Each 10 ms block's result, until both tones have been and gone.
  std::vector<ChannelDtmf::Result> blocks;
  bool sameInBothChannels = true;
  bool toneHeard = false;
  for (int block = 0; block < 40; ++block) {
    std::fill(std::begin(frame.data_), std::end(frame.data_), 0);
    blocks.push_back(dtmf.InsertInbandTone(frame, nullptr));
    for (int sample = 0; sample < frame.samples_per_channel_; ++sample) {
      sameInBothChannels = sameInBothChannels && frame.data_[2 * sample] == frame.data_[2 * sample + 1];
      toneHeard = toneHeard || frame.data_[2 * sample] != 0;
    }
  }
  EXPECT_TRUE(sameInBothChannels);
  EXPECT_TRUE(toneHeard);
  // Runs of tone and of silence, in blocks.
  std::vector<std::pair<ChannelDtmf::Result, int>> runs;
  for (ChannelDtmf::Result r : blocks) {
    if (runs.empty() || runs.back().first != r) runs.emplace_back(r, 0);
    runs.back().second++;
  }
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(std::make_pair(ChannelDtmf::Result::kToneInserted, 4), runs[0]) << "40 ms at once";
  EXPECT_EQ(ChannelDtmf::Result::kNoTone, runs[1].first);
  EXPECT_GT(runs[1].second * 10, static_cast<int>(ChannelDtmf::kDtmfInbandSpacingMs)) << "the spacing";
  EXPECT_EQ(std::make_pair(ChannelDtmf::Result::kToneInserted, 3), runs[2]) << "then 30 ms";

  EXPECT_EQ(ChannelDtmf::kDefaultTelephoneEventPayloadType, dtmf.SendPayloadType());
  EXPECT_FALSE(dtmf.PlaysOutbandEvent(1));
  dtmf.SetPlayOutbandEvents(true);
  EXPECT_TRUE(dtmf.PlaysOutbandEvent(ChannelDtmf::kLastToneEvent));
  EXPECT_FALSE(dtmf.PlaysOutbandEvent(ChannelDtmf::kLastToneEvent + 1));
}

}  // namespace
}  // namespace voetest
