// The RTP sender and its audio side (headers, markers, telephone events,
// RED, resends) and the receive side's audio strategy.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

// Drives an RTPSender whose clock stands still until a test moves it and whose packets land in a
// recording transport, then checks the recorded bytes by raw offset or through the header parser.
// The second fixture goes the other way: it hands built packets to a whole RtpRtcp module and
// looks at what reached its data callback. Parse() records a failed parse as a test failure but
// still returns the header, so a caller may go on to compare fields that were never filled.
OstraRTPHeader Parse(const std::vector<uint8_t>& packet, const RtpHeaderExtensionMap* map = nullptr) {
  OstraRTPHeader header;
  EXPECT_TRUE(RTPHeaderParser(packet.data(), static_cast<uint32_t>(packet.size())).Parse(header, map));
  return header;
}

class RtpSenderTest : public ::testing::Test {
 protected:
  // The sender keeps pointers to the clock and the transport, so both are declared before it:
  // built first, destroyed last.
  test::SimulatedClock clock_;
  test::RecordingTransport transport_;
  RTPSender sender_{7, true, &clock_, &transport_, nullptr, nullptr};
};

TEST_F(RtpSenderTest, HeadersCountOnAndCarryCsrcsAndTheOffsetElement) {
  uint8_t buffer[1500];
  // Read before any header is built: the first header takes this very number, so the second one
  // carries seq + 1.
  const uint16_t seq = sender_.SequenceNumber();
  ASSERT_EQ(12, sender_.BuildRTPheader(buffer, 0, false, 100));
  const uint32_t first = ReadBigEndian32(buffer + 4);
  // With the last argument false the passed timestamp of 0 is not used: the header continues from
  // the previous timestamp plus one.
  ASSERT_EQ(12, sender_.BuildRTPheader(buffer, 0, false, 0, false));
  EXPECT_EQ(first + 1, ReadBigEndian32(buffer + 4));
  EXPECT_EQ(static_cast<uint16_t>(seq + 1), ReadBigEndian16(buffer + 2));

  const uint32_t csrcs[15] = {0xabcdef01};
  sender_.SetCSRCs(csrcs, 1);
  ASSERT_EQ(0, sender_.RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1));
  const int32_t length = sender_.BuildRTPheader(buffer, 0, true, 0);
  // 12 fixed bytes, 4 for the CSRC, 4 for the extension block's header and 4 for the offset
  // element.
  ASSERT_EQ(24, length);
  EXPECT_EQ(0x91, buffer[0]);  // X and one CSRC
  EXPECT_EQ(0xbe, buffer[16]);
  EXPECT_EQ(0xde, buffer[17]);
  // Id 1 in the high four bits; the low four hold the data length minus one, so 2 means three
  // bytes of offset.
  EXPECT_EQ(0x12, buffer[20]);
  std::vector<uint8_t> packet(buffer, buffer + length);
  OstraRTPHeader header = Parse(packet);
  EXPECT_TRUE(sender_.UpdateTransmissionTimeOffset(packet.data(), static_cast<uint16_t>(packet.size()), header, 5));
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionTransmissionTimeOffset, 1);
  // The 5 ms passed above are written in 90 kHz units: 5 * 90 = 450. The map must use the sender's
  // id 1, or the element would not be recognised.
  EXPECT_EQ(450, Parse(packet, &map).extension.transmissionTimeOffset);

  // The header's CSRC count has four bits, so 15 is the most it can express; the refusal shows
  // when the header is built.
  uint32_t sixteen[16] = {0};
  sender_.SetCSRCs(sixteen, 16);
  EXPECT_EQ(-1, sender_.BuildRTPheader(buffer, 0, false, 0));
}

TEST_F(RtpSenderTest, MaxPayloadLengthLimitsAndMediaFlag) {
  EXPECT_EQ(-1, sender_.SetMaxPayloadLength(99, 28));
  EXPECT_EQ(0, sender_.SetMaxPayloadLength(100, 28));
  EXPECT_EQ(-1, sender_.SetMaxPayloadLength(1501, 28));
  ASSERT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 64000));
  sender_.SetSendingMediaStatus(false);
  const uint8_t payload[40] = {0};
  // With media off the call still reports success, so a caller cannot tell from the result that
  // nothing was sent.
  EXPECT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 0, -1, payload, 40, nullptr));
  EXPECT_TRUE(transport_.rtp.empty());
  sender_.SetSendingMediaStatus(true);
  // Payload type 8 was never registered, so the frame is refused now that media is on.
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, 8, 0, -1, payload, 40, nullptr));
  // Same name and type with another rate: the rate is taken; another name fails.
  EXPECT_EQ(0, sender_.RegisterPayload("pcmu", 0, 8000, 1, 0));
  EXPECT_EQ(-1, sender_.RegisterPayload("PCMA", 0, 8000, 1, 0));
}

// The marker goes on the first speech packet, on speech that follows comfort noise, and on a
// change of payload type in the middle of speech (0 to 8 in the sixth frame). Comfort noise itself
// never carries it here.
TEST_F(RtpSenderTest, MarkerBitStartsEachSpeechBurst) {
  ASSERT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, sender_.RegisterPayload("PCMA", 8, 8000, 1, 0));
  ASSERT_EQ(0, sender_.RegisterPayload("CN", 13, 8000, 1, 0));
  const uint8_t payload[40] = {1};
  struct {
    FrameType type;
    int8_t payloadType;
    bool marker;
  } const frames[] = {
      {kAudioFrameSpeech, 0, true},  {kAudioFrameSpeech, 0, false}, {kAudioFrameCN, 13, false},
      {kAudioFrameCN, 13, false},    {kAudioFrameSpeech, 0, true},  {kAudioFrameSpeech, 8, true},
      {kAudioFrameSpeech, 8, false},
  };
  uint32_t timestamp = 0;
  for (const auto& f : frames) {
    ASSERT_EQ(0, sender_.SendOutgoingData(f.type, f.payloadType, timestamp, -1, payload, 40, nullptr));
    timestamp += 160;
  }
  ASSERT_EQ(7u, transport_.rtp.size());
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(frames[i].marker, Parse(transport_.rtp[i]).header.markerBit) << i;
  }
}

TEST_F(RtpSenderTest, TelephoneEventPacketsFollowTheFrames) {
  const uint8_t payload[40] = {0};
  // Refused while no telephone-event payload type is registered.
  EXPECT_EQ(-1, sender_.SendTelephoneEvent(5, 100, 10));
  ASSERT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, sender_.RegisterPayload("telephone-event", 106, 8000, 1, 0));
  clock_.AdvanceMs(1000);
  // This only queues the event. The audio frames sent below drive it, and while it runs its
  // packets take the place of the audio.
  ASSERT_EQ(0, sender_.SendTelephoneEvent(5, 100, 10));
  const uint32_t T = 8000;
  // 100 ms at 8000 Hz are 800 timestamp units, so six frames of 160 cover the event from start to
  // end.
  for (uint32_t t = T; t <= T + 800; t += 160) {
    ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, t, -1, payload, 40, nullptr));
    clock_.AdvanceMs(20);
  }
  // T: starts the event (duration 0, nothing); T+160 .. T+640 one packet
  // each; T+800 ends it: three packets.
  ASSERT_EQ(4u + 3u, transport_.rtp.size());
  const auto first = Parse(transport_.rtp[0]);
  EXPECT_EQ(106, first.header.payloadType);
  EXPECT_TRUE(first.header.markerBit);
  // The event payload follows the 12-byte header: event code, end bit with volume, then a 16-bit
  // duration that grows by 160 with each frame.
  EXPECT_EQ(160, ReadBigEndian16(transport_.rtp[0].data() + 14));
  EXPECT_FALSE(Parse(transport_.rtp[1]).header.markerBit);
  for (size_t i = 4; i < 7; ++i) {
    const auto& p = transport_.rtp[i];
    EXPECT_EQ(5, p[12]);
    EXPECT_EQ(0x80 | 10, p[13]);
    EXPECT_EQ(800, ReadBigEndian16(p.data() + 14));
    // The end packets repeat one payload and keep the timestamp of the event's start, but each
    // takes a sequence number of its own, so a receiver sees three packets of one event.
    EXPECT_EQ(first.header.timestamp, Parse(p).header.timestamp);
    EXPECT_EQ(static_cast<uint16_t>(Parse(transport_.rtp[i - 1]).header.sequenceNumber + 1),
              Parse(p).header.sequenceNumber);
  }
  int8_t key = 0;
  EXPECT_TRUE(sender_.SendTelephoneEventActive(key));
  EXPECT_EQ(5, key);
  // No audio frame is sent in this loop, so nothing drains the queue and the call after it finds
  // no room.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, sender_.SendTelephoneEvent(1, 100, 0));
  EXPECT_EQ(-1, sender_.SendTelephoneEvent(1, 100, 0));
}

TEST_F(RtpSenderTest, RedCarriesBothBlocksAndRefusesALongRedundantBlock) {
  ASSERT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, sender_.SetRED(127));
  // Large enough that the oversized case at the end (40 + 1024 bytes) still lies inside the
  // buffer.
  std::vector<uint8_t> frame(1100, 0x33);
  RTPFragmentationHeader fragmentation;
  // Fragment 0 is the current block and fragment 1 the redundant one, whose header comes first in
  // the packet.
  fragmentation.fragmentationVectorSize = 2;
  fragmentation.fragmentationOffset[0] = 0;
  fragmentation.fragmentationLength[0] = 40;
  fragmentation.fragmentationPlType[0] = 0;
  fragmentation.fragmentationOffset[1] = 40;
  fragmentation.fragmentationLength[1] = 30;
  fragmentation.fragmentationPlType[1] = 0;
  const uint8_t payload[40] = {0};
  ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 0, -1, payload, 40, nullptr));  // marker frame
  ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 160, -1, frame.data(), 70, &fragmentation));
  ASSERT_EQ(2u, transport_.rtp.size());
  const auto& red = transport_.rtp[1];
  EXPECT_EQ(127, Parse(red).header.payloadType);
  // The top bit says another block header follows; the low seven bits are the redundant block's
  // payload type, 0.
  EXPECT_EQ(0x80, red[12]);
  // These 24 bits hold a 14-bit timestamp offset and a 10-bit length. 160 and 30 give 0x02801e,
  // and the 160 matches the step from the frame before.
  const uint32_t word = (red[13] << 16) | (red[14] << 8) | red[15];
  EXPECT_EQ(160u, word >> 10);
  EXPECT_EQ(30u, word & 0x3ff);
  EXPECT_EQ(0, red[16]);
  // The five bytes are the redundant block's four-byte header and the current block's single byte.
  EXPECT_EQ(12u + 5 + 30 + 40, red.size());
  // One more than the 1023 that ten bits can hold. The whole frame is refused and no packet
  // leaves.
  fragmentation.fragmentationLength[1] = 1024;
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 320, -1, frame.data(), 1100, &fragmentation));
  EXPECT_EQ(2u, transport_.rtp.size());
}

TEST_F(RtpSenderTest, NackResendsStoredPacketsWithinTheBudget) {
  ASSERT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 0));
  sender_.SetStorePacketsStatus(true, 10);
  const uint8_t payload[160] = {0};
  for (int i = 0; i < 11; ++i) {
    ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, i * 160u, -1, payload, 160, nullptr));
    clock_.AdvanceMs(20);
  }
  std::vector<uint16_t> seqs;
  for (const auto& p : transport_.rtp) seqs.push_back(Parse(p).header.sequenceNumber);
  transport_.rtp.clear();
  // The first packet fell out of the ten slots.
  EXPECT_EQ(0, sender_.ReSendPacket(seqs[0]));
  // A positive result means the packet went out. Both a packet no longer stored and one resent too
  // recently give 0, so 0 is not an error.
  EXPECT_GT(sender_.ReSendPacket(seqs[5]), 0);
  ASSERT_EQ(1u, transport_.rtp.size());
  EXPECT_EQ(seqs[5], Parse(transport_.rtp[0]).header.sequenceNumber);
  // Resent within 5 + RTT: skipped.
  EXPECT_EQ(0, sender_.ReSendPacket(seqs[5], 105));
  // 100 kbit/s and 100 ms allow 1250 bytes per round trip: 172-byte packets,
  // so the eighth takes the sum past it and ends the list.
  sender_.SetTargetSendBitrate(100000);
  // Moves past the 5 ms plus round trip since the resend above, so that seqs[5] is eligible again.
  clock_.AdvanceMs(1000);
  transport_.rtp.clear();
  // All ten packets still stored are asked for, so it is the budget that stops the list and not a
  // lack of packets.
  std::vector<uint16_t> nack(seqs.begin() + 1, seqs.end());
  sender_.OnReceivedNACK(static_cast<uint16_t>(nack.size()), nack.data(), 100);
  // Seven packets make 1204 bytes, still under 1250; the eighth makes 1376 and is the last one
  // sent.
  EXPECT_EQ(8u, transport_.rtp.size());
}

class AudioReceiveTest : public ::testing::Test {
 protected:
  class Data : public RtpDataCallback {
   public:
    int32_t OnReceivedPayloadData(const uint8_t* data, uint16_t size, const OstraRTPHeader* header) override {
      types.push_back(header->header.payloadType);
      sizes.push_back(size);
      // An empty payload is recorded as -1, which no byte can equal, and data is not read.
      firstBytes.push_back(size > 0 ? data[0] : -1);
      frameTypes.push_back(header->frameType);
      return 0;
    }
    std::vector<int> types, sizes, firstBytes, frameTypes;
  };
  void SetUp() override {
    RtpRtcp::Configuration configuration;
    configuration.audio = true;
    configuration.clock = &clock_;
    configuration.incoming_data = &data_;
    module_.reset(RtpRtcp::CreateRtpRtcp(configuration));
    ASSERT_EQ(0, module_->RegisterReceivePayload(test::Pcmu()));
    ASSERT_EQ(0, module_->RegisterReceivePayload(test::Codec(127, "red", 8000)));
    ASSERT_EQ(0, module_->RegisterReceivePayload(test::Codec(13, "CN", 8000)));
    ASSERT_EQ(0, module_->RegisterReceivePayload(test::Codec(106, "telephone-event", 8000)));
  }
  int32_t Deliver(std::vector<uint8_t> packet) {
    return module_->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size()));
  }
  // The module is given raw pointers to the clock and the callback, so it is declared after them
  // and destroyed first.
  test::SimulatedClock clock_;
  Data data_;
  std::unique_ptr<RtpRtcp> module_;
};

TEST_F(AudioReceiveTest, RedSingleBlockCnAndTelephoneEvents) {
  EXPECT_EQ(0, module_->RegisterReceivePayload(test::Pcmu()));  // again: same name and type
  EXPECT_EQ(-1, module_->RegisterReceivePayload(test::Codec(0, "PCMA", 8000)));
  auto red = test::RtpPacket(127, false, 1, 160, 9, 21);
  // A clear top bit marks the last block header. One header byte of the 21 leaves the 20 bytes
  // expected below.
  red[12] = 0;  // one block of type 0
  EXPECT_EQ(0, Deliver(red));
  auto cn = test::RtpPacket(13, false, 2, 320, 9, 1);
  EXPECT_EQ(0, Deliver(cn));
  // Six bytes are not a whole number of four-byte events and are refused; the 48 bytes of the next
  // packet are twelve events and are accepted.
  auto event = test::RtpPacket(106, false, 3, 480, 9, 6);
  EXPECT_EQ(-1, Deliver(event));
  auto events = test::RtpPacket(106, false, 4, 480, 9, 48);
  EXPECT_EQ(0, Deliver(events));
  // Padding longer than the payload.
  auto padded = test::RtpPacket(0, false, 5, 640, 9, 4);
  // Sets the padding bit, which makes the last byte the padding length: 200 against a payload of
  // 4.
  padded[0] |= 0x20;
  padded.back() = 200;
  EXPECT_EQ(-1, Deliver(padded));
  // Only the RED and comfort noise packets reach the callback. The accepted telephone events are
  // not passed on as payload data.
  ASSERT_EQ(2u, data_.types.size());
  EXPECT_EQ(0, data_.types[0]);
  EXPECT_EQ(20, data_.sizes[0]);
  EXPECT_EQ(13, data_.types[1]);
  EXPECT_EQ(kAudioFrameCN, data_.frameTypes[1]);
}

}  // namespace
}  // namespace ostra
