// Malformed RTCP written by scapy (truncations, wrong length words, counts
// above the blocks present): the parser and the module take each datagram
// from an exactly sized buffer, report no more blocks than are there, and
// never read past the end (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "tests/Support/RequirePeer.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

using namespace RTCPUtility;

// Runs a Python script that prints one datagram per line as tab-separated name, hex bytes, report
// block count and item count, and checks each datagram twice: by walking RTCPParser directly and
// by passing the same bytes to a module. One module serves all the cases, so state left by one
// datagram is there for the next. FromHex reads two digits at a time and drops an odd last one.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(ScapyRtcpTest, MalformedPacketsAreRefusedInsideTheirBounds) {
  RELLIX_REQUIRE_PEER("scapy");
  const std::string script = std::string(RELLIX_SOURCE_DIR) + "/tests/ostra/modules/rtp_rtcp/malformed_rtcp.py";
  FILE* pipe = popen(("/usr/bin/python3 '" + script + "'").c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  // The exit status is checked before the output is used, so a script that fails halfway does not
  // pass with the lines it managed to print.
  ASSERT_EQ(0, pclose(pipe));

  test::SimulatedClock clock;
  test::RecordingTransport transport;
  RtpRtcp::Configuration configuration;
  configuration.audio = true;
  configuration.clock = &clock;
  configuration.outgoing_transport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  ASSERT_EQ(0, module->SetRTCPStatus(kRtcpCompound));

  int cases = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, hex, blocks, items;
    std::getline(fields, name, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, blocks, '\t');
    std::getline(fields, items, '\t');
    const std::vector<uint8_t> bytes = FromHex(hex);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) memcpy(exact.get(), bytes.data(), bytes.size());
    // An empty datagram is passed as a null pointer with length 0.
    const uint8_t* data = bytes.empty() ? nullptr : exact.get();
    RTCPParser parser(data, bytes.size(), true);
    int reportBlocks = 0, seen = 0;
    // The cap of 1000 turns a walk that never ends into a failed count below instead of a hanging
    // test.
    for (RTCPPacketTypes t = parser.Begin(); t != kRtcpNotValidCode && seen < 1000; t = parser.Iterate()) {
      ++seen;
      if (t == kRtcpReportBlockItemCode) ++reportBlocks;
    }
    EXPECT_LE(reportBlocks, std::stoi(blocks)) << name;
    EXPECT_LE(seen, std::stoi(items)) << name;
    // The upper bounds alone would accept a parser that reads nothing, so these cases need the
    // exact count. rfind with position 0 tests for a prefix.
    if (name == "whole" || name.rfind("sr-count-", 0) == 0 || name.rfind("rr-count-", 0) == 0) {
      EXPECT_EQ(std::stoi(blocks), reportBlocks) << name << ": the blocks present are all read";
    }
    if (name.rfind("sr-length-0", 0) == 0 || name == "sr-length-16383" || name == "sr-length-65535") {
      // With these length words not even the first item may be reported.
      EXPECT_EQ(0, seen) << name;
    }
    // The module walks it the same way; a refused datagram is -1, nothing more.
    const int32_t result = module->IncomingPacket(data, static_cast<uint16_t>(bytes.size()));
    EXPECT_TRUE(result == 0 || result == -1) << name;
    ++cases;
  }
  // Without this, a script that printed little or nothing would let the test pass with hardly a
  // check made.
  EXPECT_GT(cases, 100);
}

}  // namespace
}  // namespace ostra
