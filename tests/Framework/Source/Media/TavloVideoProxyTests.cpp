#include "Framework/Source/Media/KRFTavloVideoProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"
#include "tests/Framework/Source/Media/TestTavlo.h"

namespace {

using rellix::test::makeFlatFrame;
using rellix::test::TestParticipant;
using rellix::test::TestTavlo;

class RecordingDelegate : public KRFTavloVideoProxyDelegate {
 public:
  void speakerChanged() override { ++speakerChanges; }
  void didChangeParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                           uint32_t index) override {
    changes.emplace_back(participant, index);
  }
  uint32_t audioLevel() const override { return level; }
  void setAudioLevel(uint32_t l) override { level = l; }
  bool isMirrored() const override { return mirrored; }
  void setIsMirrored(bool m) override {
    mirrored = m;
    mirrorCalls.push_back(m);
  }

  int speakerChanges = 0;
  std::vector<std::pair<std::shared_ptr<KRMTavloParticipant>, uint32_t>> changes;
  uint32_t level = 0;
  bool mirrored = false;
  std::vector<bool> mirrorCalls;
};

class ProxyFixture : public ::testing::Test {
 protected:
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  std::shared_ptr<KRMTavloIncomingVideoFrame> feed(const std::shared_ptr<KRMTavloParticipant>& from) {
    auto frame = makeFlatFrame(8, 6, 50, 128, 128);
    proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(frame, from, 0);
    return frame;
  }

  std::shared_ptr<TestTavlo> tavlo = TestTavlo::make();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KRFTavloVideoProxy> proxy = KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(tavlo, delegate);
  std::shared_ptr<TestParticipant> alex = std::make_shared<TestParticipant>("alex");
  std::shared_ptr<TestParticipant> sam = std::make_shared<TestParticipant>("sam");
  std::shared_ptr<TestParticipant> kim = std::make_shared<TestParticipant>("kim");
};

TEST_F(ProxyFixture, TheOldSpeakersFramesStayUntilTheNewSpeakersFirstFrame) {
  // The first frame with no speaker known adopts its sender.
  auto fromAlex = feed(alex);
  EXPECT_EQ(proxy->speaker(), alex);
  EXPECT_EQ(proxy->currentFrame(), fromAlex);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->speakerChanges, 1);

  proxy->participantDidChange_atSpeakerIndex(sam, 0);
  ASSERT_EQ(delegate->changes.size(), 1u);
  EXPECT_EQ(delegate->changes[0].first, sam);
  EXPECT_EQ(proxy->speaker(), sam);
  // Until Sam's first frame, Alex's frames still show; Kim's never do.
  auto stillAlex = feed(alex);
  EXPECT_EQ(proxy->currentFrame(), stillAlex);
  feed(kim);
  EXPECT_EQ(proxy->currentFrame(), stillAlex);
  auto fromSam = feed(sam);
  EXPECT_EQ(proxy->currentFrame(), fromSam);
  // Now Alex is no longer followed.
  feed(alex);
  EXPECT_EQ(proxy->currentFrame(), fromSam);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->speakerChanges, 1);

  // A change to nobody keeps no previous speaker: the next frame is adopted.
  proxy->participantDidChange_atSpeakerIndex(nullptr, 0);
  auto fromKim = feed(kim);
  EXPECT_EQ(proxy->currentFrame(), fromKim);
  EXPECT_EQ(proxy->speaker(), kim);
}

TEST_F(ProxyFixture, TheUsersOwnFrontCameraTileIsMirrored) {
  tavlo->setSelfParticipant(alex);
  tavlo->setUsingFrontCamera(true);
  proxy->setSpeaker(alex);
  feed(alex);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->mirrorCalls, std::vector<bool>{true});
  // The same state again tells nothing.
  feed(alex);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->mirrorCalls.size(), 1u);
  // The back camera, or someone else's video, is shown as it comes.
  tavlo->setUsingFrontCamera(false);
  feed(alex);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->mirrorCalls, (std::vector<bool>{true, false}));
  tavlo->setUsingFrontCamera(true);
  feed(alex);
  proxy->participantDidChange_atSpeakerIndex(sam, 0);
  feed(sam);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(delegate->mirrorCalls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ProxyFixture, StoppingDropsThePreviousSpeakerAndEndsTheRequest) {
  feed(alex);
  proxy->participantDidChange_atSpeakerIndex(sam, 0);
  proxy->stopIncomingVideo();
  ASSERT_FALSE(tavlo->requests.empty());
  EXPECT_EQ(tavlo->requests.back().kind, "stop");
  EXPECT_EQ(tavlo->requests.back().participant, sam);
  auto before = proxy->currentFrame();
  feed(alex);  // Alex is no longer the previous speaker
  EXPECT_EQ(proxy->currentFrame(), before);
  proxy->didSampleAudioLevel_forParticipant_atSpeakerIndex(7, sam, 0);
  EXPECT_EQ(delegate->level, 7u);
}

// Frames arrive on their own thread while the main thread changes the
// speaker and takes the current frame, as the display ticks do: every frame
// read is whole (its planes readable) and, under ThreadSanitizer, no field
// is touched by both threads without the lock.
TEST_F(ProxyFixture, FramesFedWhileTheMainThreadChangesSpeakerAreHandedOverWhole) {
  tavlo->setSelfParticipant(alex);
  std::vector<std::shared_ptr<KRMTavloIncomingVideoFrame>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(makeFlatFrame(16 + 2 * i, 8, static_cast<uint8_t>(i), 128, 128));
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    const std::shared_ptr<TestParticipant> senders[] = {alex, sam, kim};
    for (int n = 0; n < 20000; ++n)
      proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(frames[n % 8], senders[n % 3], 0);
    done = true;
  });
  int reads = 0;
  const std::shared_ptr<TestParticipant> speakers[] = {sam, kim, alex};
  while (!done) {
    proxy->participantDidChange_atSpeakerIndex(speakers[reads % 3], 0);
    if (reads % 5 == 0) proxy->setSpeaker(nullptr);
    if (auto frame = proxy->currentFrame()) {
      ASSERT_EQ(frame->yPlane()[0], static_cast<uint8_t>((frame->width() - 16) / 2));
      ASSERT_GT(proxy->lastVideoFrameAspectRatio(), 0.0f);
    }
    if (reads % 64 == 0) plat::MainLoop::drainMainQueue();
    ++reads;
  }
  decoder.join();
  plat::MainLoop::drainMainQueue();
  EXPECT_GT(reads, 0);
}

}  // namespace

namespace {

// The renderer uploads whole rows at each plane's pitch, so a frame whose
// planes are shorter than that, or whose pitch is below its width, is
// refused when it is made.
TEST(TavloIncomingVideoFrameTest, PlanesMustHoldWholeRowsAtTheirPitch) {
  struct Case {
    size_t ySize, uSize, vSize;
    int32_t yPitch, uPitch, vPitch;
    bool accepted;
  } cases[] = {
      {16 * 4, 8 * 2, 8 * 2, 16, 8, 8, true},
      {20 * 4, 12 * 2, 10 * 2, 20, 12, 10, true},
      {20 * 4 - 1, 12 * 2, 10 * 2, 20, 12, 10, false},  // the last luma row cut short
      {16 * 4, 8 * 2, 10 * 2 - 4, 16, 8, 10, false},    // V shorter than its own pitch asks
      {16 * 4, 8 * 2, 8 * 2, 15, 8, 8, false},          // a pitch below the width
      {16 * 4, 8 * 2, 8 * 2, 16, 7, 8, false},
      {16 * 4, 8 * 2, 8 * 2, 16, 8, -8, false},
  };
  for (const auto& c : cases) {
    auto frame = KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
        16, 4, std::vector<uint8_t>(c.ySize), c.yPitch, std::vector<uint8_t>(c.uSize), c.uPitch,
        std::vector<uint8_t>(c.vSize), c.vPitch);
    EXPECT_EQ(frame != nullptr, c.accepted) << c.yPitch << "/" << c.uPitch << "/" << c.vPitch << " " << c.ySize;
  }
  // No pixels, no frame (its aspect ratio would be a division by zero).
  EXPECT_FALSE(KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(16, 0, {}, 16, {}, 8, {}, 8));
  EXPECT_FALSE(KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(0, 4, {}, 0, {}, 0, {}, 0));
}

}  // namespace
