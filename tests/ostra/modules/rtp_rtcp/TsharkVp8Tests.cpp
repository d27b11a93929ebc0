// tshark reads our VP8 packets (RFC 7741) when told the dynamic payload type
// is VP8: each packet's descriptor (start bit, partition, picture id) as we
// wrote it, and a key frame's size from the payload header of its first packet.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

// Sends a key frame and two delta frames as VP8, writes the packets to a capture, and compares
// tshark's reading of each descriptor with rows worked out from the order of sending. The frames
// carry only a valid VP8 frame header followed by filler, which is enough because the test looks
// at headers and decodes no picture. Picture ids and the index of each frame's first packet link
// the recorded packets back to their frames.
constexpr uint16_t kPort = 5006;
constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 240;
constexpr size_t kFrameBytes = 2500;

// A frame whose first bytes are a VP8 frame header (RFC 6386 9.1): the
// three-byte tag, and for a key frame the start code and the size.
std::vector<uint8_t> Vp8Frame(bool key, uint8_t fill) {
  std::vector<uint8_t> frame(kFrameBytes, fill);
  const uint32_t firstPartition = 600;
  // Bit 0 is clear for a key frame, bit 4 marks the frame as shown, and the first partition's size
  // starts at bit 5. A key frame gives 16 + 600 * 32 = 19216, or 0x4b10, stored low byte first as
  // 10 4b 00.
  const uint32_t tag = (key ? 0u : 1u) | (1u << 4) | (firstPartition << 5);  // version 0, shown
  frame[0] = static_cast<uint8_t>(tag);
  frame[1] = static_cast<uint8_t>(tag >> 8);
  frame[2] = static_cast<uint8_t>(tag >> 16);
  if (key) {
    frame[3] = 0x9d;
    frame[4] = 0x01;
    frame[5] = 0x2a;
    // Sizes are also low byte first, 320 becoming 40 01. The top two bits of each 16-bit field are
    // a scaling code, which these sizes leave at 0.
    frame[6] = static_cast<uint8_t>(kWidth);
    frame[7] = static_cast<uint8_t>(kWidth >> 8);
    frame[8] = static_cast<uint8_t>(kHeight);
    frame[9] = static_cast<uint8_t>(kHeight >> 8);
  }
  return frame;
}

TEST(TsharkVp8Test, DecodesOurVp8Descriptors) {
  RELLIX_REQUIRE_PEER("tshark");
  rellix::test::TemporaryFolder folder("rellix-tshark-vp8");
  const std::string capture = folder.file("vp8.pcap");
  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  std::vector<size_t> firstPacketOfFrame;
  for (int f = 0; f < 3; ++f) {
    const bool key = f == 0;
    const std::vector<uint8_t> frame = Vp8Frame(key, static_cast<uint8_t>(0x40 + f));
    RTPVideoHeader hdr;
    hdr.VP8.pictureId = static_cast<int16_t>(10 + f);
    // Taken before the send, so it is the index the frame's first packet will get.
    firstPacketOfFrame.push_back(pair.transport.rtp.size());
    ASSERT_EQ(pair.sender->SendOutgoingData(key ? kVideoFrameKey : kVideoFrameDelta, test::kVideoVp8Type,
                                            static_cast<uint32_t>(3000 * f), pair.clock.TimeInMilliseconds(),
                                            frame.data(), static_cast<uint32_t>(frame.size()), nullptr, nullptr,
                                            &hdr),
              0);
  }
  // More packets than frames means at least one frame was split, so rows with a clear start bit
  // are covered too.
  ASSERT_GT(pair.transport.rtp.size(), 3u);
  std::vector<std::string> expected;
  {
    rellix::test::PcapWriter writer(capture);
    ASSERT_TRUE(writer.ok());
    int64_t timeUs = 0;
    size_t frame = 0;
    for (size_t i = 0; i < pair.transport.rtp.size(); ++i) {
      const auto& packet = pair.transport.rtp[i];
      writer.Write(timeUs += 1000, 5000, kPort, packet.data(), packet.size());
      // Steps to the next frame when its first packet is reached. The bounds test comes first, so
      // the last frame keeps its index to the end.
      if (frame + 1 < firstPacketOfFrame.size() && i == firstPacketOfFrame[frame + 1]) ++frame;
      const bool first = i == firstPacketOfFrame[frame];
      std::string row = std::to_string(ReadBigEndian16(packet.data() + 2)) + "\t" + (first ? "1" : "0") + "\t0\t" +
                        std::to_string(10 + frame);
      // Only the key frame's first packet holds the size. The other rows still need both tabs,
      // because tshark prints an empty column for a field that is absent.
      row += first && frame == 0 ? "\t" + std::to_string(kWidth) + "\t" + std::to_string(kHeight) : "\t\t";
      expected.push_back(row);
    }
  }
  const auto decoded = rellix::test::RunCommand(
      "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" + std::to_string(kPort) +
      ",rtp -d rtp.pt==" + std::to_string(test::kVideoVp8Type) +
      ",vp8 -T fields -e rtp.seq -e vp8.pld.s -e vp8.pld.partid -e vp8.pld.pictureid -e vp8.keyframe.width "
      "-e vp8.keyframe.height 2>/dev/null");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  std::vector<std::string> rows;
  std::istringstream lines(decoded.output);
  // getline removes only the line end, so the trailing tabs of rows without a size survive for the
  // comparison.
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace ostra
