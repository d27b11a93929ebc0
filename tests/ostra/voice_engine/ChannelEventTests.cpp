#include <gtest/gtest.h>

#include <vector>

#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;
using ostra::CodecInst;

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

namespace voetest {
namespace {

TEST_F(ChannelEventTest, TelephoneEventsOutOfBandUseTheirPayloadType) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(transport));
  EXPECT_EQ(-1, ch->SetSendTelephoneEventPayloadType(128));
  EXPECT_EQ(8005, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->SetSendTelephoneEventPayloadType(101));
  unsigned char pt = 0;
  ch->GetSendTelephoneEventPayloadType(pt);
  EXPECT_EQ(101, pt);
  ASSERT_EQ(0, ch->StartSend());
  for (int block = 0; block < 4; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  ASSERT_EQ(0, ch->SendTelephoneEventOutband(5, 100, 10, false));
  size_t before = transport.RtpCount();
  for (int block = 4; block < 20; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  int events = 0;
  {
    std::lock_guard<std::mutex> lock(transport.mutex_);
    for (size_t i = before; i < transport.rtp.size(); ++i) {
      const std::vector<uint8_t>& p = transport.rtp[i];
      if ((p[1] & 0x7f) != 101) continue;
      events++;
      EXPECT_EQ(5, p[12]) << "the event code";
      EXPECT_EQ(10, p[13] & 0x3f) << "its attenuation";
    }
  }
  EXPECT_GT(events, 0);
}

TEST_F(ChannelEventTest, ReceivePayloadTypesOnlyWhileIdle) {
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport);
  CodecInst codec;
  ASSERT_EQ(0, ostra::AudioCodingModule::Codec("PCMA", codec, 8000, 1));
  codec.pltype = 99;
  ASSERT_EQ(0, ch->SetRecPayloadType(codec));
  CodecInst lookup = codec;
  lookup.pltype = -1;
  ASSERT_EQ(0, ch->GetRecPayloadType(lookup));
  EXPECT_EQ(99, lookup.pltype);
  ASSERT_EQ(0, ch->StartPlayout());
  EXPECT_EQ(-1, ch->SetRecPayloadType(codec));
  EXPECT_EQ(8020, engine_.statistics_.LastError());
  ch->StopPlayout();
  ASSERT_EQ(0, ch->StartReceiving());
  EXPECT_EQ(-1, ch->SetRecPayloadType(codec));
  EXPECT_EQ(8012, engine_.statistics_.LastError());
  ch->StopReceiving();
  codec.pltype = -1;
  ASSERT_EQ(0, ch->SetRecPayloadType(codec)) << "-1 removes it";
  lookup.pltype = -1;
  EXPECT_EQ(-1, ch->GetRecPayloadType(lookup));
}

}  // namespace
}  // namespace voetest
