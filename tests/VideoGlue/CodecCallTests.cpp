// Two engines over SRTP send the synthetic camera's pictures through the
// real codecs the engine's start registers: every decoded picture's number,
// read back from the rendered frame, comes in order and once; mute turns
// the far screen black and unmute brings the pattern back.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/SrtpPipe.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x2640;
// Pictures shown before a case looks at them; the camera runs in real time.
constexpr size_t kShownFrames = 30;

struct CodecCase {
  const char* name;
  int payload_type;  // what its packets carry
};
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class CodecCallTest : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    const std::vector<corvid::CryptoParams> offer = {
        corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, Key(7), "")};
    const std::vector<corvid::CryptoParams> answer = {
        corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, Key(90), "")};
    ASSERT_TRUE(srtp_a_.SetOffer(offer, corvid::CS_LOCAL));
    ASSERT_TRUE(srtp_b_.SetOffer(offer, corvid::CS_REMOTE));
    ASSERT_TRUE(srtp_b_.SetAnswer(answer, corvid::CS_LOCAL));
    ASSERT_TRUE(srtp_a_.SetAnswer(answer, corvid::CS_REMOTE));
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(480, 360, kInterval30, corvid::kFourccAny)});
    a_ = std::make_unique<corvid::VyrVideoEngine>();
    b_ = std::make_unique<corvid::VyrVideoEngine>();
    ASSERT_TRUE(a_->Init());
    ASSERT_TRUE(b_->Init());
    ca_.reset(static_cast<corvid::VyrVideoMediaChannel*>(a_->CreateChannel(nullptr)));
    cb_.reset(static_cast<corvid::VyrVideoMediaChannel*>(b_->CreateChannel(nullptr)));
    ASSERT_TRUE(ca_ && cb_);
    to_b_ = std::make_unique<Pipe>(cb_.get(), &srtp_a_, &srtp_b_);
    to_a_ = std::make_unique<Pipe>(ca_.get(), &srtp_b_, &srtp_a_);
    ca_->SetInterface(to_b_.get());
    cb_->SetInterface(to_a_.get());
  }
  void TearDown() override {
    if (ca_) ca_->SetSend(false);
    if (a_) a_->SetVideoCapturer(nullptr);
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
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  }
  // The engine's list from the case's codec on, as an answer that picked it.
  std::vector<corvid::VideoCodec> CodecsFrom(const std::string& name) const {
    const std::vector<corvid::VideoCodec>& all = a_->GetCodecs();
    auto it = std::find_if(all.begin(), all.end(), [&](const corvid::VideoCodec& c) { return c.name == name; });
    return std::vector<corvid::VideoCodec>(it, all.end());
  }
  void StartCall(const std::string& name) {
    const std::vector<corvid::VideoCodec> codecs = CodecsFrom(name);
    ASSERT_FALSE(codecs.empty()) << name << " is not offered";
    ASSERT_TRUE(a_->SetVideoCapturer(&camera_));
    ASSERT_TRUE(ca_->SetSendCodecs(codecs));
    ASSERT_TRUE(cb_->SetRecvCodecs(codecs));
    ASSERT_TRUE(ca_->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc)));
    ASSERT_TRUE(cb_->SetRenderer(0, &screen_));
    ASSERT_TRUE(cb_->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrc)));
    ASSERT_TRUE(cb_->SetRender(true));
    ASSERT_TRUE(ca_->SetSend(true));
    ASSERT_TRUE(device_.isCapturing());
  }

  corvid::SrtpFilter srtp_a_;
  corvid::SrtpFilter srtp_b_;
  plat::SyntheticCaptureDevice device_;
  DeviceCapturer camera_{&device_};
  NumberRenderer screen_;
  std::unique_ptr<corvid::VyrVideoEngine> a_, b_;
  std::unique_ptr<corvid::VyrVideoMediaChannel> ca_, cb_;
  std::unique_ptr<Pipe> to_b_, to_a_;
};

// Numbers of pictures that are not black, in the order shown.
std::vector<int32_t> PatternNumbers(const std::vector<int32_t>& shown) {
  std::vector<int32_t> numbers;
  std::copy_if(shown.begin(), shown.end(), std::back_inserter(numbers),
               [](int32_t n) { return n != plat::FramePattern::kBlackFrame; });
  return numbers;
}

TEST(CodecRegistryTest, EngineStartRegistersEveryOfferedCodec) {
  corvid::VyrVideoEngine engine;
  ASSERT_TRUE(engine.Init());
  const std::vector<corvid::VyrVideoCodecPlugIn> registered = corvid::VyrVideoCodecPlugInsAll();
  for (const corvid::VideoCodec& codec : engine.GetCodecs()) {
    if (codec.name == "rtx") continue;  // repairs a codec; has no plug-in of its own
    auto it = std::find_if(registered.begin(), registered.end(),
                           [&](const corvid::VyrVideoCodecPlugIn& p) { return p.name == codec.name; });
    ASSERT_NE(it, registered.end()) << codec.name;
    EXPECT_NE(it->encoder, nullptr) << codec.name;
    EXPECT_NE(it->decoder, nullptr) << codec.name;
  }
  // A second engine's start registers nothing more.
  corvid::VyrVideoEngine second;
  ASSERT_TRUE(second.Init());
  EXPECT_EQ(corvid::VyrVideoCodecPlugInsAll().size(), registered.size());
  second.Terminate();
  engine.Terminate();
}

TEST_P(CodecCallTest, EachPictureOnceInOrder) {
  to_b_->tap = true;
  StartCall(GetParam().name);
  ASSERT_TRUE(screen_.WaitFor(kShownFrames)) << screen_.Numbers().size() << " shown";
  ca_->SetSend(false);
  ca_->SetInterface(nullptr);  // no send is in progress once it returns
  constexpr size_t kRtpHeader = 12;
  constexpr uint8_t kPayloadTypeMask = 0x7f;
  size_t media_packets = 0;
  for (const auto& [rtcp, bytes] : to_b_->tapped) {
    if (rtcp || bytes.size() < kRtpHeader) continue;
    EXPECT_EQ(bytes[1] & kPayloadTypeMask, GetParam().payload_type);
    media_packets++;
  }
  EXPECT_GE(media_packets, kShownFrames);
  const std::vector<int32_t> shown = screen_.Numbers();
  EXPECT_EQ(PatternNumbers(shown).size(), shown.size()) << "a black picture while unmuted";
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << "at " << i;
  // The numbers are the camera's: none is later than what it delivered.
  EXPECT_LE(static_cast<uint32_t>(shown.back()), device_.framesDelivered());
  EXPECT_EQ(to_b_->clear_payloads, 0);
  EXPECT_EQ(to_b_->refused, 0);
}

TEST_P(CodecCallTest, MuteGivesBlackAndUnmuteThePattern) {
  StartCall(GetParam().name);
  ASSERT_TRUE(screen_.WaitFor(1));
  ASSERT_TRUE(ca_->MuteStream(kSsrc, true));
  ASSERT_TRUE(screen_.WaitUntil([](const std::vector<int32_t>& v) {
    return !v.empty() && v.back() == plat::FramePattern::kBlackFrame;
  })) << "no black picture while muted";
  const size_t muted_at = screen_.Numbers().size();
  ASSERT_TRUE(ca_->MuteStream(kSsrc, false));
  ASSERT_TRUE(screen_.WaitUntil([&](const std::vector<int32_t>& v) {
    return v.size() > muted_at && v.back() != plat::FramePattern::kBlackFrame;
  })) << "the pattern did not come back";
  const std::vector<int32_t> shown = screen_.Numbers();
  const std::vector<int32_t> numbers = PatternNumbers(shown);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << "at " << i;
  // Black comes as one run between the pictures before and after.
  const auto first_black = std::find(shown.begin(), shown.end(), plat::FramePattern::kBlackFrame);
  const auto after_black = std::find_if(first_black, shown.end(),
                                        [](int32_t n) { return n != plat::FramePattern::kBlackFrame; });
  EXPECT_EQ(std::find(after_black, shown.end(), plat::FramePattern::kBlackFrame), shown.end());
}

// As the call's offers carry no RTX, a lost packet comes back on the media
// SSRC under its first SRTP index: the sender protects it again and the
// receiver, which never opened the first copy, lets it in.
using CodecLossTest = CodecCallTest;

TEST_F(CodecLossTest, LostPacketsComeBackOnTheMediaSsrcThroughSrtp) {
  constexpr int kDropEvery = 5;
  constexpr int kRepairs = 2;
  to_b_->drop_every = kDropEvery;
  StartCall("H264-SVC");
  ASSERT_TRUE(to_b_->WaitForRepaired(kRepairs, std::chrono::seconds(40)))
      << to_b_->Dropped() << " lost, " << to_b_->repaired << " came back";
  ca_->SetSend(false);
  ca_->SetInterface(nullptr);
  EXPECT_EQ(to_b_->refused, 0) << "a retransmission was refused as a replay";
  EXPECT_EQ(to_b_->clear_payloads, 0);
  const std::vector<int32_t> shown = screen_.Numbers();
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(RealCodecs, CodecCallTest,
                         ::testing::Values(CodecCase{"H264-SVC", 99}, CodecCase{"H264", 97}, CodecCase{"H263", 98}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace rellix::test
