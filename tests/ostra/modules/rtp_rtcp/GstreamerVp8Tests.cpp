// GStreamer as the other VP8 endpoint: its rtpvp8pay packets (from vp8enc)
// go through our depacketizer, the frames we put together go through our
// packetizer, and its rtpvp8depay and vp8dec must turn our packets into the
// very pictures its own decoder made of the encoder's output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

// A multiple of the encoder's keyframe-max-dist of 10, so kFrames / 10 below is an exact count:
// key frames at 0, 10 and 20.
constexpr int kFrames = 30;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

TEST(GstreamerVp8Test, TheirPacketsThroughOursAndOursThroughTheirs) {
  RELLIX_REQUIRE_PEER("gstreamer");
  rellix::test::TemporaryFolder folder("rellix-gst-vp8");
  const std::string theirs = folder.file("theirs.rtp");
  const std::string reference = folder.file("reference.yuv");
  const std::string ours = folder.file("ours.rtp");
  const std::string decoded = folder.file("decoded.yuv");
  const std::string caps = "media=video,clock-rate=90000,encoding-name=VP8,payload=100";
  // One encoder run feeds both branches of the tee, so the reference pictures and the RTP packets
  // come from the same VP8 frames. The queue after each branch gives it a thread of its own. The
  // 2>&1 brings GStreamer's error text into the output that the assertion prints.
  const auto encoded = rellix::test::RunCommand(
      "gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(kFrames) + " pattern=ball ! video/x-raw,width=" +
      std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
      ",framerate=30/1 ! vp8enc keyframe-max-dist=10 target-bitrate=800000 ! tee name=t "
      "t. ! queue ! vp8dec ! video/x-raw,format=I420 ! filesink location='" + reference + "' "
      "t. ! queue ! rtpvp8pay pt=100 mtu=600 picture-id-mode=15-bit ! rtpstreampay ! filesink location='" + theirs +
      "' 2>&1");
  ASSERT_EQ(encoded.status, 0) << encoded.output;

  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  const std::vector<std::vector<uint8_t>> packets = test::ParseRtpStream(test::ReadFile(theirs));
  // More packets than frames means that at least one frame was split over several packets, so
  // putting frames together is really put to work.
  ASSERT_GT(packets.size(), static_cast<size_t>(kFrames));
  for (const auto& packet : packets) {
    ASSERT_EQ(pair.receiver->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size())), 0);
  }
  // Frames by time stamp, each its payloads in sequence order.
  std::map<uint32_t, std::map<uint16_t, std::vector<uint8_t>>> frames;
  int keyFrames = 0;
  // The collector's payloads and headers run in parallel: entry i of one belongs to entry i of the
  // other.
  for (size_t i = 0; i < pair.collector.payloads.size(); ++i) {
    const OstraRTPHeader& h = pair.collector.headers[i];
    // Both maps sort by their keys, so the sending loop below meets the time stamps in ascending
    // order and, within each, the payloads in ascending sequence number.
    frames[h.header.timestamp][h.header.sequenceNumber] = pair.collector.payloads[i];
    // VP8 writes width and height only at the start of a key frame, so no other packet can be
    // asked for them.
    if (h.video.isFirstPacket && h.frameType == kVideoFrameKey) {
      ++keyFrames;
      EXPECT_EQ(h.video.width, kWidth);
      EXPECT_EQ(h.video.height, kHeight);
    }
    // The payloader was told to write 15-bit picture IDs, so a packet without one means that our
    // parser missed the field.
    EXPECT_NE(h.video.VP8.pictureId, kNoPictureId);
  }
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(keyFrames, kFrames / 10);

  std::vector<uint8_t> stream;
  int index = 0;
  for (const auto& [timestamp, parts] : frames) {
    std::vector<uint8_t> frame;
    // The depacketizer has taken the VP8 payload descriptor off, so joining the parts gives back
    // the encoder's frame.
    for (const auto& [seq, payload] : parts) frame.insert(frame.end(), payload.begin(), payload.end());
    RTPVideoHeader hdr;
    // The picture IDs are numbered anew from 0 to 29; those received from the payloader are not
    // passed on.
    hdr.VP8.pictureId = static_cast<int16_t>(index++);
    // The lowest bit of a VP8 frame's first byte is 0 for a key frame and 1 for a delta frame.
    const bool key = (frame[0] & 0x01) == 0;
    // The transport keeps what it was given, so without this the packets of earlier frames would
    // be written to the stream again with each new one.
    pair.transport.rtp.clear();
    ASSERT_EQ(pair.sender->SendOutgoingData(key ? kVideoFrameKey : kVideoFrameDelta, test::kVideoVp8Type, timestamp,
                                            pair.clock.TimeInMilliseconds(), frame.data(),
                                            static_cast<uint32_t>(frame.size()), nullptr, nullptr, &hdr),
              0);
    for (const auto& packet : pair.transport.rtp) test::AppendRtpStream(packet, &stream);
  }
  test::WriteFile(ours, stream);
  // A plain file carries no stream description, so the caps are spelled out twice: for the framed
  // stream and again for the packets that rtpstreamdepay takes out of it.
  const auto played = rellix::test::RunCommand(
      "gst-launch-1.0 -q filesrc location='" + ours + "' ! application/x-rtp-stream," + caps +
      " ! rtpstreamdepay ! application/x-rtp," + caps +
      " ! rtpvp8depay ! vp8dec ! video/x-raw,format=I420 ! filesink location='" + decoded + "' 2>&1");
  ASSERT_EQ(played.status, 0) << played.output;
  const std::vector<uint8_t> referencePictures = test::ReadFile(reference);
  // I420 takes 3/2 bytes per pixel: 320 * 240 * 3 / 2 is 115200 bytes a picture, 3456000 for 30.
  // This also keeps two empty files from passing as equal below.
  EXPECT_EQ(referencePictures.size(), static_cast<size_t>(kFrames) * kWidth * kHeight * 3 / 2);
  EXPECT_TRUE(test::ReadFile(decoded) == referencePictures) << "their decoder shows our packets as its own";
}

// What a receiver delivered, by sequence number: the time stamp, the
// marker and payload type as bytes ahead of the payload.
std::map<uint16_t, std::vector<uint8_t>> Received(const std::vector<std::vector<uint8_t>>& packets, int dropped) {
  // Each call builds a new pair, so nothing a receiver learned in an earlier run can fill in for
  // the packet dropped in this one.
  test::VideoModulePair pair;
  EXPECT_TRUE(pair.Register());
  for (size_t i = 0; i < packets.size(); ++i) {
    // dropped is an index into packets, not a sequence number. No index equals -1, so -1 drops
    // nothing.
    if (static_cast<int>(i) == dropped) continue;
    EXPECT_EQ(pair.receiver->IncomingPacket(packets[i].data(), static_cast<uint16_t>(packets[i].size())), 0) << i;
  }
  std::map<uint16_t, std::vector<uint8_t>> bySequence;
  for (size_t i = 0; i < pair.collector.payloads.size(); ++i) {
    const OstraRTPHeader& h = pair.collector.headers[i];
    // Four bytes of time stamp and one that joins marker and payload type: type 100 with the
    // marker set is 0x64 | 0x80 = 0xe4. Comparing two entries thus compares these header fields
    // along with the payload.
    std::vector<uint8_t> entry(5);
    WriteBigEndian32(entry.data(), h.header.timestamp);
    entry[4] = static_cast<uint8_t>(h.header.payloadType | (h.header.markerBit ? 0x80 : 0));
    entry.insert(entry.end(), pair.collector.payloads[i].begin(), pair.collector.payloads[i].end());
    // A sequence number delivered twice keeps only its later entry, so the map's size counts
    // distinct packets.
    bySequence[h.header.sequenceNumber] = entry;
  }
  return bySequence;
}

// One run without loss gives the baseline; then each media packet in turn is the only one lost in
// a run of its own, and what was delivered is held against the baseline.
TEST(GstreamerVp8Test, TheirUlpFecInRedRecoversOurLosses) {
  RELLIX_REQUIRE_PEER("gstreamer");
  rellix::test::TemporaryFolder folder("rellix-gst-fec");
  const std::string theirs = folder.file("red.rtp");
  const auto encoded = rellix::test::RunCommand(
      "gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 "
      "! vp8enc keyframe-max-dist=10 target-bitrate=800000 ! rtpvp8pay pt=100 mtu=600 "
      "! rtpulpfecenc pt=97 percentage=50 multipacket=true ! rtpredenc pt=96 allow-no-red-blocks=true "
      "! rtpstreampay ! filesink location='" + theirs + "' 2>&1");
  ASSERT_EQ(encoded.status, 0) << encoded.output;
  const std::vector<std::vector<uint8_t>> packets = test::ParseRtpStream(test::ReadFile(theirs));
  // Byte 12 follows the fixed RTP header and is the RED block header here, whose low 7 bits are
  // the payload type of what it wraps. The size test must come first, as it guards the read.
  const auto isFec = [&](size_t i) { return packets[i].size() > 12 && (packets[i][12] & 0x7f) == test::kVideoFecType; };
  const std::map<uint16_t, std::vector<uint8_t>> whole = Received(packets, -1);
  int fecPackets = 0;
  int recovered = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (isFec(i)) {
      ++fecPackets;
      continue;
    }
    const uint16_t seq = ReadBigEndian16(packets[i].data() + 2);
    // The packet must be in the baseline, as whole.at(seq) below would throw without it.
    ASSERT_EQ(whole.count(seq), 1u);
    const std::map<uint16_t, std::vector<uint8_t>> lossy = Received(packets, static_cast<int>(i));
    const auto back = lossy.find(seq);
    if (back != lossy.end()) {
      EXPECT_EQ(back->second, whole.at(seq)) << "a recovered packet is the one that was lost";
      ++recovered;
    } else {
      // The packet just before one of their FEC packets is always covered.
      EXPECT_FALSE(i + 1 < packets.size() && isFec(i + 1)) << "lost " << seq << " not recovered";
    }
    // Losing one packet may cost that packet and no other, so the count falls by one at most.
    EXPECT_EQ(lossy.size(), whole.size() - (back == lossy.end() ? 1 : 0));
  }
  EXPECT_GT(fecPackets, 0);
  // Each media packet is lost once, so recovered counts distinct packets; together the FEC packets
  // must give back at least as many as there are of them.
  EXPECT_GE(recovered, fecPackets);
}

// Our FEC the other way: GStreamer's rtpreddec and rtpulpfecdec, told of a
// loss as their jitter buffer would tell them, give back each lost media
// packet of a protected frame byte for byte (but for the sequence number,
// which their decoder writes anew).
TEST(GstreamerVp8Test, OurUlpFecInRedRecoversInTheirDecoder) {
  RELLIX_REQUIRE_PEER("gstreamer");
  rellix::test::TemporaryFolder folder("rellix-gst-our-fec");
  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  ASSERT_EQ(pair.sender->SetGenericFECStatus(true, test::kVideoRedType, test::kVideoFecType), 0);
  FecProtectionParams params;
  params.fec_rate = 128;
  ASSERT_EQ(pair.sender->SetFecParameters(&params, &params), 0);
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> frame(3000);
    // At any offset the three frames hold different bytes, save for the first byte set below.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + f);
    // The low bit set marks a VP8 delta frame, in keeping with the frame type passed to
    // SendOutgoingData.
    frame[0] = 0x01;
    RTPVideoHeader hdr;
    ASSERT_EQ(pair.sender->SendOutgoingData(kVideoFrameDelta, test::kVideoVp8Type, static_cast<uint32_t>(3000 * f),
                                            pair.clock.TimeInMilliseconds(), frame.data(),
                                            static_cast<uint32_t>(frame.size()), nullptr, nullptr, &hdr),
              0);
  }
  const std::vector<std::vector<uint8_t>> packets = pair.transport.rtp;
  const uint32_t ssrc = ReadBigEndian32(packets.at(0).data() + 8);
  int media = 0;
  for (size_t lost = 0; lost < packets.size(); ++lost) {
    const std::vector<uint8_t>& red = packets[lost];
    // The low 4 bits of the first byte count the CSRCs, 4 bytes each: two of them would make the
    // header 20 bytes. A header extension would add to this, hence the check that follows.
    const size_t headerSize = 12 + 4 * (red[0] & 0x0f);
    ASSERT_EQ(red[0] & 0x10, 0) << "no header extension expected";
    ASSERT_GT(red.size(), headerSize + 1);
    if ((red[headerSize] & 0x7f) != test::kVideoVp8Type) continue;
    ++media;
    // The media packet as it was before RED wrapped it.
    std::vector<uint8_t> original(red.begin(), red.begin() + static_cast<std::ptrdiff_t>(headerSize));
    // The marker bit stays, while the RED payload type gives way to the VP8 type that the wrapped
    // packet had.
    original[1] = static_cast<uint8_t>((red[1] & 0x80) | test::kVideoVp8Type);
    // The + 1 skips the one-byte RED header.
    original.insert(original.end(), red.begin() + static_cast<std::ptrdiff_t>(headerSize) + 1, red.end());
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (i != lost) test::AppendRtpStream(packets[i], &stream);
    }
    const std::string in = folder.file("in.rtp");
    const std::string out = folder.file("out.rtp");
    test::WriteFile(in, stream);
    const uint16_t seq = ReadBigEndian16(red.data() + 2);
    const auto run = rellix::test::RunCommand(
        "/usr/bin/python3 '" RELLIX_SOURCE_DIR "/tests/ostra/modules/rtp_rtcp/ulpfec_recover.py' '" + in + "' '" + out +
        "' " + std::to_string(test::kVideoRedType) + " " + std::to_string(test::kVideoFecType) + " " +
        std::to_string(ssrc) + " " + std::to_string(seq) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // Their decoder numbers what it lets out afresh, so the recovered packet
    // is told by everything but its sequence number.
    int found = 0;
    // Taken by value, since the two sequence number bytes are overwritten before comparing.
    for (auto packet : test::ParseRtpStream(test::ReadFile(out))) {
      if (packet.size() != original.size()) continue;
      packet[2] = original[2];
      packet[3] = original[3];
      found += packet == original;
    }
    EXPECT_EQ(found, 1) << "lost packet " << seq << " did not come back as it was: " << run.output;
  }
  // Three frames with more than three media packets: at least one frame was split.
  EXPECT_GT(media, 3);
}

}  // namespace
}  // namespace ostra
