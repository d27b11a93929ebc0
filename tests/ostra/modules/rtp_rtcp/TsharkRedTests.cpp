// tshark reads our video sender's RED packets: every one a single block
// (no following header), naming VP8 for the media and ULPFEC's type for
// the FEC, in the order and with the sequence numbers we sent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

// Sends three video frames with RED and FEC switched on, writes the recorded packets to a capture
// file, and compares what tshark prints for it with rows built from the same packets. Both lists
// stay in sending order, so a lost, extra or reordered packet shows as a difference. The port has
// no meaning beyond being the same in the capture and in tshark's decode rule.
constexpr uint16_t kPort = 5004;

TEST(TsharkRedTest, DecodesOurRedMediaAndFecBlocks) {
  RELLIX_REQUIRE_PEER("tshark");
  rellix::test::TemporaryFolder folder("rellix-tshark-red");
  const std::string capture = folder.file("red.pcap");
  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  ASSERT_EQ(pair.sender->SetGenericFECStatus(true, test::kVideoRedType, test::kVideoFecType), 0);
  FecProtectionParams params;
  // The packet count at the end passes the same 128 to NumFecPackets, so the two must change
  // together.
  params.fec_rate = 128;
  ASSERT_EQ(pair.sender->SetFecParameters(&params, &params), 0);
  std::vector<uint8_t> frame(3000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  // Bit 0 of a VP8 frame's first byte is set for a frame that is not a key frame, which agrees
  // with kVideoFrameDelta below.
  frame[0] = 0x01;
  for (int f = 0; f < 3; ++f) {
    RTPVideoHeader hdr;
    ASSERT_EQ(pair.sender->SendOutgoingData(kVideoFrameDelta, test::kVideoVp8Type, static_cast<uint32_t>(3000 * f),
                                            pair.clock.TimeInMilliseconds(), frame.data(), 3000, nullptr, nullptr,
                                            &hdr),
              0);
  }
  std::vector<std::string> expected;
  {
    // The inner scope ends the writer's life before tshark opens the capture.
    rellix::test::PcapWriter writer(capture);
    ASSERT_TRUE(writer.ok());
    int64_t timeUs = 0;
    for (const auto& packet : pair.transport.rtp) {
      writer.Write(timeUs += 1000, 5000, kPort, packet.data(), packet.size());
      // Byte 12 is the RED header only as long as the RTP header has no CSRCs or extension. The
      // mask removes the follow bit, and the expected row has a fixed 0 for it.
      const int block = packet[12] & 0x7f;
      expected.push_back(std::to_string(ReadBigEndian16(packet.data() + 2)) + "\t" +
                         std::to_string(test::kVideoRedType) + "," + std::to_string(block) + "\t0");
    }
  }
  // The explicit rules tell tshark what the port and the dynamic payload type carry. Its error
  // output is dropped so that warnings do not mix with the rows.
  const auto decoded = rellix::test::RunCommand(
      "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" + std::to_string(kPort) +
      ",rtp -d rtp.pt==" + std::to_string(test::kVideoRedType) +
      ",rtp_rfc2198 -T fields -e rtp.seq -e rtp.p_type -e rtp.follow 2>/dev/null");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  std::vector<std::string> rows;
  std::istringstream lines(decoded.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  EXPECT_EQ(rows, expected);
  int fec = 0;
  // The comma and the tab tie the match to the inner block type, so a sequence number with the
  // same digits does not count.
  for (const std::string& row : rows) fec += row.find("," + std::to_string(test::kVideoFecType) + "\t") != std::string::npos;
  // Each 3000-byte frame is taken to fill three media packets; another frame size or packet limit
  // would change the 3 passed here.
  EXPECT_EQ(fec, 3 * ForwardErrorCorrection::NumFecPackets(3, 128));
}

}  // namespace
}  // namespace ostra
