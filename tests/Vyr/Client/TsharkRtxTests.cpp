// tshark reads what two media sessions sent each other over real media
// connections while one packet was lost: the receiver's generic NACK names
// that packet of the primary SSRC, and the sender's answer is an RFC 4588
// packet on the RTX SSRC and payload type whose first two bytes are the
// lost packet's sequence number; nothing is malformed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Vyr/Client/ClientFixture.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x7171;
constexpr uint32_t kRtxSsrc = 0x7272;
// No socket is bound to these ports. They are only written into the capture, so that tshark can
// tell RTP from RTCP by port.
constexpr uint16_t kRtpPort = 40012;
constexpr uint16_t kRtcpPort = 40011;
constexpr uint32_t kFrames = 10;
// Ten frames of at least one packet each reach this offset and leave later packets behind it,
// which reveal the gap to the receiver.
constexpr uint16_t kLoseOffset = 7;

// Passes everything on to the real connection except one packet of the primary SSRC. RTX packets
// carry another SSRC, so the answer to the NACK is never dropped.
class LosingLink : public VyrClientConnectionLink {
 public:
  using VyrClientConnectionLink::VyrClientConnectionLink;
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    {
      // The lock covers only the bookkeeping; the inner block ends before the real send, so it is
      // not held during that call.
      std::lock_guard<std::mutex> g(lock);
      if (h.ssrc == kSsrc) {
        if (firstSeq < 0) firstSeq = h.sequenceNumber;
        // The cast makes the sum wrap as sequence numbers do: a first number of 65530 loses packet
        // 1. The flag keeps the loss to a single packet.
        if (h.sequenceNumber == static_cast<uint16_t>(firstSeq + kLoseOffset) && !lost) {
          lost = true;
          // Reports the full size as if the packet had gone out, so the sender sees an ordinary
          // send and the loss looks like the network's.
          return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
        }
      }
    }
    return VyrClientConnectionLink::SendRtp(h, p);
  }
  std::mutex lock;
  // Wider than a sequence number, so that -1 can mean that none was seen yet.
  int32_t firstSeq = -1;
  bool lost = false;
};

// One end of the call. The link holds the address of the connection member and the connection is
// given the link, so a Side must stay where it was built.
struct Side {
  VyrConnection description;
  VyrMediaConnection connection;
  std::unique_ptr<VyrClientMediaSession> session;
  std::unique_ptr<LosingLink> link;
  TestDecoderLog decoded;

  bool Build(uint32_t memberSsrc, VyrTimerManager* timers, TestCodecState* codec) {
    vyr_test::MakeDescription(&description, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                              {{kTestPt, "TEST"}, {kRtxPt, "rtx", kTestPt}});
    // The feedback must be in the description before the connection is constructed from it.
    if (!VyrConnectionAddFeedbackMessages(&description, nullptr)) return false;
    session = VyrClientMediaSessionConstruct("c", "", timers);
    if (!session) return false;
    // The link comes first because the connection's construction takes it as an argument; at this
    // point it gets only the address of a connection not yet constructed.
    link = std::make_unique<LosingLink>(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
    if (!VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), description, "cname", "",
                                     memberSsrc, timers, 90000, link.get(), nullptr)) {
      return false;
    }
    VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, link.get());
    VyrClientMediaSessionRegisterEncoderPlugIn(session.get(), "TEST", TestEncoderPlugIn(), codec);
    VyrClientMediaSessionRegisterDecoderPlugIn(session.get(), "TEST", TestDecoderPlugIn(), &decoded);
    return true;
  }
  void Stop() {
    // Taken down from the user to the used: the session reaches the connection through the link,
    // so it goes first.
    VyrClientMediaSessionDestruct(std::move(session));
    VyrMediaConnectionDestruct(&connection);
    VyrConnectionDestruct(&description);
  }
};

struct Sent {
  VyrComponentType component;
  std::vector<uint8_t> bytes;
};

TEST(VyrClientTsharkTest, OurNackAndRtxDecode) {
  if (!RequirePeer("tshark")) return;
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  std::mutex tapLock;
  std::vector<Sent> sent;
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  transport.SetTap([&](VyrComponentType component, const uint8_t* data, size_t size) {
    // The bytes are copied because they are read only after both sessions are gone.
    std::lock_guard<std::mutex> g(tapLock);
    sent.push_back({component, std::vector<uint8_t>(data, data + size)});
  });
  VyrTimerLoop timers("client-tshark");
  TestCodecState codec;
  Side a, b;
  ASSERT_TRUE(a.Build(0xA, &timers, &codec));
  ASSERT_TRUE(b.Build(0xB, &timers, &codec));
  // Each side needs the other's local description with the ports really bound, so both must be
  // built before either is connected.
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, b.connection.local, true));
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&b.connection, a.connection.local, true));
  std::mutex lock;
  std::condition_variable changed;
  // A set of elapsed times, which number the frames, so a frame delivered twice counts once.
  std::set<uint32_t> frames;
  b.session->callbacks.frameDelivered = [&](uint32_t, uint32_t, int32_t, const VyrVideoFrame& f) {
    std::lock_guard<std::mutex> g(lock);
    frames.insert(static_cast<uint32_t>(f.elapsedTime));
    changed.notify_all();
  };
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.session.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.session.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result));
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.session.get(), kSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrClientMediaSessionStartLocalSource(a.session.get(), kSsrc, 640, 360, 30);
  // No local source is started on b that would enable its link, so it is done by hand; b has NACKs
  // to send.
  b.link->SetEnabled(true);
  for (uint32_t n = 0; n < kFrames; ++n) {
    VyrVideoFrame f;
    f.elapsedTime = n;
    ASSERT_EQ(VyrClientMediaSessionSendFrame(a.session.get(), kSsrc, f), VYR_CLIENT_FRAME_SENT);
  }
  bool all = false;
  {
    std::unique_lock<std::mutex> g(lock);
    // Ten different frames must arrive although one packet was dropped.
    all = changed.wait_for(g, std::chrono::seconds(30), [&] { return frames.size() == kFrames; });
  }
  const uint16_t lostSeq = static_cast<uint16_t>(a.link->firstSeq + kLoseOffset);
  // Both sides stop before the result is asserted, so they are taken down after a timeout too and
  // the capture no longer grows.
  a.Stop();
  b.Stop();
  ASSERT_TRUE(all) << frames.size() << " frames";

  TemporaryFolder folder("vyr-client-tshark");
  const std::string capture = folder.path() + "/client.pcap";
  {
    PcapWriter pcap(capture);
    ASSERT_TRUE(pcap.ok());
    int64_t time = 1000000;
    std::lock_guard<std::mutex> g(tapLock);
    for (const auto& s : sent) {
      // The times are made up, one even step per datagram in the order of the tap. Both directions
      // share the two ports, so the SSRCs tell the streams apart.
      pcap.Write(time += 1000, 50000, s.component == VYR_COMPONENT_RTP ? kRtpPort : kRtcpPort, s.bytes.data(),
                 s.bytes.size());
    }
  }
  // The heuristic is switched off so that the port alone decides how a datagram is decoded.
  const std::string decode = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(kRtpPort) + ",rtp -d udp.port==" + std::to_string(kRtcpPort) + ",rtcp";
  // The RTX packets: their SSRC, payload type and the payload's first bytes.
  const auto rtx = RunCommand(decode + " -Y 'rtp.ssrc==" + std::to_string(kRtxSsrc) +
                              "' -T fields -e rtp.p_type -e rtp.payload 2>/dev/null");
  ASSERT_EQ(rtx.status, 0) << rtx.output;
  char osn[8];
  // tshark prints the payload as hex, so sequence number 0x12AB is expected as 12ab, high byte
  // first.
  std::snprintf(osn, sizeof osn, "%02x%02x", lostSeq >> 8, lostSeq & 0xFF);
  std::istringstream lines(rtx.output);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << "no RTX packet decoded";
  // The tab is tshark's separator between fields.
  const std::string expectedPrefix = std::to_string(kRtxPt) + "\t" + osn;
  EXPECT_EQ(line.substr(0, expectedPrefix.size()), expectedPrefix) << line;
  // The NACK: generic NACK (format 1) of the lost packet, about the primary SSRC.
  const auto nack = RunCommand(decode + " -Y 'rtcp.rtpfb.fmt==1' -T fields -E occurrence=a -e rtcp.mediassrc"
                                        " -e rtcp.rtpfb.nack_pid 2>/dev/null");
  ASSERT_EQ(nack.status, 0) << nack.output;
  EXPECT_NE(nack.output.find(std::to_string(lostSeq)), std::string::npos) << nack.output;
  char media[16];
  // This field is printed as eight hex digits: 0x00007171.
  std::snprintf(media, sizeof media, "0x%08x", kSsrc);
  EXPECT_NE(nack.output.find(media), std::string::npos) << nack.output;
  // Decodes the whole capture in full, so a malformed packet of either side is found, not only
  // among those filtered above.
  const auto everything = RunCommand(decode + " -V 2>/dev/null");
  ASSERT_EQ(everything.status, 0);
  EXPECT_EQ(everything.output.find("Malformed"), std::string::npos);
}

}  // namespace
}  // namespace rellix::test
