// tshark decodes what a pair of media connections sent each other (RTP
// with the vendor header extensions; SR, RR, SDES, FIR, NACK, the vendor
// feedback and BYE), written to a capture as it left the transport, and
// finds nothing malformed.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>

#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Vyr/MediaConnection/MediaConnectionFixture.h"

namespace {

// Records an exchange between two sides through the transport's tap, writes it to a capture file
// and checks tshark's reading of it. The order matters: the sides are destroyed before the capture
// is written, so that their BYEs are in it, and the writer is closed before tshark opens the file.
// The capture gives RTP and RTCP packets these two destination ports, and the command line maps
// the same ports to the two decoders. When RequirePeer returns false for tshark, the test ends
// early.
constexpr uint16_t kRtpPort = 40002;
constexpr uint16_t kRtcpPort = 40001;

struct Sent {
  VyrComponentType component;
  std::vector<uint8_t> bytes;
};

// Splits tshark's field output into single values and counts them. Tabs separate fields and commas
// separate repeated values within one, so "200,202\tBee" gives 200, 202 and Bee. The column is
// lost, so a count says that a value occurred, not in which field.
std::map<std::string, int> Count(const std::string& text) {
  std::map<std::string, int> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) {
      std::istringstream tabs(f);
      for (std::string t; std::getline(tabs, t, '\t');) {
        if (!t.empty()) out[t]++;
      }
    }
  }
  return out;
}

TEST(VyrMediaConnectionTsharkTest, OurRtpAndRtcpDecodeCleanly) {
  if (!rellix::test::RequirePeer("tshark")) return;
  std::mutex lock;
  std::vector<Sent> sent;
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  // The tap can be called from more than one thread, hence the lock. `lock` and `sent` are
  // declared before the transport and so outlive it.
  transport.SetTap([&](VyrComponentType component, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    sent.push_back({component, std::vector<uint8_t>(data, data + size)});
  });
  {
    vyr_test::Side a, b;
    ASSERT_TRUE(a.Build(0xA0A0A0A0, {{0, "H264-SVC"}}));
    ASSERT_TRUE(b.Build(0xB0B0B0B0, {{0, "H264-SVC"}}));
    b.connection.name = "Bee";
    // Puts the CNAME and name into B's source description; both texts are looked for in the
    // decoded RTCP.
    VyrRtcpSessionSetLocalSource(b.connection.rtpSession.rtcp(), b.ssrc, "b@loopback", "Bee", 90000);
    ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, b.connection.local, true));
    ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&b.connection, a.connection.local, true));
    VyrAba aba;
    ASSERT_TRUE(VyrAbaConstruct(&aba, nullptr, "tshark", nullptr));
    const uint8_t payload[40] = {0x5A};
    // Number 3 is left out so that B has a real gap to report in its NACK.
    for (uint16_t s : {1, 2, 4}) {
      VyrRtpHeader header;
      header.payloadType = 96;
      header.sequenceNumber = s;
      header.timestamp = s * 3000u;
      header.ssrc = a.ssrc;
      ASSERT_GT(VyrMediaConnectionSendRtp(&a.connection, header, nullptr, payload, sizeof(payload), 0, 0, &aba), 0u);
    }
    // B's report and its requests concern A's stream, so all three packets must have arrived
    // first.
    ASSERT_TRUE(b.received.WaitFor([](vyr_test::Received& r) { return r.rtp.size() == 3; }));
    ASSERT_TRUE(a.connection.rtpSession.SendRtcpNow());  // SR
    ASSERT_TRUE(b.received.WaitFor([](vyr_test::Received& r) { return !r.rtcp.empty(); }));
    ASSERT_TRUE(VyrMediaConnectionSetNackWindow(&b.connection, a.ssrc, 64));
    const VyrTime asked = VyrTimeGetCurrentTime();
    ASSERT_TRUE(VyrMediaConnectionSendNack(&b.connection, a.ssrc, 3));
    ASSERT_TRUE(VyrMediaConnectionSendFir(&b.connection, a.ssrc));
    vyr_test::WaitPastReorderTolerance(asked);
    ASSERT_TRUE(b.connection.rtpSession.SendRtcpNow());  // RR with FIR and NACK
    ASSERT_TRUE(VyrRtcpSessionSendAvailableLinkBitrate(b.connection.rtpSession.rtcp(), 300000));
    // The FIR and the NACK are withdrawn so that they are no longer pending when the compound with
    // the vendor feedback goes out.
    ASSERT_TRUE(VyrMediaConnectionClearFir(&b.connection, a.ssrc));
    ASSERT_TRUE(VyrMediaConnectionClearNack(&b.connection, a.ssrc, 3));
    ASSERT_TRUE(b.connection.rtpSession.SendRtcpNow());  // the vendor feedback
    VyrAbaDestruct(&aba);
  }  // both send their BYE
  rellix::test::TemporaryFolder folder("vyr-mc-tshark");
  const std::string capture = folder.path() + "/mc.pcap";
  {
    rellix::test::PcapWriter pcap(capture);
    ASSERT_TRUE(pcap.ok());
    int64_t time = 1000000;
    for (const auto& s : sent) {
      // The port is chosen by component, because the decoder is selected by destination port
      // alone. The time grows by a fixed step, which keeps the packets in the order they were
      // sent.
      const uint16_t port = s.component == VYR_COMPONENT_RTP ? kRtpPort : kRtcpPort;
      pcap.Write(time += 1000, 50000, port, s.bytes.data(), s.bytes.size());
    }
  }
  // Guessing RTP from the content is switched off, so only the port mapping decides how a packet
  // is decoded.
  const std::string decode = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(kRtpPort) + ",rtp -d udp.port==" + std::to_string(kRtcpPort) + ",rtcp";
  const auto rtp = rellix::test::RunCommand(decode + " -Y rtp -T fields -E occurrence=a -e rtp.ext.profile"
                                                     " -e rtp.ext.rfc5285.id -e rtp.ext.rfc5285.len 2>/dev/null");
  ASSERT_EQ(rtp.status, 0) << rtp.output;
  // One line per media packet: 0xbede marks the one-byte element form, and ids 6 and 7 carry 7 and
  // 3 bytes, the same data lengths as in the 8- and 4-byte elements of the two vendor extensions.
  EXPECT_EQ(rtp.output, "0xbede\t6,7\t7,3\n0xbede\t6,7\t7,3\n0xbede\t6,7\t7,3\n") << rtp.output;
  const auto rtcp = rellix::test::RunCommand(decode + " -Y rtcp -T fields -E occurrence=a -e rtcp.pt"
                                                      " -e rtcp.sdes.text -e rtcp.psfb.fmt -e rtcp.rtpfb.fmt"
                                                      " -e rtcp.rtpfb.nack_pid -e rtcp.psfb.fir.fci.csn 2>/dev/null");
  ASSERT_EQ(rtcp.status, 0) << rtcp.output;
  const auto seen = Count(rtcp.output);
  // SR, RR, SDES, BYE, RTPFB and PSFB; FIR (4) and AFB (15); NACK (1) of 3;
  // the FIR's sequence number 0; both names.
  for (const char* field : {"200", "201", "202", "203", "205", "206", "4", "15", "1", "3", "0", "cname", "b@loopback",
                            "Bee"}) {
    EXPECT_GT(seen.count(field), 0u) << "missing " << field << " in\n" << rtcp.output;
  }
  // The full decode is searched as text because a malformed part is reported there even when
  // tshark exits with status 0.
  const auto all = rellix::test::RunCommand(decode + " -V 2>/dev/null");
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(all.output.find("Malformed"), std::string::npos) << all.output;
  EXPECT_EQ(all.output.find("Wrong"), std::string::npos) << all.output;
  EXPECT_NE(all.output.find("Session closed"), std::string::npos) << "the BYE's reason";
}

}  // namespace
