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
  ASSERT_TRUE(SendOneWay(a, b, transport, back, /*playout=*/false));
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

namespace voetest {
namespace {

// Whatever arrives from the network, the channel keeps playing.
TEST_F(ChannelEventTest, HostilePacketsNeverStopThePlayout) {
  Channel* ch = far.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(back));
  ASSERT_EQ(0, ch->SetRxNsStatus(true, ostra::kNsDefault));
  ASSERT_EQ(0, ch->StartReceiving());
  ASSERT_EQ(0, ch->StartPlayout());
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  std::vector<int8_t> packet(1600);
  for (int i = 0; i < 3000; ++i) {
    const int len = static_cast<int>(next() % packet.size());
    for (int8_t& b : packet) b = static_cast<int8_t>(next());
    if (len > 1 && i % 2 == 0) packet[0] = static_cast<int8_t>(0x80 | (packet[0] & 0x3f));
    if (len > 1 && i % 4 == 0) packet[1] = static_cast<int8_t>(next() % 128);
    if (i % 3 == 0) {
      ch->ReceivedRTCPPacket(packet.data(), len);
    } else {
      ch->ReceivedRTPPacket(packet.data(), len);
    }
    if (i % 10 == 0) {
      AudioFrame out;
      ASSERT_EQ(0, far.Playout(16000, 1, out));
      ASSERT_EQ(160, out.samples_per_channel_);
    }
  }
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

class Observers : public ostra::VoEConnectionObserver, public ostra::VoERTPObserver, public ostra::VoERTCPObserver {
 public:
  void OnPeriodicDeadOrAlive(int, bool alive) override { aliveReports.push_back(alive); }
  void OnIncomingCSRCChanged(int, unsigned int csrc, bool added) override { csrcs.emplace_back(csrc, added); }
  void OnIncomingSSRCChanged(int, unsigned int ssrc) override { ssrcs.push_back(ssrc); }
  void OnApplicationDataReceived(int, unsigned char subType, unsigned int name, const unsigned char*,
                                 unsigned short length) override {
    apps.push_back({subType, name, length});
  }
  std::vector<bool> aliveReports;
  std::vector<std::pair<unsigned, bool>> csrcs;
  std::vector<unsigned> ssrcs;
  struct App {
    unsigned subType, name, length;
  };
  std::vector<App> apps;
};

TEST_F(ChannelEventTest, NotificationsReachTheirObservers) {
  Channel* ch = engine_.NewChannel();
  Observers obs;
  const int32_t id = ch->ChannelId();
  ch->OnPeriodicDeadOrAlive(id, ostra::kRtpDead);
  EXPECT_TRUE(obs.aliveReports.empty()) << "no observer yet";
  ASSERT_EQ(0, ch->RegisterDeadOrAliveObserver(obs));
  EXPECT_EQ(-1, ch->RegisterDeadOrAliveObserver(obs));
  ch->OnPeriodicDeadOrAlive(id, ostra::kRtpDead);
  ch->OnPeriodicDeadOrAlive(id, ostra::kRtpAlive);
  ch->OnPeriodicDeadOrAlive(id, ostra::kRtpNoRtp);  // not playing: counts as alive
  EXPECT_EQ((std::vector<bool>{false, true, true}), obs.aliveReports);

  ch->OnIncomingSSRCChanged(id, 77);
  EXPECT_TRUE(obs.ssrcs.empty());
  ASSERT_EQ(0, ch->RegisterRTPObserver(obs));
  ch->OnIncomingSSRCChanged(id, 77);
  ch->OnIncomingCSRCChanged(id, 5, true);
  EXPECT_EQ(std::vector<unsigned>{77}, obs.ssrcs);
  ASSERT_EQ(1u, obs.csrcs.size());
  EXPECT_TRUE(obs.csrcs[0].second);
  ASSERT_EQ(0, ch->RegisterRTCPObserver(obs));
  const uint8_t data[8] = {0};
  ch->OnApplicationDataReceived(id, 3, 0x41424344, 8, data);
  ASSERT_EQ(1u, obs.apps.size());
  EXPECT_EQ(3u, obs.apps[0].subType);
  EXPECT_EQ(8u, obs.apps[0].length);
  ASSERT_EQ(0, ch->DeRegisterRTCPObserver());
  ch->OnApplicationDataReceived(id, 3, 0x41424344, 8, data);
  EXPECT_EQ(1u, obs.apps.size());
  EXPECT_EQ(0, ch->DeRegisterRTCPObserver()) << "a warning, 0";
  EXPECT_EQ(8088, engine_.statistics_.LastError());
  ch->DeRegisterRTPObserver();
  ch->DeRegisterDeadOrAliveObserver();
}

}  // namespace
}  // namespace voetest
