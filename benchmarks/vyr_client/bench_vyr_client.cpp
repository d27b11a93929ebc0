// Frames complete within 300 ms through one lossy UDP relay (every 20th RTP
// datagram dropped, 50 ms each way), 10 s of 30 frames a second: two media
// sessions over media connections answering NACK with RTX, beside
// GStreamer's rtpbin sending VP8 through rtprtxsend to rtpsession,
// rtprtxreceive and a retransmitting jitter buffer (latency 240 ms, so that
// an on-time frame leaves it within 300 ms of being sent). A frame of ours
// counts from its send to its delivery by the receiving session; one of
// GStreamer's from its first packet leaving the sender to its last packet
// leaving the jitter buffer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "tests/Support/GstLaunch.h"
#include "tests/Support/UdpRelay.h"
#include "tests/Vyr/Client/ClientFixture.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace {

using Clock = std::chrono::steady_clock;
// Times here are int64 nanoseconds on the clock NowNs() reads, so these constants can be added to
// its values or compared with them directly.
constexpr int64_t kMs = 1000000;
constexpr int64_t kRelayDelay = 50 * kMs;
constexpr uint32_t kDropEvery = 20;  // 5 %
constexpr int kFrames = 300;         // 10 s at 30 frames a second
// With 50 ms each way, a first copy takes 50 ms, and a NACK and its answer add 100 ms. One round
// of repair thus ends at 150 ms at the earliest, a second at 250 ms and a third at 350 ms, so only
// two rounds fit.
constexpr int64_t kGoal = 300 * kMs;
// Both senders use this pair, and Tap and RateRelay recognise media and retransmissions by it, so
// a stream with other SSRCs would be forwarded but not measured.
constexpr uint32_t kSsrc = 0x5151, kRtxSsrc = 0x5252;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// -1 marks a benchmark that was filtered out or skipped. main() prints a comparison only when both
// sides have a result.
double gOurs = -1, gTheirs = -1;

// One side of a call: a session and a media connection joined by a link. Build() hands out the
// addresses of members such as `connection` and `decoded`, so an Endpoint has to stay where it is
// from then on. Stop() takes the session and connection down, and the link itself lives until the
// Endpoint is destroyed.
struct Endpoint {
  VyrConnection description;
  VyrMediaConnection connection;
  std::unique_ptr<VyrClientMediaSession> session;
  std::unique_ptr<VyrClientConnectionLink> link;
  rellix::test::TestDecoderLog decoded;

  // `encoder` and its user data: the codec a sending side uses.
  bool Build(uint32_t memberSsrc, VyrTimerManager* timers, const VyrEncoderPlugIn* encoder, void* codec,
             bool vendorParts = false) {
    // PointAt() repeats this format list for the peer's description, with the RTX format tied to
    // the test payload type. The two lists have to change together.
    vyr_test::MakeDescription(&description, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                              {{rellix::test::kTestPt, "TEST"}, {rellix::test::kRtxPt, "rtx", rellix::test::kTestPt}});
    // The additions go into the description before the connection is constructed from it.
    // PointAt() has the same switch, and a benchmark passes the same value to both.
    if (vendorParts && (!VyrConnectionAddExtensionHeaders(&description, nullptr) ||
                        !VyrConnectionAddFeedbackMessages(&description, nullptr))) {
      return false;
    }
    session = VyrClientMediaSessionConstruct("bench", "", timers);
    if (!session) return false;
    // The link and the connection refer to each other. The link needs only the connection's
    // address, while the connection takes the link as its callback user data, so the link is
    // created first.
    link = std::make_unique<VyrClientConnectionLink>(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
    if (!VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), description, "cname", "",
                                     memberSsrc, timers, 90000, link.get(), nullptr)) {
      return false;
    }
    VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, link.get());
    VyrClientMediaSessionRegisterEncoderPlugIn(session.get(), "TEST", encoder, codec);
    VyrClientMediaSessionRegisterDecoderPlugIn(session.get(), "TEST", rellix::test::TestDecoderPlugIn(), &decoded);
    return true;
  }
  // Teardown runs against the order of Build(): the session, then the connection it sends through,
  // then the description. The link is still alive while the connection is destructed, as it is
  // that connection's callback user data. The session pointer is moved from, so this is for one
  // call after a successful Build().
  void Stop() {
    VyrClientMediaSessionDestruct(std::move(session));
    VyrMediaConnectionDestruct(&connection);
    VyrConnectionDestruct(&description);
  }
  // Reads the connection's local description, so it is valid only after Build() and for a
  // component type that description contains.
  uint16_t Port(VyrComponentType type) {
    return VyrConnectionGetComponentByType(&connection.local, type)->addresses[0].port;
  }
};

// A peer description pointing at the relays in front of the other side.
void PointAt(VyrConnection* peer, uint16_t rtp, uint16_t rtcp, bool vendorParts = false) {
  // This constructs *peer, and the caller has to release it with VyrConnectionDestruct().
  VyrConnectionConstruct(peer, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  vyr_test::AddComponent(peer, VYR_COMPONENT_RTP, rtp);
  vyr_test::AddComponent(peer, VYR_COMPONENT_RTCP, rtcp);
  vyr_test::SetFormats(peer, {{rellix::test::kTestPt, "TEST"}, {rellix::test::kRtxPt, "rtx", rellix::test::kTestPt}});
  if (vendorParts) {
    VyrConnectionAddExtensionHeaders(peer, nullptr);
    VyrConnectionAddFeedbackMessages(peer, nullptr);
  }
}

// Media flows from `a` to `b` only, and the path back matters for feedback. Each frame carries its
// number in elapsedTime, which pairs the send time noted here with the delivery time noted in the
// receiver's callback. A frame that is never delivered counts as late.
void SessionsThroughTheRelay(benchmark::State& state) {
  for (auto _ : state) {
    VyrRateShaperInitialize();
    VyrPacketCacheInitialize();
    vyr_test::UdpTestTransport transport;
    VyrTimerLoop timers("bench-vyr-client");
    rellix::test::TestCodecState codec;
    // The endpoints keep raw pointers to `timers` and `codec`. Locals are destroyed in reverse
    // order, so those two must be declared before the endpoints.
    Endpoint a, b;
    if (!a.Build(0xA, &timers, rellix::test::TestEncoderPlugIn(), &codec) ||
        !b.Build(0xB, &timers, rellix::test::TestEncoderPlugIn(), &codec)) {
      state.SkipWithError("the sessions did not build");
      return;
    }
    // Only the RTP relays drop, and the retransmissions crossing them can be dropped as well. The
    // RTCP relays get a drop count of 0 and add delay alone, so reports and NACKs are not subject
    // to the configured loss.
    rellix::test::UdpRelay toB(b.Port(VYR_COMPONENT_RTP), kRelayDelay, kDropEvery);
    rellix::test::UdpRelay toBRtcp(b.Port(VYR_COMPONENT_RTCP), kRelayDelay, 0);
    rellix::test::UdpRelay toA(a.Port(VYR_COMPONENT_RTP), kRelayDelay, kDropEvery);
    rellix::test::UdpRelay toARtcp(a.Port(VYR_COMPONENT_RTCP), kRelayDelay, 0);
    VyrConnection peerOfA, peerOfB;
    // peerOfA is what `a` is told about its peer: the ports of the relays in front of `b`, not the
    // ports of `b`. Handing over the real ports would bypass the delay and the loss.
    PointAt(&peerOfA, toB.port(), toBRtcp.port());
    PointAt(&peerOfB, toA.port(), toARtcp.port());
    VyrMediaConnectionSetRemoteConnection(&a.connection, peerOfA, true);
    VyrMediaConnectionSetRemoteConnection(&b.connection, peerOfB, true);
    std::mutex lock;
    std::map<uint32_t, int64_t> sentAt, deliveredAt;
    // The callback is installed before the source is registered and before the first frame is
    // sent, so no delivery is missed. It captures the lock and the maps by reference, and the
    // sessions must therefore be stopped before these go out of scope.
    b.session->callbacks.frameDelivered = [&](uint32_t, uint32_t, int32_t, const VyrVideoFrame& f) {
      std::lock_guard<std::mutex> g(lock);
      // emplace keeps the first delivery of a frame number, so a repeated delivery cannot move its
      // time.
      deliveredAt.emplace(static_cast<uint32_t>(f.elapsedTime), NowNs());
    };
    VyrClientMediaSessionRegisterRemoteSource(b.session.get(), rellix::test::VideoSource(kSsrc, kRtxSsrc), 0);
    VyrClientRegisterResult result;
    VyrClientMediaSessionRegisterLocalSource(a.session.get(), rellix::test::VideoSource(kSsrc, kRtxSsrc), 0, &result);
    VyrClientMediaSessionSelectCodec(a.session.get(), kSsrc, {rellix::test::kTestPt, "TEST", 90000, 1, -1});
    VyrClientMediaSessionStartLocalSource(a.session.get(), kSsrc, 640, 360, 30);
    b.link->SetEnabled(true);
    auto next = Clock::now();
    for (uint32_t n = 0; n < kFrames; ++n) {
      {
        std::lock_guard<std::mutex> g(lock);
        // The time is taken before the send call, so the cost of encoding and sending counts
        // towards the 300 ms.
        sentAt[n] = NowNs();
      }
      VyrVideoFrame f;
      f.elapsedTime = n;
      VyrClientMediaSessionSendFrame(a.session.get(), kSsrc, f);
      // The deadline advances from the previous deadline, not from the current time, so sleep
      // overruns do not add up: 300 steps of 33,333 µs make 9.9999 s. After a slow send,
      // sleep_until returns at once and the loop catches up.
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
    // One second is longer than the 300 ms goal, so each frame that can still count has arrived
    // before the sessions stop.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    a.Stop();
    b.Stop();
    VyrConnectionDestruct(&peerOfA);
    VyrConnectionDestruct(&peerOfB);
    int within = 0;
    // The maps are read without the lock here, which relies on both sessions having been stopped
    // above.
    for (const auto& [n, at] : sentAt) {
      auto it = deliveredAt.find(n);
      // The comparison adds 0 or 1. With 294 of the 300 frames in time, the result is 294 / 300 =
      // 0.98.
      within += it != deliveredAt.end() && it->second - at <= kGoal;
    }
    gOurs = static_cast<double>(within) / kFrames;
    state.counters["within_300ms"] = gOurs;
    state.counters["relay_drops"] = static_cast<double>(toB.dropped());
  }
}

// Records when each RTP time stamp of one SSRC first passed, and passes
// everything on to `target`.
class Tap {
 public:
  // The thread starts last, once the socket is bound and port_ is filled in, because Run() uses
  // the descriptor straight away.
  explicit Tap(uint16_t target) : target_(target) {
    fd_ = Bind(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the socket is closed, so Run() never polls a closed descriptor.
  // Its poll times out after 50 ms, which bounds the wait for it to see stop_.
  ~Tap() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::mutex lock;
  std::map<uint32_t, int64_t> firstSeen;  // RTP time stamp → ns

  // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then reads
  // back into *port. The caller owns the descriptor and closes it. Sink and RateRelay use this
  // too.
  static int Bind(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
  }

 private:
  void Run() {
    uint8_t buffer[2048];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(target_);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an error leads back to the loop condition, so stop_ is looked at even when no
      // packets come.
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Twelve bytes is the fixed RTP header. The check also catches a failed recv (-1) and keeps
      // the reads up to buffer[11] within the received data.
      if (n < 12) continue;
      const uint32_t ssrc = uint32_t{buffer[8]} << 24 | uint32_t{buffer[9]} << 16 | uint32_t{buffer[10]} << 8 | buffer[11];
      if (ssrc == kSsrc) {
        const uint32_t ts = uint32_t{buffer[4]} << 24 | uint32_t{buffer[5]} << 16 | uint32_t{buffer[6]} << 8 | buffer[7];
        std::lock_guard<std::mutex> g(lock);
        // All packets of a frame share a time stamp, and emplace keeps the time of the first.
        // Retransmissions carry kRtxSsrc and do not get here.
        firstSeen.emplace(ts, NowNs());
      }
      ::sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  uint16_t target_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What left the jitter buffer: per RTP time stamp, the sequence numbers and
// when the frame's packets were all there (marker seen, no gap).
class Sink {
 public:
  Sink() {
    fd_ = Tap::Bind(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::mutex lock;
  // Written by the thread under `lock`, so readers have to hold it too. frames_ belongs to the
  // thread alone and needs no lock.
  std::map<uint32_t, int64_t> completeAt;

 private:
  struct Frame {
    // A set, so a duplicate packet does not raise the count that is compared with the expected
    // number.
    std::set<uint16_t> seqs;
    int32_t markerSeq = -1;
  };
  void Run() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 12) continue;
      const uint16_t seq = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
      const uint32_t ts = uint32_t{buffer[4]} << 24 | uint32_t{buffer[5]} << 16 | uint32_t{buffer[6]} << 8 | buffer[7];
      Frame& f = frames_[ts];
      f.seqs.insert(seq);
      // The top bit of the second byte is the RTP marker, which VP8 payloading sets on the last
      // packet of a frame.
      if (buffer[1] & 0x80) f.markerSeq = seq;
      // The frame's first packet follows the previous frame's marker.
      auto prev = frames_.find(ts);
      // -1 means the start is unknown, either because no earlier frame was seen or because the
      // earlier frame's marker never came. Such a frame is not counted as complete, even if all
      // its packets arrived.
      int32_t first = -1;
      if (prev != frames_.begin()) {
        auto before = std::prev(prev);
        if (before->second.markerSeq >= 0) first = static_cast<uint16_t>(before->second.markerSeq + 1);
      }
      if (f.markerSeq < 0 || first < 0) continue;
      // The 16-bit cast handles sequence numbers that wrap. If the previous marker was 65533,
      // `first` is 65534; with this frame's marker at 1 the difference becomes 3 and `expected` 4,
      // for packets 65534, 65535, 0 and 1.
      const size_t expected = static_cast<uint16_t>(f.markerSeq - first) + 1u;
      if (f.seqs.size() == expected) {
        std::lock_guard<std::mutex> g(lock);
        completeAt.emplace(ts, NowNs());
      }
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::map<uint32_t, Frame> frames_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Two gst-launch processes form the call, and this process sits on the wire between them. Media
// goes from the sender through Tap, the lossy relay and the receiver's jitter buffer to Sink,
// while RTCP has its own loss-free relay each way. Tap and Sink read the same clock in one
// process, so their times can be subtracted.
void RtpbinThroughTheRelay(benchmark::State& state) {
  for (auto _ : state) {
    const uint16_t senderRtcp = rellix::test::FreeLoopbackUdpPort();
    const uint16_t receiverRtp = rellix::test::FreeLoopbackUdpPort();
    const uint16_t receiverRtcp = rellix::test::FreeLoopbackUdpPort();
    rellix::test::UdpRelay toReceiver(receiverRtp, kRelayDelay, kDropEvery);
    rellix::test::UdpRelay toReceiverRtcp(receiverRtcp, kRelayDelay, 0);
    rellix::test::UdpRelay toSenderRtcp(senderRtcp, kRelayDelay, 0);
    // The tap comes before the relay, so it sees each frame before delay and loss. Behind the
    // relay it would miss dropped packets and leave the first 50 ms out of the measurement.
    Tap tap(toReceiver.port());
    Sink sink;
    // rtprtxreceive sits ahead of the jitter buffer and turns payload type 97 back into 96, so a
    // recovered packet can fill its gap there. An on-time packet leaves after about 50 ms on the
    // wire and 240 ms in the buffer, 290 ms in all.
    const std::string receiver =
        "rtpsession name=s rtp-profile=avpf rtcp-min-interval=100000000"
        " udpsrc address=127.0.0.1 port=" + std::to_string(receiverRtp) +
        " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96 ! s.recv_rtp_sink"
        " udpsrc address=127.0.0.1 port=" + std::to_string(receiverRtcp) + " ! s.recv_rtcp_sink"
        " s.send_rtcp_src ! udpsink host=127.0.0.1 port=" + std::to_string(toSenderRtcp.port()) +
        " sync=false async=false"
        " s.recv_rtp_src ! rtprtxreceive payload-type-map=application/x-rtp-pt-map,96=(uint)97"
        " ! rtpssrcdemux ! rtpjitterbuffer do-retransmission=true latency=240"
        " ! udpsink host=127.0.0.1 port=" + std::to_string(sink.port()) + " sync=false async=false";
    const pid_t receiverPid = rellix::test::SpawnGstLaunch(receiver);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its sockets bound before the stream starts
    // The 96 to 97 payload type map has to match the receiver's, and ssrc-map gives the
    // retransmissions kRtxSsrc. At 400 kbit/s and 30 frames a second a frame averages about 1,667
    // bytes, so the 500-byte MTU spreads it over roughly four packets and a loss usually hits only
    // part of it.
    const std::string sender =
        "rtpbin name=rtpbin rtp-profile=avpf"
        " videotestsrc is-live=true pattern=ball num-buffers=" + std::to_string(kFrames) +
        " ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 target-bitrate=400000"
        " ! rtpvp8pay pt=96 ssrc=" + std::to_string(kSsrc) + " mtu=500"
        " ! rtprtxsend payload-type-map=application/x-rtp-pt-map,96=(uint)97 ssrc-map=application/x-rtp-ssrc-map," +
        std::to_string(kSsrc) + "=(uint)" + std::to_string(kRtxSsrc) + " max-size-packets=1000"
        " ! rtpbin.send_rtp_sink_0"
        " rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(tap.port()) +
        " sync=false async=false"
        " rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=" + std::to_string(toReceiverRtcp.port()) +
        " sync=false async=false"
        " udpsrc address=127.0.0.1 port=" + std::to_string(senderRtcp) + " ! rtpbin.recv_rtcp_sink_0";
    const pid_t senderPid = rellix::test::SpawnGstLaunch(sender);
    if (receiverPid <= 0 || senderPid <= 0) {
      state.SkipWithError("gst-launch-1.0 did not start");
      return;
    }
    // The stream lasts its frames, then a second for the last answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrames * 1000 / 30 + 2000));
    rellix::test::StopGstLaunch(senderPid);
    rellix::test::StopGstLaunch(receiverPid);
    // Both threads are still running and may be inserting, so the locks are held while the maps
    // are compared.
    std::lock_guard<std::mutex> g1(tap.lock);
    std::lock_guard<std::mutex> g2(sink.lock);
    int within = 0;
    for (const auto& [ts, at] : tap.firstSeen) {
      auto it = sink.completeAt.find(ts);
      within += it != sink.completeAt.end() && it->second - at <= kGoal;
    }
    // The first frame has no marker before it to find its start by.
    const double frames = static_cast<double>(tap.firstSeen.size()) - 1;
    // With 300 time stamps seen the divisor is 299, so 290 frames in time give 0.970. If nothing
    // passed the tap, `frames` is -1 and the result is 0.
    gTheirs = frames > 0 ? within / frames : 0;
    state.counters["within_300ms"] = gTheirs;
    state.counters["frames"] = frames;
    state.counters["relay_drops"] = static_cast<double>(toReceiver.dropped());
  }
}

// A 1 Mbit/s bottleneck with a 50 ms drop-tail queue and 20 ms on the
// wire in front of `target`: counts the media bytes it delivers once per
// sequence number of `ssrc` (RTX answers by their original number) over the
// second half of the run, and the time they waited in its queue.
class RateRelay {
 public:
  RateRelay(uint16_t target, int64_t startMeasuringNs) : target_(target), measureFrom_(startMeasuringNs) {
    fd_ = Tap::Bind(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~RateRelay() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // Bytes times 8e9 over nanoseconds gives bits per second: 1,000,000 bytes in 10 s is 8e15 / 1e10
  // = 800,000. untilNs has to be later than the start of measuring.
  double GoodputBps(int64_t untilNs) const {
    return static_cast<double>(goodBytes_) * 8e9 / static_cast<double>(untilNs - measureFrom_);
  }
  double MeanQueueMs() const { return queued_ ? queueNs_ / 1e6 / static_cast<double>(queued_) : 0; }
  uint64_t drops() const { return drops_; }

 private:
  static constexpr int64_t kRateBps = 1000000;
  // The queue is limited by waiting time, not by packets. At 1 Mbit/s, 50 ms corresponds to 6,250
  // bytes ahead of the new datagram.
  static constexpr int64_t kQueueLimit = 50 * kMs;
  static constexpr int64_t kWire = 20 * kMs;
  struct Held {
    int64_t departAt;
    std::vector<uint8_t> bytes;
  };
  // Payload bytes of a primary packet, or of an RTX answer by its original
  // sequence number; 0 for anything else.
  size_t Useful(const std::vector<uint8_t>& b, uint16_t* seq) const {
    if (b.size() < 12) return 0;
    // The low four bits of the first byte count the CSRC entries, of 4 bytes each. Bit 0x10
    // announces an extension: 4 bytes, then as many 32-bit words as its length field says. With no
    // CSRC and a one-word extension the header is 12 + 4 + 4 = 20 bytes, so a 1,000-byte packet
    // yields 980.
    size_t header = 12 + 4 * (b[0] & 0x0F);
    if ((b[0] & 0x10) && b.size() >= header + 4) header += 4 + 4 * (b[header + 2] << 8 | b[header + 3]);
    if (b.size() < header) return 0;
    const uint32_t ssrc = uint32_t{b[8]} << 24 | uint32_t{b[9]} << 16 | uint32_t{b[10]} << 8 | b[11];
    if (ssrc == kSsrc) {
      *seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
      return b.size() - header;
    }
    if (ssrc == kRtxSsrc && b.size() >= header + 2) {
      *seq = static_cast<uint16_t>(b[header] << 8 | b[header + 1]);
      // An RTX payload starts with the original sequence number in two bytes, which are not media
      // and are left out of the size.
      return b.size() - header - 2;
    }
    return 0;
  }
  void Run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(target_);
    std::deque<Held> held;
    // When the modelled link finishes sending what it has accepted so far. The queue exists only
    // as this time, and `held` keeps the bytes until they are due.
    int64_t busyUntil = 0;
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 1 ms timeout lets held datagrams leave close to their time even when nothing new
      // arrives.
      if (::poll(&p, 1, 1) > 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        const int64_t now = NowNs();
        if (n > 0) {
          // An idle link starts at once. A busy one starts when the earlier datagrams are through,
          // and the difference from `now` is the queueing delay.
          const int64_t start = std::max(now, busyUntil);
          if (start - now > kQueueLimit) {
            ++drops_;
          } else {
            // The division gives the sending time in nanoseconds, with 28 bytes added to each
            // datagram's length. For n = 1,172 that is 1,200 * 8 = 9,600 bits, or 9.6 ms at 1
            // Mbit/s.
            busyUntil = start + (n + 28) * 8 * 1000000000LL / kRateBps;
            std::vector<uint8_t> bytes(buffer, buffer + n);
            uint16_t seq = 0;
            const size_t useful = Useful(bytes, &seq);
            if (now >= measureFrom_) {
              queueNs_ += static_cast<double>(start - now);
              ++queued_;
              // insert() reports whether the number is new, so a packet and its retransmission
              // count once between them. The set is never cleared, which relies on sequence
              // numbers not repeating within a run: 20 s at 1 Mbit/s is 2.5 million bytes, too few
              // for 65,536 packets unless they average under 39 bytes.
              if (useful && delivered_.insert(seq).second) goodBytes_ += useful;
            } else if (useful) {
              // Numbers from before the measured half are recorded without being counted.
              // Otherwise a late retransmission of such a packet would pass as new media.
              delivered_.insert(seq);
            }
            held.push_back({busyUntil + kWire, std::move(bytes)});
          }
        }
      }
      const int64_t now = NowNs();
      // busyUntil only grows and the wire delay is constant, so departure times are in queue order
      // and checking the front is enough.
      while (!held.empty() && held.front().departAt <= now) {
        ::sendto(fd_, held.front().bytes.data(), held.front().bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        held.pop_front();
      }
    }
  }
  uint16_t target_;
  int64_t measureFrom_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::set<uint16_t> delivered_;
  std::atomic<uint64_t> goodBytes_{0};
  double queueNs_ = 0;
  uint64_t queued_ = 0;
  std::atomic<uint64_t> drops_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The first half lets the sender settle and the second half is measured, so goodput and queue
// delay cover about 10 s.
constexpr int kCapSeconds = 20;
double gOurGoodput = -1, gTheirGoodput = -1, gOurQueue = 0, gTheirQueue = 0;

// The same one-way call as in SessionsThroughTheRelay, but the media crosses a RateRelay and the
// codec and descriptions are those for rate control. Its goodput and queue delay stay in globals,
// where RtpVp8OnTheCap takes its target rate from and main() reads them.
void SessionsOnTheCap(benchmark::State& state) {
  for (auto _ : state) {
    VyrRateShaperInitialize();
    VyrPacketCacheInitialize();
    vyr_test::UdpTestTransport transport;
    VyrTimerLoop timers("bench-vyr-cap");
    rellix::test::RateCodec codec;
    Endpoint a, b;
    if (!a.Build(0xA, &timers, rellix::test::RateEncoderPlugIn(), &codec, true) ||
        !b.Build(0xB, &timers, rellix::test::RateEncoderPlugIn(), &codec, true)) {
      state.SkipWithError("the sessions did not build");
      return;
    }
    const int64_t measureFrom = NowNs() + kCapSeconds / 2 * 1000 * kMs;
    RateRelay toB(b.Port(VYR_COMPONENT_RTP), measureFrom);
    // The other three paths get the 20 ms that RateRelay adds for the wire and no loss, so only
    // the media direction has a bottleneck.
    rellix::test::UdpRelay toBRtcp(b.Port(VYR_COMPONENT_RTCP), 20 * kMs, 0);
    rellix::test::UdpRelay toA(a.Port(VYR_COMPONENT_RTP), 20 * kMs, 0);
    rellix::test::UdpRelay toARtcp(a.Port(VYR_COMPONENT_RTCP), 20 * kMs, 0);
    VyrConnection peerOfA, peerOfB;
    PointAt(&peerOfA, toB.port(), toBRtcp.port(), true);
    PointAt(&peerOfB, toA.port(), toARtcp.port(), true);
    VyrMediaConnectionSetRemoteConnection(&a.connection, peerOfA, true);
    VyrMediaConnectionSetRemoteConnection(&b.connection, peerOfB, true);
    // The receiving side takes its feedback form from its peer's description, so peerOfB must be
    // filled in by now.
    VyrClientMediaSessionSetFeedbackForm(b.session.get(), VyrConnectionGetAbaFeedbackForm(&peerOfB));
    VyrClientMediaSessionRegisterRemoteSource(b.session.get(), rellix::test::VideoSource(kSsrc, kRtxSsrc), 0);
    VyrClientRegisterResult result;
    VyrClientMediaSessionRegisterLocalSource(a.session.get(), rellix::test::VideoSource(kSsrc, kRtxSsrc), 0, &result);
    VyrClientMediaSessionSelectCodec(a.session.get(), kSsrc, {rellix::test::kTestPt, "TEST", 90000, 1, -1});
    VyrClientMediaSessionStartLocalSource(a.session.get(), kSsrc, 640, 360, 30);
    VyrClientMediaSessionStartReallocation(a.session.get());
    b.link->SetEnabled(true);
    auto next = Clock::now();
    for (int n = 0; n < kCapSeconds * 30; ++n) {
      VyrVideoFrame f;
      f.elapsedTime = n;
      VyrClientMediaSessionSendFrame(a.session.get(), kSsrc, f);
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
    // Taken before the sessions are torn down, so the time that takes does not lengthen the
    // measured span.
    const int64_t end = NowNs();
    a.Stop();
    b.Stop();
    VyrConnectionDestruct(&peerOfA);
    VyrConnectionDestruct(&peerOfB);
    gOurGoodput = toB.GoodputBps(end);
    gOurQueue = toB.MeanQueueMs();
    state.counters["goodput_bps"] = gOurGoodput;
    state.counters["queue_ms"] = gOurQueue;
    state.counters["drops"] = static_cast<double>(toB.drops());
  }
}

// GStreamer's VP8 sender on the same cap at a rate set by hand: 900 kbit/s
// (argument 900), or the goodput our sessions reached just before in this
// run (argument 0). It does not adapt, so the second is the floor: the
// queue a sender at our goodput leaves without any congestion control.
double gAtOurGoodput = -1, gAtOurGoodputQueue = 0, gAtOurGoodputTarget = 0;

void RtpVp8OnTheCap(benchmark::State& state) {
  const bool atOurGoodput = state.range(0) == 0;
  if (atOurGoodput && gOurGoodput <= 0) {
    state.SkipWithError("our sessions' goodput is not known (SessionsOnTheCap runs first)");
    return;
  }
  // An argument of 900 becomes 900,000 bps. An argument of 0 takes the measured goodput, which the
  // check above has found to be positive.
  const int64_t targetBps = atOurGoodput ? static_cast<int64_t>(gOurGoodput) : state.range(0) * 1000;
  for (auto _ : state) {
    const int64_t measureFrom = NowNs() + kCapSeconds / 2 * 1000 * kMs;
    // No receiver is started on the target port. The relay counts on arrival, so the figures do
    // not depend on anyone reading what it forwards.
    RateRelay relay(rellix::test::FreeLoopbackUdpPort(), measureFrom);
    // The stream must carry kSsrc, or RateRelay would count none of it. The 600 frames at 30 a
    // second last the whole 20 s.
    const std::string sender =
        "videotestsrc is-live=true pattern=zone-plate kx2=20 ky2=20 kt=1 num-buffers=" + std::to_string(kCapSeconds * 30) +
        " ! video/x-raw,width=640,height=480,framerate=30/1"
        " ! vp8enc deadline=1 end-usage=cbr target-bitrate=" + std::to_string(targetBps) + " keyframe-max-dist=60"
        " ! rtpvp8pay pt=96 ssrc=" + std::to_string(kSsrc) + " mtu=1200"
        " ! udpsink host=127.0.0.1 port=" + std::to_string(relay.port()) + " sync=false async=false";
    const pid_t pid = rellix::test::SpawnGstLaunch(sender);
    if (pid <= 0) {
      state.SkipWithError("gst-launch-1.0 did not start");
      return;
    }
    std::this_thread::sleep_until(Clock::now() + std::chrono::seconds(kCapSeconds));
    const int64_t end = NowNs();
    rellix::test::StopGstLaunch(pid);
    const double goodput = relay.GoodputBps(end);
    const double queue = relay.MeanQueueMs();
    // The two arguments store their results apart, since main() compares each with our sessions in
    // a line of its own.
    if (atOurGoodput) {
      gAtOurGoodput = goodput;
      gAtOurGoodputQueue = queue;
      gAtOurGoodputTarget = static_cast<double>(targetBps);
    } else {
      gTheirGoodput = goodput;
      gTheirQueue = queue;
    }
    state.counters["target_bps"] = static_cast<double>(targetBps);
    state.counters["goodput_bps"] = goodput;
    state.counters["queue_ms"] = queue;
    state.counters["drops"] = static_cast<double>(relay.drops());
  }
}

// One iteration is a complete run in real time. The work happens in other threads and processes
// while the body mostly sleeps, so wall time is what gets reported.
BENCHMARK(SessionsThroughTheRelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(RtpbinThroughTheRelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The registration order matters: this has to run before RtpVp8OnTheCap, whose argument 0 reads
// gOurGoodput and skips when it is not set.
BENCHMARK(SessionsOnTheCap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(RtpVp8OnTheCap)->Arg(900)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The other side's figure is the divisor, so it has to be above zero, while a result of 0 on our
  // side is still printed.
  if (gOurs >= 0 && gTheirs > 0) {
    std::printf("\nFrames complete within 300 ms through 5 %% loss and 50 ms each way, ours / rtpbin with "
                "retransmission: %.2f (%.3f vs %.3f; goal >= 1.0)\n",
                gOurs / gTheirs, gOurs, gTheirs);
  }
  if (gOurGoodput >= 0 && gTheirGoodput > 0) {
    std::printf("Goodput on a 1 Mbit/s cap, ours / rtpvp8pay at 900 kbit/s: %.2f (%.0f vs %.0f bps; goal >= 0.9); "
                "queue delay %.1f ms vs %.1f ms (goal: no more)\n",
                gOurGoodput / gTheirGoodput, gOurGoodput, gTheirGoodput, gOurQueue, gTheirQueue);
  }
  if (gOurGoodput >= 0 && gAtOurGoodput > 0) {
    std::printf("On the same cap, vp8enc set by hand to our goodput (%.0f bps, the floor of a sender that does not "
                "adapt): goodput %.0f bps, queue delay %.1f ms; ours %.1f ms (goal: no more)\n",
                gAtOurGoodputTarget, gAtOurGoodput, gAtOurGoodputQueue, gOurQueue);
  }
  return 0;
}
