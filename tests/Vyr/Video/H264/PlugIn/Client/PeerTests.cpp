// Independent peers: ffmpeg's decoder reads our plain H.264 and the base
// layer of our SVC stream; GStreamer's payloader sends plain H.264 (single
// NAL units, STAP-A and FU-A) that our front end decodes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/Support/GstLaunch.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The NAL units of our packets as an Annex B stream; with `baseOnly` only
// what a plain H.264 decoder reads (no prefix, subset SPS, SVC slices, SEI).
std::vector<uint8_t> Depacketize(const std::vector<WirePacket>& packets, bool baseOnly) {
  std::vector<uint8_t> out;
  VyrH264Nal fragment;
  auto put = [&](const uint8_t* nal, size_t n) {
    const uint8_t type = VyrH264NalType(nal[0]);
    if (type == VYR_H264_NAL_PACSI) return;
    if (baseOnly && (type == VYR_H264_NAL_PREFIX || type == VYR_H264_NAL_SUBSET_SPS ||
                     type == VYR_H264_NAL_SLICE_EXT || type == VYR_H264_NAL_SEI))
      return;
    out.insert(out.end(), kStartCode, kStartCode + sizeof kStartCode);
    out.insert(out.end(), nal, nal + n);
  };
  for (const auto& p : packets) {
    const auto& d = p.payload;
    const uint8_t type = VyrH264NalType(d[0]);
    if (type == VYR_H264_NAL_STAP_A) {
      std::vector<VyrH264NalSpan> spans;
      EXPECT_TRUE(VyrH264StapAParse(d.data(), d.size(), &spans));
      for (const auto& s : spans) put(d.data() + s.offset, s.length);
    } else if (type == VYR_H264_NAL_FU_A) {
      VyrH264FuA fu;
      EXPECT_TRUE(VyrH264FuAParse(d.data(), d.size(), &fu));
      if (fu.start) fragment = {fu.nalHeader};
      fragment.insert(fragment.end(), d.begin() + 2, d.end());
      if (fu.end) put(fragment.data(), fragment.size());
    } else {
      put(d.data(), d.size());
    }
  }
  return out;
}

// ffmpeg's pictures of the stream, grey planes of width x height each.
std::vector<int32_t> FfmpegFrameNumbers(const std::vector<uint8_t>& stream, int width, int height) {
  TemporaryFolder folder("vyr-h264-ffmpeg");
  const std::string path = folder.path() + "/stream.h264";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                              static_cast<std::streamsize>(stream.size()));
  const CommandResult r =
      RunCommand("ffmpeg -nostdin -v error -f h264 -i '" + path + "' -f rawvideo -pix_fmt gray - 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  std::vector<int32_t> numbers;
  const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t at = 0; at + frame <= r.output.size(); at += frame) {
    numbers.push_back(FramePattern::Read(reinterpret_cast<const uint8_t*>(r.output.data() + at), width, width,
                                         height));
  }
  return numbers;
}

std::vector<int32_t> Sequence(int32_t count) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < count; ++i) v.push_back(i);
  return v;
}

TEST(FfmpegPeerTest, DecodesOurPlainH264) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  EncoderHarness enc("H264");
  enc.Configure(320, 240, 1);
  enc.Send(320, 240, 0, 15);
  EXPECT_EQ(FfmpegFrameNumbers(Depacketize(enc.Take(), false), 320, 240), Sequence(15));
}

TEST(FfmpegPeerTest, DecodesTheBaseLayerOfOurSvcStream) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  EncoderHarness enc("H264-SVC");
  enc.Configure(640, 480, 2);
  enc.Send(640, 480, 0, 15);
  EXPECT_EQ(FfmpegFrameNumbers(Depacketize(enc.Take(), true), 320, 240), Sequence(15));
}

// tshark reads a capture of our packets as H.264 over RTP: every packet is
// taken as H.264 (the NAL units it knows, SVC's among them), none is
// malformed, and each packing form we send is seen.
TEST(TsharkPeerTest, FindsNoMalformedPacketInOurStreams) {
  RELLIX_REQUIRE_PEER("tshark");
  struct Case {
    const char* codec;
    uint32_t width, height, layers;
    uint8_t payloadType;
  } cases[] = {{"H264-SVC", 640, 480, 2, 99}, {"H264-SVC", 640, 480, 3, 99}, {"H264", 640, 480, 1, 97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.layers) + " layers");
    EncoderHarness enc(c.codec);
    enc.Configure(c.width, c.height, c.layers);
    enc.Send(static_cast<int>(c.width), static_cast<int>(c.height), 0, 20);
    const std::vector<WirePacket> packets = enc.Take();
    ASSERT_FALSE(packets.empty());
    TemporaryFolder folder("vyr-h264-tshark");
    const std::string capture = folder.path() + "/stream.pcap";
    constexpr uint16_t kPort = 41000;
    std::set<uint8_t> kinds;
    {
      PcapWriter pcap(capture);
      ASSERT_TRUE(pcap.ok());
      int64_t time = 1000000;
      for (WirePacket w : packets) {
        w.header.payloadType = c.payloadType;
        w.header.ssrc = 0x2640;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(VyrRtpHeaderWrite(w.header, &bytes));
        bytes.insert(bytes.end(), w.payload.begin(), w.payload.end());
        kinds.insert(VyrH264NalType(w.payload[0]));
        pcap.Write(time += 1000, 50000, kPort, bytes.data(), bytes.size());
      }
    }
    const std::string read = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(kPort) + ",rtp -o h264.dynamic.payload.type:" +
                             std::to_string(c.payloadType);
    auto count = [&](const std::string& filter) {
      const CommandResult r = RunCommand(read + " -Y '" + filter + "' -T fields -e frame.number 2>/dev/null");
      EXPECT_EQ(r.status, 0) << filter;
      return static_cast<size_t>(std::count(r.output.begin(), r.output.end(), '\n'));
    };
    EXPECT_EQ(count("h264"), packets.size());
    EXPECT_EQ(count("_ws.malformed || _ws.expert.severity >= error"), 0u);
    for (const uint8_t kind : kinds) {
      EXPECT_GT(count("h264.nal_unit_hdr == " + std::to_string(kind)), 0u) << "NAL type " << int{kind};
    }
  }
}

TEST(GstreamerPeerTest, FrontEndDecodesRtph264pay) {
  RELLIX_REQUIRE_PEER("gstreamer");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int buffer = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  constexpr int kFrames = 60;
  // A small MTU makes the payloader cut the intra slices into FU-A; the
  // parameter sets go with every intra frame.
  const pid_t pid = SpawnGstLaunch("videotestsrc num-buffers=" + std::to_string(kFrames) +
                                   " pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! openh264enc"
                                   " ! rtph264pay mtu=400 config-interval=-1 aggregate-mode=zero-latency"
                                   " ! udpsink host=127.0.0.1 port=" +
                                   std::to_string(ntohs(address.sin_port)));
  ASSERT_GT(pid, 0);
  DecoderHarness dec("H264");
  int markers = 0;
  std::set<uint8_t> kinds;
  uint8_t datagram[2048];
  // Until the last frame's marker, or until the peer has ended and sent
  // nothing more; at most a minute, whatever it does.
  for (int idle = 0; markers < kFrames && idle < 120;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      ++idle;
      continue;
    }
    idle = 0;
    const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
    if (n <= 0) break;
    VyrRtpHeader header;
    size_t offset = 0, size = 0;
    if (!VyrRtpHeaderParse(datagram, static_cast<size_t>(n), &header, &offset, &size) || size == 0) continue;
    kinds.insert(VyrH264NalType(datagram[offset]));
    if (header.marker) ++markers;
    WirePacket w;
    w.header = header;
    w.payload.assign(datagram + offset, datagram + offset + size);
    dec.Feed(w);
  }
  StopGstLaunch(pid);
  ::close(fd);
  dec.Drain();
  EXPECT_EQ(markers, kFrames);
  EXPECT_TRUE(kinds.count(VYR_H264_NAL_FU_A));
  EXPECT_GE(dec.Frames().size(), static_cast<size_t>(kFrames - 1));
  for (int w : dec.widths) EXPECT_EQ(w, 320);
  EXPECT_EQ(dec.firs, 0u);
}

}  // namespace
}  // namespace rellix::test
