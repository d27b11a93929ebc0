// The engine's codec list, send-codec fitting, output format, capture
// state and frame fan-out, and the capturer base's format choice.
#include <atomic>
#include <thread>

#include "VideoGlue/VyrVideoEngine.h"
#include "Vyr/Utils/VyrLog.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

using corvid::VideoCodec;
using corvid::VideoFormat;

// The cases drive one engine through its public calls and compare what it reports; several need no
// Init because they touch no channel. Frames are pushed by hand through the capturer's Deliver,
// each with a number that the preview reads back, so a test can tell which frames arrived, how
// often and at what size. The last cases exercise the capturer base on its own. Supported formats
// are static, so the fixture sets them before building the engine. The intervals here are in
// nanoseconds: 33333333 is 30 frames a second and 66666666 is 15.
const std::vector<VideoFormat> kSeveralCores = {VideoFormat(480, 360, 33333333, corvid::kFourccAny),
                                                VideoFormat(480, 360, 66666666, corvid::kFourccAny),
                                                VideoFormat(240, 180, 66666666, corvid::kFourccAny)};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats(kSeveralCores);
    engine = std::make_unique<corvid::VyrVideoEngine>();
  }
  // The engine goes before the static formats are cleared. Terminate is not called here, so a test
  // that calls Init has to call Terminate itself.
  void TearDown() override {
    engine.reset();
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  }
  std::unique_ptr<corvid::VyrVideoEngine> engine;
};

struct ListCase {
  const char* name;
  int payload_type;
  // The order matters: the test compares the list position by position.
  std::vector<std::pair<std::string, int>> expected;  // name, payload type
  const char* apt;
};

// The engine's start starts the client library and the media payload
// library below it, whose log categories are then known.
TEST_F(EngineTest, InitStartsTheLibrariesBelow) {
  ASSERT_TRUE(engine->Init());
  const char* payload = VyrLogGetCategoryDescription("VyrMediaConnection");
  ASSERT_NE(payload, nullptr);
  EXPECT_STREQ(payload, "Media Connection Management");
  EXPECT_NE(VyrLogGetCategoryDescription("VyrAbaAlgorithm"), nullptr);
  EXPECT_NE(VyrLogGetCategoryDescription("VyrClientMediaSession"), nullptr);
  engine->Terminate();
}

// One engine serves all rows, so each row also checks that a new default replaces the previous
// list. Codecs ahead of the chosen one drop out: choosing H264 leaves H264, H263 and rtx.
TEST_F(EngineTest, CodecListFollowsTheDefaultCodec) {
  const ListCase cases[] = {
      {"H264-SVC", 99, {{"H264-SVC", 99}, {"H264", 97}, {"H263", 98}, {"rtx", 96}}, "99"},
      // rtx repairs the first codec offered, never one left out.
      {"H264", 97, {{"H264", 97}, {"H263", 98}, {"rtx", 96}}, "97"},
      {"H263", 98, {{"H263", 98}, {"rtx", 96}}, "98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(engine->SetDefaultEncoderConfig(corvid::VideoEncoderConfig(VideoCodec(c.payload_type, c.name, 480, 360, 30, 0))));
    const auto& codecs = engine->GetCodecs();
    ASSERT_EQ(codecs.size(), c.expected.size());
    for (size_t i = 0; i < codecs.size(); ++i) {
      EXPECT_EQ(codecs[i].name, c.expected[i].first);
      EXPECT_EQ(codecs[i].id, c.expected[i].second);
      // Preference counts down to 1 from the list's length, so a list of four codecs gets 4, 3, 2,
      // 1.
      EXPECT_EQ(codecs[i].preference, static_cast<int>(c.expected.size() - i));
      EXPECT_EQ(codecs[i].width, 480);
      EXPECT_EQ(codecs[i].framerate, 30);
      EXPECT_EQ(codecs[i].clockrate, 90000);
    }
    std::string apt;
    // The row's expected list ends with rtx, so the last codec is the one that carries apt.
    ASSERT_TRUE(codecs.back().GetParam("apt", &apt));
    EXPECT_EQ(apt, c.apt);
    // The codec's 30 frames a second come back as an interval: 1000000000 / 30 = 33333333 ns.
    EXPECT_EQ(engine->default_format(), VideoFormat(480, 360, 33333333, corvid::kFourccAny));
  }
}

TEST_F(EngineTest, AnUnsupportedSizeOrCodecChangesNothing) {
  // This has to be a copy; a reference to the engine's list would be compared with itself below.
  const auto before = engine->GetCodecs();
  // The codec is known here and just the size is not among the fixture's formats; the next call
  // has a supported size and an unknown codec.
  EXPECT_FALSE(engine->SetDefaultEncoderConfig(corvid::VideoEncoderConfig(VideoCodec(97, "H264", 640, 480, 30, 0))));
  EXPECT_FALSE(engine->SetDefaultEncoderConfig(corvid::VideoEncoderConfig(VideoCodec(100, "VP8", 480, 360, 30, 0))));
  EXPECT_EQ(engine->GetCodecs().size(), before.size());
  EXPECT_EQ(engine->GetCodecs().front().name, "H264-SVC");
}

struct FitCase {
  const char* label;
  VideoCodec requested;
  VideoCodec current;
  // When this is false, the width and height below are not compared.
  bool ok;
  int width;
  int height;
};

TEST_F(EngineTest, FitSendCodecTable) {
  // A request takes the largest supported size that fits inside it: 640x480 gives 480x360, while
  // 320x240 is too small for that and gives 240x180. 200x150 is below the smallest format and is
  // refused. A size of 0x0 passes unchanged, but a single zero side is refused. Codec names match
  // whatever their case.
  const FitCase cases[] = {
      {"fits below the offer", VideoCodec(97, "H264", 640, 480, 30, 0), VideoCodec(), true, 480, 360},
      {"no size taken as it is", VideoCodec(97, "h264", 0, 0, 15, 0), VideoCodec(), true, 0, 0},
      {"half a size refused", VideoCodec(97, "H264", 640, 0, 30, 0), VideoCodec(), false, 0, 0},
      {"too small for any format", VideoCodec(97, "H264", 200, 150, 30, 0), VideoCodec(), false, 0, 0},
      {"only the small format fits", VideoCodec(98, "H263", 320, 240, 30, 0), VideoCodec(), true, 240, 180},
      {"unknown codec", VideoCodec(120, "VP8", 640, 480, 30, 0), VideoCodec(), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    VideoCodec out;
    EXPECT_EQ(engine->FitSendCodec(c.requested, c.current, &out), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.id, c.requested.id);
    // The rate is capped at 30, and a request for 15 keeps 15. The 240x180 row still expects 30
    // although that format's interval means 15, so the rate does not follow the size chosen.
    EXPECT_EQ(out.framerate, std::min(c.requested.framerate, 30));
  }
  // The same request succeeds in the first row, so the null output is what makes it fail.
  EXPECT_FALSE(engine->FitSendCodec(VideoCodec(97, "H264", 640, 480, 30, 0), VideoCodec(), nullptr));
}

struct OutputCase {
  int aspect_width, aspect_height;
  VideoFormat capture;
  int width, height;
};

TEST_F(EngineTest, OutputFormatTable) {
  // The wanted aspect is cut out of the capture size. For 16:9 the full width stays and the height
  // is 640 * 9 / 16 = 360. For 9:16 the full height stays and the width would be 480 * 9 / 16 =
  // 270, which comes out as 268, the multiple of 4 below it.
  const OutputCase cases[] = {
      {16, 9, VideoFormat(640, 480, kInterval30, 0), 640, 360},
      {4, 3, VideoFormat(480, 360, kInterval30, 0), 480, 360},
      {9, 16, VideoFormat(640, 480, kInterval30, 0), 268, 480},
  };
  for (const auto& c : cases) {
    engine->UpdateOutputFormat(c.aspect_width, c.aspect_height, &c.capture);
    EXPECT_EQ(engine->output_width(), c.width) << c.aspect_width << ":" << c.aspect_height;
    EXPECT_EQ(engine->output_height(), c.height) << c.aspect_width << ":" << c.aspect_height;
  }
  // A zero aspect side with no capture format is ignored, so the width from the table's last row
  // stays.
  engine->UpdateOutputFormat(0, 9, nullptr);
  EXPECT_EQ(engine->output_width(), 268);
}

TEST_F(EngineTest, LogLevelsSkipTheTraceFile) {
  EXPECT_EQ(engine->CreateChannel(nullptr), nullptr) << "no SDK thread before Init";
  ASSERT_TRUE(engine->Init());
  ASSERT_TRUE(engine->SetLogging(4, "tracefile /tmp/trace.txt all"));
  // The level number gives the first entry, "error". The string is split at spaces, and tracefile
  // is skipped together with the path after it, which leaves "all".
  EXPECT_EQ(engine->applied_log_levels(), (std::vector<std::string>{"error", "all"}));
  ASSERT_TRUE(engine->SetLogging(0, nullptr));
  // A later call replaces the earlier levels instead of adding to them.
  EXPECT_EQ(engine->applied_log_levels(), (std::vector<std::string>{""}));
  engine->Terminate();
}

TEST_F(EngineTest, CaptureWithoutACapturerFails) {
  EXPECT_FALSE(engine->SetCapture(true));
  EXPECT_EQ(engine->EvaluateCaptureState(), corvid::CS_RUNNING);  // capturing stayed off
}

class CountingProcessor : public corvid::VideoProcessor {
 public:
  void OnFrame(uint32_t ssrc, corvid::VideoFrame*, bool* drop) override {
    // The engine's fan-out and the capturer base both pass this same ssrc, as this processor is
    // used with each of them.
    EXPECT_EQ(ssrc, 0xFFFFFFFFu);
    // Counting comes before the drop decision, so dropped frames are included in the total.
    ++frames;
    *drop = drop_all;
  }
  int frames = 0;
  bool drop_all = false;
};

TEST_F(EngineTest, FramesReachTheProcessorsAndThePreviewUnlessDropped) {
  PatternCapturer capturer;
  NumberRenderer preview;
  CountingProcessor processor;
  ASSERT_TRUE(engine->SetVideoCapturer(&capturer));
  ASSERT_TRUE(engine->SetCapture(true));
  EXPECT_TRUE(capturer.IsRunning());
  engine->SetLocalRenderer(&preview);
  engine->RegisterProcessor(&processor);
  capturer.Deliver(7);
  processor.drop_all = true;
  capturer.Deliver(8);
  // Frame 8 is counted here but missing from the preview, which shows that processors run before
  // the renderer and that their drop flag stops the frame.
  EXPECT_EQ(processor.frames, 2);
  EXPECT_EQ(preview.Numbers(), (std::vector<int32_t>{7}));
  engine->UnregisterProcessor(&processor);
  // Detaching is what stops the capturer; capture is not switched off separately.
  ASSERT_TRUE(engine->SetVideoCapturer(nullptr));
  EXPECT_FALSE(capturer.IsRunning());
}

// The engine crops each captured frame to the output aspect before the
// preview and the channels see it.
TEST_F(EngineTest, CapturedFramesAreCroppedToTheOutputAspect) {
  struct Case {
    int aspect_width, aspect_height, width, height, out_width, out_height;
  } cases[] = {
      {16, 9, 640, 480, 640, 360}, {4, 3, 640, 480, 640, 480}, {4, 3, 480, 360, 480, 360}, {16, 9, 480, 360, 480, 270},
  };
  // The cut follows the wider side: 480x360 at 16:9 keeps its width and 480 * 9 / 16 = 270 rows,
  // while a 4:3 frame at 4:3 is left whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aspect_width << ":" << c.aspect_height << " of " << c.width << "x" << c.height);
    // A new engine for each row keeps the previous row's output format from carrying over.
    engine = std::make_unique<corvid::VyrVideoEngine>();
    PatternCapturer capturer;
    NumberRenderer preview;
    ASSERT_TRUE(engine->SetVideoCapturer(&capturer));
    ASSERT_TRUE(engine->SetCapture(true));
    VideoFormat format(c.width, c.height, kInterval30, corvid::kFourccI420);
    engine->UpdateOutputFormat(c.aspect_width, c.aspect_height, &format);
    engine->SetLocalRenderer(&preview);
    capturer.Deliver(6, c.width, c.height);
    ASSERT_EQ(preview.Numbers(), (std::vector<int32_t>{6}));
    EXPECT_EQ(preview.frame_sizes, (std::vector<std::pair<int, int>>{{c.out_width, c.out_height}}));
    // The engine outlives this row's preview and capturer, so both are detached before they go out
    // of scope.
    engine->SetLocalRenderer(nullptr);
    engine->SetVideoCapturer(nullptr);
  }
}

// A capturer that could not attach is let go whole: attaching it again
// delivers each frame once.
TEST_F(EngineTest, AFailedAttachLeavesNoConnectionBehind) {
  PatternCapturer working;
  PatternCapturer capturer;
  NumberRenderer preview;
  // A working capturer is attached and capturing first, so the failure below happens while the
  // engine is replacing a live one.
  ASSERT_TRUE(engine->SetVideoCapturer(&working));
  ASSERT_TRUE(engine->SetCapture(true));
  engine->SetLocalRenderer(&preview);
  capturer.fail_start = true;
  EXPECT_FALSE(engine->SetVideoCapturer(&capturer));
  // After the failure the engine holds no capturer at all; it does not fall back to the earlier
  // one.
  EXPECT_EQ(engine->GetVideoCapturer(), nullptr);
  capturer.fail_start = false;
  ASSERT_TRUE(engine->SetVideoCapturer(&capturer));
  capturer.Deliver(3);
  // A signal connection left over from the failed attempt would deliver the frame twice and give
  // {3, 3}.
  EXPECT_EQ(preview.Numbers(), (std::vector<int32_t>{3}));
}

// A preview let go on the signalling thread is not drawn into afterwards:
// the call waits for a frame being drawn.
TEST_F(EngineTest, ALocalRendererLetGoIsNotUsedAfterwards) {
  // Holds a frame in the middle of drawing until the test releases it. The flags are atomic
  // because the capture thread and the test thread both use them.
  class SlowRenderer : public corvid::VideoRenderer {
   public:
    bool SetSize(int, int, int) override { return true; }
    bool RenderFrame(const corvid::VideoFrame*) override {
      inside = true;
      while (!release) std::this_thread::yield();
      inside = false;
      ++frames;
      return true;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> frames{0};
  };
  PatternCapturer capturer;
  auto renderer = std::make_unique<SlowRenderer>();
  ASSERT_TRUE(engine->SetVideoCapturer(&capturer));
  ASSERT_TRUE(engine->SetCapture(true));
  engine->SetLocalRenderer(renderer.get());
  // Deliver does not return until the renderer is released, so it needs a thread of its own.
  std::thread capture([&] { capturer.Deliver(1); });
  while (!renderer->inside) std::this_thread::yield();
  std::atomic<bool> let_go{false};
  // This call is expected to block while the frame is being drawn, so it too runs on its own
  // thread and reports its return through let_go.
  std::thread signalling([&] {
    engine->SetLocalRenderer(nullptr);
    let_go = true;
  });
  // The frame is still being drawn, so the renderer is still in use.
  for (int i = 0; i < 1000 && !let_go; ++i) std::this_thread::yield();
  // The wait above is bounded, because in the expected case let_go stays false until the release
  // below.
  EXPECT_FALSE(let_go);
  // This must come before the joins: the capture thread spins until it is set, and the signalling
  // thread waits for that frame to finish.
  renderer->release = true;
  signalling.join();
  capture.join();
  EXPECT_EQ(renderer->frames, 1);
  renderer.reset();
  capturer.Deliver(2);  // would draw into the freed renderer
}

struct DistanceCase {
  const char* label;
  std::vector<VideoFormat> supported;
  VideoFormat desired;
  bool ok;
  // Not compared when no format is expected to fit.
  VideoFormat best;
};

TEST(CapturerBaseTest, BestCaptureFormatTable) {
  const uint32_t nv12 = corvid::kFourccNv12;
  const uint32_t iyuv = corvid::MakeFourCC('I', 'Y', 'U', 'V');
  // A format slower than wanted is still taken when it is the sole candidate. With 480x360 wanted,
  // 640x480 beats 320x240 even though both differ from it. IYUV is another name for I420, so it
  // matches a request for I420.
  const DistanceCase cases[] = {
      {"only a slow candidate",
       {VideoFormat(480, 360, 100000000, nv12)},
       VideoFormat(480, 360, 33333333, corvid::kFourccAny),
       true,
       VideoFormat(480, 360, 100000000, nv12)},
      {"larger wins over smaller",
       {VideoFormat(320, 240, kInterval30, nv12), VideoFormat(640, 480, kInterval30, nv12)},
       VideoFormat(480, 360, kInterval30, corvid::kFourccAny),
       true,
       VideoFormat(640, 480, kInterval30, nv12)},
      {"an alias matches", {VideoFormat(480, 360, kInterval30, iyuv)}, VideoFormat(480, 360, kInterval30, corvid::kFourccI420), true,
       VideoFormat(480, 360, kInterval30, iyuv)},
      {"no FourCC fits", {VideoFormat(480, 360, kInterval30, corvid::MakeFourCC('Y', 'U', 'Y', '2'))},
       VideoFormat(480, 360, kInterval30, corvid::kFourccAny), false, VideoFormat()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PatternCapturer capturer;
    // When any FourCC is wanted, the candidates are judged by this list; YUY2 is not in it, so the
    // last row finds nothing.
    capturer.preferred = {nv12, corvid::kFourccI420};
    capturer.SetSupportedFormats(c.supported);
    VideoFormat best;
    ASSERT_EQ(capturer.GetBestCaptureFormat(c.desired, &best), c.ok);
    if (c.ok) {
      EXPECT_EQ(best, c.best);
    }
  }
  PatternCapturer capturer;
  capturer.preferred = {nv12};
  // The size matches and NV12 comes first in the preferred list, so neither adds distance.
  // 100000000 ns is 10 frames a second against 30 wanted; the shortfall of 20 is shifted up 8
  // bits, giving 5120. Bit 62 is set as well, and it outweighs that part by far.
  EXPECT_EQ(capturer.GetFormatDistance(VideoFormat(480, 360, 33333333, corvid::kFourccAny),
                                       VideoFormat(480, 360, 100000000, nv12)),
            (int64_t{20} << 8) | (int64_t{1} << 62));
  capturer.SetAspectRatio(16, 9);
  // A zero side is ignored, so 16:9 stays in force.
  capturer.SetAspectRatio(0, 9);
  EXPECT_EQ(capturer.aspect_width(), 16);
}

// Reads the size and picture number inside the callback and keeps no pointer to the frame. The
// has_slots base disconnects the listener when it is destroyed, which here happens before the
// capturer goes.
class ConvertedFrames : public sigslot::has_slots<> {
 public:
  void OnFrame(corvid::VideoCapturer*, const corvid::VideoFrame* frame) {
    sizes.push_back({static_cast<int>(frame->GetWidth()), static_cast<int>(frame->GetHeight())});
    numbers.push_back(plat::FramePattern::Read(frame->GetYPlane(), frame->GetYPitch(),
                                               static_cast<int>(frame->GetWidth()),
                                               static_cast<int>(frame->GetHeight())));
  }
  std::vector<std::pair<int, int>> sizes;
  std::vector<int32_t> numbers;
};

// The capturer base converts only for listeners, crops to the wanted
// aspect and lets a processor drop a frame.
TEST_F(EngineTest, CapturerConvertsForItsListeners) {
  PatternCapturer capturer;
  CountingProcessor processor;
  capturer.AddVideoProcessor(&processor);
  capturer.Deliver(1, 640, 480);
  // The processor alone does not count as a listener; conversion waits for a slot on
  // SignalVideoFrame.
  EXPECT_EQ(processor.frames, 0) << "converted with nobody listening";
  ConvertedFrames listener;
  capturer.SignalVideoFrame.connect(&listener, &ConvertedFrames::OnFrame);
  capturer.Deliver(2, 640, 480);
  capturer.SetAspectRatio(16, 9);
  capturer.Deliver(3, 640, 480);
  processor.drop_all = true;
  capturer.Deliver(4, 640, 480);
  // Frames 2, 3 and 4 reached the processor. Frame 1 was never converted, and frame 4 was counted
  // before being dropped.
  EXPECT_EQ(processor.frames, 3);
  // Frame 2 came before the aspect was set and keeps 640x480; frame 3 is cropped to 640 * 9 / 16 =
  // 360 rows.
  EXPECT_EQ(listener.sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 360}}));
  EXPECT_EQ(listener.numbers, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(capturer.RemoveVideoProcessor(&processor));
  // The first removal took the processor out, so a second one finds nothing and returns false.
  EXPECT_FALSE(capturer.RemoveVideoProcessor(&processor));
}

}  // namespace
}  // namespace rellix::test
