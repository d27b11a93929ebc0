// GStreamer as an independent peer of our media session on loopback,
// across relays that drop every 20th RTP datagram. Receiving: rtpbin sends
// VP8 through rtprtxsend, our receiver asks for each gap with a generic
// NACK, and rtprtxsend's RFC 4588 answers come back on their own SSRC and
// payload type, which our receiver turns back into the original packets.
// Sending: rtpsession, rtprtxreceive and a retransmitting jitter buffer
// take our stream, their NACKs reach our sender, and our RTX answers are
// turned back by rtprtxreceive, so the jitter buffer hands on every packet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/UdpRelay.h"
#include "tests/Vyr/Client/ClientFixture.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace rellix::test {
namespace {

// Each test runs a GStreamer pipeline in a separate process and joins it to one of our sessions
// through UDP relays. Ports are settled first, then the relays that forward to them, then the
// pipeline text that names both. Received or sent sequence numbers are collected under a mutex on
// other threads, while the test waits until the gaps have closed or time runs out. Then the
// pipeline is stopped, statistics are read, the session and connection are taken down, and the
// collected numbers are judged.
constexpr uint32_t kGstSsrc = 0x1111;
constexpr uint32_t kGstRtxSsrc = 0x2222;
constexpr int32_t kVp8Pt = 96;
constexpr int32_t kVp8RtxPt = 97;
// Applies to the RTP relays, which carry the RTX stream as well, so a resent packet can be dropped
// too and may have to be asked for again. The RTCP relays are given 0 instead.
constexpr uint32_t kDropEvery = 20;
constexpr int64_t kRelayDelay = 20 * kMs;
// A request and its answer each cross a relay once, 20 ms + 20 ms = 40 ms of relay delay. Waiting
// 100 ms before asking again leaves time for an answer already on its way.
constexpr int64_t kRenackInterval = 100 * kMs;
constexpr size_t kGapsWanted = 30;

// What reached our decoder: sequence numbers, the gaps it asked for, and
// the payload types it saw. Filled on the connection's receive thread.
struct SinkLog {
  std::mutex lock;
  std::condition_variable changed;
  std::set<uint16_t> received;
  // Numbers are never taken out when their packet arrives, so this is the full record of gaps. A
  // number asked for several times counts once.
  std::set<uint16_t> asked;
  std::set<int32_t> payloadTypes;
  std::set<uint32_t> ssrcs;
};

struct SinkDecoder : VyrDecoder {
  SinkLog* log = nullptr;
  bool started = false;
  // The furthest sequence number in wrap-around order, which need not be the largest value: after
  // 65535 comes 0.
  uint16_t highest = 0;
  std::map<uint16_t, int64_t> missing;  // sequence → last asked
};

// The table is built once, on the first call. The construct function calls back into this one for
// the table's address, which works because it runs only when a decoder is made, after the static
// has been initialized.
const VyrDecoderPlugIn* NackingSinkPlugIn() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientReceiver* receiver,
                     void* userData) -> VyrDecoder* {
      auto* d = new SinkDecoder;
      VyrDecoderConstruct(d, NackingSinkPlugIn(), media, receiver);
      d->log = static_cast<SinkLog*>(userData);
      return d;
    };
    t.destroy = [](VyrDecoder* d) { delete static_cast<SinkDecoder*>(d); };
    // Finds gaps from the sequence numbers alone. With highest at 100, the arrival of 103 marks
    // 101 and 102 as missing and asks for both; when 101 comes later it is struck from the list
    // and highest stays at 103. Requests are collected first and sent at the end.
    t.processPacket = [](VyrDecoder* base, const VyrRtpHeader& h, const std::vector<uint8_t>&) {
      auto* d = static_cast<SinkDecoder*>(base);
      const int64_t now = plat::Clock::monotonicNanos();
      std::vector<uint16_t> ask;
      d->missing.erase(h.sequenceNumber);
      if (!d->started) {
        // The first packet only sets the starting point, so whatever was sent before it does not
        // count as a gap.
        d->started = true;
        d->highest = h.sequenceNumber;
      } else if (static_cast<int16_t>(h.sequenceNumber - d->highest) > 0) {
        // The signed 16-bit difference tells newer packets from late ones across the wrap. With
        // highest at 65534 and packet 1 arriving, the difference is 3, and the loop, wrapping as
        // well, visits 65535 and 0.
        for (uint16_t s = d->highest + 1; s != h.sequenceNumber; ++s) {
          d->missing[s] = now;
          ask.push_back(s);
        }
        d->highest = h.sequenceNumber;
      }
      // Repeats are driven by arriving packets, not by a timer, so they stop if the stream stops.
      // Gaps found just above carry the current time and are therefore not asked for twice in the
      // same call.
      for (auto& [s, at] : d->missing) {
        if (now - at >= kRenackInterval) {
          at = now;
          ask.push_back(s);
        }
      }
      {
        std::lock_guard<std::mutex> g(d->log->lock);
        d->log->received.insert(h.sequenceNumber);
        d->log->payloadTypes.insert(h.payloadType);
        d->log->ssrcs.insert(h.ssrc);
        for (uint16_t s : ask) d->log->asked.insert(s);
        d->log->changed.notify_all();
      }
      // Done after the log's lock is released, so that the lock is not held during a call into the
      // session. The numbers are already in the log by the time the requests go out.
      for (uint16_t s : ask) VyrDecoderPacketNeeded(d, s);
    };
    t.nackWindow = [](VyrDecoder*) { return 512u; };
    return t;
  }();
  return &table;
}

TEST(VyrClientGstreamerTest, RtpbinRtxSendAnswersOurNacks) {
  RELLIX_REQUIRE_PEER("gstreamer");
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("client-gst-rtx");
  // The decoder keeps a pointer to this log as its user data, so it is declared before the session
  // and outlives it.
  SinkLog log;

  VyrConnection local;
  vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                            {{kVp8Pt, "VP8"}, {kVp8RtxPt, "rtx", kVp8Pt}});
  auto session = VyrClientMediaSessionConstruct("vyr@loopback", "", &timers);
  ASSERT_TRUE(session);
  VyrMediaConnection connection;
  VyrClientConnectionLink link(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
  ASSERT_TRUE(VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), local, "vyr@loopback", "",
                                          0x7777, &timers, 90000, &link, nullptr));
  VyrClientMediaSessionRegisterDecoderPlugIn(session.get(), "VP8", NackingSinkPlugIn(), &log);
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, &link));
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(session.get(), VideoSource(kGstSsrc, kGstRtxSsrc), 0));

  const VyrComponentAddress& rtp = VyrConnectionGetComponentByType(&connection.local, VYR_COMPONENT_RTP)->addresses[0];
  const VyrComponentAddress& rtcp =
      VyrConnectionGetComponentByType(&connection.local, VYR_COMPONENT_RTCP)->addresses[0];
  // Chosen up front because both the relay towards GStreamer and the pipeline's udpsrc have to
  // name the same port.
  const uint16_t gstRtcp = FreeLoopbackUdpPort();
  // Only the RTP relay drops datagrams. Reports and NACKs are merely delayed, so a gap that stays
  // open points to the RTP direction or to the handling at either end.
  UdpRelay toUsRtp(rtp.port, kRelayDelay, kDropEvery), toUsRtcp(rtcp.port, kRelayDelay, 0);
  UdpRelay toGstRtcp(gstRtcp, kRelayDelay, 0);
  VyrConnection peer;
  VyrConnectionConstruct(&peer, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  // Our RTP has nowhere to go: we only receive. RTCP (reports and NACKs)
  // goes to rtpbin.
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTP, toGstRtcp.port());
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTCP, toGstRtcp.port());
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&connection, peer, false));
  link.SetEnabled(true);

  // The two maps tell rtprtxsend which payload type and SSRC its answers use: 96 becomes 97 and
  // 4369 (0x1111) becomes 8738 (0x2222). The payload types in the map are written out, so they
  // must be changed together with kVp8Pt and kVp8RtxPt. The small mtu splits frames into more
  // packets, which brings the wanted number of gaps sooner.
  const std::string pipeline =
      "rtpbin name=rtpbin rtp-profile=avpf"
      " videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1"
      " ! vp8enc deadline=1 target-bitrate=400000 keyframe-max-dist=30"
      " ! rtpvp8pay pt=" + std::to_string(kVp8Pt) + " ssrc=" + std::to_string(kGstSsrc) + " mtu=500"
      " ! rtprtxsend payload-type-map=application/x-rtp-pt-map,96=(uint)97 ssrc-map=application/x-rtp-ssrc-map,"
      + std::to_string(kGstSsrc) + "=(uint)" + std::to_string(kGstRtxSsrc) + " max-size-packets=1000"
      " ! rtpbin.send_rtp_sink_0"
      " rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtp.port()) +
      " sync=false async=false"
      " rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtcp.port()) +
      " sync=false async=false"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtcp) + " ! rtpbin.recv_rtcp_sink_0";
  const pid_t pid = SpawnGstLaunch(pipeline);
  ASSERT_GT(pid, 0);

  // Enough gaps asked for, and each of them filled (or a minute gone).
  auto settled = [&] {
    // Runs with the log's lock held by wait_for. A single number that is never filled keeps this
    // false until the wait gives up.
    if (log.asked.size() < kGapsWanted) return false;
    for (uint16_t s : log.asked) {
      if (!log.received.count(s)) return false;
    }
    return true;
  };
  bool done = false;
  {
    std::unique_lock<std::mutex> g(log.lock);
    done = log.changed.wait_for(g, std::chrono::seconds(50), settled);
  }
  StopGstLaunch(pid);
  VyrClientReceiverStats stats;
  // Has to come before the session is destructed. The relays and the log live on, so their counts
  // can still be read afterwards.
  const bool haveStats = VyrClientMediaSessionGetReceiverStats(session.get(), kGstSsrc, &stats);
  VyrClientMediaSessionDestruct(std::move(session));
  VyrMediaConnectionDestruct(&connection);
  VyrConnectionDestruct(&peer);
  VyrConnectionDestruct(&local);

  std::lock_guard<std::mutex> g(log.lock);
  size_t filled = 0;
  for (uint16_t s : log.asked) filled += log.received.count(s);
  std::printf("rtpbin rtx: %zu gaps asked for, %zu filled, %u recovered from RTX, relay dropped %lld of %lld\n",
              log.asked.size(), filled, haveStats ? stats.packetsRecovered : 0,
              static_cast<long long>(toUsRtp.dropped()), static_cast<long long>(toUsRtp.received()));
  EXPECT_TRUE(done) << filled << " of " << log.asked.size() << " gaps filled";
  ASSERT_TRUE(haveStats);
  // A gap can also close because the original came late, so only half must be counted as
  // recovered: with 30 gaps filled, at least 15.
  EXPECT_GE(stats.packetsRecovered, filled / 2) << "gaps filled otherwise than by RTX";
  // The decoder sees only the original stream: RTX is undone before it.
  EXPECT_EQ(log.payloadTypes, std::set<int32_t>{kVp8Pt});
  EXPECT_EQ(log.ssrcs, std::set<uint32_t>{kGstSsrc});
}

// Datagrams arriving on a loopback port: what the jitter buffer handed on.
class RtpCapture {
 public:
  // The port is left at 0 in the zeroed address, so the system picks a free one, and getsockname
  // reads back which. The pipeline can then be told where to send.
  RtpCapture() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since Run uses the socket at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~RtpCapture() {
    // The flag is seen after at most one 50 ms poll. The socket is closed only after the join, so
    // Run never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

  std::mutex lock;
  std::condition_variable changed;
  std::set<uint16_t> sequences;
  std::set<int32_t> payloadTypes;
  std::set<uint32_t> ssrcs;

 private:
  static constexpr size_t kRtpHeaderBytes = 12;
  void Run() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Zero is a timeout and a negative value an error; both go back to check the stop flag.
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      // The cast keeps the comparison signed. Without it, a failed recv returning -1 would turn
      // into a huge unsigned value and pass as a packet.
      if (n < static_cast<ssize_t>(kRtpHeaderBytes)) continue;
      std::lock_guard<std::mutex> g(lock);
      sequences.insert(static_cast<uint16_t>(buffer[2] << 8 | buffer[3]));
      // The top bit of this byte is the RTP marker, not part of the type: 0xE0 with the marker set
      // gives 0x60, which is 96.
      payloadTypes.insert(buffer[1] & 0x7F);
      // Each of the upper bytes is widened before its shift, because shifting a large byte left by
      // 24 as an int would run into the sign bit.
      ssrcs.insert(uint32_t{buffer[8]} << 24 | uint32_t{buffer[9]} << 16 | uint32_t{buffer[10]} << 8 | buffer[11]);
      changed.notify_all();
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Records the primary sequence numbers our link sends.
class RecordingLink : public VyrClientConnectionLink {
 public:
  using VyrClientConnectionLink::VyrClientConnectionLink;
  // The number is recorded before the packet is sent, so the capture cannot see a packet that is
  // not yet in the list. The lock is released before the real send.
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    {
      std::lock_guard<std::mutex> g(lock);
      if (h.ssrc == kOurSsrc) {
        sent.push_back(h.sequenceNumber);
      } else if (h.ssrc == kOurRtxSsrc) {
        rtx++;
      }
    }
    return VyrClientConnectionLink::SendRtp(h, p);
  }
  static constexpr uint32_t kOurSsrc = 0x3333;
  static constexpr uint32_t kOurRtxSsrc = 0x4444;
  std::mutex lock;
  std::vector<uint16_t> sent;
  uint32_t rtx = 0;
};

TEST(VyrClientGstreamerTest, RtxReceiveTakesOurRetransmissions) {
  RELLIX_REQUIRE_PEER("gstreamer");
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("client-gst-rtxrecv");
  TestCodecState codec;
  constexpr uint32_t kOurSsrc = RecordingLink::kOurSsrc;

  VyrConnection local;
  vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                            {{kTestPt, "TEST"}, {kRtxPt, "rtx", kTestPt}});
  auto session = VyrClientMediaSessionConstruct("vyr@loopback", "", &timers);
  ASSERT_TRUE(session);
  VyrMediaConnection connection;
  RecordingLink link(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
  ASSERT_TRUE(VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), local, "vyr@loopback", "",
                                          kOurSsrc, &timers, 90000, &link, nullptr));
  VyrClientMediaSessionRegisterEncoderPlugIn(session.get(), "TEST", TestEncoderPlugIn(), &codec);
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, &link));

  const VyrComponentAddress& rtcp =
      VyrConnectionGetComponentByType(&connection.local, VYR_COMPONENT_RTCP)->addresses[0];
  const uint16_t gstRtp = FreeLoopbackUdpPort(), gstRtcp = FreeLoopbackUdpPort();
  UdpRelay toGstRtp(gstRtp, kRelayDelay, kDropEvery), toGstRtcp(gstRtcp, kRelayDelay, 0);
  UdpRelay toUsRtcp(rtcp.port, kRelayDelay, 0);
  RtpCapture capture;
  VyrConnection peer;
  VyrConnectionConstruct(&peer, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTP, toGstRtp.port());
  vyr_test::AddComponent(&peer, VYR_COMPONENT_RTCP, toGstRtcp.port());
  vyr_test::SetFormats(&peer, {{kTestPt, "TEST"}, {kRtxPt, "rtx", kTestPt}});
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&connection, peer, true));

  // The caps are needed because udpsrc delivers bytes with no type of their own. The
  // rtcp-min-interval is in nanoseconds, 100 ms, and the jitter buffer's 600 ms latency must cover
  // waiting for that slot plus 40 ms of relay delay for a NACK and its answer. The map again
  // spells out 96 and 97, matching the test payload types.
  const std::string pipeline =
      // Its NACKs wait for an RTCP slot; short intervals let each go soon.
      "rtpsession name=s rtp-profile=avpf rtcp-min-interval=100000000"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtp) +
      " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=TEST,payload=" + std::to_string(kTestPt) +
      " ! s.recv_rtp_sink"
      " udpsrc address=127.0.0.1 port=" + std::to_string(gstRtcp) + " ! s.recv_rtcp_sink"
      " s.send_rtcp_src ! udpsink host=127.0.0.1 port=" + std::to_string(toUsRtcp.port()) +
      " sync=false async=false"
      " s.recv_rtp_src ! rtprtxreceive payload-type-map=application/x-rtp-pt-map,96=(uint)97"
      " ! rtpssrcdemux ! rtpjitterbuffer do-retransmission=true latency=600"
      " ! udpsink host=127.0.0.1 port=" + std::to_string(capture.port()) + " sync=false async=false";
  const pid_t pid = SpawnGstLaunch(pipeline);
  ASSERT_GT(pid, 0);

  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(session.get(), VideoSource(kOurSsrc, RecordingLink::kOurRtxSsrc),
                                                       0, &result));
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(session.get(), kOurSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrClientMediaSessionStartLocalSource(session.get(), kOurSsrc, 640, 360, 30);

  // Frames at their own pace until the jitter buffer has handed on a
  // stretch we sent, losses included (or a minute). The stretch
  // starts at the first packet it handed on: what went before the pipeline
  // was up is nobody's loss.
  constexpr size_t kStretch = 600;  // 30 relay losses
  // Returns a copy, so callers need no lock to walk it. It takes both mutexes itself and they are
  // not recursive, so it must not be called while either is held.
  auto stretch = [&] {
    std::lock_guard<std::mutex> g(link.lock);
    std::lock_guard<std::mutex> c(capture.lock);
    size_t first = 0;
    while (first < link.sent.size() && !capture.sequences.count(link.sent[first])) ++first;
    // Empty means not ready yet, which includes the case where nothing has been captured. If the
    // first 50 packets went out before the pipeline listened, first is 50 and the stretch is
    // complete once 650 have been sent.
    if (link.sent.size() < first + kStretch) return std::vector<uint16_t>{};
    return std::vector<uint16_t>(link.sent.begin() + static_cast<ptrdiff_t>(first),
                                 link.sent.begin() + static_cast<ptrdiff_t>(first + kStretch));
  };
  // rtpsession sends its NACKs in its own RTCP slots, and now and then one
  // misses the jitter buffer's time: of the stretch's 30 losses a few may
  // stay lost, most must come back.
  constexpr size_t kMayKeep = kStretch / kDropEvery / 3;
  std::optional<std::chrono::steady_clock::time_point> stretchSent;
  auto covered = [&] {
    const std::vector<uint16_t> sent = stretch();
    if (sent.empty()) return false;
    // Set once, when the stretch is first complete, so the three seconds do not start afresh on
    // each call.
    if (!stretchSent) stretchSent = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(capture.lock);
    size_t missing = 0;
    for (uint16_t s : sent) missing += !capture.sequences.count(s);
    // Every loss back, or the jitter buffer's time for the last one gone.
    return missing == 0 || std::chrono::steady_clock::now() - *stretchSent > std::chrono::seconds(3);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  bool done = false;
  // Frames go on while the losses are awaited, because later packets are what show the jitter
  // buffer that something is missing. At 33 ms a frame the pace is close to the 30 frames per
  // second announced to the session.
  for (uint32_t n = 0; !(done = covered()) && std::chrono::steady_clock::now() < deadline; ++n) {
    VyrVideoFrame f;
    f.elapsedTime = n;
    VyrClientMediaSessionSendFrame(session.get(), kOurSsrc, f);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  StopGstLaunch(pid);
  VyrClientSenderStats stats;
  const bool haveStats = VyrClientMediaSessionGetSenderStats(session.get(), kOurSsrc, &stats);
  // The link is a local of this test and survives the session, so its list of sent numbers can
  // still be compared with the capture below.
  VyrClientMediaSessionDestruct(std::move(session));
  VyrMediaConnectionDestruct(&connection);
  VyrConnectionDestruct(&peer);
  VyrConnectionDestruct(&local);

  size_t missing = 0;
  // Called before the locks below are taken, since it takes the same two itself.
  const std::vector<uint16_t> sent = stretch();
  {
    std::lock_guard<std::mutex> g(link.lock);
    std::lock_guard<std::mutex> c(capture.lock);
    for (uint16_t s : sent) missing += !capture.sequences.count(s);
    std::printf("rtprtxreceive: %zu of a stretch of %zu packets missing after the jitter buffer; %u NACKs, %u sent by "
                "RTX; relay dropped %lld of %lld\n",
                missing, sent.size(), haveStats ? stats.nacksReceived : 0, link.rtx,
                static_cast<long long>(toGstRtp.dropped()), static_cast<long long>(toGstRtp.received()));
    EXPECT_EQ(capture.payloadTypes, std::set<int32_t>{kTestPt});
    EXPECT_EQ(capture.ssrcs, std::set<uint32_t>{kOurSsrc});
  }
  EXPECT_TRUE(done) << "no stretch of " << kStretch << " packets came through";
  // The loop also ends as done when three seconds have passed with packets still missing, so this
  // is the check that limits the loss. With no complete stretch, missing is 0 and the check on
  // done fails instead.
  EXPECT_LE(missing, kMayKeep);
  ASSERT_TRUE(haveStats);
  EXPECT_GE(stats.nacksReceived, 1u);
  // The dropped count includes RTX packets lost on the same relay, so half of it is asked for: 40
  // drops need at least 20 resends.
  EXPECT_GE(link.rtx, static_cast<uint32_t>(toGstRtp.dropped() / 2));
}

}  // namespace
}  // namespace rellix::test
