// Two engines whose channels carry video to each other through SRTP over
// their network interfaces: each decoded frame's number comes back in order
// and once; mute sends black and unmute the pattern again; a capturer let
// go is followed by one black frame; renderers and connections let go are
// not used afterwards.
#include <chrono>
#include <cstring>
#include <deque>
#include <sstream>
#include <thread>

#include "Platform/Clock/Clock.h"
#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/SrtpPipe.h"
#include "tests/VideoGlue/TwoEngines.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

class TwoEnginesTest : public TwoEnginesFixture {};

TEST_F(TwoEnginesTest, EachFrameArrivesOnceInOrder) {
  StartCall();
  constexpr uint32_t kFrames = 60;
  for (uint32_t n = 1; n <= kFrames; ++n) camera_.Deliver(n);
  ASSERT_TRUE(screen_.WaitUntil([&](const std::vector<int32_t>& v) { return !v.empty() && v.back() == 60; }))
      << screen_.Numbers().size() << " frames";
  const std::vector<int32_t> numbers = screen_.Numbers();
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << "at " << i;
  EXPECT_EQ(numbers.size(), kFrames);
  ASSERT_FALSE(screen_.sizes.empty());
  EXPECT_EQ(screen_.sizes.front(), std::make_pair(480, 360));
  EXPECT_EQ(screen_.sizes.size(), 1u);  // one size, told once
  // Every packet crossed encrypted and was let in.
  EXPECT_EQ(to_b_->clear_payloads, 0);
  EXPECT_EQ(to_b_->refused, 0);
}

TEST_F(TwoEnginesTest, MuteSendsBlackAndUnmuteThePattern) {
  StartCall();
  camera_.Deliver(1);
  ASSERT_TRUE(screen_.WaitFor(1));
  ASSERT_TRUE(ca_->MuteStream(kSsrcA, true));
  camera_.Deliver(2);
  ASSERT_TRUE(screen_.WaitFor(2));
  ASSERT_TRUE(ca_->MuteStream(kSsrcA, false));
  camera_.Deliver(3);
  ASSERT_TRUE(screen_.WaitFor(3));
  EXPECT_EQ(screen_.Numbers(), (std::vector<int32_t>{1, plat::FramePattern::kBlackFrame, 3}));
  EXPECT_FALSE(ca_->MuteStream(0x9999, true));
}

TEST_F(TwoEnginesTest, StreamAndCodecRules) {
  // RTP leaves only while sending; RTCP (the receiver's feedback) always.
  const uint8_t bytes[20] = {0x80, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0x12, 0x34};
  EXPECT_FALSE(ca_->SendRtpPacket(bytes, sizeof(bytes)));
  EXPECT_TRUE(ca_->SendRtcpPacket(bytes, sizeof(bytes)));
  EXPECT_FALSE(ca_->SetSend(true));  // no send codec nor stream
  std::vector<corvid::VideoCodec> only_rtx;
  for (const auto& c : a_->GetCodecs())
    if (c.name == "rtx") only_rtx.push_back(c);
  EXPECT_FALSE(ca_->SetSendCodecs(only_rtx));
  corvid::StreamParams three;
  three.ssrcs = {1, 2, 3};
  EXPECT_FALSE(cb_->AddRecvStream(three));
  corvid::StreamParams fid;
  fid.ssrcs = {5, 6};
  fid.ssrc_groups.push_back(corvid::SsrcGroup("FID", {5, 6}));
  EXPECT_TRUE(cb_->AddRecvStream(fid));
  EXPECT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
  EXPECT_FALSE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
  EXPECT_FALSE(ca_->SetSend(true));  // still no send codec
  ASSERT_TRUE(ca_->SetSendCodecs(a_->GetCodecs()));
  EXPECT_TRUE(ca_->rtx_accepted());
  corvid::VideoMediaInfo info;
  ASSERT_TRUE(ca_->GetStats(&info));
  ASSERT_EQ(info.senders.size(), 1u);
}

// tshark reads what crossed the wire: RTP headers of our stream in the
// clear, every payload and every RTCP body encrypted.
TEST_F(TwoEnginesTest, TsharkSeesOnlySrtp) {
  if (!RequirePeer("tshark")) return;
  to_b_->tap = true;
  StartCall();
  constexpr uint32_t kFrames = 10;
  for (uint32_t n = 1; n <= kFrames; ++n) camera_.Deliver(n);
  ASSERT_TRUE(screen_.WaitFor(kFrames));
  ca_->SetSend(false);
  ca_->SetInterface(nullptr);  // no send is in progress once it returns
  const auto tapped = to_b_->tapped;
  // The clear payload the test codec sent for frame 1 (number, then size).
  const std::string clear_frame1 = "00:01:01:e0:01:68";
  const std::string clear_frame1_plain = "000101e00168";
  constexpr uint16_t kRtpPort = 40002, kRtcpPort = 40003;
  TemporaryFolder folder("video-glue-tshark");
  const std::string capture = folder.path() + "/call.pcap";
  size_t rtp_packets = 0;
  {
    PcapWriter pcap(capture);
    ASSERT_TRUE(pcap.ok());
    int64_t time = 1000000;
    for (const auto& [rtcp, bytes] : tapped) {
      if (!rtcp) rtp_packets++;
      pcap.Write(time += 1000, 50000, rtcp ? kRtcpPort : kRtpPort, bytes.data(), bytes.size());
    }
  }
  ASSERT_GE(rtp_packets, kFrames);
  const std::string decode = "tshark -r '" + capture + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(kRtpPort) + ",rtp -d udp.port==" + std::to_string(kRtcpPort) + ",rtcp";
  const auto rtp = RunCommand(decode + " -Y rtp -T fields -e rtp.ssrc -e rtp.payload 2>/dev/null");
  ASSERT_EQ(rtp.status, 0) << rtp.output;
  std::istringstream lines(rtp.output);
  size_t seen = 0;
  for (std::string line; std::getline(lines, line); ++seen) {
    EXPECT_EQ(line.rfind("0x00001234\t", 0), 0u) << line;
    EXPECT_EQ(line.find(clear_frame1), std::string::npos) << "a payload in the clear: " << line;
    EXPECT_EQ(line.find(clear_frame1_plain), std::string::npos) << "a payload in the clear: " << line;
  }
  EXPECT_EQ(seen, rtp_packets);
}

TEST_F(TwoEnginesTest, CpuLimitAndCaptureFailuresBecomeMediaErrors) {
  class Errors : public sigslot::has_slots<sigslot::multi_threaded_local> {
   public:
    void OnError(uint32_t ssrc, corvid::VideoMediaChannel::Error error) { seen.push_back({ssrc, error}); }
    std::vector<std::pair<uint32_t, corvid::VideoMediaChannel::Error>> seen;
  } errors;
  ca_->SignalMediaError.connect(&errors, &Errors::OnError);
  ca_->adapter()->SignalCpuAdaptationUnable();
  a_->SignalCapturerState(&camera_, corvid::CS_FAILED);
  a_->SignalCapturerState(&camera_, corvid::CS_NO_DEVICE);
  a_->SignalCapturerState(&camera_, corvid::CS_STOPPED);
  a_->SignalCapturerState(&camera_, corvid::CS_RUNNING);
  using E = corvid::VideoMediaChannel;
  EXPECT_EQ(errors.seen, (std::vector<std::pair<uint32_t, corvid::VideoMediaChannel::Error>>{
                             {0, E::ERROR_REC_CPU_MAX_CANT_DOWNGRADE},
                             {0, E::ERROR_REC_DEVICE_OPEN_FAILED},
                             {0, E::ERROR_REC_DEVICE_NO_DEVICE},
                             {0, E::ERROR_OTHER}}));
  // Let go in the order the signal took the locks when it connected.
  ca_->SignalMediaError.disconnect(&errors);
}

TEST_F(TwoEnginesTest, AnAspectChangeReachesTheBoundCapturerAndTheOutput) {
  ASSERT_TRUE(ca_->SetSendCodecs(a_->GetCodecs()));
  ASSERT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
  PatternCapturer bound;
  const corvid::VideoFormat vga(640, 480, kInterval30, corvid::kFourccI420);
  bound.SetCaptureFormat(&vga);
  ASSERT_TRUE(ca_->SetCapturer(kSsrcA, &bound));
  ASSERT_TRUE(ca_->UpdateAspectRatio(16, 9));
  EXPECT_EQ(bound.aspect_width(), 16);
  EXPECT_EQ(bound.aspect_height(), 9);
  EXPECT_EQ(a_->output_width(), 640);
  EXPECT_EQ(a_->output_height(), 360);
  EXPECT_EQ(ca_->adapter()->input_format().height, 360);
  EXPECT_FALSE(ca_->RequestIntraFrame()) << "no receive stream";
  ASSERT_TRUE(ca_->SetCapturer(kSsrcA, nullptr));
}

TEST_F(TwoEnginesTest, TheSendersLossReadsAsAFraction) {
  ASSERT_TRUE(ca_->SetSendCodecs(a_->GetCodecs()));
  ASSERT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
  // The receiver reports 10 % lost: RTCP's 8-bit fraction 26/256.
  VyrClientMediaSessionOnReportBlock(ca_->session(), kSsrcA, 26, 4);
  corvid::VideoMediaInfo info;
  ASSERT_TRUE(ca_->GetStats(&info));
  ASSERT_EQ(info.senders.size(), 1u);
  EXPECT_NEAR(info.senders[0].fraction_lost, 0.10f, 0.005f);
  EXPECT_EQ(info.senders[0].packets_lost, 4);
}

// The send entry gives the size of the frames the camera hands in.
TEST_F(TwoEnginesTest, TheSendEntryGivesTheSentFrameSize) {
  StartCall();
  camera_.Deliver(1);
  ASSERT_TRUE(screen_.WaitFor(1));
  corvid::VideoMediaInfo info;
  ASSERT_TRUE(ca_->GetStats(&info));
  ASSERT_EQ(info.senders.size(), 1u);
  EXPECT_EQ(std::make_pair(info.senders[0].frame_width, info.senders[0].frame_height), std::make_pair(480, 360));
}

// The bandwidth entry reads the estimator's two ends, each -1 while its
// automatic adjustment is off or it has no rate, and what went out.
TEST_F(TwoEnginesTest, TheBandwidthEntryReadsTheEstimator) {
  StartCall();
  constexpr uint32_t kFrames = 10;
  for (uint32_t n = 1; n <= kFrames; ++n) camera_.Deliver(n);
  ASSERT_TRUE(screen_.WaitFor(kFrames));
  const int max_send = static_cast<int>(VyrClientMediaSessionGetMaxSendBandwidth(ca_->session()));
  struct Case {
    bool send_on;
    uint32_t local_rate;
    bool receive_on;
    uint32_t computed_rate;
    int available_send;
    int available_receive;
  } cases[] = {
      {true, VYR_ABA_NO_RATE, true, VYR_ABA_NO_RATE, max_send, -1},
      {true, 400000, true, 250000, 400000, 250000},
      {false, 400000, true, 250000, max_send, 250000},
      {true, 400000, false, 250000, 400000, -1},
  };
  VyrAba& aba = ca_->session()->aba;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.local_rate) + (c.send_on ? " on" : " off") + ", " +
                 std::to_string(c.computed_rate) + (c.receive_on ? " on" : " off"));
    {
      std::lock_guard<std::recursive_mutex> g(aba.lock);
      aba.sendEnabled = c.send_on;
      aba.localAbaRate = c.local_rate;
      aba.receiveEnabled = c.receive_on;
      aba.abaRate = c.computed_rate;
    }
    corvid::VideoMediaInfo info;
    ASSERT_TRUE(ca_->GetStats(&info));
    ASSERT_EQ(info.bw_estimations.size(), 1u);
    const corvid::BandwidthEstimationInfo& bwe = info.bw_estimations[0];
    EXPECT_EQ(bwe.available_send_bandwidth, c.available_send);
    EXPECT_EQ(bwe.available_recv_bandwidth, c.available_receive);
  }
  // The frames just sent count in the last second's rates.
  corvid::VideoMediaInfo info;
  ASSERT_TRUE(ca_->GetStats(&info));
  ASSERT_EQ(info.bw_estimations.size(), 1u);
  EXPECT_GT(info.bw_estimations[0].transmit_bitrate, 0);
  EXPECT_GE(info.bw_estimations[0].transmit_bitrate, info.bw_estimations[0].retransmit_bitrate);
}

// A capturer bound to the stream takes it from the engine's frames; unless
// a frame follows, one black frame goes out two frame intervals later with
// the last time stamp.
TEST_F(TwoEnginesTest, ACapturerChangeIsFollowedByOneBlackFrame) {
  drell_base::AutoThread made_current;  // when the test's thread has none yet
  drell_base::Thread* signalling = drell_base::Thread::Current();
  StartCall();
  for (uint32_t n = 1; n <= 3; ++n) camera_.Deliver(n);
  ASSERT_TRUE(screen_.WaitFor(3));
  EXPECT_EQ(ca_->BlackFrameDelayMs(), 66);
  PatternCapturer other;
  ASSERT_TRUE(ca_->SetCapturer(kSsrcA, &other));
  camera_.Deliver(4);  // the stream is bound elsewhere now: not sent
  for (int i = 0; i < 3000 && screen_.Numbers().size() < 4; ++i) signalling->ProcessMessages(10);
  EXPECT_EQ(screen_.Numbers(), (std::vector<int32_t>{1, 2, 3, plat::FramePattern::kBlackFrame}));
  // The bound capturer's converted frames go to the stream.
  other.Deliver(5);
  ASSERT_TRUE(screen_.WaitFor(5));
  EXPECT_EQ(screen_.Numbers().back(), 5);
  // A frame after a change keeps the flush from sending black: only the
  // flush after the last change, with no frame after it, does.
  PatternCapturer third;
  ASSERT_TRUE(ca_->SetCapturer(kSsrcA, &third));
  third.Deliver(6);
  ASSERT_TRUE(ca_->SetCapturer(kSsrcA, nullptr));
  for (int i = 0; i < 3000 && screen_.Numbers().size() < 7; ++i) signalling->ProcessMessages(10);
  // The second flush went after the first; give any late black a turn.
  signalling->ProcessMessages(0);
  EXPECT_EQ(screen_.Numbers(),
            (std::vector<int32_t>{1, 2, 3, plat::FramePattern::kBlackFrame, 5, 6, plat::FramePattern::kBlackFrame}));
  EXPECT_FALSE(ca_->SetCapturer(kSsrcA, nullptr));
}

// A renderer let go on the signalling thread while a decoded frame is
// being drawn: the call waits for the drawing, and nothing is drawn into it
// after.
TEST_F(TwoEnginesTest, ARendererLetGoIsNotUsedAfterwards) {
  class GateRenderer : public corvid::VideoRenderer {
   public:
    bool SetSize(int, int, int) override { return true; }
    bool RenderFrame(const corvid::VideoFrame*) override {
      EXPECT_FALSE(gone) << "drawn into after it was let go";
      inside = true;
      while (!release) std::this_thread::yield();
      return true;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> gone{false};
  };
  GateRenderer gate;
  StartCall();
  ASSERT_TRUE(cb_->SetRenderer(kSsrcA, &gate));
  camera_.Deliver(1);
  while (!gate.inside) std::this_thread::yield();
  std::atomic<bool> let_go{false};
  std::thread signalling([&] {
    cb_->SetRenderer(kSsrcA, nullptr);
    let_go = true;
  });
  for (int i = 0; i < 1000 && !let_go; ++i) std::this_thread::yield();
  EXPECT_FALSE(let_go) << "the renderer was let go while in use";
  gate.release = true;
  signalling.join();
  gate.gone = true;
  camera_.Deliver(2);
  camera_.Deliver(3);
  ASSERT_TRUE(cb_->SetRenderer(kSsrcA, &screen_));
  camera_.Deliver(4);
  ASSERT_TRUE(screen_.WaitUntil([](const std::vector<int32_t>& v) { return !v.empty() && v.back() == 4; }));
}

// A connection closed while packets are pushed in: once Close returned, no
// packet reaches it.
TEST_F(TwoEnginesTest, PacketsNeverEnterAClosedConnection) {
  class Counter : public VyrTransportReceiver {
   public:
    void OnTransportReceive(::VyrTransportConnection*, const uint8_t*, size_t) override {
      EXPECT_FALSE(closed) << "a packet entered a closed connection";
      ++packets;
    }
    std::atomic<bool> closed{false};
    std::atomic<int> packets{0};
  };
  corvid::VyrTransportPlugIn transport;
  for (int round = 0; round < 20; ++round) {
    Counter counter;
    VyrTransportAddress address;
    address.owner = static_cast<corvid::VyrTransportOwner*>(cb_.get());
    address.hasOwner = true;
    auto connection = transport.CreateConnection(address, VYR_COMPONENT_RTP);
    ASSERT_TRUE(connection->Open(&counter));
    std::atomic<bool> stop{false};
    std::thread input([&] {
      std::vector<uint8_t> bytes(20, 0);
      drell_base::Buffer packet(bytes.data(), bytes.size());
      while (!stop) cb_->OnPacketReceived(&packet);
    });
    while (counter.packets == 0) std::this_thread::yield();
    connection->Close();
    counter.closed = true;
    connection.reset();
    stop = true;
    input.join();
  }
}

TEST(ChannelLayersTest, H264LayerCountTable) {
  struct Case {
    int width, height;
    bool scalable, screencast, more_layers, single_layer_screencast;
    int layers;
  } cases[] = {
      {640, 480, true, false, false, false, 2}, {641, 480, true, false, false, false, 3},
      {480, 362, true, false, true, false, 3},  {480, 362, true, false, false, false, 2},
      {240, 180, true, false, false, false, 1}, {1280, 720, false, false, false, false, 1},
      {1280, 720, true, true, false, true, 1},  {1280, 720, true, true, false, false, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvid::VyrVideoMediaChannel::H264LayerCount(corvid::VideoCodec(99, "H264-SVC", c.width, c.height, 30, 0),
                                                           c.scalable, c.screencast, c.more_layers,
                                                           c.single_layer_screencast),
              c.layers)
        << c.width << "x" << c.height;
  }
}

TEST(TransportPlugInTest, ConnectionsWithoutAnOwnerOrInterface) {
  corvid::VyrTransportPlugIn transport;
  VyrTransportAddress address;
  auto orphan = transport.CreateConnection(address, VYR_COMPONENT_RTP);
  const uint8_t byte = 0;
  EXPECT_FALSE(orphan->Send(&byte, 1));
  auto* connection = static_cast<corvid::VyrTransportConnection*>(orphan.get());
  int size = 0;
  EXPECT_FALSE(connection->SetReceiveBufferSize(65536));
  ASSERT_TRUE(connection->GetReceiveBufferSize(&size));
  EXPECT_EQ(size, corvid::VyrTransportConnection::kInitialBufferSize);
}

TEST(TransportPlugInTest, GatheredPiecesLeaveAsOnePacket) {
  class Owner : public corvid::VyrTransportOwner {
   public:
    void OnConnectionOpened(VyrComponentType, corvid::VyrTransportConnection*) override {}
    void OnConnectionClosed(VyrComponentType, corvid::VyrTransportConnection*) override {}
    bool SendRtpPacket(const uint8_t* data, size_t size) override {
      sent.assign(data, data + size);
      return true;
    }
    bool SendRtcpPacket(const uint8_t*, size_t) override { return false; }
    int SetRtpOption(int, int) override { return -1; }
    int SetRtcpOption(int, int) override { return -1; }
    std::vector<uint8_t> sent;
  } owner;
  corvid::VyrTransportPlugIn transport;
  VyrTransportAddress address;
  address.owner = static_cast<corvid::VyrTransportOwner*>(&owner);
  address.hasOwner = true;
  auto base = transport.CreateConnection(address, VYR_COMPONENT_RTP);
  auto* connection = static_cast<corvid::VyrTransportConnection*>(base.get());
  std::vector<uint8_t> pieces[3];
  const uint8_t* starts[3];
  size_t sizes[3];
  for (int i = 0; i < 3; ++i) {
    pieces[i].assign(1000, static_cast<uint8_t>(i + 1));
    starts[i] = pieces[i].data();
    sizes[i] = pieces[i].size();
  }
  ASSERT_TRUE(connection->SendGathered(starts, sizes, 3));
  ASSERT_EQ(owner.sent.size(), 3000u);
  EXPECT_EQ(owner.sent[999], 1);
  EXPECT_EQ(owner.sent[1000], 2);
  EXPECT_EQ(owner.sent[2999], 3);
}

// The synthetic camera on the virtual clock feeds the engine; the far end
// reads back the camera's frame numbers in order.
TEST(SyntheticCameraCallTest, CameraFramesCrossInOrder) {
  plat::ScopedVirtualClock clock;
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(480, 360, kInterval30, corvid::kFourccAny)});
  corvid::SrtpFilter plain_a, plain_b;  // not keyed: packets pass as they are
  plat::SyntheticCaptureDevice device;
  NumberRenderer screen;
  {
    DeviceCapturer camera(&device);
    corvid::VyrVideoEngine a, b;
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    ScopedPatternCodecs patterns;
    {
      // Made last, the sender goes first: a failed check leaves no packet
      // on its way into a wire or a channel that is gone.
      std::unique_ptr<corvid::VyrVideoMediaChannel> cb(static_cast<corvid::VyrVideoMediaChannel*>(b.CreateChannel(nullptr)));
      DirectWire to_b(cb.get());
      std::unique_ptr<corvid::VyrVideoMediaChannel> ca(static_cast<corvid::VyrVideoMediaChannel*>(a.CreateChannel(nullptr)));
      ca->SetInterface(&to_b);
      ASSERT_TRUE(a.SetVideoCapturer(&camera));
      ASSERT_TRUE(ca->SetSendCodecs(a.GetCodecs()));
      ASSERT_TRUE(ca->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
      ASSERT_TRUE(cb->SetRenderer(0, &screen));
      ASSERT_TRUE(cb->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
      ASSERT_TRUE(cb->SetRender(true));
      ASSERT_TRUE(ca->SetSend(true));
      ASSERT_TRUE(device.isCapturing());
      // Each step lets the camera deliver its frame and the pacing timer,
      // on the same clock, send what came before. The clock moves on only
      // once the camera's frame is in the engine and its next one is
      // scheduled: under load a step taken while the camera was still
      // busy scheduled its next frame a step late, so the loop waited on a
      // frame that was not yet due.
      //
      // Each packet reaches the screen inside the pacer's send, so under
      // load one pass of the pacer can span several steps. Past 250 ms of
      // (virtual) time it breaks out and sets its timer 10 ms on, which no
      // step brings while the loop waits for the screen. While the screen
      // waits, the clock therefore moves a millisecond at a time, up to
      // kMostNudge a step: enough for that timer, too little to hide a
      // pacer that sets its timer late.
      constexpr uint32_t kSteps = 20;
      constexpr uint32_t kLag = 2;
      constexpr int64_t kNudge = 1000000;
      constexpr int64_t kMostNudge = 20 * kNudge;
      const auto shows = [&](uint32_t count) {
        const auto enough = [count](const std::vector<int32_t>& v) { return v.size() >= count; };
        for (int64_t nudged = 0; nudged < kMostNudge; nudged += kNudge) {
          if (screen.WaitUntil(enough, std::chrono::milliseconds(5))) return true;
          plat::VirtualClock::advance(kNudge);
        }
        return screen.WaitUntil(enough);
      };
      for (uint32_t i = 1; i <= kSteps; ++i) {
        plat::VirtualClock::advance(kInterval30);
        // Bounded, so that a frame that never comes fails the case instead of
        // hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (device.framesDelivered() < i && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        ASSERT_GE(device.framesDelivered(), i) << "the camera's frame " << i << " did not come";
        camera.Settle();
        if (i > kLag) {
          ASSERT_TRUE(shows(i - kLag))
              << device.framesDelivered() << " delivered, " << screen.Numbers().size() << " shown";
        }
      }
      ASSERT_TRUE(ca->SetSend(false));
      EXPECT_FALSE(device.isCapturing()) << "the camera runs only while a channel sends";
      ca->SetInterface(nullptr);
    }
    a.SetVideoCapturer(nullptr);
    a.Terminate();
    b.Terminate();
  }
  const std::vector<int32_t> numbers = screen.Numbers();
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  (void)plain_a;
  (void)plain_b;
}

}  // namespace
}  // namespace rellix::test
