// ffmpeg receives our payloads as RTP on loopback, described by an SDP file
// with each codec's RTP clock (PCMU 8 kHz, G.722 8 kHz although its audio is
// 16 kHz, Opus 48 kHz), and decodes them to the right length and signal: a
// time stamp on the wrong clock would leave gaps or overlaps in its output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

using acmtest::Codec;

namespace {

// An even UDP port whose neighbour is free too (RTP and RTCP), on loopback.
int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    int port = ntohs(a.sin_port) & ~1;
    bool ok = true;
    for (int p : {port, port + 1}) {
      int t = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in b{};
      b.sin_family = AF_INET;
      b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      b.sin_port = htons(static_cast<uint16_t>(p));
      if (::bind(t, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0) ok = false;
      ::close(t);
    }
    if (ok && port > 1024) return port;
  }
  return -1;
}

bool PortIsFree(int port) {
  int t = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  b.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(t, reinterpret_cast<sockaddr*>(&b), sizeof(b)) == 0;
  ::close(t);
  return free;
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::vector<int16_t> s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  int16_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 2, 4096, f)) > 0) s.insert(s.end(), buf, buf + n);
  std::fclose(f);
  return s;
}

}  // namespace

TEST(FfmpegPeerTest, ReceivesOurRtpOnEachCodecsClock) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  rellix::test::TemporaryFolder folder("ffmpeg-rtp");
  struct Case {
    ostra::CodecInst codec;
    const char* rtpmap;
    int rate;      // of the audio
    int channels;  // of what ffmpeg gives back
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), "PCMU/8000", 8000, 1},
      {Codec("G722", 9, 16000, 320, 1, 64000), "G722/8000", 16000, 1},
      {Codec("opus", 111, 48000, 960, 2, 64000), "opus/48000/2", 48000, 2},
  };
  for (const auto& c : cases) {
    const int port = FreePortPair();
    ASSERT_GT(port, 0);
    const std::string sdp = folder.file("stream.sdp");
    {
      FILE* f = std::fopen(sdp.c_str(), "w");
      ASSERT_NE(nullptr, f);
      std::fprintf(f, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=ours\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                      "m=audio %d RTP/AVP %d\r\na=rtpmap:%d %s\r\n",
                   port, c.codec.pltype, c.codec.pltype, c.rtpmap);
      std::fclose(f);
    }
    const std::string out = folder.file("out.raw");
    std::remove(out.c_str());
    // 1.5 s of media by the time stamps ends the run; a wrong clock would
    // not get there and the time-out stops it.
    const std::string cmd = "timeout 60 ffmpeg -v error -protocol_whitelist file,udp,rtp -i '" + sdp +
                            "' -t 1.5 -f s16le -acodec pcm_s16le -ar " + std::to_string(c.rate) + " -ac " +
                            std::to_string(c.channels) + " '" + out + "' 2>&1";
    FILE* ffmpeg = ::popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, ffmpeg);
    // Wait until ffmpeg holds the port (our own bind to it then fails), so
    // that a slow start on a busy machine loses no packet.
    for (int waited = 0; waited < 200 && PortIsFree(port); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto input = acmtest::Tone(c.rate, 2 * c.rate, c.channels);
    ostra::AudioCodingModuleImpl sender(1);
    acmtest::PacketCollector collector;
    sender.RegisterTransportCallback(&collector);
    ASSERT_EQ(0, sender.RegisterSendCodec(c.codec));
    ostra::AudioFrame frame;
    for (int b = 0; b < 200; ++b) {
      acmtest::FillFrame(frame, input, b, c.rate, c.channels, static_cast<uint32_t>(b * c.rate / 100));
      ASSERT_EQ(0, sender.Add10MsData(frame));
      sender.Process();
    }
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    uint16_t seq = 4711;
    for (const auto& p : collector.packets) {
      std::vector<uint8_t> rtp = {0x80, static_cast<uint8_t>(p.payload_type), static_cast<uint8_t>(seq >> 8),
                                  static_cast<uint8_t>(seq), static_cast<uint8_t>(p.timestamp >> 24),
                                  static_cast<uint8_t>(p.timestamp >> 16), static_cast<uint8_t>(p.timestamp >> 8),
                                  static_cast<uint8_t>(p.timestamp), 0x12, 0x34, 0x56, 0x78};
      ++seq;
      rtp.insert(rtp.end(), p.payload.begin(), p.payload.end());
      ::sendto(s, rtp.data(), rtp.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(s);
    std::string messages;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), ffmpeg)) messages += buf;
    const int raw = ::pclose(ffmpeg);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << c.rtpmap << ": " << messages;
    const auto decoded = ReadRaw(out);
    const size_t expected = static_cast<size_t>(1.5 * c.rate) * c.channels;
    EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(expected), 0.03 * expected) << c.rtpmap;
    std::vector<int16_t> in_left, out_left;
    for (size_t i = 0; i < input.size(); i += c.channels) in_left.push_back(input[i]);
    for (size_t i = 0; i < decoded.size(); i += c.channels) out_left.push_back(decoded[i]);
    EXPECT_GT(acmtest::BestSnrDb(in_left, out_left, c.rate / 4, c.rate / 2, c.rate / 10), 10) << c.rtpmap;
  }
}
