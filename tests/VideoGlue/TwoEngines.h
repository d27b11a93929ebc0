// Two engines whose channels carry video to each other over their network
// interfaces (SRTP, or a clear wire for tests that read its RTCP), the
// pattern codec under the engine's codec names, a camera on A and a screen
// on B.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "tests/VideoGlue/SrtpPipe.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {

// The tshark filter and the identifiers compared in the session call tests spell this value out,
// so a change here has to be made there too.
constexpr uint32_t kSsrcA = 0x1234;

class TwoEnginesFixture : public ::testing::Test {
 protected:
  // A test that reads the wire's RTCP makes it clear (no SRTP).
  virtual bool ClearWire() const { return false; }
  void SetUp() override {
    // The seeds keep the two directions' keys apart: Key(1) holds bytes 1 to 30, Key(50) bytes 50
    // to 79.
    const std::vector<corvid::CryptoParams> offer = {
        corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, Key(1), "")};
    const std::vector<corvid::CryptoParams> answer = {
        corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80, Key(50), "")};
    // Both filters see the same exchange from opposite sides, offer before answer: what is local
    // to one is remote to the other.
    ASSERT_TRUE(srtp_a_.SetOffer(offer, corvid::CS_LOCAL));
    ASSERT_TRUE(srtp_b_.SetOffer(offer, corvid::CS_REMOTE));
    ASSERT_TRUE(srtp_b_.SetAnswer(answer, corvid::CS_LOCAL));
    ASSERT_TRUE(srtp_a_.SetAnswer(answer, corvid::CS_REMOTE));
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats(
        {corvid::VideoFormat(480, 360, kInterval30, corvid::kFourccAny)});
    a_ = std::make_unique<corvid::VyrVideoEngine>();
    b_ = std::make_unique<corvid::VyrVideoEngine>();
    ASSERT_TRUE(a_->Init());
    ASSERT_TRUE(b_->Init());
    patterns_ = std::make_unique<ScopedPatternCodecs>();
    ca_.reset(static_cast<corvid::VyrVideoMediaChannel*>(a_->CreateChannel(nullptr)));
    cb_.reset(static_cast<corvid::VyrVideoMediaChannel*>(b_->CreateChannel(nullptr)));
    ASSERT_TRUE(ca_ && cb_);
    // Asked here and not in a constructor, where a derived fixture's override would not be reached
    // yet.
    const bool clear = ClearWire();
    // Each pipe protects with the sending side's filter and opens with the receiving side's, so
    // the pair is swapped for the way back.
    to_b_ = std::make_unique<Pipe>(cb_.get(), clear ? nullptr : &srtp_a_, clear ? nullptr : &srtp_b_);
    to_a_ = std::make_unique<Pipe>(ca_.get(), clear ? nullptr : &srtp_b_, clear ? nullptr : &srtp_a_);
    ca_->SetInterface(to_b_.get());
    cb_->SetInterface(to_a_.get());
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT cut SetUp short, hence the null checks. The channels drop
    // their pipes first; destroying a pipe then joins its thread, so no packet can enter a channel
    // that is being destroyed.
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
    patterns_.reset();
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  }
  // Video goes one way, A to B. The receiving side is set up before A starts to send, and no
  // picture flows until a test calls Deliver on the camera. A failed ASSERT leaves only this
  // function, not the test that called it.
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

  corvid::SrtpFilter srtp_a_;
  corvid::SrtpFilter srtp_b_;
  PatternCapturer camera_;
  NumberRenderer screen_;
  std::unique_ptr<corvid::VyrVideoEngine> a_, b_;
  std::unique_ptr<ScopedPatternCodecs> patterns_;
  std::unique_ptr<corvid::VyrVideoMediaChannel> ca_, cb_;
  std::unique_ptr<Pipe> to_b_, to_a_;
};

}  // namespace rellix::test
