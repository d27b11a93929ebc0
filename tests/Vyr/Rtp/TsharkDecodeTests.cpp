// tshark reads a capture of our RTP packets carrying the vendor header
// extensions (one-byte form) and of our RTCP feedback: each element and
// message decodes as what it is, and nothing is flagged malformed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/Rtp/VyrRtcpPacket.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace {

// An RTP packet with the extension block (already padded to whole words).
std::vector<uint8_t> RtpWithExtension(uint16_t seq, uint32_t ts, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> p = {0x90, 96, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0x12, 0x34, 0x56, 0x78};
  const size_t words = block.size() / 4;
  ostra::test::AppendBytes(p, {static_cast<uint8_t>(VYR_RTP_EXTENSION_PROFILE >> 8),
                               static_cast<uint8_t>(VYR_RTP_EXTENSION_PROFILE & 0xFF), static_cast<uint8_t>(words >> 8),
                               static_cast<uint8_t>(words)});
  p.insert(p.end(), block.begin(), block.end());
  p.insert(p.end(), 40, 0x5A);  // payload
  return p;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(VyrTsharkTest, HeaderExtensionsAndFeedbackDecodeClean) {
  if (!rellix::test::RequirePeer("tshark")) return;
  rellix::test::TemporaryFolder folder("vyr-tshark");
  const std::string capture = folder.path() + "/vyr.pcap";
  {
    rellix::test::PcapWriter pcap(capture);
    ASSERT_TRUE(pcap.ok());
    std::vector<uint8_t> block;
    ASSERT_TRUE(VyrTfrcExtensionHeaderAdd(123456, 0x01020304, &block, VYR_TFRC_LOCAL_ID));
    ASSERT_TRUE(VyrSessionSequenceExtensionHeaderAdd(0x00ABCDEF, &block, VYR_SESSION_SEQ_LOCAL_ID));
    ASSERT_TRUE(VyrEnergyExtensionHeaderAdd(42, true, &block, VYR_ENERGY_LOCAL_ID));
    VyrRtpExtensionHeaderPad(&block);
    ASSERT_EQ(block.size() % 4, 0u);
    const auto rtp = RtpWithExtension(7, 90000, block);
    pcap.Write(1000000, 40000, 40002, rtp.data(), rtp.size());

    // tshark walks no further than a vendor AFB in a compound (it reads
    // them as another vendor's application feedback), so each AFB goes in
    // a datagram of its own.
    std::vector<uint8_t> rtpfb;
    ASSERT_TRUE(VyrRtcpRtpfbAbafbWritePacket(VyrRtcpRtpfbAbafbMake(0x11223344, 5, 6, 7, 8, 9), &rtpfb));
    VyrRtcpGenericNack nack;
    nack.senderSsrc = 1;
    nack.mediaSsrc = 0x12345678;
    nack.pid = 100;
    nack.blp = 0x0005;
    ASSERT_TRUE(VyrRtcpGenericNackWritePacket(nack, &rtpfb));
    pcap.Write(1020000, 40003, 40001, rtpfb.data(), rtpfb.size());
    std::vector<uint8_t> abafb, albr;
    ASSERT_TRUE(VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAbafbMake(1, 2, 3, 4, 5, 6, -7, 8), &abafb));
    pcap.Write(1040000, 40003, 40001, abafb.data(), abafb.size());
    ASSERT_TRUE(VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAlbrMake(1, 300000), &albr));
    pcap.Write(1060000, 40003, 40001, albr.data(), albr.size());
  }
  const std::string decode = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==40002,rtp" +
                             " -d udp.port==40001,rtcp";
  const auto ext = rellix::test::RunCommand(decode +
                                            " -Y rtp -T fields -E occurrence=a -e rtp.ext.profile"
                                            " -e rtp.ext.rfc5285.id -e rtp.ext.rfc5285.len -e rtp.ext.rfc5285.data 2>/dev/null");
  ASSERT_EQ(ext.status, 0) << ext.output;
  // RTT 123456 µs in 24 bits, send time, sequence 0xABCDEF, level 42 with
  // the voice bit.
  const auto rows = Lines(ext.output);
  ASSERT_EQ(rows.size(), 1u) << ext.output;
  EXPECT_EQ(rows[0], "0xbede\t6,7,8\t7,3,1\t01e24001020304,abcdef,aa") << ext.output;

  const auto fb = rellix::test::RunCommand(decode +
                                           " -Y rtcp -T fields -E occurrence=a -e rtcp.pt -e rtcp.length"
                                           " -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt -e rtcp.rtpfb.nack_pid 2>/dev/null");
  ASSERT_EQ(fb.status, 0) << fb.output;
  // RTPFB ABA feedback (format 30) and the NACK for 100, 101 and 103; the
  // ABAFB and ALBR application feedback, 44 and 20 bytes.
  const std::vector<std::string> expected = {"205,205\t7,3\t30,1\t\t100,101,103", "206\t10\t\t15\t",
                                             "206\t4\t\t15\t"};
  EXPECT_EQ(Lines(fb.output), expected) << fb.output;

  // No packet is malformed, and no length tshark checks disagrees.
  const auto all = rellix::test::RunCommand(decode + " -V 2>/dev/null");
  ASSERT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(all.output.find("Malformed"), std::string::npos) << all.output;
  EXPECT_EQ(all.output.find("Wrong"), std::string::npos) << all.output;
  EXPECT_NE(all.output.find("RFC 5285 Header Extension (One-Byte Header)"), std::string::npos) << all.output;
}

}  // namespace
