// A VP8 stream that libvpx (through ffmpeg) encodes goes through our
// packetizer, RED and FEC with a packet lost in every frame, and our
// depacketizer; the IVF put back together must be the one sent, and
// libvpx must decode both to the same pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

// Each frame is sent, stripped of one packet, delivered and rebuilt before the next one is encoded
// into packets, so the recovery has to succeed frame by frame. A single lost byte shows up in the
// file comparison at the end.
TEST(Vp8FfmpegTest, PacketizedStreamDecodesFrameExactAgainstLibvpx) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  rellix::test::TemporaryFolder folder("rellix-vp8");
  const std::string sent = folder.file("sent.ivf");
  const std::string received = folder.file("received.ivf");
  // Key frames every ten, a picture large enough for several packets.
  const auto made = rellix::test::RunCommand(
      "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc=size=640x360:rate=30 -frames:v 40 "
      "-c:v libvpx -b:v 1500k -g 10 -auto-alt-ref 0 -y '" + sent + "' 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<uint8_t> fileHeader;
  std::vector<test::IvfFrame> frames;
  ASSERT_TRUE(test::ParseIvf(test::ReadFile(sent), &fileHeader, &frames));
  // The count must match the 40 frames asked for, since the size of the decoded pictures is worked
  // out from it below.
  ASSERT_EQ(frames.size(), 40u);

  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  ASSERT_EQ(pair.sender->SetGenericFECStatus(true, test::kVideoRedType, test::kVideoFecType), 0);
  FecProtectionParams params;
  params.fec_rate = 85;
  ASSERT_EQ(pair.sender->SetFecParameters(&params, &params), 0);

  // The file header is copied from the source; only the frame data makes the trip through the
  // modules.
  std::vector<uint8_t> out = fileHeader;
  int recoveredFrames = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    const std::vector<uint8_t>& data = frames[f].data;
    // The lowest bit of a VP8 frame is 0 for a key frame. The encoder decides which frames those
    // are, so the type is read from the data.
    const bool key = (data[0] & 0x01) == 0;
    RTPVideoHeader hdr;
    // The mask keeps the picture id within the 15 bits that the VP8 descriptor has for it.
    hdr.VP8.pictureId = static_cast<int16_t>(f & 0x7fff);
    // At 90 kHz and 30 frames a second, each frame is 3000 ticks after the last.
    const uint32_t timestamp = static_cast<uint32_t>(3000 * (f + 1));
    ASSERT_EQ(pair.sender->SendOutgoingData(key ? kVideoFrameKey : kVideoFrameDelta, test::kVideoVp8Type, timestamp,
                                            pair.clock.TimeInMilliseconds(), data.data(),
                                            static_cast<uint32_t>(data.size()), nullptr, nullptr, &hdr),
              0);
    // Taken before delivery, so the loop below sees only the payloads of this frame.
    const size_t before = pair.collector.payloads.size();
    // Drop the second packet of every frame that has one (media, or the FEC).
    const bool dropping = pair.transport.rtp.size() > 2;
    // Position 1 is the second packet sent. Frames of one or two packets are delivered whole.
    pair.Deliver(dropping ? std::vector<int>{1} : std::vector<int>{});
    // The map points into the collector's payloads. That holds because it is filled after Deliver,
    // and no payload is added until the next frame, when a new map is made.
    std::map<uint16_t, const std::vector<uint8_t>*> bySequence;
    bool firstSeen = false;
    for (size_t i = before; i < pair.collector.payloads.size(); ++i) {
      const OstraRTPHeader& h = pair.collector.headers[i];
      bySequence[h.header.sequenceNumber] = &pair.collector.payloads[i];
      if (h.video.isFirstPacket) {
        firstSeen = true;
        EXPECT_EQ(h.frameType, key ? kVideoFrameKey : kVideoFrameDelta) << f;
        EXPECT_EQ(h.video.VP8.pictureId, static_cast<int16_t>(f)) << f;
        // Only key frames carry the picture size, so the width is not checked on delta frames.
        if (key) {
          EXPECT_EQ(h.video.width, 640) << f;
        }
      }
    }
    EXPECT_TRUE(firstSeen || bySequence.empty()) << f;
    std::vector<uint8_t> frame;
    for (const auto& [seq, payload] : bySequence) frame.insert(frame.end(), payload->begin(), payload->end());
    // The length is enough for this count, as the contents are compared when the whole files are.
    if (dropping && frame.size() == data.size()) ++recoveredFrames;
    // The original header, with its size field, goes in front of whatever arrived. A frame with
    // bytes missing would therefore shift everything after it.
    out.insert(out.end(), frames[f].header.begin(), frames[f].header.end());
    out.insert(out.end(), frame.begin(), frame.end());
    pair.clock.AdvanceMs(33);
  }
  // Makes sure the run dropped packets at all; otherwise equal files would say nothing about
  // recovery.
  EXPECT_GT(recoveredFrames, 0);
  test::WriteFile(received, out);
  EXPECT_EQ(test::ReadFile(received), test::ReadFile(sent)) << "the stream came back byte for byte";
  // Both files go through the same decoder with the same options, so a difference in the pictures
  // can come only from the streams.
  for (const std::string& name : {sent, received}) {
    const auto decoded = rellix::test::RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -c:v libvpx -i '" +
                                                  name + "' -f rawvideo -pix_fmt yuv420p -y '" + name +
                                                  ".yuv' 2>&1");
    ASSERT_EQ(decoded.status, 0) << decoded.output;
  }
  const std::vector<uint8_t> sentPictures = test::ReadFile(sent + ".yuv");
  const std::vector<uint8_t> receivedPictures = test::ReadFile(received + ".yuv");
  // yuv420p takes one and a half bytes a pixel: 640 * 360 * 3 / 2 = 345,600 a picture, and
  // 13,824,000 for all 40. It also rules out two empty outputs that compare equal.
  EXPECT_EQ(sentPictures.size(), 40u * 640 * 360 * 3 / 2);
  EXPECT_TRUE(sentPictures == receivedPictures) << "libvpx decodes our stream to the same pictures";
}

}  // namespace
}  // namespace ostra
