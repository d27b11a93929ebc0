// The frame over an SDK image (crop, rotation, buffer sizes) and the video
// adapter (frame rate, scales, mute, the output frame an encoder still holds).
#include "Platform/Clock/Clock.h"
#include "libdrellmobile/media/videoadapter.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

using corvid::CorvidVyrVideoFrame;
using corvid::VideoFormat;

// Builds a tightly packed I420 picture. The chroma sizes round up so that odd sizes fit: 641x480
// gives 321 * 240 = 77040 bytes for each chroma plane. The whole buffer starts as kChroma, then
// Draw writes the numbered pattern over the luma with the width as its stride.
std::vector<uint8_t> PatternSample(uint32_t number, int width, int height) {
  const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
  std::vector<uint8_t> buffer(static_cast<size_t>(width * height + 2 * chroma), plat::FramePattern::kChroma);
  plat::FramePattern::Draw(number, buffer.data(), width, width, height);
  return buffer;
}

// Reads the number back from the luma plane alone, stepping by the frame's own pitch because its
// rows may be wider than the picture. A black frame reads as kBlackFrame.
int32_t ReadNumber(const corvid::VideoFrame& f) {
  return plat::FramePattern::Read(f.GetYPlane(), f.GetYPitch(), static_cast<int>(f.GetWidth()),
                            static_cast<int>(f.GetHeight()));
}

// When ok is false, Init must refuse the input and the output size is not looked at.
struct InitCase {
  int width, height, crop_width, crop_height, rotation;
  bool ok;
  int out_width, out_height;
};

// An odd source width is accepted, while a crop one pixel wider or taller than the source is
// refused. A rotation of 90 swaps the output sides, 480x360 to 360x480, and the frame still
// reports 90.
TEST(CorvidVyrVideoFrameTest, InitTable) {
  const InitCase cases[] = {
      {640, 480, 480, 360, 0, true, 480, 360}, {641, 480, 480, 360, 0, true, 480, 360},
      {480, 360, 480, 360, 90, true, 360, 480}, {480, 360, 481, 360, 0, false, 0, 0},
      {480, 360, 480, 361, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -> " << c.crop_width << "x" << c.crop_height);
    std::vector<uint8_t> sample = PatternSample(5, c.width, c.height);
    CorvidVyrVideoFrame frame;
    ASSERT_EQ(frame.Init(corvid::kFourccI420, c.width, c.height, c.crop_width, c.crop_height, sample.data(),
                         sample.size(), 1, 1, 10, 20, c.rotation),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(static_cast<int>(frame.GetWidth()), c.out_width);
    EXPECT_EQ(static_cast<int>(frame.GetHeight()), c.out_height);
    EXPECT_EQ(frame.GetRotation(), c.rotation);
  }
}

TEST(CorvidVyrVideoFrameTest, CenteredCropKeepsTheMiddle) {
  // A 640x480 picture bright only in its middle 480x360 comes out all bright.
  std::vector<uint8_t> sample(640 * 480 * 3 / 2, plat::FramePattern::kChroma);
  // The margins are (640 - 480) / 2 = 80 columns and (480 - 360) / 2 = 60 rows, so the bright part
  // covers columns 80 to 559 and rows 60 to 419.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) sample[y * 640 + x] = (x >= 80 && x < 560 && y >= 60 && y < 420) ? 200 : 10;
  CorvidVyrVideoFrame frame;
  ASSERT_TRUE(frame.Init(corvid::kFourccI420, 640, 480, 480, 360, sample.data(), sample.size(), 1, 1, 0, 0, 0));
  const uint8_t* y = frame.GetYPlane();
  // The two opposite corners are enough to pin the crop: one shifted left or up would show a 10 in
  // the first, one shifted right or down a 10 in the last.
  EXPECT_EQ(y[0], 200);
  EXPECT_EQ(y[359 * frame.GetYPitch() + 479], 200);
}

TEST(CorvidVyrVideoFrameTest, BufferSizesAndUnknownDataSize) {
  CorvidVyrVideoFrame frame;
  // 5x3 needs 15 luma bytes and two chroma planes of 3 * 2 = 6, 27 in all.
  ASSERT_TRUE(frame.InitToBlack(5, 3, 1, 1, 0, 0));
  std::vector<uint8_t> buffer(27, 0xAA);
  // One byte short: the call still returns the size it needs and leaves the buffer untouched.
  EXPECT_EQ(frame.CopyToBuffer(buffer.data(), 26), 27u);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(frame.CopyToBuffer(buffer.data(), 27), 27u);
  // Black is luma 16 and chroma 128; index 26 is the last chroma byte, so the copy fills the
  // buffer to its end.
  EXPECT_EQ(buffer[0], 16);
  EXPECT_EQ(buffer[26], 128);
  CorvidVyrVideoFrame big;
  ASSERT_TRUE(big.InitToBlack(640, 480, 1, 1, 0, 0));
  // With no buffer the call reports the size needed. A negative stride counts by its magnitude:
  // 2560 * 480 = 1228800.
  EXPECT_EQ(big.ConvertToRgbBuffer(corvid::MakeFourCC('A', 'R', 'G', 'B'), nullptr, 0, -2560), 1228800u);
  corvid::CapturedFrame captured;
  std::vector<uint8_t> sample = PatternSample(1, 480, 360);
  captured.width = 480;
  captured.height = 360;
  captured.fourcc = corvid::kFourccI420;
  captured.data = sample.data();
  // The pixels are real and the dimensions fit; the data size alone makes the frame refuse this
  // input.
  captured.data_size = 0xFFFFFFFF;
  EXPECT_FALSE(frame.InitFromCapturedFrame(&captured, 480, 360));
}

TEST(CorvidVyrVideoFrameTest, CopiesShareUntilMadeExclusive) {
  std::vector<uint8_t> sample = PatternSample(9, 480, 360);
  CorvidVyrVideoFrame frame;
  ASSERT_TRUE(frame.Init(corvid::kFourccI420, 480, 360, 480, 360, sample.data(), sample.size(), 1, 1, 0, 0, 0));
  std::unique_ptr<corvid::VideoFrame> copy(frame.Copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetYPlane(), frame.GetYPlane());
  // Before this call both frames point at the same luma; after it the copy has its own plane, with
  // the picture carried over.
  ASSERT_TRUE(copy->MakeExclusive());
  EXPECT_NE(copy->GetYPlane(), frame.GetYPlane());
  EXPECT_EQ(ReadNumber(*copy), 9);
}

// The target is a pixel count, and the two scales are those expected for a 640x480 input.
struct ScaleCase {
  int target;
  float closest;
  float lower;
};

// 640x480 is 307200 pixels, and a scale applies to both sides: 0.75 gives 480x360 = 172800. For
// 10000 even 0.25 gives 19200, too many, so the lower scale falls back to 1 while the closest is
// 0.25. A target of 0 gives 0 from both.
TEST(VideoAdapterTest, ScaleTable) {
  const ScaleCase cases[] = {
      {172800, 0.75f, 0.75f}, {10000, 0.25f, 1.f}, {0, 0.f, 0.f}, {307200, 1.f, 1.f}, {76800, 0.5f, 0.5f},
      {100000, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvid::VideoAdapter::FindClosestScale(640, 480, c.target), c.closest) << c.target;
    EXPECT_EQ(corvid::VideoAdapter::FindLowerScale(640, 480, c.target), c.lower) << c.target;
  }
}

class AdapterTest : public ::testing::Test {
 protected:
  // Runs one numbered 640x480 frame through the adapter, using the number as both of its times. A
  // null result means the frame was dropped, which still counts as success. Callers do not delete
  // the result, and take a Copy to keep a picture past the next call.
  const corvid::VideoFrame* Adapt(uint32_t number) {
    sample_ = PatternSample(number, 640, 480);
    EXPECT_TRUE(input_.Init(corvid::kFourccI420, 640, 480, 640, 480, sample_.data(), sample_.size(), 1, 1, number,
                            number, 0));
    const corvid::VideoFrame* out = nullptr;
    EXPECT_TRUE(adapter_.AdaptFrame(&input_, &out));
    return out;
  }
  corvid::CoordinatedVideoAdapter adapter_;
  CorvidVyrVideoFrame input_;
  std::vector<uint8_t> sample_;
};

// The output interval is twice the input's, so one frame passes for every two that arrive, the
// second of each pair. The frames' own times advance by just 1 here, so the choice rests on the
// formats' intervals.
TEST_F(AdapterTest, HalfTheRateKeepsEverySecondFrame) {
  adapter_.SetInputFormat(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  adapter_.OnOutputFormatRequest(VideoFormat(640, 480, 2 * kInterval30, corvid::kFourccI420));
  std::vector<bool> kept;
  for (uint32_t n = 0; n < 6; ++n) kept.push_back(Adapt(n) != nullptr);
  EXPECT_EQ(kept, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST_F(AdapterTest, ViewAndEncoderRequestsPickTheScale) {
  adapter_.SetInputFormat(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  adapter_.OnOutputFormatRequest(VideoFormat(320, 240, kInterval30, corvid::kFourccI420));
  EXPECT_EQ(adapter_.output_format().width, 320);
  // The request names the current output size, so it counts: the desire becomes half of 320 * 240,
  // 38400 pixels. The output is then 240x180 = 43200, near the desire but not capped by it.
  adapter_.OnEncoderResolutionRequest(320, 240, corvid::CoordinatedVideoAdapter::DOWNGRADE);
  EXPECT_EQ(adapter_.encoder_desired_num_pixels(), 38400);
  EXPECT_EQ(adapter_.output_format().width, 240);
  EXPECT_EQ(adapter_.output_format().height, 180);
  // A stale request (another size) changes no desire.
  adapter_.OnEncoderResolutionRequest(640, 480, corvid::CoordinatedVideoAdapter::DOWNGRADE);
  EXPECT_EQ(adapter_.encoder_desired_num_pixels(), 38400);
  const corvid::VideoFrame* out = Adapt(12);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetWidth(), 240u);
  EXPECT_EQ(ReadNumber(*out), 12);
}

// Muting replaces the pixels but keeps each frame's own time stamp, and unmuting lets the next
// picture through at once.
TEST_F(AdapterTest, BlackOutputKeepsTheTimes) {
  adapter_.SetInputFormat(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  adapter_.OnOutputFormatRequest(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  EXPECT_EQ(ReadNumber(*Adapt(1)), 1);
  adapter_.SetBlackOutput(true);
  const corvid::VideoFrame* out = Adapt(2);
  EXPECT_EQ(ReadNumber(*out), plat::FramePattern::kBlackFrame);
  EXPECT_EQ(out->GetTimeStamp(), 2);
  EXPECT_EQ(Adapt(3)->GetTimeStamp(), 3);
  adapter_.SetBlackOutput(false);
  EXPECT_EQ(ReadNumber(*Adapt(4)), 4);
}

// The encoder may still hold the last output (it shares the pixels) while
// the next frame is adapted: what it holds must not change under it.
TEST_F(AdapterTest, TheOutputAnEncoderHoldsIsNotOverwritten) {
  adapter_.SetInputFormat(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  adapter_.OnOutputFormatRequest(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  const corvid::VideoFrame* first = Adapt(21);
  ASSERT_NE(first, nullptr);
  // The copy shares the output's pixels, so adapting frame 22 into the same buffer would make it
  // read 22 instead of 21.
  std::unique_ptr<corvid::VideoFrame> held(first->Copy());
  const corvid::VideoFrame* second = Adapt(22);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ReadNumber(*second), 22);
  EXPECT_EQ(ReadNumber(*held), 21);
}

// A system kept overloaded, reported every 2 s: two downgrades, then the
// adapter says it cannot go lower.
TEST(CoordinatedAdapterTest, CpuOverloadDowngradesTwiceThenGivesUp) {
  // Declared before the adapter, so the virtual time outlives it.
  plat::ScopedVirtualClock clock;
  class Listener : public sigslot::has_slots<> {
   public:
    void OnUnable() { ++unable; }
    int unable = 0;
  } listener;
  corvid::CoordinatedVideoAdapter adapter;
  adapter.SignalCpuAdaptationUnable.connect(&listener, &Listener::OnUnable);
  adapter.set_cpu_adaptation(true);
  adapter.SetInputFormat(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  adapter.OnOutputFormatRequest(VideoFormat(640, 480, kInterval30, corvid::kFourccI420));
  // In nanoseconds: 2001 ms, just over two seconds between reports.
  constexpr int64_t kReportPeriod = 2001 * 1000000LL;
  for (int report = 1; report <= 3; ++report) {
    // Four processors with a system load of 4.0 are fully busy. The first two reports each halve
    // the pixels, 307200 to 153600 to 76800; the third finds the downgrades used up and raises the
    // signal once.
    adapter.OnCpuLoadUpdated(4, 4, 1.0f, 4.0f);
    plat::VirtualClock::advance(kReportPeriod);
  }
  EXPECT_EQ(adapter.cpu_downgrade_count(), 2);
  EXPECT_EQ(adapter.cpu_desired_num_pixels(), 76800);
  EXPECT_EQ(listener.unable, 1);
}

}  // namespace
}  // namespace rellix::test
