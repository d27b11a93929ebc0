// The video sender over a sender that records what it is given, and two
// video modules on one loopback: generic and VP8 frames, RED with FEC, a
// lost packet coming back, and failures that must be reported.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender_video.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

// Writes plain 12-byte headers and keeps every packet with its storage.
class RecordingSender : public RTPSenderInterface {
 public:
  struct Sent {
    // Header and payload lie here as one run of bytes, so the tests index from the RTP header:
    // byte 1 holds the marker and payload type, and byte 12 is the first byte after the header.
    std::vector<uint8_t> bytes;
    uint16_t headerLength;
    StorageType storage;
  };
  uint32_t SSRC() const override { return 0x5eed; }
  uint32_t Timestamp() const override { return timestamp_; }
  // Returns the header length, as the caller builds its payload behind it. Each header takes the
  // next sequence number, starting at 1000, and the capture time is written as it was given. The
  // two unnamed flags have no effect here.
  int32_t BuildRTPheader(uint8_t* buffer, int8_t payloadType, bool marker, uint32_t captureTimeStamp, bool,
                         bool) override {
    buffer[0] = 0x80;
    buffer[1] = static_cast<uint8_t>(payloadType | (marker ? 0x80 : 0));
    WriteBigEndian16(buffer + 2, sequence_++);
    timestamp_ = captureTimeStamp;
    WriteBigEndian32(buffer + 4, captureTimeStamp);
    WriteBigEndian32(buffer + 8, SSRC());
    return 12;
  }
  uint16_t RTPHeaderLength() const override { return 12; }
  uint16_t IncrementSequenceNumber() override { return sequence_++; }
  uint16_t SequenceNumber() const override { return sequence_; }
  uint16_t MaxPayloadLength() const override { return maxPayload; }
  uint16_t MaxDataPayloadLength() const override {
    // The FEC overhead has to come off here, or a packet filled to this limit would outgrow
    // maxPayload once RED and FEC are on. With 1460 and an overhead of 19, 1429 bytes remain.
    return static_cast<uint16_t>(maxPayload - 12 - (video != nullptr ? video->FECPacketOverhead() : 0));
  }
  uint16_t PacketOverHead() const override { return 28; }
  uint16_t ActualSendBitrateKbit() const override { return 0; }
  int32_t SendToNetwork(uint8_t* buffer, uint16_t payloadLength, uint16_t headerLength, int64_t,
                        StorageType storage) override {
    // payloadLength does not count the header, so both lengths are added to copy the whole packet.
    // The copy is kept before failure is decided, so packets reported as failed are in sent too.
    sent.push_back({std::vector<uint8_t>(buffer, buffer + payloadLength + headerLength), headerLength, storage});
    // With failFrom at 1 the first packet makes the size 1 and passes, and the second makes it 2
    // and fails, as do those after it. A negative value turns failing off. The count is the size
    // of sent, so clearing sent starts it again.
    const bool fail = failFrom >= 0 && static_cast<int>(sent.size()) > failFrom;
    return fail ? -1 : 0;
  }
  std::vector<Sent> sent;
  uint16_t maxPayload = 1460;
  int failFrom = -1;  // the packets after this many fail
  // Set by the fixture once both objects exist. It is null while the video sender is being
  // constructed, which is why MaxDataPayloadLength checks it.
  RTPSenderVideo* video = nullptr;

 private:
  uint16_t sequence_ = 1000;
  uint32_t timestamp_ = 0;
};

class VideoSender : public ::testing::Test {
 protected:
  // The two objects point at each other: video_ takes the sender's address in the initializer
  // list, and the way back is set in the body, when video_ is complete.
  VideoSender() : video_(0, &clock_, &sender_) { sender_.video = &video_; }
  std::vector<uint8_t> Frame(size_t size, bool key = false) {
    std::vector<uint8_t> frame(size);
    // The bytes step by 7 and repeat only after 256, so a payload taken from a slightly wrong
    // offset does not compare equal.
    for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    // In VP8 the lowest bit of the first byte is 0 for a key frame and 1 for a delta frame. The
    // write needs a size of at least 1.
    frame[0] = key ? 0x00 : 0x01;
    return frame;
  }
  test::SimulatedClock clock_;
  RecordingSender sender_;
  // Declared last because it holds pointers to clock_ and sender_: they are constructed before it
  // and destroyed after it.
  RTPSenderVideo video_;
};

// VP8 matches in either case, while I420 and generic both end up as the generic type. The type
// given for a refused name is never compared.
TEST_F(VideoSender, RegistersOnlyTheNamesItCanSend) {
  struct Case {
    const char* name;
    int result;
    RtpVideoCodecTypes type;
  } cases[] = {{"VP8", 0, kRtpVp8Video},     {"vp8", 0, kRtpVp8Video}, {"I420", 0, kRtpGenericVideo},
               {"generic", 0, kRtpGenericVideo}, {"H264", -1, kRtpGenericVideo}, {"ULPFEC", -1, kRtpGenericVideo}};
  for (const Case& c : cases) {
    char name[32] = {0};
    snprintf(name, sizeof(name), "%s", c.name);
    Payload* payload = nullptr;
    EXPECT_EQ(video_.RegisterVideoPayload(name, 100, 500, payload), c.result) << c.name;
    if (c.result != 0) {
      // A refused name must leave the pointer as it was, so there is nothing to delete on this
      // path.
      EXPECT_EQ(payload, nullptr);
      continue;
    }
    ASSERT_NE(payload, nullptr);
    EXPECT_FALSE(payload->audio);
    EXPECT_EQ(payload->typeSpecific.Video.videoCodecType, c.type) << c.name;
    EXPECT_EQ(payload->typeSpecific.Video.maxRate, 500u);
    // The payload that registration hands out belongs to the caller.
    delete payload;
  }
}

TEST_F(VideoSender, GenericKeyFrameInTwoPackets) {
  sender_.maxPayload = 1013;  // 1,000 bytes of data after the header byte
  const std::vector<uint8_t> frame = Frame(2000, true);
  ASSERT_EQ(video_.SendVideo(kRtpGenericVideo, kVideoFrameKey, 100, 9000, 1, frame.data(), 2000, nullptr, nullptr,
                             nullptr),
            0);
  ASSERT_EQ(sender_.sent.size(), 2u);
  // 12 bytes of RTP header, 1 byte of generic video header and half of the 2000-byte frame.
  EXPECT_EQ(sender_.sent[0].bytes.size(), 12u + 1 + 1000);
  // Both packets carry bit 0x01 of the key frame, and only the first carries 0x02, which marks the
  // start of the frame.
  EXPECT_EQ(sender_.sent[0].bytes[12], 0x03);
  EXPECT_EQ(sender_.sent[1].bytes[12], 0x01);
  // The marker is the top bit of the second RTP byte and belongs on the last packet of the frame
  // alone.
  EXPECT_EQ(sender_.sent[0].bytes[1] & 0x80, 0);
  EXPECT_EQ(sender_.sent[1].bytes[1] & 0x80, 0x80);
  // Offset 13 skips the RTP header and the generic header byte; the second packet must go on at
  // byte 1000 of the frame.
  EXPECT_EQ(0, memcmp(sender_.sent[1].bytes.data() + 13, frame.data() + 1000, 1000));
  // An empty frame is an error, not a frame of zero packets.
  EXPECT_EQ(video_.SendVideo(kRtpGenericVideo, kVideoFrameKey, 100, 9000, 1, frame.data(), 0, nullptr, nullptr,
                             nullptr),
            -1);
}

// A frame without a temporal layer is treated like layer 0 under the base layer setting. Under the
// higher layers setting, layer 0 itself is not kept for retransmission.
TEST_F(VideoSender, StorageFollowsTheTemporalLayer) {
  struct Case {
    int settings;
    int8_t temporalIdx;
    StorageType storage;
  } cases[] = {
      {kRetransmitBaseLayer, kNoTemporalIdx, kAllowRetransmission},
      {kRetransmitBaseLayer, 0, kAllowRetransmission},
      {kRetransmitBaseLayer, 1, kDontRetransmit},
      {kRetransmitOff, 0, kDontRetransmit},
      {kRetransmitHigherLayers, 2, kAllowRetransmission},
      {kRetransmitHigherLayers, 0, kDontRetransmit},
  };
  // Checks the default, so it has to come before the loop changes the setting.
  EXPECT_EQ(video_.SelectiveRetransmissions(), kRetransmitBaseLayer);
  for (const Case& c : cases) {
    sender_.sent.clear();
    video_.SetSelectiveRetransmissions(static_cast<uint8_t>(c.settings));
    RTPVideoHeader hdr;
    hdr.VP8.temporalIdx = c.temporalIdx;
    const std::vector<uint8_t> frame = Frame(3000);
    ASSERT_EQ(video_.SendVideo(kRtpVp8Video, kVideoFrameDelta, 100, 9000, 1, frame.data(), 3000, nullptr, nullptr,
                               &hdr),
              0);
    // At most 1448 bytes fit in a packet with FEC off, so two hold no more than 2896 and a
    // 3000-byte frame takes three.
    ASSERT_EQ(sender_.sent.size(), 3u);
    for (const auto& sent : sender_.sent) {
      EXPECT_EQ(sent.storage, c.storage) << c.settings << " " << int{c.temporalIdx};
    }
  }
}

TEST_F(VideoSender, FailedPacketsMakeTheFrameFail) {
  // The first packet of the frame succeeds and the following ones fail, so the error has to be
  // carried to the result from the middle of the frame.
  sender_.failFrom = 1;
  const std::vector<uint8_t> frame = Frame(4000);
  RTPVideoHeader hdr;
  EXPECT_EQ(video_.SendVideo(kRtpVp8Video, kVideoFrameDelta, 100, 9000, 1, frame.data(), 4000, nullptr, nullptr, &hdr),
            -1);
  EXPECT_EQ(sender_.sent.size(), 3u) << "the rest of the frame still went out";
  // Clearing also restarts the failure count, so the generic frame again gets one good packet
  // before the failures.
  sender_.sent.clear();
  EXPECT_EQ(video_.SendVideo(kRtpGenericVideo, kVideoFrameDelta, 100, 9000, 1, frame.data(), 4000, nullptr, nullptr,
                             nullptr),
            -1);
}

// No FEC parameters are set here, so FEC is on but its rate stays at the default. The media must
// still be wrapped in RED.
TEST_F(VideoSender, FecRateZeroSendsRedMediaOnly) {
  ASSERT_EQ(video_.SetGenericFECStatus(true, 96, 97), 0);
  EXPECT_EQ(video_.FECPacketOverhead(), 19);
  const std::vector<uint8_t> frame = Frame(3000);
  RTPVideoHeader hdr;
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(video_.SendVideo(kRtpVp8Video, kVideoFrameDelta, 100, 9000 + f, 1, frame.data(), 3000, nullptr,
                               nullptr, &hdr),
              0);
  }
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(sender_.sent.empty());
  for (const auto& sent : sender_.sent) {
    EXPECT_EQ(sent.bytes[1] & 0x7f, 96);
    // Byte 12 is the RED header, which holds the real payload type. Its top bit is clear on the
    // last block, so comparing the whole byte with 100 also shows that no other block follows.
    EXPECT_EQ(sent.bytes[12], 100) << "every block is media";
    EXPECT_LE(sent.bytes.size(), sender_.maxPayload);
  }
  bool enabled = false;
  uint8_t red = 0, fec = 0;
  video_.GenericFECStatus(enabled, red, fec);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(red, 96);
  EXPECT_EQ(fec, 97);
}

TEST_F(VideoSender, FecPacketsFollowTheFrameInRed) {
  ASSERT_EQ(video_.SetGenericFECStatus(true, 96, 97), 0);
  FecProtectionParams params;
  // The same parameters go into both arguments below, so the result does not depend on which of
  // the two is used for this frame.
  params.fec_rate = 128;
  video_.SetFecParameters(&params, &params);
  const std::vector<uint8_t> frame = Frame(5000);
  RTPVideoHeader hdr;
  ASSERT_EQ(video_.SendVideo(kRtpVp8Video, kVideoFrameDelta, 100, 9000, 1, frame.data(), 5000, nullptr, nullptr, &hdr),
            0);
  int media = 0, fec = 0;
  for (const auto& sent : sender_.sent) {
    if (sent.bytes[12] == 100) ++media;
    if (sent.bytes[12] == 97) {
      ++fec;
      // Comparing the whole byte covers the marker too: with it set the byte would be 224.
      EXPECT_EQ(sent.bytes[1], 96) << "no marker on FEC";
      // The media of this frame may be retransmitted under the default setting, so FEC packets
      // need a storage type of their own.
      EXPECT_EQ(sent.storage, kDontRetransmit);
      EXPECT_LE(sent.bytes.size(), sender_.maxPayload);
    }
  }
  // With 1429 bytes at most for each packet, three hold up to 4287 and four are needed for 5000.
  EXPECT_EQ(media, 4);
  EXPECT_EQ(fec, ForwardErrorCorrection::NumFecPackets(4, 128));
}

TEST_F(VideoSender, IntraRequestIsAnRfc2032Packet) {
  ASSERT_EQ(video_.SendRTPIntraRequest(), 0);
  ASSERT_EQ(sender_.sent.size(), 1u);
  // The length field counts 32-bit words less one, so 8 bytes give 1. The last four bytes are the
  // SSRC 0x5eed, which RecordingSender returns.
  EXPECT_EQ(sender_.sent[0].bytes, (std::vector<uint8_t>{0x80, 192, 0, 1, 0, 0, 0x5e, 0xed}));
}

// Two video modules: what the first sends reaches the second unless dropped.
class VideoLoopback : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running on modules that did not register.
  void SetUp() override { ASSERT_TRUE(pair_.Register()); }
  // The numbers in dropped are positions in the order sent since the last delivery, starting at 0;
  // they are not sequence numbers.
  void Deliver(const std::vector<int>& dropped = {}) { pair_.Deliver(dropped); }
  std::vector<uint8_t> Frame(size_t size, bool key) {
    std::vector<uint8_t> frame(size);
    for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 11 + size);
    frame[0] = key ? 0x00 : 0x01;
    // A VP8 key frame starts with a 3-byte tag, the start code 9d 01 2a, and the width and height
    // in little-endian order. The receiver reads the picture size from there, so the pattern must
    // not cover those bytes.
    if (key && size >= 10) {
      frame[3] = 0x9d, frame[4] = 0x01, frame[5] = 0x2a;
      frame[6] = 0x40, frame[7] = 0x01, frame[8] = 0xf0, frame[9] = 0x00;  // 320x240
    }
    return frame;
  }
  // Joins in order of arrival, which equals frame order only when nothing is lost. The recovery
  // test sorts by sequence number instead.
  std::vector<uint8_t> Joined(size_t from = 0) const {
    std::vector<uint8_t> joined;
    for (size_t i = from; i < collector_.payloads.size(); ++i) {
      joined.insert(joined.end(), collector_.payloads[i].begin(), collector_.payloads[i].end());
    }
    return joined;
  }
  test::VideoModulePair pair_;
  // These references are bound to members of pair_, so pair_ has to stay declared above them.
  test::SimulatedClock& clock_ = pair_.clock;
  test::RecordingTransport& transport_ = pair_.transport;
  test::FrameCollector& collector_ = pair_.collector;
  std::unique_ptr<RtpRtcp>& sender_ = pair_.sender;
};

TEST_F(VideoLoopback, Vp8KeyFrameArrivesWithItsDescriptor) {
  const std::vector<uint8_t> frame = Frame(4000, true);
  RTPVideoHeader hdr;
  hdr.VP8.pictureId = 300;
  hdr.VP8.temporalIdx = 0;
  ASSERT_EQ(sender_->SendOutgoingData(kVideoFrameKey, 100, 3000, clock_.TimeInMilliseconds(), frame.data(), 4000,
                                      nullptr, nullptr, &hdr),
            0);
  EXPECT_EQ(sender_->SendVideoCodec(), kRtpVp8Video);
  ASSERT_EQ(transport_.rtp.size(), 3u);
  Deliver();
  ASSERT_EQ(collector_.payloads.size(), 3u);
  // Equality with the input also shows that the descriptor was taken off each packet.
  EXPECT_EQ(Joined(), frame);
  const OstraRTPHeader& first = collector_.headers[0];
  EXPECT_EQ(first.frameType, kVideoFrameKey);
  EXPECT_TRUE(first.video.isFirstPacket);
  EXPECT_EQ(first.video.codec, kRtpVideoKindVp8);
  EXPECT_EQ(first.video.VP8.pictureId, 300);
  EXPECT_EQ(first.video.VP8.temporalIdx, 0);
  EXPECT_EQ(first.video.width, 320);
  EXPECT_EQ(first.video.height, 240);
  EXPECT_FALSE(collector_.headers[1].video.isFirstPacket);
  EXPECT_TRUE(collector_.headers[2].header.markerBit);
}

TEST_F(VideoLoopback, GenericDeltaFrameArrives) {
  const std::vector<uint8_t> frame = Frame(3500, false);
  // Payload type 101 alone selects the generic format here; no video header is passed.
  ASSERT_EQ(sender_->SendOutgoingData(kVideoFrameDelta, 101, 3000, clock_.TimeInMilliseconds(), frame.data(), 3500),
            0);
  Deliver();
  EXPECT_EQ(Joined(), frame);
  ASSERT_FALSE(collector_.headers.empty());
  EXPECT_EQ(collector_.headers[0].frameType, kVideoFrameDelta);
  EXPECT_EQ(collector_.headers[0].video.codec, kRtpVideoKindGeneric);
}

TEST_F(VideoLoopback, LostPacketOfAProtectedFrameIsRecovered) {
  ASSERT_EQ(sender_->SetGenericFECStatus(true, 96, 97), 0);
  FecProtectionParams params;
  params.fec_rate = 100;
  ASSERT_EQ(sender_->SetFecParameters(&params, &params), 0);
  // Each of the four media packets is lost once, from the one that starts the frame to the one
  // with the marker.
  for (int lost = 0; lost < 4; ++lost) {
    SCOPED_TRACE(lost);
    // The collector keeps the payloads of all rounds, so this marks where the current frame
    // begins.
    const size_t before = collector_.payloads.size();
    const std::vector<uint8_t> frame = Frame(5000, lost == 0);
    RTPVideoHeader hdr;
    ASSERT_EQ(sender_->SendOutgoingData(lost == 0 ? kVideoFrameKey : kVideoFrameDelta, 100,
                                        static_cast<uint32_t>(3000 * (lost + 1)), clock_.TimeInMilliseconds(),
                                        frame.data(), 5000, nullptr, nullptr, &hdr),
              0);
    // The transport holds this frame alone, since Deliver empties it after each round.
    ASSERT_EQ(transport_.rtp.size(), 4u + ForwardErrorCorrection::NumFecPackets(4, 100));
    Deliver({lost});
    std::map<uint16_t, std::vector<uint8_t>> bySequence;
    for (size_t i = before; i < collector_.payloads.size(); ++i) {
      // A recovered packet can arrive after packets that follow it in the frame. Keying by
      // sequence number restores the order, and a packet delivered twice would still count once.
      bySequence[collector_.headers[i].header.sequenceNumber] = collector_.payloads[i];
    }
    ASSERT_EQ(bySequence.size(), 4u) << "three received and one recovered";
    std::vector<uint8_t> joined;
    for (const auto& [seq, payload] : bySequence) joined.insert(joined.end(), payload.begin(), payload.end());
    EXPECT_EQ(joined, frame);
    // 33 ms goes with the time stamp step of 3000, which is a thirtieth of a second at 90 kHz.
    clock_.AdvanceMs(33);
  }
  EXPECT_GT(collector_.emptyCalls, 0) << "FEC packets reach the channel as empty payloads";
}

}  // namespace
}  // namespace ostra
