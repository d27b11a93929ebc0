// Two engines whose channels carry video to each other through their
// network interfaces: each decoded frame's number comes back in order and
// once; mute sends black and unmute the pattern again.
#include <deque>
#include <thread>

#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

// One direction of the wire, on its own thread as a network would be, so
// that a packet never enters the peer on the thread that sent it.
class Pipe : public corvid::MediaChannel::NetworkInterface {
 public:
  explicit Pipe(corvid::VyrVideoMediaChannel* peer) : peer_(peer), thread_([this] { Run(); }) {}
  ~Pipe() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool SendPacket(drell_base::Buffer* packet) override { return Push(false, packet); }
  bool SendRtcp(drell_base::Buffer* packet) override { return Push(true, packet); }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

 private:
  bool Push(bool rtcp, drell_base::Buffer* packet) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back({rtcp, *packet});
    wake_.notify_all();
    return true;
  }
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [rtcp, packet] = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      if (rtcp) {
        peer_->OnRtcpReceived(&packet);
      } else {
        peer_->OnPacketReceived(&packet);
      }
      g.lock();
    }
  }
  corvid::VyrVideoMediaChannel* peer_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<bool, drell_base::Buffer>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

constexpr uint32_t kSsrcA = 0x1234;

class TwoEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats(
        {corvid::VideoFormat(480, 360, kInterval30, corvid::kFourccAny)});
    for (const char* name : {"H264-SVC", "H264", "H263"})
      corvid::VyrVideoCodecPlugInsAdd({name, PatternDecoderPlugIn(), nullptr, PatternEncoderPlugIn(), nullptr});
    a_ = std::make_unique<corvid::VyrVideoEngine>();
    b_ = std::make_unique<corvid::VyrVideoEngine>();
    ASSERT_TRUE(a_->Init());
    ASSERT_TRUE(b_->Init());
    ca_.reset(static_cast<corvid::VyrVideoMediaChannel*>(a_->CreateChannel(nullptr)));
    cb_.reset(static_cast<corvid::VyrVideoMediaChannel*>(b_->CreateChannel(nullptr)));
    ASSERT_TRUE(ca_ && cb_);
    to_b_ = std::make_unique<Pipe>(cb_.get());
    to_a_ = std::make_unique<Pipe>(ca_.get());
    ca_->SetInterface(to_b_.get());
    cb_->SetInterface(to_a_.get());
  }
  void TearDown() override {
    if (ca_) ca_->SetInterface(nullptr);
    if (cb_) cb_->SetInterface(nullptr);
    to_b_.reset();
    to_a_.reset();
    ca_.reset();
    cb_.reset();
    if (a_) a_->Terminate();
    if (b_) b_->Terminate();
    a_.reset();
    b_.reset();
    for (const char* name : {"H264-SVC", "H264", "H263"}) corvid::VyrVideoCodecPlugInsRemove(name);
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  }
  void StartCall() {
    ASSERT_TRUE(a_->SetVideoCapturer(&camera_));
    ASSERT_TRUE(ca_->SetSendCodecs(a_->GetCodecs()));
    ASSERT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
    ASSERT_TRUE(cb_->SetRenderer(0, &screen_));
    ASSERT_TRUE(cb_->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrcA)));
    ASSERT_TRUE(cb_->SetRender(true));
    ASSERT_TRUE(ca_->SetSend(true));
    EXPECT_TRUE(camera_.IsRunning());
  }

  PatternCapturer camera_;
  NumberRenderer screen_;
  std::unique_ptr<corvid::VyrVideoEngine> a_, b_;
  std::unique_ptr<corvid::VyrVideoMediaChannel> ca_, cb_;
  std::unique_ptr<Pipe> to_b_, to_a_;
};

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
  EXPECT_EQ(screen_.Numbers(), (std::vector<int32_t>{1, FramePattern::kBlackFrame, 3}));
  EXPECT_FALSE(ca_->MuteStream(0x9999, true));
}

TEST_F(TwoEnginesTest, StreamAndCodecRules) {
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

}  // namespace
}  // namespace rellix::test
