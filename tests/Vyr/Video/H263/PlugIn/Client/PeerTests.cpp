// Independent H.263+ endpoints: ffmpeg's RTP muxer sends a stream we
// depacketize and decode into the very pictures ffmpeg decodes from the same
// file; ffmpeg's RTP demuxer and GStreamer's rtph263pdepay give back from
// our packets pictures that decode exactly as the ones our encoder plug-in
// made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Sdk/VyrRtpHeader.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Reassembler.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/UdpPorts.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/EncoderCapture.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/H263TestPictures.h"
#include "tests/ostra/modules/rtp_rtcp/RtpStreamFile.h"

namespace rellix::test {
namespace {

constexpr int kFrames = 30;
constexpr int32_t kWidth = 352, kHeight = 288;
constexpr uint8_t kPt = 96;
// I420 holds a full-size luma plane and two chroma planes of a quarter its size, so a picture
// takes 352 * 288 * 3 / 2 = 152,064 bytes.
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// A file that cannot be opened reads as empty, so callers find it out by checking the size.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends a decoded picture as planar I420 rows, as ffmpeg's rawvideo writes it.
void AppendI420(const VyrYuvImage& image, std::vector<uint8_t>* out) {
  for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
    const auto p = static_cast<VyrYuvPlane>(plane);
    const uint8_t* data = VyrYuvImageGetPlane(image, p);
    for (int32_t y = 0; y < VyrYuvImageGetPlaneHeight(image, p); ++y) {
      // The pitch may be larger than the plane's width. Only the width is copied, so row padding
      // never enters a comparison.
      const uint8_t* row = data + static_cast<ptrdiff_t>(y) * image.pitch[plane];
      out->insert(out->end(), row, row + VyrYuvImageGetPlaneWidth(image, p));
    }
  }
}

// A loopback UDP socket with a large receive buffer, on a port of its own.
class UdpReceiver {
 public:
  // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
  // getsockname reads back. On failure port() stays 0, which the caller must check.
  UdpReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Nobody reads while ffmpeg sends: its whole output has to wait in this buffer until Drain.
    const int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~UdpReceiver() { ::close(fd_); }
  uint16_t port() const { return port_; }
  // Every datagram already queued.
  std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    // Larger than any UDP datagram, so recv cannot cut one short.
    std::vector<uint8_t> buffer(65536);
    for (;;) {
      // With MSG_DONTWAIT an empty queue gives -1 at once, which ends the loop. An empty datagram
      // gives 0 and is kept as an empty entry.
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// What our encoder plug-in makes of kFrames test frames (an intra request
// half way), as pictures and as RTP packets with header and payload.
struct OurStream {
  // One bitstream for each picture, with the payload headers taken off; the packets below carry
  // the same bytes in sending order.
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<std::vector<uint8_t>> packets;
};

OurStream EncodeOurStream() {
  OurStream out;
  plat::ScopedVirtualClock clock;
  EncoderCapture capture;
  for (int n = 0; n < kFrames; ++n) {
    VyrYuvImage image = MakeTestImage(kWidth, kHeight, static_cast<uint32_t>(n));
    // Multiplying before dividing keeps rounding from adding up: frame 1 is at 33,333,333 ns and
    // frame 3 at exactly 100,000,000 ns.
    EXPECT_TRUE(capture.Send(image, static_cast<VyrTime>(n) * VYR_TIME_NANOS_PER_SECOND / 30));
    VyrYuvImageDestruct(&image);
    if (n == kFrames / 2) VyrH263EncoderPlugInProcessFir(capture.encoder);
  }
  const auto pictures = capture.WaitForPictures(kFrames);
  EXPECT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  VyrRtpHeaderGenerator headers(7);
  uint32_t mediaTime = 0;
  for (const auto& picture : pictures) {
    auto& bitstream = out.pictures.emplace_back();
    for (const auto& payload : picture.payloads) {
      VyrH263ParsedPayload parsed;
      EXPECT_TRUE(VyrH263Rfc4629Parse(payload.bytes.data(), payload.bytes.size(), &parsed));
      // The parser has put back the two zero bytes that a P payload leaves out, so the joined data
      // is a complete picture again.
      bitstream.insert(bitstream.end(), parsed.data.begin(), parsed.data.end());
      // A running sum, raised before the header is written, so an increment counts for its own
      // packet. An increment of 0 repeats the time stamp of the packet before.
      mediaTime += payload.info.timestampIncrement;
      std::vector<uint8_t> packet;
      EXPECT_TRUE(VyrRtpHeaderWrite(headers.Next(kPt, payload.info.marker, mediaTime), &packet));
      packet.insert(packet.end(), payload.bytes.begin(), payload.bytes.end());
      out.packets.push_back(std::move(packet));
    }
  }
  return out;
}

// Our own decoding of our pictures, as planar I420 frames one after another.
std::vector<uint8_t> DecodeOurs(const std::vector<std::vector<uint8_t>>& pictures) {
  std::vector<uint8_t> out;
  // One decoder takes all pictures in order, because inter pictures build on those decoded before
  // them.
  VyrH263DecoderCore decoder;
  EXPECT_EQ(decoder.Open(), VYR_H263_CORE_OK);
  for (const auto& picture : pictures) {
    VyrH263DecodedPicture decoded;
    if (decoder.Decode(picture, &decoded) != VYR_H263_CORE_OK) {
      ADD_FAILURE() << "our own picture does not decode";
      // A picture that fails adds no bytes, so the result is also shorter than the caller expects.
      continue;
    }
    AppendI420(decoded.image, &out);
    VyrYuvImageDestruct(&decoded.image);
  }
  return out;
}

// Starts `words` as a child with this process's environment; its pid, or -1.
pid_t SpawnCommand(std::vector<std::string> words) {
  // The pointers lead into the strings of `words`, which is taken by value so that they are
  // writable and live through the spawn. The list must end in a null pointer.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH and returns an error number, not -1. The caller has
  // to wait for the child.
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

class UdpSender {
 public:
  explicit UdpSender(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(port);
  }
  ~UdpSender() { ::close(fd_); }
  void Send(const std::vector<uint8_t>& packet) {
    ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

TEST(FfmpegH263PeerTest, TheirRtpMuxerStreamDecodesHereAsThere) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  TemporaryFolder folder("rellix-h263-ffmpeg");
  const std::string stream = folder.file("theirs.h263");
  const std::string reference = folder.file("reference.yuv");
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  // With -g 10 an intra picture starts every group of ten, so the 30 frames hold three; the count
  // is checked at the end.
  auto r = RunCommand(ffmpeg + "-f lavfi -i testsrc=size=352x288:rate=30 -frames:v " + std::to_string(kFrames) +
                      " -c:v h263p -g 10 -b:v 600k -f h263 '" + stream + "' 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  // The reference is decoded from the encoded file, not taken from the test source, so coding loss
  // is the same on both sides and the pictures can be compared byte for byte.
  r = RunCommand(ffmpeg + "-f h263 -i '" + stream + "' -f rawvideo -pix_fmt yuv420p '" + reference + "' 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  UdpReceiver socket;
  ASSERT_NE(socket.port(), 0);
  // The socket is already bound, so the datagrams queue up in it. "-c:v copy" keeps the coded bits
  // as they are in the file. The order of the redirections sends errors to the captured output and
  // drops the SDP text ffmpeg prints.
  r = RunCommand(ffmpeg + "-f h263 -i '" + stream + "' -c:v copy -payload_type " + std::to_string(kPt) +
                 " -f rtp rtp://127.0.0.1:" + std::to_string(socket.port()) + " 2>&1 >/dev/null");
  ASSERT_EQ(r.status, 0) << r.output;

  VyrH263DecoderCore decoder;
  ASSERT_EQ(decoder.Open(), VYR_H263_CORE_OK);
  std::vector<uint8_t> ours;
  int intraPictures = 0;
  uint32_t intraRequests = 0;
  VyrH263ReassemblerHooks hooks;
  // Returning false tells the reassembler that decoding failed, which makes it ask for an intra
  // picture, so a failure here also shows in intraRequests.
  hooks.decode = [&](const std::vector<uint8_t>& picture, uint32_t, bool intra) {
    VyrH263DecodedPicture decoded;
    if (decoder.Decode(picture, &decoded) != VYR_H263_CORE_OK) return false;
    EXPECT_EQ(decoded.image.width, kWidth);
    EXPECT_EQ(decoded.image.height, kHeight);
    AppendI420(decoded.image, &ours);
    VyrYuvImageDestruct(&decoded.image);
    intraPictures += intra ? 1 : 0;
    return true;
  };
  hooks.requestIntra = [&] { intraRequests++; };
  VyrH263Reassembler reassembler(1, hooks);
  const auto packets = socket.Drain();
  // More packets than pictures means that at least one picture was split, so reassembly is really
  // put to work.
  ASSERT_GT(packets.size(), static_cast<size_t>(kFrames));
  for (const auto& packet : packets) {
    VyrRtpHeader header;
    size_t offset = 0, size = 0;
    ASSERT_TRUE(VyrRtpHeaderParse(packet.data(), packet.size(), &header, &offset, &size));
    ASSERT_EQ(header.payloadType, kPt);
    VyrH263ReceivedPacket p;
    p.sequence = header.sequenceNumber;
    p.timestamp = header.timestamp;
    p.marker = header.marker;
    // The offset and size from the header parser leave just the RTP payload, which starts with the
    // H.263 payload header.
    ASSERT_TRUE(VyrH263Rfc4629Parse(packet.data() + offset, size, &p.payload));
    reassembler.Process(std::move(p));
  }
  // A gap in the sequence numbers or a failed decode would have led to a request.
  EXPECT_EQ(intraRequests, 0u);
  EXPECT_EQ(intraPictures, kFrames / 10);
  const auto theirs = ReadBytes(reference);
  ASSERT_EQ(theirs.size(), kFrames * kPictureBytes);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of bytes.
  EXPECT_TRUE(ours == theirs) << "our depacketized stream decodes to other pictures than theirs";
}

TEST(GstreamerH263PeerTest, TheirDepayloaderGivesBackOurPictures) {
  RELLIX_REQUIRE_PEER("gstreamer");
  TemporaryFolder folder("rellix-h263-gst");
  const std::string packetsFile = folder.file("ours.rtp");
  const std::string depayloaded = folder.file("theirs.h263");
  const OurStream ours = EncodeOurStream();
  const auto& ourPictures = ours.pictures;
  std::vector<uint8_t> stream;
  // A plain file has no packet boundaries, so each packet is framed for rtpstreamdepay to split
  // them again.
  for (const auto& packet : ours.packets) ostra::test::AppendRtpStream(packet, &stream);
  WriteBytes(packetsFile, stream);
  const std::string caps = "media=video,clock-rate=90000,encoding-name=H263-1998,payload=" + std::to_string(kPt);
  const auto played = RunCommand("gst-launch-1.0 -q filesrc location='" + packetsFile + "' ! application/x-rtp-stream," +
                                 caps + " ! rtpstreamdepay ! application/x-rtp," + caps +
                                 " ! rtph263pdepay ! filesink location='" + depayloaded + "' 2>&1");
  ASSERT_EQ(played.status, 0) << played.output;
  // Their output may stuff zero bytes before a picture start code, as the
  // syntax allows: compare pictures, split at the start codes, decoded.
  const auto theirs = ReadBytes(depayloaded);
  std::vector<std::vector<uint8_t>> theirPictures;
  // Every offset is tried as a picture start. GOB start codes read as no picture and stay inside
  // theirs. In 00 00 00 82 the picture starts at the second byte, so a stuffed zero ends up at the
  // tail of the picture before.
  for (size_t at = 0; at + 2 < theirs.size(); ++at) {
    if (VyrH263ReadPictureType(theirs.data() + at, theirs.size() - at) != VYR_H263_PICTURE_NONE) {
      theirPictures.emplace_back();
    }
    if (!theirPictures.empty()) theirPictures.back().push_back(theirs[at]);
  }
  // The loop needs three bytes ahead and stops two short: of 10 bytes it copies 0 to 7, and this
  // adds 8 and 9.
  if (!theirPictures.empty()) theirPictures.back().insert(theirPictures.back().end(), theirs.end() - 2, theirs.end());
  ASSERT_EQ(theirPictures.size(), ourPictures.size());
  // Each stream needs a decoder of its own, since each builds on its own earlier pictures.
  VyrH263DecoderCore ourDecoder, theirDecoder;
  ASSERT_EQ(ourDecoder.Open(), VYR_H263_CORE_OK);
  ASSERT_EQ(theirDecoder.Open(), VYR_H263_CORE_OK);
  for (size_t i = 0; i < ourPictures.size(); ++i) {
    VyrH263DecodedPicture a, b;
    ASSERT_EQ(ourDecoder.Decode(ourPictures[i], &a), VYR_H263_CORE_OK) << "picture " << i;
    ASSERT_EQ(theirDecoder.Decode(theirPictures[i], &b), VYR_H263_CORE_OK) << "picture " << i;
    std::vector<uint8_t> pa, pb;
    AppendI420(a.image, &pa);
    AppendI420(b.image, &pb);
    EXPECT_TRUE(pa == pb) << "picture " << i << " differs after their depayloader";
    VyrYuvImageDestruct(&a.image);
    VyrYuvImageDestruct(&b.image);
  }
}

// ffmpeg reads our packets off a loopback port, told of them by an SDP
// file, and decodes the very pictures we decode ourselves.
TEST(FfmpegH263PeerTest, TheirRtpDemuxerDecodesOurPackets) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  TemporaryFolder folder("rellix-h263-ffmpeg-in");
  const OurStream ours = EncodeOurStream();
  const std::vector<uint8_t> reference = DecodeOurs(ours.pictures);
  ASSERT_EQ(reference.size(), kFrames * kPictureBytes);
  // ffmpeg's RTP input also opens the next port up, for RTCP, so two neighbouring ports must be
  // free.
  const int pair = FreeUdpPortPair();
  ASSERT_GT(pair, 0);
  const auto port = static_cast<uint16_t>(pair);
  const std::string sdp = folder.file("ours.sdp");
  const std::string decoded = folder.file("decoded.yuv");
  // Payload type 96 is dynamic and means nothing by itself; the rtpmap line ties it to H.263+ and
  // a 90 kHz clock.
  const std::string description = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=h263\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " +
                                  std::to_string(port) + " RTP/AVP " + std::to_string(kPt) + "\na=rtpmap:" +
                                  std::to_string(kPt) + " H263-1998/90000\n";
  WriteBytes(sdp, std::vector<uint8_t>(description.begin(), description.end()));
  // RTP has no end of stream, so the frame count makes ffmpeg stop by itself. If frames go
  // missing, timeout ends it after 50 seconds and the wait below cannot hang. The whitelist lets
  // an SDP file open UDP and RTP inputs.
  const pid_t ffmpeg = SpawnCommand({"timeout", "50", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-protocol_whitelist", "file,udp,rtp", "-reorder_queue_size", "0", "-i", sdp,
                                     "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                     "-y", decoded});
  ASSERT_GT(ffmpeg, 0);
  // Datagrams sent before the port is bound would be lost, and with them the first intra picture
  // that the rest builds on.
  ASSERT_TRUE(WaitForUdpPortsBound({port}, std::chrono::seconds(30))) << "ffmpeg never listened";
  UdpSender sender(port);
  // Paced a little, so that the receiving socket's buffer is never the limit.
  for (const auto& packet : ours.packets) {
    sender.Send(packet);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  int status = 0;
  // The output file is complete only once ffmpeg has exited, so this comes before reading it.
  ASSERT_EQ(::waitpid(ffmpeg, &status, 0), ffmpeg);
  // The exit code means something only after a normal exit; a run cut off by timeout gives 124 and
  // fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg status " << status;
  const auto theirs = ReadBytes(decoded);
  ASSERT_EQ(theirs.size(), reference.size());
  EXPECT_TRUE(theirs == reference) << "ffmpeg decodes our packets into other pictures";
}

}  // namespace
}  // namespace rellix::test
