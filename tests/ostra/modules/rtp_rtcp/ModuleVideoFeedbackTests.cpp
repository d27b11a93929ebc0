// A video module's feedback as it goes on the wire and as the camera's
// module hears it: key-frame requests by each method, slice loss and
// reference picture indications, video payloads by their codec record, the
// codec received, retransmission on an RTX stream, and the receive side's
// bandwidth estimate sent as TMMBR.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

using RTCPUtility::RTCPPacketTypes;

// Keeps what the camera's module reports when feedback arrives, in order of arrival. Comparing a
// whole vector with a one-element one checks the value and also that the callback ran exactly
// once. For slice loss and reference pictures the SSRC is dropped; for key-frame requests it is
// the value kept.
class IntraRecorder : public RtcpIntraFrameCallback {
 public:
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override { intra.push_back(ssrc); }
  void OnReceivedSLI(uint32_t, uint8_t pictureId) override { sli.push_back(pictureId); }
  void OnReceivedRPSI(uint32_t, uint64_t pictureId) override { rpsi.push_back(pictureId); }
  std::vector<uint32_t> intra;
  std::vector<uint8_t> sli;
  std::vector<uint64_t> rpsi;
};

// An estimator whose answer the test sets by hand. The fields are read anew at each query, so a
// change takes effect the next time the module asks.
class FakeEstimator : public RemoteBitrateEstimator {
 public:
  bool LatestEstimate(std::vector<unsigned int>* ssrcs, unsigned int* bitrateBps) const override {
    // Without an estimate the output arguments are left untouched, so a caller has to go by the
    // return value.
    if (!has) return false;
    *ssrcs = covered;
    *bitrateBps = bitrate;
    return true;
  }
  bool has = false;
  std::vector<unsigned int> covered;
  unsigned int bitrate = 0;
};

// Fills in the type, name and rate of a codec record and leaves the other fields as VideoCodec
// sets them. The rate is in kbit/s. A name too long for the field is cut and still terminated.
VideoCodec VideoCodecRecord(uint8_t plType, const char* name, uint32_t maxBitrateKbit = 0) {
  VideoCodec codec;
  codec.plType = plType;
  snprintf(codec.plName, sizeof(codec.plName), "%s", name);
  codec.maxBitrate = maxBitrateKbit;
  return codec;
}

// A module with recorders for all it sends and reports. It holds the addresses of its sibling
// members, so the object must stay in place, and `module` is declared last so that it is destroyed
// before them. The estimator is not owned and has to outlive this object.
struct VideoEnd {
  VideoEnd(test::SimulatedClock* clock, RemoteBitrateEstimator* estimator = nullptr, bool audio = false) {
    RtpRtcp::Configuration configuration;
    configuration.audio = audio;
    configuration.clock = clock;
    configuration.outgoing_transport = &transport;
    configuration.incoming_data = &collector;
    configuration.intra_frame_callback = &intra;
    configuration.remote_bitrate_estimator = estimator;
    module.reset(RtpRtcp::CreateRtpRtcp(configuration));
  }
  // Carries everything sent so far to the other end, media first, so that the receiver knows the
  // stream before it sees reports on it. Both lists are emptied afterwards; a test that wants to
  // look at the raw packets must do so before this call. Results of the delivery are ignored.
  void DeliverTo(VideoEnd& to) {
    for (const auto& p : transport.rtp) to.module->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()));
    for (const auto& p : transport.rtcp) to.module->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()));
    transport.rtp.clear();
    transport.rtcp.clear();
  }
  test::RecordingTransport transport;
  test::FrameCollector collector;
  IntraRecorder intra;
  std::unique_ptr<RtpRtcp> module;
};

// Every packet of every RTCP datagram sent, with the parser's record of it.
struct ParsedRtcp {
  RTCPPacketTypes type;
  // Held by value, because the parser fills its record again at each step. Read only the part that
  // belongs to `type`.
  RTCPUtility::RTCPPacket packet;
};

std::vector<ParsedRtcp> ParseAll(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::vector<ParsedRtcp> parsed;
  for (const auto& datagram : datagrams) {
    RTCPParser parser(datagram.data(), datagram.size(), true);
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(parser.IsValid());
    for (RTCPPacketTypes t = parser.Begin(); t != RTCPUtility::kRtcpNotValidCode; t = parser.Iterate()) {
      parsed.push_back({t, parser.Packet()});
    }
  }
  return parsed;
}

// Gives the first record of the type, or null when there is none. The pointer leads into the
// vector passed in, so that vector must stay alive and unchanged while the result is used.
const ParsedRtcp* Find(const std::vector<ParsedRtcp>& parsed, RTCPPacketTypes type) {
  for (const ParsedRtcp& p : parsed) {
    if (p.type == type) return &p;
  }
  return nullptr;
}

// The parser reports an RPSI twice: its header, then its bit string.
const ParsedRtcp* FindNth(const std::vector<ParsedRtcp>& parsed, RTCPPacketTypes type, int n) {
  for (const ParsedRtcp& p : parsed) {
    // The count goes down only on records of the right type, because && stops before `n--` on the
    // others. With n = 1 the first match lowers it to 0 and the second is returned.
    if (p.type == type && n-- == 0) return &p;
  }
  return nullptr;
}

// The viewer receives the camera's VP8 stream and sends feedback on it.
class VideoFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, camera_.module->RegisterSendPayload(VideoCodecRecord(test::kVideoVp8Type, "VP8", 2000)));
    ASSERT_EQ(0, viewer_.module->RegisterReceivePayload(VideoCodecRecord(test::kVideoVp8Type, "VP8", 2000)));
    for (VideoEnd* end : {&camera_, &viewer_}) ASSERT_EQ(0, end->module->SetRTCPStatus(kRtcpCompound));
    ASSERT_EQ(0, camera_.module->SetSendingStatus(true));
    // The viewer learns the camera's SSRC from received media. Its feedback names that SSRC, so a
    // frame has to arrive before any test starts.
    SendFrame(3000);
    camera_.DeliverTo(viewer_);
    ASSERT_EQ(camera_.module->SSRC(), viewer_.module->RemoteSSRC());
  }
  void SendFrame(uint32_t timestamp, size_t size = 3000) {
    // Needs a size of at least 1, as the first byte is overwritten below.
    std::vector<uint8_t> frame(size, 0x5a);
    frame[0] = 0x00;  // a VP8 key frame's first byte
    RTPVideoHeader hdr;
    ASSERT_EQ(0, camera_.module->SendOutgoingData(kVideoFrameKey, test::kVideoVp8Type, timestamp,
                                                  clock_.TimeInMilliseconds(), frame.data(),
                                                  static_cast<uint32_t>(size), nullptr, nullptr, &hdr));
  }
  test::SimulatedClock clock_;
  VideoEnd camera_{&clock_};
  VideoEnd viewer_{&clock_};
};

// For each method the request must go out in its own form and in no other. The two RTCP forms are
// then handed to the camera, which must report one request for its own SSRC; the RTP form is
// checked on the wire only.
TEST_F(VideoFeedbackTest, KeyFrameRequestGoesOutByTheChosenMethod) {
  struct Case {
    KeyFrameRequestMethod method;
    RTCPPacketTypes rtcpType;  // kRtcpNotValidCode: an RTP intra request instead
  } const cases[] = {
      {kKeyFrameReqFirRtp, RTCPUtility::kRtcpNotValidCode},
      {kKeyFrameReqPliRtcp, RTCPUtility::kRtcpPsfbPliCode},
      {kKeyFrameReqFirRtcp, RTCPUtility::kRtcpPsfbFirItemCode},
  };
  const uint32_t cameraSsrc = camera_.module->SSRC();
  const uint32_t viewerSsrc = viewer_.module->SSRC();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // All three records are emptied so that a request left from the case before cannot satisfy
    // this one.
    viewer_.transport.rtp.clear();
    viewer_.transport.rtcp.clear();
    camera_.intra.intra.clear();
    ASSERT_EQ(0, viewer_.module->SetKeyFrameRequestMethod(c.method));
    ASSERT_EQ(0, viewer_.module->RequestKeyFrame());
    if (c.rtcpType == RTCPUtility::kRtcpNotValidCode) {
      // RFC 2032's full intra request: version 2, type 192, length 1, our SSRC.
      ASSERT_EQ(1u, viewer_.transport.rtp.size());
      const std::vector<uint8_t> expected = {0x80,
                                             192,
                                             0,
                                             1,
                                             static_cast<uint8_t>(viewerSsrc >> 24),
                                             static_cast<uint8_t>(viewerSsrc >> 16),
                                             static_cast<uint8_t>(viewerSsrc >> 8),
                                             static_cast<uint8_t>(viewerSsrc)};
      EXPECT_EQ(expected, viewer_.transport.rtp[0]);
      EXPECT_TRUE(viewer_.transport.rtcp.empty());
      continue;
    }
    EXPECT_TRUE(viewer_.transport.rtp.empty());
    const std::vector<ParsedRtcp> parsed = ParseAll(viewer_.transport.rtcp);
    const ParsedRtcp* request = Find(parsed, c.rtcpType);
    ASSERT_NE(nullptr, request);
    if (c.rtcpType == RTCPUtility::kRtcpPsfbPliCode) {
      EXPECT_EQ(cameraSsrc, request->packet.PLI.MediaSSRC);
      EXPECT_EQ(viewerSsrc, request->packet.PLI.SenderSSRC);
      EXPECT_EQ(nullptr, Find(parsed, RTCPUtility::kRtcpPsfbFirItemCode));
    } else {
      // A FIR names its target in the item and not in the common header, unlike the PLI above.
      EXPECT_EQ(cameraSsrc, request->packet.FIRItem.SSRC);
      EXPECT_EQ(nullptr, Find(parsed, RTCPUtility::kRtcpPsfbPliCode));
    }
    viewer_.DeliverTo(camera_);
    EXPECT_EQ(std::vector<uint32_t>{cameraSsrc}, camera_.intra.intra);
  }
  // No other method exists; an audio module has no RTP intra request.
  viewer_.transport.rtcp.clear();
  ASSERT_EQ(0, viewer_.module->SetKeyFrameRequestMethod(static_cast<KeyFrameRequestMethod>(0)));
  // The setter accepts the unknown value; it is the request that fails, and it must fail before
  // anything is sent.
  EXPECT_EQ(-1, viewer_.module->RequestKeyFrame());
  EXPECT_TRUE(viewer_.transport.rtp.empty());
  EXPECT_TRUE(viewer_.transport.rtcp.empty());
  VideoEnd audio(&clock_, nullptr, true);
  EXPECT_EQ(-1, audio.module->RequestKeyFrame());
  EXPECT_TRUE(audio.transport.rtp.empty());
}

TEST_F(VideoFeedbackTest, SliceLossCarriesTheSixLowBitsOfThePicture) {
  // The picture field of a slice loss item is six bits wide, so larger values lose their top bits:
  // 0x7f becomes 0x3f and 0xc1 becomes 0x01. The camera must hear the shortened value, not the one
  // passed in.
  struct Case {
    uint8_t pictureId;
    uint8_t onTheWire;
  } const cases[] = {{0, 0}, {0x2a, 0x2a}, {0x3f, 0x3f}, {0x7f, 0x3f}, {0xc1, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pictureId));
    camera_.intra.sli.clear();
    ASSERT_EQ(0, viewer_.module->SendRTCPSliceLossIndication(c.pictureId));
    const std::vector<ParsedRtcp> parsed = ParseAll(viewer_.transport.rtcp);
    const ParsedRtcp* header = Find(parsed, RTCPUtility::kRtcpPsfbSliCode);
    const ParsedRtcp* item = Find(parsed, RTCPUtility::kRtcpPsfbSliItemCode);
    ASSERT_NE(nullptr, header);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(camera_.module->SSRC(), header->packet.SLI.MediaSSRC);
    // The whole picture is lost: from macroblock 0, all 8191 of them.
    EXPECT_EQ(0, item->packet.SLIItem.FirstMB);
    // 8191 is the largest number the 13-bit field can hold.
    EXPECT_EQ(0x1fff, item->packet.SLIItem.NumberOfMB);
    EXPECT_EQ(c.onTheWire, item->packet.SLIItem.PictureId);
    viewer_.DeliverTo(camera_);
    EXPECT_EQ(std::vector<uint8_t>{c.onTheWire}, camera_.intra.sli);
  }
}

TEST_F(VideoFeedbackTest, ReferencePictureIsSentInSevenBitGroups) {
  // The indication names the payload type the viewer itself sends.
  EXPECT_EQ(-1, viewer_.module->SendRTCPReferencePictureSelection(1));
  // Drops whatever the refused call may have left, so that the first case parses its own packets
  // only.
  viewer_.transport.rtcp.clear();
  ASSERT_EQ(0, viewer_.module->RegisterSendPayload(VideoCodecRecord(test::kVideoVp8Type, "VP8")));
  const std::vector<uint8_t> frame(200, 0x00);
  RTPVideoHeader hdr;
  // One sent frame settles which payload type the viewer sends. From here on the indication has a
  // type to name, and the same call succeeds.
  ASSERT_EQ(0, viewer_.module->SendOutgoingData(kVideoFrameKey, test::kVideoVp8Type, 0, clock_.TimeInMilliseconds(),
                                                frame.data(), 200, nullptr, nullptr, &hdr));
  // The values sit on both sides of the group limits: 0x7f fills one group, 0x80 is the first to
  // need two, 0x3fff fills two, and the last has 37 bits and so needs six.
  const uint64_t cases[] = {0, 1, 0x7f, 0x80, 0x3fff, 0x123456789aULL};
  for (const uint64_t pictureId : cases) {
    SCOPED_TRACE(pictureId);
    camera_.intra.rpsi.clear();
    ASSERT_EQ(0, viewer_.module->SendRTCPReferencePictureSelection(pictureId));
    const std::vector<ParsedRtcp> parsed = ParseAll(viewer_.transport.rtcp);
    const ParsedRtcp* header = FindNth(parsed, RTCPUtility::kRtcpPsfbRpsiCode, 0);
    const ParsedRtcp* rpsi = FindNth(parsed, RTCPUtility::kRtcpPsfbRpsiCode, 1);
    ASSERT_NE(nullptr, header);
    ASSERT_NE(nullptr, rpsi);
    EXPECT_EQ(camera_.module->SSRC(), header->packet.RPSI.MediaSSRC);
    EXPECT_EQ(test::kVideoVp8Type, rpsi->packet.RPSI.PayloadType);
    // Big-endian groups of seven bits, every group but the last flagged.
    const RTCPUtility::RTCPPacketPSFBRPSI& bits = rpsi->packet.RPSI;
    // The length is given in bits. The groups take a byte each, so it must come out as whole bytes
    // before it is divided.
    ASSERT_EQ(0, bits.NumberOfValidBits % 8);
    const int bytes = bits.NumberOfValidBits / 8;
    uint64_t decoded = 0;
    for (int i = 0; i < bytes; ++i) {
      EXPECT_EQ(i + 1 < bytes, (bits.NativeBitString[i] & 0x80) != 0) << i;
      // Example: 0x80 travels as 0x81 0x00. The first byte gives 1, the second shifts it by seven
      // and adds 0, which is 128 again.
      decoded = (decoded << 7) | (bits.NativeBitString[i] & 0x7f);
    }
    EXPECT_EQ(pictureId, decoded);
    viewer_.DeliverTo(camera_);
    // The camera's module must undo the grouping by itself and report the full 64-bit value once.
    EXPECT_EQ(std::vector<uint64_t>{pictureId}, camera_.intra.rpsi);
  }
}

TEST_F(VideoFeedbackTest, VideoPayloadsAreRegisteredByTheirCodecRecord) {
  int8_t type = -1;
  // The record asks with type 0, while the answer is the type registered in SetUp: the lookup goes
  // by the codec's description and not by the number in the record. H264 was not registered, so it
  // is not found.
  ASSERT_EQ(0, viewer_.module->ReceivePayloadType(VideoCodecRecord(0, "VP8", 2000), &type));
  EXPECT_EQ(test::kVideoVp8Type, type);
  EXPECT_EQ(-1, viewer_.module->ReceivePayloadType(VideoCodecRecord(0, "H264"), &type));
  EXPECT_EQ(kRtpVp8Video, camera_.module->SendVideoCodec());
  EXPECT_EQ(kRtpVp8Video, viewer_.module->ReceivedVideoCodec());

  // A second codec: the stream switches and the receiver says so.
  ASSERT_EQ(0, camera_.module->RegisterSendPayload(VideoCodecRecord(test::kVideoGenericType, "GENERIC")));
  ASSERT_EQ(0, viewer_.module->RegisterReceivePayload(VideoCodecRecord(test::kVideoGenericType, "GENERIC")));
  const std::vector<uint8_t> frame(500, 0x11);
  ASSERT_EQ(0, camera_.module->SendOutgoingData(kVideoFrameDelta, test::kVideoGenericType, 6000,
                                                clock_.TimeInMilliseconds(), frame.data(), 500));
  // SetUp has already delivered and cleared its frame, so this is the packet of the new codec
  // alone.
  ASSERT_EQ(1u, camera_.transport.rtp.size());
  // The top bit of the second byte is the marker and has to be masked off to read the type.
  EXPECT_EQ(test::kVideoGenericType, camera_.transport.rtp[0][1] & 0x7f);
  EXPECT_EQ(kRtpGenericVideo, camera_.module->SendVideoCodec());
  camera_.DeliverTo(viewer_);
  EXPECT_EQ(kRtpGenericVideo, viewer_.module->ReceivedVideoCodec());
  // Back to VP8: what the receiver reports follows the latest stream and does not stick to the
  // last codec registered.
  SendFrame(9000);
  camera_.DeliverTo(viewer_);
  EXPECT_EQ(kRtpVp8Video, viewer_.module->ReceivedVideoCodec());
  // An audio stream has no video codec to report.
  VideoEnd audio(&clock_, nullptr, true);
  EXPECT_EQ(kRtpGenericVideo, audio.module->ReceivedVideoCodec());
}

TEST_F(VideoFeedbackTest, ResentPacketTravelsOnTheRtxStreamAndIsRestored) {
  const uint32_t rtxSsrc = 0xabcdef01;
  // Both ends have to agree on the RTX SSRC: the camera resends under it, and the viewer uses it
  // to recognise a resent packet and restore the original.
  ASSERT_EQ(0, camera_.module->SetRTXSendStatus(kRtxRetransmitted, true, rtxSsrc));
  ASSERT_EQ(0, viewer_.module->SetRTXReceiveStatus(true, rtxSsrc));
  RtxMode mode = kRtxOff;
  uint32_t ssrc = 0;
  ASSERT_EQ(0, camera_.module->RTXSendStatus(&mode, &ssrc));
  EXPECT_EQ(kRtxRetransmitted, mode);
  EXPECT_EQ(rtxSsrc, ssrc);
  bool enabled = false;
  ASSERT_EQ(0, viewer_.module->RTXReceiveStatus(&enabled, &ssrc));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(rtxSsrc, ssrc);

  // Resending draws on stored packets, so storage is switched on before the frame is sent. The
  // viewer needs NACK enabled to ask.
  ASSERT_EQ(0, camera_.module->SetStorePacketsStatus(true, 100));
  ASSERT_EQ(0, viewer_.module->SetNACKStatus(kNackRtcp, 50));
  SendFrame(6000, 3000);
  ASSERT_EQ(3u, camera_.transport.rtp.size());
  // A copy, since the packet is erased from the transport two lines on. It serves as the reference
  // for the resent and the restored packet.
  const std::vector<uint8_t> lost = camera_.transport.rtp[1];
  const uint16_t lostSeq = static_cast<uint16_t>((lost[2] << 8) | lost[3]);
  camera_.transport.rtp.erase(camera_.transport.rtp.begin() + 1);
  viewer_.collector.payloads.clear();
  viewer_.collector.headers.clear();
  camera_.DeliverTo(viewer_);
  // Only the two packets that were not erased have arrived, so whatever comes later as the third
  // entry is the resent one.
  ASSERT_EQ(2u, viewer_.collector.payloads.size());

  clock_.AdvanceMs(20);
  ASSERT_EQ(0, viewer_.module->SendNACK(&lostSeq, 1));
  viewer_.DeliverTo(camera_);
  ASSERT_EQ(1u, camera_.transport.rtp.size());
  // A reference into the camera's transport: DeliverTo below clears that list, so the checks on
  // the resent bytes come before it.
  const std::vector<uint8_t>& resent = camera_.transport.rtp[0];
  // On the RTX stream: its own SSRC, then the original sequence number before the payload.
  EXPECT_EQ(rtxSsrc, (uint32_t{resent[8]} << 24) | (resent[9] << 16) | (resent[10] << 8) | resent[11]);
  EXPECT_EQ(lostSeq, (resent[12] << 8) | resent[13]);
  // The resent packet is longer by the two bytes of the original sequence number. Both have a
  // 12-byte RTP header, so the old payload starts at 12 in the lost packet and at 14 in this one.
  ASSERT_EQ(lost.size() + 2, resent.size());
  EXPECT_TRUE(std::equal(lost.begin() + 12, lost.end(), resent.begin() + 14));
  camera_.DeliverTo(viewer_);
  ASSERT_EQ(3u, viewer_.collector.headers.size());
  // After restoring, the packet carries the number and SSRC of the video stream again, not those
  // it travelled under.
  EXPECT_EQ(lostSeq, viewer_.collector.headers[2].header.sequenceNumber);
  EXPECT_EQ(camera_.module->SSRC(), viewer_.collector.headers[2].header.ssrc);
  // The channel gets the lost packet's payload, less its descriptor.
  const std::vector<uint8_t>& restored = viewer_.collector.payloads[2];
  ASSERT_FALSE(restored.empty());
  ASSERT_LT(restored.size(), lost.size() - 12);
  // Compared from the back: the descriptor is removed at the front, so the restored bytes must be
  // the tail of the lost packet.
  EXPECT_TRUE(std::equal(restored.rbegin(), restored.rend(), lost.rbegin()));
}

// The estimate reaches the wire as the TMMBR of the next report, split over
// the SSRCs it covers.
TEST(VideoTmmbrTest, RemoteEstimateIsTheTmmbrTarget) {
  struct Case {
    const char* name;
    // Whether the module is given an estimator at all; `has` below says whether that estimator has
    // an answer yet.
    bool estimator;
    bool tmmbr;
    bool has;
    std::vector<unsigned int> covered;
    int expectedKbit;  // -1: no TMMBR item
  } const cases[] = {
      {"no estimator", false, true, false, {}, -1},
      {"no estimate yet", true, true, false, {}, -1},
      {"TMMBR off", true, false, true, {1}, -1},
      {"no SSRCs listed", true, true, true, {}, 600},
      {"one SSRC", true, true, true, {7}, 600},
      {"two SSRCs", true, true, true, {7, 8}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimulatedClock clock;
    // Created before the viewer, which keeps a pointer to it, and so destroyed after it.
    FakeEstimator estimator;
    estimator.has = c.has;
    estimator.covered = c.covered;
    // In bit/s, while the TMMBR item is compared in kbit/s: 600000 gives 600 for one SSRC and 300
    // each for two. An empty list counts like one SSRC, so the split does not divide by zero.
    estimator.bitrate = 600000;
    VideoEnd viewer(&clock, c.estimator ? &estimator : nullptr);
    ASSERT_EQ(0, viewer.module->SetRTCPStatus(kRtcpCompound));
    ASSERT_EQ(0, viewer.module->SetTMMBRStatus(c.tmmbr));
    ASSERT_EQ(0, viewer.module->SetSendingStatus(true));
    // Longer than the 5 ms between two runs of the periodic work, so the Process call below is
    // due.
    clock.AdvanceMs(10);
    ASSERT_EQ(0, viewer.module->Process());
    ASSERT_EQ(0, viewer.module->SendRTCP(kRtcpFlagReport));
    const std::vector<ParsedRtcp> parsed = ParseAll(viewer.transport.rtcp);
    const ParsedRtcp* item = Find(parsed, RTCPUtility::kRtcpRtpfbTmmbrItemCode);
    if (c.expectedKbit < 0) {
      // With no estimator, no estimate or TMMBR switched off, the report must still go out without
      // a failure, just without this item.
      EXPECT_EQ(nullptr, item);
    } else {
      ASSERT_NE(nullptr, item);
      EXPECT_EQ(static_cast<uint32_t>(c.expectedKbit), item->packet.TMMBRItem.MaxTotalMediaBitRate);
    }
  }
}

}  // namespace
}  // namespace ostra
