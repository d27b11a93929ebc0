#include <gtest/gtest.h>

#include <vector>

#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;

class ErrorLog : public ostra::VoiceEngineObserver {
 public:
  void CallbackOnError(int channel, int errCode) override { errors.emplace_back(channel, errCode); }
  std::vector<std::pair<int, int>> errors;
};

class ChannelEventTest : public ::testing::Test {
 protected:
  LoopTransport transport;
  LoopTransport back;
  Engine far{1};
  Engine engine_;
};

TEST_F(ChannelEventTest, TimeoutIsReportedAndTheRestartOnce) {
  Channel* ch = engine_.NewChannel();
  ErrorLog log;
  ASSERT_EQ(0, ch->RegisterVoiceEngineObserver(log));
  EXPECT_EQ(-1, ch->RegisterVoiceEngineObserver(log));
  ch->OnPacketTimeout(ch->ChannelId());
  EXPECT_TRUE(log.errors.empty()) << "neither receiving nor on an external transport";
  ch->RegisterExternalTransport(transport);
  ch->OnPacketTimeout(ch->ChannelId());
  ASSERT_EQ(1u, log.errors.size());
  EXPECT_EQ(std::make_pair(ch->ChannelId(), 8035), log.errors[0]);
  ch->OnReceivedPacket(ch->ChannelId(), ostra::kPacketKeepAlive);
  EXPECT_EQ(1u, log.errors.size()) << "only RTP ends the time-out";
  ch->OnReceivedPacket(ch->ChannelId(), ostra::kPacketRtp);
  ASSERT_EQ(2u, log.errors.size());
  EXPECT_EQ(8082, log.errors[1].second);
  ch->OnReceivedPacket(ch->ChannelId(), ostra::kPacketRtp);
  EXPECT_EQ(2u, log.errors.size()) << "reported once";
  EXPECT_EQ(0, ch->DeRegisterVoiceEngineObserver());
}

TEST_F(ChannelEventTest, ReceiveProcessingModes) {
  Channel* ch = engine_.NewChannel();
  struct NsCase {
    ostra::NsModes set;
    ostra::NsModes get;
  };
  const NsCase ns[] = {{ostra::kNsDefault, ostra::kNsModerateSuppression},
                       {ostra::kNsConference, ostra::kNsHighSuppression},
                       {ostra::kNsLowSuppression, ostra::kNsLowSuppression},
                       {ostra::kNsVeryHighSuppression, ostra::kNsVeryHighSuppression},
                       {ostra::kNsUnchanged, ostra::kNsVeryHighSuppression},
                       {ostra::kNsModerateSuppression, ostra::kNsModerateSuppression}};
  for (const NsCase& c : ns) {
    ASSERT_EQ(0, ch->SetRxNsStatus(true, c.set));
    bool enabled = false;
    ostra::NsModes mode = ostra::kNsUnchanged;
    ASSERT_EQ(0, ch->GetRxNsStatus(enabled, mode));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(c.get, mode) << c.set;
  }
  EXPECT_EQ(-1, ch->SetRxAgcStatus(true, ostra::kAgcAdaptiveAnalog));
  EXPECT_EQ(8005, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->SetRxAgcStatus(true, ostra::kAgcFixedDigital));
  bool enabled = false;
  ostra::AgcModes mode = ostra::kAgcUnchanged;
  ASSERT_EQ(0, ch->GetRxAgcStatus(enabled, mode));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(ostra::kAgcFixedDigital, mode);
  ASSERT_EQ(0, ch->SetRxAgcStatus(false, ostra::kAgcDefault));
  ch->GetRxAgcStatus(enabled, mode);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(ostra::kAgcAdaptiveDigital, mode);
}

TEST_F(ChannelEventTest, ReceiveStatisticsAndDiscardsWhileNotPlaying) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  transport.peer = b;
  a->RegisterExternalTransport(transport);
  b->RegisterExternalTransport(back);
  b->StartReceiving();
  a->StartSend();
  for (int block = 0; block < 20; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  unsigned int avgJitter = 0, maxJitter = 0, discarded = 0;
  ASSERT_EQ(0, b->GetRTPStatistics(avgJitter, maxJitter, discarded));
  EXPECT_EQ(10u, discarded) << "not playing: every packet is discarded";
  ostra::CallStatistics stats;
  ASSERT_EQ(0, b->GetRTPStatistics(stats));
  EXPECT_EQ(10, stats.packetsReceived) << "though the RTP module saw them";
  ASSERT_EQ(0, b->StartPlayout());
  for (int block = 20; block < 40; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  b->GetRTPStatistics(avgJitter, maxJitter, discarded);
  EXPECT_EQ(10u, discarded);
  ASSERT_EQ(0, a->GetRTPStatistics(stats));
  EXPECT_EQ(20, stats.packetsSent);
  EXPECT_EQ(20 * 160, stats.bytesSent) << "payload bytes";
}

}  // namespace
}  // namespace voetest
