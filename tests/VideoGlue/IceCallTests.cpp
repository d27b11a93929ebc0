// Two parties call each other with video over real sessions: ICE on
// loopback, the channels' own SRTP and each party's own video engine, the
// synthetic camera on the caller's side. Every picture the callee shows
// carries the camera's number, in order and once; muting the stream turns
// the callee's screen black and unmuting brings the pattern back; every
// video packet that crossed the wire opens with the key the caller offered.
// Candidates the caller sends while the callee answers, RTCP ones among
// them that the callee's answer made needless, still connect the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/media/ostravoiceengine.h"
#include "libdrellmobile/media/videochannel.h"
#include "libdrellmobile/session/transportproxy.h"
#include "tests/VideoGlue/VideoGlueFixture.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/libdrellmobile/media/callfixture.h"
#include "tests/libdrellmobile/media/srtpopener.h"
#include "tests/libdrellmobile/media/voiceonlyengine.h"

namespace calltest {
namespace {

using corvid::BaseSession;
using corvid::Session;
using rellix::test::DeviceCapturer;
using rellix::test::NumberRenderer;

// The shared voice engine with one party's own video engine as its video
// half; the test owns both and ends them.
class VoiceAndVideoEngine : public VoiceOnlyEngine {
 public:
  VoiceAndVideoEngine(corvid::OstraVoiceEngine* voice, corvid::VyrVideoEngine* video)
      : VoiceOnlyEngine(voice), video_(video) {
    for (const corvid::VideoCodec& codec : video_->GetCodecs())
      if (codec.name != "rtx") codecs_.push_back(codec);
  }
  bool Init() override { return VoiceOnlyEngine::Init() && video_->Init(); }
  int GetCapabilities() override { return VoiceOnlyEngine::GetCapabilities() | video_->GetCapabilities(); }
  corvid::VideoMediaChannel* CreateVideoChannel(corvid::VoiceMediaChannel* voice) override {
    return video_->CreateChannel(voice);
  }
  bool SetVideoCapturer(corvid::VideoCapturer* capturer) override { return video_->SetVideoCapturer(capturer); }
  corvid::VideoCapturer* GetVideoCapturer() const override { return video_->GetVideoCapturer(); }
  const std::vector<corvid::VideoCodec>& video_codecs() override { return codecs_; }
  const std::vector<corvid::RtpHeaderExtension>& video_rtp_header_extensions() override {
    return video_->GetRtpHeaderExtensions();
  }

 private:
  corvid::VyrVideoEngine* video_;  // not owned
  std::vector<corvid::VideoCodec> codecs_;
};

const corvid::CryptoParams* VideoCrypto(const corvid::SessionDescription* description) {
  const corvid::MediaContentDescription* video =
      corvid::GetFirstMediaContentDescription(description, corvid::MEDIA_TYPE_VIDEO);
  return video == nullptr || video->cryptos.empty() ? nullptr : &video->cryptos.front();
}

uint32_t FirstVideoSsrc(const corvid::SessionDescription* description) {
  const corvid::MediaContentDescription* video =
      corvid::GetFirstMediaContentDescription(description, corvid::MEDIA_TYPE_VIDEO);
  return video == nullptr || video->streams.empty() ? 0 : video->streams.front().first_ssrc();
}

std::vector<int32_t> PatternNumbers(const std::vector<int32_t>& shown) {
  std::vector<int32_t> numbers;
  std::copy_if(shown.begin(), shown.end(), std::back_inserter(numbers),
               [](int32_t n) { return n != plat::FramePattern::kBlackFrame; });
  return numbers;
}

// Pictures shown before a case looks at them; the camera runs in real time.
constexpr size_t kShownFrames = 30;
constexpr int kSignallingMs = 10000;
constexpr int kPicturesMs = 30000;

class VideoIceCallTest : public ::testing::Test {
 protected:
  VideoIceCallTest() {
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats(
        {corvid::VideoFormat(rellix::test::kCaptureWidth, rellix::test::kCaptureHeight, rellix::test::kInterval30,
                             corvid::kFourccAny)});
    voice_ = std::make_unique<corvid::OstraVoiceEngine>();
    alice_video_ = std::make_unique<corvid::VyrVideoEngine>();
    bob_video_ = std::make_unique<corvid::VyrVideoEngine>();
    alice_ = std::make_unique<Party>(kAlice, "127.0.0.1", &thread_,
                                     new VoiceAndVideoEngine(voice_.get(), alice_video_.get()));
    bob_ = std::make_unique<Party>(kBob, "127.0.0.1", &thread_, new VoiceAndVideoEngine(voice_.get(), bob_video_.get()));
    hop_.Join(alice_->manager.get(), kAlice);
    hop_.Join(bob_->manager.get(), kBob);
    alice_->client->session_description_factory()->set_secure(corvid::SEC_ENABLED);
    bob_->client->session_description_factory()->set_secure(corvid::SEC_ENABLED);
  }
  ~VideoIceCallTest() override {
    alice_video_->SetVideoCapturer(nullptr);
    alice_.reset();
    bob_.reset();
    alice_video_->Terminate();
    bob_video_->Terminate();
    voice_->Terminate();
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  }

  template <class Done>
  bool RunUntil(Done done, int ms) {
    const uint32_t end = drell_base::TimeAfter(ms);
    while (!done() && drell_base::TimeUntil(end) > 0) {
      thread_.ProcessMessages(10);
      hop_.Deliver();
    }
    return done();
  }

  // Alice calls Bob with video and Bob answers; Bob's screen shows Alice's
  // stream and his video transport is tapped before anything flows. With
  // `late_candidates` the offer's acknowledgement is held until Bob has
  // answered, so Alice's candidates (RTP and RTCP of each content, gathered
  // meanwhile) reach Bob after he has multiplexed RTCP away.
  void Connect(bool late_candidates = false) {
    ASSERT_TRUE(voice_->Init());
    ASSERT_TRUE(alice_video_->Init());
    ASSERT_TRUE(alice_video_->SetVideoCapturer(&camera_));
    call_ = alice_->client->CreateCall();
    alice_->client->SetFocus(call_);
    corvid::CallOptions options;
    options.has_video = true;
    hop_.HoldResults(late_candidates);
    session_ = call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options);
    ASSERT_NE(session_, nullptr);
    ASSERT_TRUE(RunUntil([this] { return !bob_->created.empty() && !bob_->created[0]->sessions().empty(); },
                         kSignallingMs));
    if (late_candidates) {
      ASSERT_TRUE(RunUntil([this] { return HoldsRtpAndRtcp(corvid::CN_AUDIO) && HoldsRtpAndRtcp(corvid::CN_VIDEO); },
                           kSignallingMs))
          << "Alice gathered no RTP and RTCP candidates";
    }
    theirs_ = bob_->created[0]->sessions()[0];
    bob_->client->SetFocus(bob_->created[0]);
    bob_tap_.Attach(theirs_->GetChannel(corvid::CN_VIDEO, 1));
    const uint32_t ssrc = FirstVideoSsrc(theirs_->remote_description());
    ASSERT_NE(ssrc, 0u) << "the offer carries no video stream";
    bob_->created[0]->SetVideoRenderer(theirs_, ssrc, &screen_);
    sessiontest::SessionAnswerer answerer(voice_->codecs());
    answerer.media_factory()->set_secure(corvid::SEC_ENABLED);
    std::vector<corvid::VideoCodec> video_codecs;
    bob_->client->channel_manager()->GetSupportedVideoCodecs(&video_codecs);
    answerer.media_factory()->set_video_codecs(video_codecs);
    answerer.call_options()->has_video = true;
    ASSERT_TRUE(answerer.AcceptAndApply(theirs_, bob_->client.get()));
    hop_.HoldResults(false);
    ASSERT_TRUE(RunUntil([this] { return session_->state() == BaseSession::STATE_IN_PROGRESS; }, kSignallingMs));
  }
  // Alice's candidates of a content waiting for the offer's acknowledgement
  // cover both its channels.
  bool HoldsRtpAndRtcp(const std::string& content) {
    corvid::TransportProxy* proxy = session_->GetTransportProxy(content);
    if (proxy == nullptr) return false;
    bool rtp = false, rtcp = false;
    for (const corvid::Candidate& c : proxy->unsent_candidates()) {
      rtp = rtp || c.component() == 1;
      rtcp = rtcp || c.component() == 2;
    }
    return rtp && rtcp;
  }
  // What Bob refused of Alice's stanzas.
  std::vector<std::string> BobsRefusals() const {
    std::vector<std::string> out;
    for (const vesk::XmlElement* reply : hop_.Sent(kBob, "error"))
      out.push_back(rellix::test::SessionHop::ErrorText(reply));
    return out;
  }
  corvid::VideoChannel* AliceVideo() { return call_->GetVideoChannel(session_); }
  bool RunUntilShown(size_t count) {
    return RunUntil([&] { return screen_.Numbers().size() >= count; }, kPicturesMs);
  }

  corvid::test::SyntheticDevices devices_;
  std::unique_ptr<corvid::OstraVoiceEngine> voice_;
  std::unique_ptr<corvid::VyrVideoEngine> alice_video_;
  std::unique_ptr<corvid::VyrVideoEngine> bob_video_;
  plat::SyntheticCaptureDevice device_;
  DeviceCapturer camera_{&device_};
  NumberRenderer screen_;
  RunningThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::unique_ptr<Party> alice_;
  std::unique_ptr<Party> bob_;
  rellix::test::SessionHop hop_;
  corvid::Call* call_ = nullptr;
  Session* session_ = nullptr;
  Session* theirs_ = nullptr;
  Tap bob_tap_;  // what reached Bob's video transport: Alice's packets
};

TEST_F(VideoIceCallTest, EachPictureOnceInOrderAndEveryPacketSrtp) {
  Connect();
  ASSERT_NE(AliceVideo(), nullptr);
  ASSERT_TRUE(RunUntilShown(kShownFrames)) << screen_.Numbers().size() << " shown";
  ASSERT_TRUE(device_.isCapturing());
  const std::vector<int32_t> shown = screen_.Numbers();
  EXPECT_EQ(PatternNumbers(shown).size(), shown.size()) << "a black picture while unmuted";
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << "at " << i;
  EXPECT_LE(static_cast<uint32_t>(shown.back()), device_.framesDelivered());

  const corvid::CryptoParams* offered = VideoCrypto(session_->local_description());
  ASSERT_NE(offered, nullptr);
  EXPECT_NE(VideoCrypto(theirs_->local_description())->key_params, offered->key_params);
  Opener opener(*offered);
  int closed = 0;
  for (const std::vector<uint8_t>& packet : bob_tap_.packets) {
    if (!opener.Open(packet)) ++closed;
  }
  EXPECT_EQ(closed, 0) << "of " << bob_tap_.packets.size();
  EXPECT_GE(opener.rtp, static_cast<int>(kShownFrames));
}

TEST_F(VideoIceCallTest, MuteGivesBlackAndUnmuteThePattern) {
  Connect();
  ASSERT_TRUE(RunUntilShown(1));
  const uint32_t ssrc = FirstVideoSsrc(session_->local_description());
  ASSERT_TRUE(AliceVideo()->MuteStream(ssrc, true));
  ASSERT_TRUE(RunUntil([this] {
    const std::vector<int32_t> v = screen_.Numbers();
    return !v.empty() && v.back() == plat::FramePattern::kBlackFrame;
  }, kPicturesMs)) << "no black picture while muted";
  const size_t muted_at = screen_.Numbers().size();
  ASSERT_TRUE(AliceVideo()->MuteStream(ssrc, false));
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<int32_t> v = screen_.Numbers();
    return v.size() > muted_at && v.back() != plat::FramePattern::kBlackFrame;
  }, kPicturesMs)) << "the pattern did not come back";
  const std::vector<int32_t> shown = screen_.Numbers();
  const std::vector<int32_t> numbers = PatternNumbers(shown);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << "at " << i;
  const auto first_black = std::find(shown.begin(), shown.end(), plat::FramePattern::kBlackFrame);
  const auto after_black =
      std::find_if(first_black, shown.end(), [](int32_t n) { return n != plat::FramePattern::kBlackFrame; });
  EXPECT_EQ(std::find(after_black, shown.end(), plat::FramePattern::kBlackFrame), shown.end());
}

// Bob's answer let his RTCP channels go before Alice's RTCP candidates,
// sent beside her RTP ones, reached him: those are left out, the RTP ones
// still connect the call and the first picture comes.
TEST_F(VideoIceCallTest, CandidatesSentWhileTheCalleeAnswersStillConnect) {
  Connect(true);
  EXPECT_EQ(BobsRefusals(), std::vector<std::string>());
  bool late_rtcp = false;
  for (const vesk::XmlElement* info : hop_.Sent(kAlice, "transport-info"))
    late_rtcp = late_rtcp || info->Str().find("\"video_rtcp\"") != std::string::npos;
  ASSERT_TRUE(late_rtcp) << "no RTCP candidate came after the answer";
  ASSERT_TRUE(RunUntilShown(1));
  // The voice content's candidates came the same way.
  EXPECT_TRUE(RunUntil([this] {
    return session_->GetTransportProxy(corvid::CN_AUDIO)->impl()->writable() == corvid::TRANSPORT_STATE_ALL;
  }, kSignallingMs));
}

// Candidates gathered before the answer let Alice's RTCP channel go and
// signalled only after: the RTP one still goes out, the RTCP one is left
// out rather than stopping the whole transport-info.
TEST_F(VideoIceCallTest, CandidatesSignalledAfterTheAnswerStillGo) {
  Connect();
  corvid::TransportProxy* proxy = session_->GetTransportProxy(corvid::CN_VIDEO);
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(proxy->GetChannel(2), nullptr) << "RTCP is multiplexed";
  const size_t before = hop_.Sent(kAlice, "transport-info").size();
  std::vector<corvid::Candidate> late;
  for (int component : {1, 2}) {
    late.emplace_back("late", component, "udp", drell_base::SocketAddress("127.0.0.1", 9), 126u << 24, "abcd", "efgh",
                      "local", "eth0", 0, "");
  }
  proxy->impl()->SignalCandidatesReady(proxy->impl(), late);
  const std::vector<const vesk::XmlElement*> infos = hop_.Sent(kAlice, "transport-info");
  ASSERT_EQ(infos.size(), before + 1);
  const std::string sent = infos.back()->Str();
  EXPECT_NE(sent.find("\"video_rtp\""), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\"video_rtcp\""), std::string::npos) << sent;
}

}  // namespace
}  // namespace calltest
