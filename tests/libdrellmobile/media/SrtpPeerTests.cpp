// Independent peers read what our SRTP filter protects: ffmpeg's own SRTP
// (libavformat's, not libsrtp) decrypts and decodes a PCMU stream for both
// suites, and tshark, told the keys' suite by an SDP in the capture, finds
// 4-byte tags for _32 and 10-byte tags for _80 on RTP, and on SRTCP the E
// flag, an index per packet and the 10-byte tag (the report's length shows
// the same tag with _32).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/srtpfilter.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

const int kSampleRate = 8000;
const int kSamplesPerPacket = 160;
const double kToneHz = 1000.0;

// G.711 mu-law of one 16-bit sample.
uint8_t MuLaw(int16_t pcm) {
  const int kBias = 0x84;
  int sample = pcm;
  int sign = 0;
  if (sample < 0) {
    sign = 0x80;
    sample = -sample;
  }
  if (sample > 32635) sample = 32635;
  sample += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// A sender keyed as the offerer of `suite`: it protects with the offered
// key, which is what the peer is told.
struct Sender {
  explicit Sender(const std::string& suite) : key_params(test::KeyParams(17)) {
    const std::vector<CryptoParams> offer = {CryptoParams(1, suite, key_params, "")};
    const std::vector<CryptoParams> answer = {test::Crypto(1, suite, 90)};
    EXPECT_TRUE(filter.SetOffer(offer, CS_LOCAL));
    EXPECT_TRUE(filter.SetAnswer(answer, CS_REMOTE));
  }
  // RTP packet `seq` of the tone, protected.
  std::string TonePacket(int seq) {
    drell_base::Buffer packet = test::RtpPacket(0x1234ABCD, seq, kSamplesPerPacket, 0);
    for (int i = 0; i < kSamplesPerPacket; ++i) {
      const double t = static_cast<double>(seq * kSamplesPerPacket + i) / kSampleRate;
      packet.data()[12 + i] = MuLaw(static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * kToneHz * t)));
    }
    RtpHeader header;
    GetRtpHeader(packet.data(), packet.length(), &header);
    header.timestamp = static_cast<uint32_t>(seq * kSamplesPerPacket);
    WriteRtpHeader(packet.data(), packet.length(), header);
    int len = 0;
    EXPECT_TRUE(filter.ProtectRtp(packet.data(), static_cast<int>(packet.length()),
                                  static_cast<int>(packet.capacity()), &len));
    return std::string(reinterpret_cast<const char*>(packet.data()), static_cast<size_t>(len));
  }
  std::string ReportPacket() {
    drell_base::Buffer packet = test::RtcpPacket(0x1234ABCD, 201);
    int len = 0;
    EXPECT_TRUE(filter.ProtectRtcp(packet.data(), 8, static_cast<int>(packet.capacity()), &len));
    return std::string(reinterpret_cast<const char*>(packet.data()), static_cast<size_t>(len));
  }
  std::string key_params;
  SrtpFilter filter;
};

std::string Sdp(int port, const std::string& suite, const std::string& key_params) {
  std::ostringstream sdp;
  sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=rellix\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      << "m=audio " << port << " RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
      << "a=crypto:1 " << suite << " " << key_params << "\r\n";
  return sdp.str();
}

// An even UDP port on loopback whose odd neighbour (RTCP) is free too.
int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    if (port % 2 != 0 || port > 65000) continue;
    bool free = true;
    for (int p : {port, port + 1}) {
      int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(p));
      free = free && ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      ::close(probe);
    }
    if (free) return port;
  }
  return -1;
}

// Whether a UDP socket is bound to the port, read from the kernel's table:
// a probe that bound the port itself could hold it at the moment ffmpeg
// binds it, which then fails.
bool PortTaken(int port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  char wanted[8];
  std::snprintf(wanted, sizeof(wanted), ":%04X", port);
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
  }
  return false;
}

TEST(SrtpPeer, FfmpegDecodesOurSrtpInBothSuites) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  for (const char* suite : {CS_AES_CM_128_HMAC_SHA1_80, CS_AES_CM_128_HMAC_SHA1_32}) {
    SCOPED_TRACE(suite);
    rellix::test::TemporaryFolder folder("srtp-ffmpeg");
    Sender sender(suite);
    const int port = FreePortPair();
    ASSERT_GT(port, 0);
    {
      std::ofstream(folder.file("in.sdp")) << Sdp(port, suite, sender.key_params);
    }
    const std::string out = folder.file("out.raw");
    rellix::test::CommandResult result;
    std::thread peer([&] {
      result = rellix::test::RunCommand(
          "timeout 30 ffmpeg -hide_banner -loglevel error -nostdin -protocol_whitelist file,udp,rtp,srtp -i '" +
          folder.file("in.sdp") + "' -t 1.5 -f s16le -ac 1 -ar 8000 -y '" + out + "' 2>&1");
    });
    // Send once ffmpeg listens, paced a little faster than real time.
    for (int i = 0; i < 100 && !PortTaken(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (int seq = 0; seq < 150; ++seq) {
      const std::string packet = sender.TonePacket(seq);
      ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    peer.join();
    ASSERT_EQ(0, result.status) << result.output;
    std::ifstream raw(out, std::ios::binary | std::ios::ate);
    const size_t bytes = static_cast<size_t>(raw.tellg());
    raw.seekg(0);
    std::vector<int16_t> samples(bytes / 2);
    raw.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    ASSERT_GE(samples.size(), static_cast<size_t>(kSampleRate));  // at least a second decoded
    // The tone comes out: its zero crossings and its level.
    size_t crossings = 0;
    double energy = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
      energy += static_cast<double>(samples[i]) * samples[i];
    }
    const double seconds = static_cast<double>(samples.size()) / kSampleRate;
    EXPECT_NEAR(2 * kToneHz, crossings / seconds, 0.05 * 2 * kToneHz);
    EXPECT_NEAR(8000.0 / std::sqrt(2.0), std::sqrt(energy / static_cast<double>(samples.size())), 800.0);
  }
}

// A SIP INVITE whose SDP tells the dissectors where SRTP flows and with
// which suite.
std::string Invite(const std::string& sdp) {
  std::ostringstream sip;
  sip << "INVITE sip:peer@127.0.0.1 SIP/2.0\r\n"
      << "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
      << "From: <sip:rellix@127.0.0.1>;tag=1928301774\r\nTo: <sip:peer@127.0.0.1>\r\n"
      << "Call-ID: a84b4c76e66710@127.0.0.1\r\nCSeq: 314159 INVITE\r\n"
      << "Contact: <sip:rellix@127.0.0.1>\r\nContent-Type: application/sdp\r\n"
      << "Content-Length: " << sdp.size() << "\r\n\r\n"
      << sdp;
  return sip.str();
}

TEST(SrtpPeer, TsharkFindsTheTagsAndTheSrtcpIndex) {
  RELLIX_REQUIRE_PEER("tshark");
  struct Case {
    const char* suite;
    size_t tag_bytes;
  } cases[] = {{CS_AES_CM_128_HMAC_SHA1_80, 10}, {CS_AES_CM_128_HMAC_SHA1_32, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    rellix::test::TemporaryFolder folder("srtp-tshark");
    Sender sender(c.suite);
    const uint16_t port = 40000;
    {
      rellix::test::PcapWriter pcap(folder.file("call.pcap"));
      // One datagram a second.
      int64_t seconds = 1000;
      auto udp = [&](uint16_t src_port, uint16_t dst_port, const std::string& payload) {
        pcap.Write(++seconds * 1000000, src_port, dst_port, reinterpret_cast<const uint8_t*>(payload.data()),
                   payload.size());
      };
      const std::string sdp = Sdp(port, c.suite, sender.key_params);
      udp(5060, 5060, Invite(sdp));
      for (int seq = 0; seq < 3; ++seq) udp(50000, port, sender.TonePacket(seq));
      for (int i = 0; i < 2; ++i) udp(50001, port + 1, sender.ReportPacket());
    }
    const auto result = rellix::test::RunCommand(
        "tshark -n -r '" + folder.file("call.pcap") +
        "' -T fields -E separator=';' -e frame.number -e srtp.auth_tag -e srtcp.e -e srtcp.index -e srtcp.auth_tag -e udp.length 2>/dev/null");
    ASSERT_EQ(0, result.status) << result.output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
      fields.resize(6);
      rows.push_back(fields);
    }
    ASSERT_EQ(6u, rows.size()) << result.output;
    auto hex_bytes = [](const std::string& hex) {
      size_t digits = 0;
      for (char ch : hex) digits += std::isxdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
      return digits / 2;
    };
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.tag_bytes, hex_bytes(rows[i][1])) << result.output;
    for (int i = 4; i <= 5; ++i) {
      // The report, the E flag with the index, and the 80-bit tag.
      EXPECT_EQ(std::to_string(8 + 8 + 4 + 10), rows[i][5]) << result.output;
      // The dissector takes an RTCP port's tag length from the media line's
      // suite, though SRTCP keeps the 80-bit tag with _32 too: it finds the
      // E flag and the index only where the suite says 80.
      if (c.tag_bytes != 10) continue;
      EXPECT_TRUE(rows[i][2] == "1" || rows[i][2] == "True") << result.output;  // encrypted
      // One index per packet, counting up from the first.
      EXPECT_EQ(std::to_string(std::stoul(rows[4][3]) + static_cast<unsigned long>(i - 4)), rows[i][3])
          << result.output;
      EXPECT_EQ(10u, hex_bytes(rows[i][4])) << result.output;
    }
  }
}

}  // namespace
}  // namespace corvid
