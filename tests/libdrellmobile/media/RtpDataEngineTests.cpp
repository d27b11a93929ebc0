// The RTP data media channel on its own: codec lists, the packet size
// limit, the send rate limit and the bandwidth that sets it, the packet
// format and sequence numbers, and what it drops on receipt.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/media/rtpdataengine.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

// Runs a real RtpDataMediaChannel between three fakes: a clock that moves only when a test changes
// it, a network that stores the RTP packets it is handed, and a slot that stores what the channel
// delivers. The fixture wires them together, so a test sends through Send() and reads
// network_.sent, or hands in a packet and reads received_.got. Sending needs codecs, a send stream
// and SetSend(true) first, which Ready() does in one call; receiving needs its own codecs, stream
// and SetReceive(true).
class FakeTiming : public drell_base::Timing {
 public:
  double TimerNow() override { return now; }
  double now = 10.0;
};

class Network : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(drell_base::Buffer* packet) override {
    sent.push_back(test::Bytes(*packet));
    return true;
  }
  bool SendRtcp(drell_base::Buffer*) override { return false; }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }
  std::vector<std::string> sent;
};

class Received : public sigslot::has_slots<> {
 public:
  // Copies by pointer and length, so a payload may be empty or hold zero bytes.
  void On(const ReceiveDataParams& params, const char* data, size_t len) {
    got.emplace_back(params, std::string(data, len));
  }
  std::vector<std::pair<ReceiveDataParams, std::string>> got;
};

class RtpDataMediaChannelTest : public ::testing::Test {
 protected:
  RtpDataMediaChannelTest() {
    timing_ = new FakeTiming();
    engine_.SetTiming(timing_);
    channel_.reset(static_cast<RtpDataMediaChannel*>(engine_.CreateChannel()));
    channel_->SetInterface(&network_);
    channel_->SignalDataReceived.connect(&received_, &Received::On);
  }
  // The default SSRC is the stream that Ready() adds. len counts the payload alone, not the
  // headers.
  bool Send(size_t len, uint32_t ssrc = 42) {
    SendDataParams params;
    params.ssrc = ssrc;
    std::string payload(len, 'x');
    return channel_->SendData(params, drell_base::Buffer(payload.data(), payload.size()));
  }
  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void Ready() {
    ASSERT_TRUE(channel_->SetSendCodecs(engine_.data_codecs()));
    ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(42)));
    channel_->SetSend(true);
  }

  RtpDataEngine engine_;
  FakeTiming* timing_;  // owned by the engine
  Network network_;
  Received received_;
  // Declared last and so destroyed first, while the engine, its clock, the network and the
  // receiver still exist.
  std::unique_ptr<RtpDataMediaChannel> channel_;
};

TEST_F(RtpDataMediaChannelTest, CodecLists) {
  ASSERT_EQ(1u, engine_.data_codecs().size());
  EXPECT_EQ(101, engine_.data_codecs()[0].id);
  EXPECT_EQ("kavora-data", engine_.data_codecs()[0].name);
  EXPECT_EQ(90000, engine_.data_codecs()[0].clockrate);
  // One known and one unknown codec: the receive side refuses the whole list and stores none of
  // it, while the send side needs just one known entry and keeps both.
  const std::vector<DataCodec> mixed = {DataCodec(101, "kavora-data", 0), DataCodec(102, "other", 0)};
  EXPECT_FALSE(channel_->SetRecvCodecs(mixed));
  EXPECT_TRUE(channel_->recv_codecs().empty());
  EXPECT_TRUE(channel_->SetSendCodecs(mixed));
  EXPECT_EQ(2u, channel_->send_codecs().size());
  EXPECT_FALSE(channel_->SetSendCodecs({DataCodec(102, "other", 0)}));
  // The name matches without regard to case, and the id need not be the engine's 101.
  EXPECT_TRUE(channel_->SetRecvCodecs({DataCodec(120, "KAVORA-DATA", 0)}));
  EXPECT_TRUE(channel_->SetRecvCodecs({}));
}

TEST_F(RtpDataMediaChannelTest, SendsWithinSizeAndRateLimits) {
  EXPECT_FALSE(Send(10));  // not sending yet
  Ready();
  EXPECT_FALSE(Send(10, 43));  // no such send stream
  // One byte too many: 1169 + 32 = 1201. Refused sends do not use up the rate, or the three below
  // would not all fit.
  EXPECT_FALSE(Send(1169));
  EXPECT_TRUE(Send(1168));  // 1168 + 32 = 1200
  EXPECT_TRUE(Send(1168));
  EXPECT_TRUE(Send(1168));
  // 3600 of the 3840 counted bytes a second: 240 more fit, 32 after them not.
  EXPECT_FALSE(Send(209));
  // 3600 + 208 + 32 = 3840, exactly the limit, so the limit itself is allowed. Even an empty
  // payload then fails, as it still counts 32 bytes.
  EXPECT_TRUE(Send(208));
  EXPECT_FALSE(Send(0));
  timing_->now += 1.001;
  EXPECT_TRUE(Send(1168));
  EXPECT_EQ(5u, network_.sent.size());

  // The limit is bits divided by 8: 64000 gives 8000. Automatic bandwidth, zero and negative
  // values give the default 3840, and the last case shows that this replaces the 8000 set just
  // before.
  struct Case {
    bool autobw;
    int bps;
    size_t bytes;
  } cases[] = {{false, 0, 3840}, {true, 64000, 3840}, {false, 64000, 8000}, {false, -5, 3840}};
  for (const Case& c : cases) {
    EXPECT_TRUE(channel_->SetSendBandwidth(c.autobw, c.bps));
    EXPECT_EQ(c.bytes, channel_->send_limit_bytes());
  }
}

TEST_F(RtpDataMediaChannelTest, PacketFormatAndSequenceNumbers) {
  Ready();
  ASSERT_TRUE(Send(3));
  timing_->now += 0.5;
  ASSERT_TRUE(Send(3));
  ASSERT_EQ(2u, network_.sent.size());
  const std::string& first = network_.sent[0];
  ASSERT_EQ(12u + 4u + 3u, first.size());
  EXPECT_EQ('\x80', first[0]);
  EXPECT_EQ(101, first[1]);
  EXPECT_EQ(std::string(4, '\0'), first.substr(12, 4));
  EXPECT_EQ("xxx", first.substr(16));
  RtpHeader a, b;
  ASSERT_TRUE(GetRtpHeader(first.data(), first.size(), &a));
  ASSERT_TRUE(GetRtpHeader(network_.sent[1].data(), network_.sent[1].size(), &b));
  EXPECT_EQ(42u, a.ssrc);
  // The first sequence number may be anything, so the modulo covers the step from 65535 to 0.
  EXPECT_EQ((a.seq_num + 1) % 65536, b.seq_num);
  // Half a second at the codec's 90000 ticks: 0.5 * 90000 = 45000. The unsigned difference also
  // holds across a wrap.
  EXPECT_EQ(45000u, b.timestamp - a.timestamp);
  // Removing the stream drops its clock; the stream can come back.
  EXPECT_TRUE(channel_->RemoveSendStream(42));
  EXPECT_FALSE(channel_->RemoveSendStream(42));
  EXPECT_FALSE(Send(3));
  EXPECT_FALSE(channel_->AddSendStream(StreamParams()));
  EXPECT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(42)));
  EXPECT_FALSE(channel_->AddSendStream(StreamParams::CreateLegacy(42)));
}

TEST_F(RtpDataMediaChannelTest, DropsWhatItCannotDeliver) {
  ASSERT_TRUE(channel_->SetRecvCodecs(engine_.data_codecs()));
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(7)));
  EXPECT_FALSE(channel_->AddRecvStream(StreamParams::CreateLegacy(7)));
  auto deliver = [&](drell_base::Buffer packet) { channel_->OnPacketReceived(&packet); };
  auto packet = [](uint32_t ssrc, int pt, size_t extra) {
    drell_base::Buffer p = test::RtpPacket(ssrc, 9, extra, pt);
    return p;
  };
  deliver(packet(7, 101, 4));
  EXPECT_TRUE(received_.got.empty());  // not receiving
  channel_->SetReceive(true);
  // extra counts the bytes after the 12-byte RTP header, four of which are reserved: 0 is too
  // short and dropped, 4 delivers an empty payload, 9 delivers 5 bytes. The last two cases have an
  // SSRC without a stream and a payload type without a codec.
  struct Case {
    uint32_t ssrc;
    int pt;
    size_t extra;
    bool delivered;
    size_t payload;
  } cases[] = {{7, 101, 0, false, 0}, {7, 101, 4, true, 0}, {7, 101, 9, true, 5},
               {8, 101, 9, false, 0}, {7, 100, 9, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    received_.got.clear();
    deliver(packet(c.ssrc, c.pt, c.extra));
    ASSERT_EQ(c.delivered ? 1u : 0u, received_.got.size());
    if (c.delivered) {
      EXPECT_EQ(c.payload, received_.got[0].second.size());
      EXPECT_EQ(7u, received_.got[0].first.ssrc);
      EXPECT_EQ(9, received_.got[0].first.seq_num);
    }
  }
  EXPECT_TRUE(channel_->RemoveRecvStream(7));
  received_.got.clear();
  deliver(packet(7, 101, 9));
  EXPECT_TRUE(received_.got.empty());
}

}  // namespace
}  // namespace corvid
