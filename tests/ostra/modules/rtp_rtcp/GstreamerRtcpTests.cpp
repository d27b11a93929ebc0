// GStreamer's rtpbin receives our PCMU stream on loopback and sends its
// receiver reports about it; the module, driven by the process thread on
// the real clock, derives the round-trip time from them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/utility/process_thread.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

int BoundSocket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

class UdpTransport : public Transport {
 public:
  UdpTransport(int fd, uint16_t rtpPort, uint16_t rtcpPort) : fd_(fd), rtpPort_(rtpPort), rtcpPort_(rtcpPort) {}
  int SendPacket(int, const void* data, int len) override { return SendTo(rtpPort_, data, len); }
  int SendRTCPPacket(int, const void* data, int len) override { return SendTo(rtcpPort_, data, len); }

 private:
  int SendTo(uint16_t port, const void* data, int len) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return static_cast<int>(sendto(fd_, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&address),
                                   sizeof(address)));
  }
  int fd_;
  uint16_t rtpPort_, rtcpPort_;
};

TEST(GstreamerRtcpTest, RoundTripTimeFromRtpbinReceiverReports) {
  RELLIX_REQUIRE_PEER("gstreamer");
  uint16_t ourPort = 0;
  const int fd = BoundSocket(&ourPort);
  timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const uint16_t peerRtp = rellix::test::FreeLoopbackUdpPort();
  const uint16_t peerRtcp = rellix::test::FreeLoopbackUdpPort();
  const std::string pipeline =
      "rtpbin name=rtpbin udpsrc address=127.0.0.1 port=" + std::to_string(peerRtp) +
      " caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0"
      " ! rtpbin.recv_rtp_sink_0 rtpbin. ! rtppcmudepay ! fakesink udpsrc address=127.0.0.1 port=" +
      std::to_string(peerRtcp) + " ! rtpbin.recv_rtcp_sink_0 rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" +
      std::to_string(ourPort) + " sync=false async=false";
  const pid_t pid = rellix::test::SpawnGstLaunch(pipeline);
  ASSERT_GT(pid, 0);
  if (!rellix::test::WaitForUdpPortsBound({peerRtp, peerRtcp}, std::chrono::seconds(20))) {
    rellix::test::StopGstLaunch(pid);
    close(fd);
    FAIL() << "rtpbin did not bind its ports";
  }

  UdpTransport transport(fd, peerRtp, peerRtcp);
  RtpRtcp::Configuration configuration;
  configuration.id = 5;
  configuration.audio = true;
  configuration.outgoing_transport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  ASSERT_EQ(0, module->RegisterSendPayload(test::Pcmu()));
  ASSERT_EQ(0, module->SetRTCPStatus(kRtcpCompound));
  ASSERT_EQ(0, module->SetCNAME("ostra@loopback"));
  ProcessThread* processThread = ProcessThread::CreateProcessThread();
  ASSERT_EQ(0, processThread->RegisterModule(module.get()));
  ASSERT_EQ(0, processThread->Start());

  std::atomic<bool> stop{false};
  std::thread capture([&] {
    uint8_t payload[160] = {0};
    uint32_t timestamp = 0;
    auto next = std::chrono::steady_clock::now();
    bool started = false;
    while (!stop.load()) {
      module->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, -1, payload, sizeof(payload));
      if (!started) {
        module->SetSendingStatus(true);
        started = true;
      }
      timestamp += 160;
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
  });

  uint16_t rtt = 0;
  std::vector<RTCPReportBlock> blocks;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto nextSr = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < deadline && rtt == 0) {
    uint8_t buffer[1500];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) module->IncomingPacket(buffer, static_cast<uint16_t>(n));
    // Our SRs come more often than the regular interval, so that the
    // peer's first report can refer to one.
    if (std::chrono::steady_clock::now() > nextSr) {
      module->SendRTCP(kRtcpFlagSr);
      nextSr += std::chrono::milliseconds(500);
    }
    blocks.clear();
    module->RemoteRTCPStat(&blocks);
    for (const auto& block : blocks) {
      uint16_t last = 0;
      if (block.lastSR != 0 && module->RTT(block.remoteSSRC, &last, nullptr, nullptr, nullptr) == 0) rtt = last;
    }
  }
  stop = true;
  capture.join();
  processThread->Stop();
  processThread->DeRegisterModule(module.get());
  ProcessThread::DestroyProcessThread(processThread);
  rellix::test::StopGstLaunch(pid);
  close(fd);

  ASSERT_FALSE(blocks.empty()) << "no receiver report from rtpbin";
  EXPECT_EQ(module->SSRC(), blocks[0].sourceSSRC);
  // Loopback loses nothing in the socket; a machine busy with a parallel
  // test run can still make the peer's receive buffer overflow now and then,
  // so a report may own up to a few lost packets.
  EXPECT_LE(blocks[0].fractionLost, 26) << "more than a tenth lost on loopback";
  EXPECT_GT(blocks[0].extendedHighSeqNum, 0u);
  EXPECT_NE(0u, blocks[0].lastSR) << "the report refers to one of our SRs";
  // Loopback: at least the 1 ms floor; on a loaded machine either side's
  // thread may be held back, so the ceiling is a second rather than the
  // few milliseconds a quiet machine shows.
  EXPECT_GE(rtt, 1);
  EXPECT_LT(rtt, 1000);
}

}  // namespace
}  // namespace ostra
