// ffmpeg, with its own SRTP and H.264 decoder, reads what a channel sends:
// told the offered key and the port by a session description, it decrypts
// the SVC stream, decodes its base layer and gives back the camera's
// pictures, their numbers in order and once.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/UdpPorts.h"
#include "tests/VideoGlue/SrtpPipe.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x5150;
constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kPictures = 20;

// Protects each packet with the sender's filter and sends it to a
// loopback port; RTCP goes to the port above.
class UdpOut : public corvid::MediaChannel::NetworkInterface {
 public:
  UdpOut(corvid::SrtpFilter* protect, int port) : protect_(protect), fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    rtp_.sin_family = AF_INET;
    rtp_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rtp_.sin_port = htons(static_cast<uint16_t>(port));
    rtcp_ = rtp_;
    rtcp_.sin_port = htons(static_cast<uint16_t>(port + 1));
  }
  ~UdpOut() override { ::close(fd_); }
  bool SendPacket(drell_base::Buffer* packet) override { return Send(false, packet); }
  bool SendRtcp(drell_base::Buffer* packet) override { return Send(true, packet); }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

  std::atomic<int> sent{0};

 private:
  bool Send(bool rtcp, drell_base::Buffer* packet) {
    constexpr size_t kSrtpRoom = 64;
    std::lock_guard<std::mutex> g(lock_);  // the filter's send side is not shared
    std::vector<uint8_t> bytes(packet->data(), packet->data() + packet->length());
    bytes.resize(packet->length() + kSrtpRoom);
    int length = 0;
    const int capacity = static_cast<int>(bytes.size());
    const int clear = static_cast<int>(packet->length());
    const bool ok = rtcp ? protect_->ProtectRtcp(bytes.data(), clear, capacity, &length)
                         : protect_->ProtectRtp(bytes.data(), clear, capacity, &length);
    if (!ok) return false;
    const sockaddr_in& to = rtcp ? rtcp_ : rtp_;
    ::sendto(fd_, bytes.data(), static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (!rtcp) sent++;
    return true;
  }

  corvid::SrtpFilter* protect_;
  int fd_;
  sockaddr_in rtp_{};
  sockaddr_in rtcp_{};
  std::mutex lock_;
};

// What the offer says of our video: its payload type named as ffmpeg knows
// the format, and the key we send with.
std::string Sdp(int port, int payload_type, const std::string& key_params) {
  std::ostringstream sdp;
  sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=rellix\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      << "m=video " << port << " RTP/SAVP " << payload_type << "\r\n"
      << "a=rtpmap:" << payload_type << " H264/90000\r\n"
      << "a=fmtp:" << payload_type << " packetization-mode=1\r\n"
      << "a=crypto:1 " << corvid::CS_AES_CM_128_HMAC_SHA1_80 << " " << key_params << "\r\n";
  return sdp.str();
}

TEST(VideoFfmpegPeerTest, FfmpegDecodesTheChannelsSrtpVideo) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  const std::string offered_key = Key(11);
  corvid::SrtpFilter srtp;
  ASSERT_TRUE(srtp.SetOffer({corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, offered_key, "")},
                            corvid::CS_LOCAL));
  ASSERT_TRUE(srtp.SetAnswer({corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, Key(77), "")},
                             corvid::CS_REMOTE));
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(kWidth, kHeight, kInterval30, corvid::kFourccAny)});
  TemporaryFolder folder("video-glue-ffmpeg");
  const int port = FreeUdpPortPair();
  ASSERT_GT(port, 0);
  plat::SyntheticCaptureDevice device;
  DeviceCapturer camera(&device);
  CommandResult result;
  std::atomic<bool> peer_done{false};
  {
    corvid::VyrVideoEngine engine;
    ASSERT_TRUE(engine.Init());
    const corvid::VideoCodec sent = engine.GetCodecs().front();
    ASSERT_EQ(sent.name, "H264-SVC");
    std::ofstream(folder.file("in.sdp")) << Sdp(port, sent.id, offered_key);
    // Every picture ffmpeg decodes, as it decodes it, scaled to one size so
    // a smaller base layer reads the same.
    std::thread peer([&] {
      result = RunCommand("timeout 40 ffmpeg -hide_banner -loglevel error -nostdin -protocol_whitelist "
                          "file,udp,rtp,srtp -i '" + folder.file("in.sdp") + "' -frames:v " +
                          std::to_string(kPictures) + " -fps_mode passthrough -vf scale=" + std::to_string(kWidth) +
                          ":" + std::to_string(kHeight) + " -f rawvideo -pix_fmt gray -y '" +
                          folder.file("out.gray") + "' 2>&1");
      peer_done = true;
    });
    // The camera starts once ffmpeg listens, so the first key picture reaches it.
    while (!UdpPortBound(static_cast<uint16_t>(port)) && !peer_done) std::this_thread::yield();
    UdpOut out(&srtp, port);
    {
      std::unique_ptr<corvid::VyrVideoMediaChannel> channel(
          static_cast<corvid::VyrVideoMediaChannel*>(engine.CreateChannel(nullptr)));
      ASSERT_TRUE(channel);
      channel->SetInterface(&out);
      ASSERT_TRUE(engine.SetVideoCapturer(&camera));
      ASSERT_TRUE(channel->SetSendCodecs(engine.GetCodecs()));
      ASSERT_TRUE(channel->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc)));
      ASSERT_TRUE(channel->SetSend(true));
      peer.join();
      channel->SetSend(false);
      channel->SetInterface(nullptr);
    }
    engine.SetVideoCapturer(nullptr);
    engine.Terminate();
    EXPECT_GT(out.sent.load(), 0);
  }
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  ASSERT_EQ(result.status, 0) << result.output;
  std::ifstream raw(folder.file("out.gray"), std::ios::binary);
  const std::string pictures((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight;
  ASSERT_EQ(pictures.size(), kPictures * kPictureBytes);
  std::vector<int32_t> numbers;
  for (size_t at = 0; at + kPictureBytes <= pictures.size(); at += kPictureBytes)
    numbers.push_back(plat::FramePattern::Read(reinterpret_cast<const uint8_t*>(pictures.data() + at), kWidth, kWidth,
                                               kHeight));
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << "at " << i;
  EXPECT_NE(numbers.front(), plat::FramePattern::kBlackFrame);
}

}  // namespace
}  // namespace rellix::test
