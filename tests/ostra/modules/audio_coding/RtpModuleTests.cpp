// The module's packets through the RTP/RTCP module as the channel sends
// them: plain frames and RED packets (the new frame and the previous one)
// come out as RTP with the right payload types and blocks.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"

using acmtest::Codec;

namespace {

class CapturingTransport : public ostra::Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    packets.emplace_back(p, p + len);
    return len;
  }
  int SendRTCPPacket(int, const void*, int len) override { return len; }
  std::vector<std::vector<uint8_t>> packets;
};

// What the channel does with the module's payloads.
class ToRtp : public ostra::AudioPacketizationCallback {
 public:
  explicit ToRtp(ostra::RtpRtcp* rtp) : rtp_(rtp) {}
  int32_t SendData(ostra::FrameType type, uint8_t pt, uint32_t ts, const uint8_t* data, uint16_t len,
                   const ostra::RTPFragmentationHeader* fragmentation) override {
    const int32_t r = rtp_->SendOutgoingData(type, static_cast<int8_t>(pt), ts, -1, data, len, fragmentation);
    if (r != 0) ++refused;
    return r;
  }
  int refused = 0;

 private:
  ostra::RtpRtcp* rtp_;
};

}  // namespace

TEST(AcmRtpModuleTest, RedPacketsLeaveThroughTheRtpModule) {
  CapturingTransport transport;
  ostra::RtpRtcp::Configuration config;
  config.id = 1;
  config.audio = true;
  config.outgoing_transport = &transport;
  std::unique_ptr<ostra::RtpRtcp> rtp(ostra::RtpRtcp::CreateRtpRtcp(config));
  const auto pcmu = Codec("PCMU", 0, 8000, 160, 1, 64000);
  ASSERT_EQ(0, rtp->RegisterSendPayload(pcmu));
  ASSERT_EQ(0, rtp->RegisterSendPayload(Codec("red", 127, 8000, 0, 1, 0)));
  ASSERT_EQ(0, rtp->SetSendREDPayloadType(127));
  ASSERT_EQ(0, rtp->SetSendingStatus(true));

  ostra::AudioCodingModuleImpl acm(1);
  ToRtp to_rtp(rtp.get());
  acm.RegisterTransportCallback(&to_rtp);
  ASSERT_EQ(0, acm.RegisterSendCodec(pcmu));
  ASSERT_EQ(0, acm.SetFECStatus(true));
  auto input = acmtest::Tone(8000, 8000, 1);
  ostra::AudioFrame frame;
  for (int b = 0; b < 20; ++b) {
    acmtest::FillFrame(frame, input, b, 8000, 1, static_cast<uint32_t>(b * 80));
    ASSERT_EQ(0, acm.Add10MsData(frame));
    acm.Process();
  }
  EXPECT_EQ(0, to_rtp.refused);
  ASSERT_EQ(9u, transport.packets.size());  // the first frame only fills the RED buffer
  // The first packet of the talk spurt carries the marker bit and goes out
  // with its primary block only; the others carry both blocks.
  EXPECT_EQ(12u + 1 + 160, transport.packets[0].size());
  for (size_t i = 1; i < transport.packets.size(); ++i) {
    const auto& p = transport.packets[i];
    ASSERT_EQ(12u + 5 + 160 + 160, p.size()) << i;
    EXPECT_EQ(127, p[1] & 0x7F);
    // RFC 2198: a 4-byte header for the redundant block (F set, PCMU,
    // offset 160, length 160), then the primary's 1-byte header.
    const uint8_t* red = p.data() + 12;
    EXPECT_EQ(0x80, red[0]);
    EXPECT_EQ(160, ((red[1] << 6) | (red[2] >> 2)));
    EXPECT_EQ(160, (((red[2] & 0x03) << 8) | red[3]));
    EXPECT_EQ(0x00, red[4]);
  }
}
