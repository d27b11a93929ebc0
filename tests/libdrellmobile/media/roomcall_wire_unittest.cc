// tshark's view of a room call's wire: the loopback traffic captured from
// before the first session holds on each media port only STUN checks,
// SRTP with the negotiated tag and the answered codec, and SRTCP with its
// index and 80-bit tag, each opening with its direction's key.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Support/LoopbackCapture.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/roomcalltest.h"

namespace calltest {
namespace {

// A datagram to the discard port on loopback, for the capture to take.
void SendMarker(const std::string& text) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(9);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::close(fd);
}

// Rows of tshark's fields, tab-separated, one per frame.
std::vector<std::vector<std::string>> TsharkRows(const std::string& arguments, size_t fields, std::string* output) {
  const rellix::test::CommandResult result = rellix::test::RunCommand("tshark -n " + arguments + " 2>/dev/null");
  *output = result.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) row.push_back(field);
    row.resize(fields);
    rows.push_back(row);
  }
  return rows;
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Waits until a marker sent now is in the capture: the capture runs (or
// has caught up with everything sent before).
bool CaptureTook(const std::string& file, const std::string& marker, RoomCall& call) {
  for (int i = 0; i < 50; ++i) {
    SendMarker(marker);
    call.Run(100);
    std::string output;
    TsharkRows("-r '" + file + "' -Y 'frame contains \"" + marker + "\"' -T fields -e frame.number", 1, &output);
    if (!output.empty()) return true;
  }
  return false;
}

// The capture decoded by tshark, told what the session negotiated the way it
// learns it on a SIP call: an offer per media port, ahead of the capture.
// `suite` is the one the media lines say.
std::string WithOffers(const rellix::test::TemporaryFolder& folder, const std::string& capture,
                       const std::vector<int>& ports, const corvid::AudioCodec& codec, const std::string& suite,
                       const std::string& name) {
  const std::string offers = folder.file(name + "-offers.pcap");
  {
    rellix::test::PcapWriter pcap(offers);
    int n = 0;
    for (int port : ports) {
      std::ostringstream sdp;
      sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=room\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
          << "m=audio " << port << " RTP/SAVP " << codec.id << "\r\na=rtpmap:" << codec.id << " " << codec.name << "/"
          << codec.clockrate << "/" << codec.channels << "\r\na=rtcp-mux\r\n"
          // tshark only frames SRTP; it is told no key.
          << "a=crypto:1 " << suite << " inline:" << std::string(40, 'A') << "\r\n";
      std::ostringstream sip;
      sip << "INVITE sip:room@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK" << n
          << "\r\nFrom: <sip:member@127.0.0.1>;tag=" << n << "\r\nTo: <sip:room@127.0.0.1>\r\nCall-ID: room" << n
          << "@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:member@127.0.0.1>\r\nContent-Type: application/sdp\r\n"
          << "Content-Length: " << sdp.str().size() << "\r\n\r\n"
          << sdp.str();
      const std::string text = sip.str();
      pcap.Write(++n * 1000000LL, 5060, 5060, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
  }
  const std::string merged = folder.file(name + ".pcapng");
  const rellix::test::CommandResult result =
      rellix::test::RunCommand("mergecap -a -w '" + merged + "' '" + offers + "' '" + capture + "' 2>&1");
  EXPECT_EQ(0, result.status) << result.output;
  return merged;
}

// The loopback traffic of a two-member call, captured from before the
// first session, decoded by tshark: on each media port (rtcp-mux: one per
// member) every datagram is a STUN check, SRTP with the negotiated tag, or
// SRTCP with its index and 80-bit tag; none is plain, and each opens with
// the key of its direction.
TEST_F(RoomCallTest, TsharkSeesOnlyTaggedSrtpOnTheMediaPorts) {
  RELLIX_REQUIRE_PEER("tshark");
  rellix::test::TemporaryFolder folder("room-tshark");
  const std::string file = folder.file("room.pcapng");
  rellix::test::LoopbackCapture capture;
  RELLIX_REQUIRE_ENVIRONMENT(capture.Start(file, "udp"), "dumpcap capturing on lo (" + capture.said() + ")");
  ASSERT_TRUE(CaptureTook(file, "room-capture-starts", call_)) << "the capture never saw its first marker";
  Member* alice = Join("alice", kToneAlice);
  ASSERT_NE(alice, nullptr);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  Member* bob = Join("bob", kToneBob);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();
  // Long enough for RTCP reports both ways.
  Run(6000);
  const json media = Media();
  ASSERT_TRUE(CaptureTook(file, "room-capture-ends", call_)) << "the capture never caught up";
  capture.Stop();

  // Each member's channel on the endpoint: its port, the keys each way.
  struct Leg {
    int port;
    Member* member;
  };
  std::vector<Leg> legs;
  std::vector<int> ports;
  std::set<uint32_t> ssrcs;
  std::string port_filter;
  for (Member* m : {alice, bob}) {
    const json entry = MediaOf(m);
    ASSERT_TRUE(entry.is_object() && entry["channels"].size() == 1u) << media.dump() << " (rtcp-mux: one channel)";
    const std::string local = entry["channels"]["rtp"]["local"].get<std::string>();
    legs.push_back({std::stoi(local.substr(local.rfind(':') + 1)), m});
    ports.push_back(legs.back().port);
    port_filter += (port_filter.empty() ? "" : " || ") + std::string("udp.port == ") + std::to_string(ports.back());
    ssrcs.insert(m->send_ssrc());
  }
  const corvid::CryptoParams* negotiated = FindCrypto(alice->session->remote_description(), -1);
  ASSERT_NE(negotiated, nullptr);
  for (Member* m : {alice, bob}) ASSERT_EQ(FindCrypto(m->session->remote_description(), -1)->cipher_suite, negotiated->cipher_suite);
  const size_t rtp_tag = negotiated->cipher_suite == corvid::CS_AES_CM_128_HMAC_SHA1_32 ? 4 : 10;
  const corvid::AudioCodec* codec = AnsweredCodec(alice);
  ASSERT_NE(codec, nullptr);

  // The capture with the offers in front, as tshark takes a SIP call's;
  // the capture's frames come after them.
  const std::string as_negotiated = WithOffers(folder, file, ports, *codec, negotiated->cipher_suite, "negotiated");
  const int offered_frames = static_cast<int>(ports.size());
  // STUN as tshark finds it by itself.
  std::string output;
  std::set<std::string> stun;
  for (const auto& row : TsharkRows("-r '" + as_negotiated + "' -Y '" + port_filter +
                                        "' -T fields -e frame.number -e frame.protocols",
                                    2, &output)) {
    if (row[1].find("stun") != std::string::npos) stun.insert(row[0]);
  }
  ASSERT_FALSE(output.empty()) << "nothing on the media ports";
  // The rest as SRTP, with the STUN dissector, which would take the ports
  // from the first check on, set aside.
  const std::string undo_stun = " --disable-heuristic stun_udp --disable-heuristic classicstun_udp";
  const auto rows = TsharkRows(
      "-r '" + as_negotiated + "'" + undo_stun + " -Y '" + port_filter + "' -T fields -e frame.number -e udp.srcport "
          "-e udp.dstport -e frame.protocols -e udp.payload -e rtp.version -e rtp.p_type -e rtp.timestamp -e rtp.ssrc "
          "-e srtp.enc_payload -e srtp.auth_tag",
      11, &output);
  // SRTCP keeps the 80-bit tag whatever the suite says for SRTP: the
  // reports read with an 80-bit suite (the same number of offers in front).
  std::map<std::string, std::vector<std::string>> reports;
  const std::string as_reports = WithOffers(folder, file, ports, *codec, corvid::CS_AES_CM_128_HMAC_SHA1_80, "reports");
  for (const auto& row : TsharkRows("-r '" + as_reports + "'" + undo_stun + " -Y '" + port_filter + "' -T fields -e frame.number "
                                        "-e srtcp.e -e srtcp.index -e srtcp.auth_tag -e rtcp.senderssrc",
                                    5, &output)) {
    if (!row[2].empty() || !row[3].empty()) reports[row[0]] = row;
  }
  // What tshark found malformed: SRTP in the pass as negotiated, SRTCP in
  // the 80-bit one (read with a 32-bit tag, a report's E flag is a bit of
  // its tag, and a clear-looking report is garbage).
  auto malformed_in = [&](const std::string& capture) {
    std::set<std::string> frames;
    std::string text;
    for (const auto& row : TsharkRows("-r '" + capture + "'" + undo_stun + " -Y '(" + port_filter +
                                          ") && _ws.malformed' -T fields -e frame.number",
                                      1, &text)) {
      frames.insert(row[0]);
    }
    return frames;
  };
  const std::set<std::string> malformed_srtp = malformed_in(as_negotiated);
  const std::set<std::string> malformed_srtcp = malformed_in(as_reports);

  std::map<int, std::unique_ptr<Opener>> from_member, to_member;
  for (const Leg& leg : legs) {
    from_member[leg.port] = std::make_unique<Opener>(*FindCrypto(leg.member->session->local_description(), -1));
    to_member[leg.port] = std::make_unique<Opener>(*FindCrypto(leg.member->session->remote_description(), -1));
  }
  std::set<std::string> payload_types;
  std::map<std::string, int64_t> last_index;  // per direction and sender
  int srtp = 0, srtcp = 0, stun_frames = 0, unopened = 0, untagged = 0;
  std::vector<std::string> others, malformed;
  for (const auto& row : rows) {
    const std::string& frame = row[0];
    if (std::stoi(frame) <= offered_frames) continue;
    if (stun.count(frame) != 0) {
      ++stun_frames;
      continue;
    }
    const int src = std::stoi(row[1]), dst = std::stoi(row[2]);
    const bool up = from_member.count(dst) != 0;
    Opener& opener = up ? *from_member[dst] : *to_member[src];
    const std::vector<uint8_t> datagram = HexBytes(row[4]);
    if (!opener.Open(datagram)) ++unopened;
    const std::string& protocols = row[3];
    if (protocols.size() >= 9 && protocols.compare(protocols.size() - 9, 9, ":rtp:rtcp") == 0) {
      ++srtcp;
      if (malformed_srtcp.count(frame) != 0) malformed.push_back(frame);
      const auto report = reports.find(frame);
      ASSERT_TRUE(report != reports.end()) << "SRTCP frame " << frame << " has no index or tag";
      const std::vector<std::string>& r = report->second;
      if (!(r[1] == "1" || r[1] == "True") || HexBytes(r[3]).size() != 10) {
        ++untagged;
        continue;
      }
      const std::string sender = std::to_string(up ? dst : src) + (up ? " up " : " down ") + r[4];
      const int64_t index = std::stoll(r[2]);
      EXPECT_TRUE(last_index.count(sender) == 0 || index > last_index[sender]) << "SRTCP index of " << sender;
      last_index[sender] = index;
    } else if (protocols.size() >= 4 && protocols.compare(protocols.size() - 4, 4, ":rtp") == 0 && row[5] == "2") {
      ++srtp;
      if (malformed_srtp.count(frame) != 0) malformed.push_back(frame);
      EXPECT_TRUE(ssrcs.count(static_cast<uint32_t>(std::stoul(row[8], nullptr, 0))) != 0) << "frame " << frame;
      if (HexBytes(row[10]).size() != rtp_tag) ++untagged;
      payload_types.insert(row[6]);
    } else {
      others.push_back(frame + " " + protocols);
    }
  }
  EXPECT_EQ(payload_types, std::set<std::string>{std::to_string(codec->id)}) << "only the answered codec is sent";
  std::printf("the media ports carried %d SRTP, %d SRTCP and %d STUN datagrams (%s, %zu-byte SRTP tags)\n", srtp,
              srtcp, stun_frames, negotiated->cipher_suite.c_str(), rtp_tag);
  EXPECT_TRUE(others.empty()) << "neither STUN nor SRTP: " << testing::PrintToString(others);
  EXPECT_TRUE(malformed.empty()) << "malformed: " << testing::PrintToString(malformed);
  EXPECT_EQ(untagged, 0);
  EXPECT_EQ(unopened, 0) << "every datagram opens with its direction's key";
  EXPECT_GT(srtp, 400);
  EXPECT_GT(srtcp, 2);
  EXPECT_GT(stun_frames, 4);
  EXPECT_EQ(last_index.size(), 4u) << "SRTCP each way on each leg";
}


}  // namespace
}  // namespace calltest
