// The call's camera: which camera runs and at what size, the rotation each
// orientation gives (none on a machine that reports none), images read
// through both planes and their pitches however the device lays them out,
// and images handed on from the capture queue while the call is connected
// and not muted, with the signalling thread busy elsewhere.
#include "Model/Source/Implementation/Tavlos/KRMTavlosLocalVideoCapturer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlosDeviceManager.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"
#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosMediaTestSupport.h"

namespace {

using namespace tavlos_media_test;

// A camera the test feeds by hand; it notes how it was started.
class HandCamera : public plat::CaptureDevice {
 public:
  // The capturer owns and destroys the cameras it is given, so what a camera saw is kept here,
  // held by shared pointer, and can still be read after the camera is gone.
  struct Log {
    std::vector<std::pair<int, int>> starts;
    int stops = 0;
    plat::CaptureDevice::FrameCallback callback;
    std::shared_ptr<plat::DispatchQueue> queue;
  };
  HandCamera(plat::CameraPosition position, std::shared_ptr<Log> log, int result)
      : position_(position), log_(std::move(log)), result_(result) {}
  // A camera destroyed while running counts as one stop; one already stopped adds nothing, because
  // stopCapture looks at capturing_ first.
  ~HandCamera() override { stopCapture(); }
  std::string name() const override { return "hand"; }
  plat::CameraPosition position() const override { return position_; }
  int startCapture(int width, int height, std::shared_ptr<plat::DispatchQueue> queue, FrameCallback callback) override {
    // The size is noted before the result is looked at, so a refused start still appears in starts
    // while callback, queue and capturing_ stay as they were.
    log_->starts.push_back({width, height});
    if (result_ != plat::kCameraOk) return result_;
    capturing_ = true;
    log_->callback = std::move(callback);
    log_->queue = std::move(queue);
    return plat::kCameraOk;
  }
  int stopCapture() override {
    // Stopping twice is harmless and counted once, which lets the tests read stops as the number
    // of running cameras that were ended.
    if (!capturing_) return plat::kCameraOk;
    capturing_ = false;
    ++log_->stops;
    log_->callback = nullptr;
    return plat::kCameraOk;
  }
  bool isCapturing() const override { return capturing_; }

 private:
  plat::CameraPosition position_;
  std::shared_ptr<HandCamera::Log> log_;
  int result_;
  bool capturing_ = false;
};

// Stands in for the machine's cameras. The functions from source() keep a pointer to this object,
// so it must outlive the capturer that uses them; the tests declare it first for that. All cameras
// made here share one log, so starts and stops add up across a switch from front to back.
struct HandSource {
  bool front = true;
  bool back = false;
  int startResult = plat::kCameraOk;
  std::shared_ptr<HandCamera::Log> log = std::make_shared<HandCamera::Log>();
  std::vector<plat::CameraPosition> made;

  KRMTavlosCameraSource source() {
    KRMTavlosCameraSource s;
    s.hasCamera = [this](plat::CameraPosition p) { return p == plat::CameraPosition::Front ? front : back; };
    s.makeDevice = [this](plat::CameraPosition p) -> std::unique_ptr<plat::CaptureDevice> {
      // The request is noted before the camera is known to exist, so a test can tell that a
      // missing camera was not even asked for.
      made.push_back(p);
      if (!(p == plat::CameraPosition::Front ? front : back)) return nullptr;
      return std::make_unique<HandCamera>(p, log, startResult);
    };
    return s;
  }
};

// ---- Rotation ----

struct RotationCase {
  const char* name;
  std::vector<int32_t> orientations;  // reported one after the other; the last read decides
  // The back camera is present in each case, so false here takes the front camera away and leaves
  // the capturer the back one.
  bool front;
  int32_t rotation;
};

class LocalCapturerRotation : public ::testing::TestWithParam<RotationCase> {};

// Each orientation is installed as a new source and read at once, because reading is what stores
// it. For portrait and then face up, the first read gives 90 and the second, finding a value that
// is not stored, gives 90 again.
TEST_P(LocalCapturerRotation, FollowsTheLastStoredOrientation) {
  const RotationCase& c = GetParam();
  HandSource hand;
  hand.back = true;
  hand.front = c.front;
  // The empty first argument means no call: the rotation depends on the orientation and the
  // running camera alone.
  auto capturer = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, hand.source());
  capturer->startCapturing();
  // The camera is chosen at the start, and the landscape rotations depend on it, so a wrong choice
  // ends the case before a rotation is compared.
  ASSERT_EQ(capturer->isUsingFrontCamera(), c.front);
  // No case expects -1, so a row with an empty orientation list fails instead of passing as
  // rotation 0.
  int32_t rotation = -1;
  for (int32_t orientation : c.orientations) {
    capturer->setDeviceOrientationSource([orientation] { return orientation; });
    rotation = capturer->outputRotationForDeviceOrientation();
  }
  EXPECT_EQ(rotation, c.rotation);
  capturer->stopCapturing();
}

// A reported value that must leave the stored orientation alone. With nothing stored before it,
// the rotation is 0, as on a machine that reports none.
constexpr int32_t kFaceUp = 5;

// In landscape the two cameras are half a turn apart: left gives 180 at the front and 0 at the
// back, right gives 0 and 180. A change that ignores the camera therefore breaks one case of each
// pair.
INSTANTIATE_TEST_SUITE_P(
    Orientations, LocalCapturerRotation,
    ::testing::Values(
        // A machine without an orientation sends its camera's picture as it is.
        RotationCase{"NoneFront", {KRMTavlosDeviceOrientationNone}, true, 0},
        RotationCase{"NoneBack", {KRMTavlosDeviceOrientationNone}, false, 0},
        RotationCase{"Portrait", {KRMTavlosDeviceOrientationPortrait}, true, 90},
        RotationCase{"UpsideDown", {KRMTavlosDeviceOrientationPortraitUpsideDown}, true, 270},
        RotationCase{"LandscapeLeftFront", {KRMTavlosDeviceOrientationLandscapeLeft}, true, 180},
        RotationCase{"LandscapeLeftBack", {KRMTavlosDeviceOrientationLandscapeLeft}, false, 0},
        RotationCase{"LandscapeRightFront", {KRMTavlosDeviceOrientationLandscapeRight}, true, 0},
        RotationCase{"LandscapeRightBack", {KRMTavlosDeviceOrientationLandscapeRight}, false, 180},
        // Face up is not stored: portrait before it stays.
        RotationCase{"FaceUpAfterPortrait", {KRMTavlosDeviceOrientationPortrait, kFaceUp}, true, 90},
        RotationCase{"FaceUpFirst", {kFaceUp}, true, 0}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

// ---- Starting, stopping and the camera choice ----

TEST(KRMTavlosLocalVideoCapturer, RunsTheFrontCameraAtTheCoresSizeAndTenFramesASecond) {
  HandSource hand;
  hand.back = true;
  auto capturer = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, hand.source());
  EXPECT_EQ(capturer->maxFrameRate(), 10);
  EXPECT_FALSE(capturer->isCapturing());
  capturer->startCapturing();
  EXPECT_TRUE(capturer->isCapturing());
  EXPECT_TRUE(capturer->isUsingFrontCamera());
  ASSERT_EQ(hand.log->starts.size(), 1u);
  // The expected size follows the machine that runs the test: 480 by 360 with more than one core,
  // 192 by 144 otherwise. hardware_concurrency may also return 0 when the count is unknown, which
  // falls on the low side.
  const bool several = std::thread::hardware_concurrency() > 1;
  EXPECT_EQ(capturer->captureSessionPreset(), several ? "medium" : "low");
  EXPECT_EQ(hand.log->starts[0], (std::pair<int, int>{several ? 480 : 192, several ? 360 : 144}));
  ASSERT_TRUE(hand.log->queue);
  EXPECT_EQ(hand.log->queue->label(), "captureQueue");
  // A second start while running changes nothing.
  capturer->startCapturing();
  EXPECT_EQ(hand.log->starts.size(), 1u);

  // Switching while capturing: the back camera replaces the front one.
  capturer->setIsUsingFrontCamera(false);
  EXPECT_FALSE(capturer->isUsingFrontCamera());
  // One stop and still capturing: the front camera was ended and the back one started, without the
  // caller stopping or starting anything.
  EXPECT_EQ(hand.log->stops, 1);
  EXPECT_EQ(hand.made.back(), plat::CameraPosition::Back);
  EXPECT_TRUE(capturer->isCapturing());
  capturer->stopCapturing();
  EXPECT_FALSE(capturer->isCapturing());
  // The second stop belongs to the back camera, since both cameras count in the same log. Stopping
  // again below must leave the count at 2.
  EXPECT_EQ(hand.log->stops, 2);
  capturer->stopCapturing();
  EXPECT_EQ(hand.log->stops, 2);
  // The next start takes the front camera again.
  capturer->startCapturing();
  // The switch to the back camera lasts for one run and is not remembered across a stop.
  EXPECT_TRUE(capturer->isUsingFrontCamera());
  capturer->stopCapturing();
}

// Covers the fallback at the start and the refused switch. The refusal has to come before the
// running camera is touched, or the call would lose its picture for a camera that does not exist.
TEST(KRMTavlosLocalVideoCapturer, WithoutAFrontCameraSwitchingToItChangesNothing) {
  HandSource hand;
  hand.front = false;
  hand.back = true;
  auto capturer = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, hand.source());
  capturer->startCapturing();
  EXPECT_FALSE(capturer->isUsingFrontCamera());
  // The list holds the back camera alone, so the start found out that the front one was missing
  // without asking for a device.
  ASSERT_EQ(hand.made, (std::vector<plat::CameraPosition>{plat::CameraPosition::Back}));
  capturer->setIsUsingFrontCamera(true);
  EXPECT_FALSE(capturer->isUsingFrontCamera());
  EXPECT_EQ(hand.made.size(), 1u);
  EXPECT_EQ(hand.log->stops, 0);
  capturer->stopCapturing();
}

// Two ways to end up without a picture: no camera at either position, so no device is started, and
// a device that exists but refuses to start. Both must leave isCapturing false.
TEST(KRMTavlosLocalVideoCapturer, NoCameraOrOneThatFailsCapturesNothing) {
  HandSource none;
  none.front = false;
  auto capturer = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, none.source());
  capturer->startCapturing();
  EXPECT_FALSE(capturer->isCapturing());
  EXPECT_TRUE(none.log->starts.empty());

  HandSource failing;
  failing.startResult = plat::kCameraErrorIO;
  auto broken = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, failing.source());
  broken->startCapturing();
  EXPECT_FALSE(broken->isCapturing());
  // A stop after a failed start has no running camera to end and must still be harmless.
  broken->stopCapturing();
}

TEST(KRMTavlosLocalVideoCapturer, MachineSourceHasOnlyAFrontCameraAndItsRateIsHeld) {
  KRMTavlosCameraSource machine = KRMTavlosCameraSource::machine(KRMTavlosLocalVideoCapturer::kMaxFrameRate, true);
  EXPECT_TRUE(machine.hasCamera(plat::CameraPosition::Front));
  EXPECT_FALSE(machine.hasCamera(plat::CameraPosition::Back));
  // makeDevice answers null for a position that hasCamera denies, the same agreement HandSource
  // keeps.
  EXPECT_EQ(machine.makeDevice(plat::CameraPosition::Back), nullptr);
  std::unique_ptr<plat::CaptureDevice> camera = machine.makeDevice(plat::CameraPosition::Front);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->name(), "synthetic");
  // Five frames take four intervals of a tenth of a second; a late first
  // frame may shorten that by part of one, never to a faster camera's.
  std::mutex lock;
  std::condition_variable cv;
  // Filled from the capture callback and read by the waiting test, so both sides hold lock while
  // the wait is on.
  std::vector<int64_t> times;
  ASSERT_EQ(camera->startCapture(64, 48, plat::DispatchQueue::serialQueueWithLabel("rate"),
                                 [&](const plat::CameraFrame&) {
                                   std::lock_guard<std::mutex> g(lock);
                                   times.push_back(plat::Clock::monotonicNanos());
                                   cv.notify_all();
                                 }),
            plat::kCameraOk);
  {
    std::unique_lock<std::mutex> g(lock);
    // The predicate is checked before sleeping and after each wake-up, so frames that arrive
    // before the wait are not missed. The 30 seconds are a ceiling for a slow machine; the wait
    // ends with the fifth frame.
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(30), [&] { return times.size() >= 5; }));
  }
  // The callback refers to lock, cv and times on this stack, so the camera is stopped before they
  // go out of scope.
  camera->stopCapture();
  // At ten frames a second the four intervals take about 400 ms, and 300 ms are demanded. A camera
  // running at 30 would need about 133 ms and fail.
  EXPECT_GE(times[4] - times[0], 3 * 100000000LL);
}

// ---- Images read through their planes ----

struct FrameListener : sigslot::has_slots<sigslot::multi_threaded_local> {
  // What one signalled frame carried, with its own copy of the pixels.
  struct Seen {
    int width;
    int height;
    uint32_t fourcc;
    int rotation;
    std::vector<uint8_t> bytes;
  };
  std::vector<Seen> frames;
  void OnFrame(corvid::VideoCapturer*, const corvid::CapturedFrame* frame) {
    // The bytes are copied inside the callback, so later checks do not depend on how long the
    // frame's pointer stays valid. The length comes from data_size, not from width and height, so
    // a wrong size shows up when the bytes are compared.
    const auto* data = static_cast<const uint8_t*>(frame->data);
    frames.push_back({frame->width, frame->height, frame->fourcc, frame->rotation,
                      std::vector<uint8_t>(data, data + frame->data_size)});
  }
};

// An NV12 picture laid out as a device may: rows padded, the chroma plane
// somewhere after a gap.
struct Nv12Layout {
  const char* name;
  // Paddings are extra bytes at the end of each row, added to the 64 of the picture; the gap is
  // counted in bytes between the end of the last padded luma row and the first chroma row.
  int lumaPadding;
  int chromaPadding;
  int gapBeforeChroma;
};

class LocalCapturerLayouts : public ::testing::TestWithParam<Nv12Layout> {};

// Builds the same picture twice, once in the device's layout and once tightly packed, and expects
// the packed one from the engine's capturer. Packed, it is 64 * 48 luma bytes and 64 * 24 chroma
// bytes, 4608 in all.
TEST_P(LocalCapturerLayouts, ReachTheEngineAsOneUnshearedBlock) {
  const Nv12Layout& layout = GetParam();
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const int lumaStride = kWidth + layout.lumaPadding;
  const int chromaStride = kWidth + layout.chromaPadding;
  // Padding and gap hold 0xEE, which is 238. The luma pattern runs from 0 to 204 and the chroma
  // pattern from 114 to 200, so a padding byte copied by mistake can never match. PaddedAndApart
  // needs 96 * 48 + 100 + 96 * 24 = 7012 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(lumaStride) * kHeight + layout.gapBeforeChroma +
                                  static_cast<size_t>(chromaStride) * kHeight / 2,
                              0xEE);
  std::vector<uint8_t> expected(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  uint8_t* chroma = buffer.data() + static_cast<size_t>(lumaStride) * kHeight + layout.gapBeforeChroma;
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth; ++x) {
      // Each row starts 3 higher than the one above, so a row read at the wrong pitch gives
      // different values instead of passing by luck.
      const uint8_t v = static_cast<uint8_t>(row * 3 + x);
      buffer[static_cast<size_t>(row) * lumaStride + x] = v;
      expected[static_cast<size_t>(row) * kWidth + x] = v;
    }
  // NV12 chroma has half the rows, but each is as many bytes wide as the picture, because U and V
  // alternate within it.
  for (int row = 0; row < kHeight / 2; ++row)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t v = static_cast<uint8_t>(200 - row - x);
      chroma[static_cast<size_t>(row) * chromaStride + x] = v;
      expected[static_cast<size_t>(kWidth) * kHeight + static_cast<size_t>(row) * kWidth + x] = v;
    }
  plat::CameraFrame image;
  image.data = buffer.data();
  image.size = buffer.size();
  image.width = kWidth;
  image.height = kHeight;
  image.format = plat::CameraPixelFormat::Nv12;
  image.planes[0] = {buffer.data(), lumaStride};
  image.planes[1] = {chroma, chromaStride};
  image.planeCount = 2;

  KRMTavlosVideoCapturer capturer;
  capturer.Start(corvid::VideoFormat());
  FrameListener listener;
  capturer.SignalFrameCaptured.connect(&listener, &FrameListener::OnFrame);
  capturer.ProvideFrame(image, 0);
  // Checked without any wait: ProvideFrame signals the frame before it returns.
  ASSERT_EQ(listener.frames.size(), 1u);
  EXPECT_EQ(listener.frames[0].fourcc, corvid::kFourccNv12);
  EXPECT_EQ(listener.frames[0].width, kWidth);
  EXPECT_EQ(listener.frames[0].height, kHeight);
  EXPECT_EQ(listener.frames[0].bytes, expected);
  // The listener is declared after the capturer and destroyed before it, so it is taken off the
  // signal first.
  capturer.SignalFrameCaptured.disconnect(&listener);
}

// Padding one plane alone catches a reader that uses a single pitch for both, and ChromaApart
// catches one that expects chroma right behind the last luma row even when the rows are tight.
INSTANTIATE_TEST_SUITE_P(Layouts, LocalCapturerLayouts,
                         ::testing::Values(Nv12Layout{"OneBlock", 0, 0, 0}, Nv12Layout{"PaddedRows", 8, 8, 0},
                                           Nv12Layout{"PaddedLumaOnly", 16, 0, 0},
                                           Nv12Layout{"PaddedChromaOnly", 0, 8, 0},
                                           Nv12Layout{"ChromaApart", 0, 0, 4096},
                                           Nv12Layout{"PaddedAndApart", 32, 32, 100}),
                         [](const ::testing::TestParamInfo<Nv12Layout>& info) { return std::string(info.param.name); });

// Packed YUYV has to be split into three planes. Luma counts up by one per pixel, so a misplaced,
// repeated or padding byte shows at its index; U and V are constant, so the check does not depend
// on how the chroma rows are combined.
TEST(KRMTavlosLocalVideoCapturer, PackedYuyvArrivesAsI420) {
  constexpr int kWidth = 8;
  constexpr int kHeight = 4;
  constexpr int kStride = kWidth * 2 + 6;  // padded rows
  std::vector<uint8_t> yuyv(static_cast<size_t>(kStride) * kHeight, 0);
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth / 2; ++x) {
      uint8_t* p = yuyv.data() + static_cast<size_t>(row) * kStride + x * 4;
      // Four bytes hold two pixels as Y, U, Y, V. Row 1, pair 2 gives 10 + 8 + 4 = 22 and 23,
      // which are pixels 12 and 13 of the picture.
      p[0] = static_cast<uint8_t>(10 + row * kWidth + 2 * x);
      p[1] = 100;
      p[2] = static_cast<uint8_t>(11 + row * kWidth + 2 * x);
      p[3] = 150;
    }
  plat::CameraFrame image;
  image.data = yuyv.data();
  image.size = yuyv.size();
  image.width = kWidth;
  image.height = kHeight;
  image.format = plat::CameraPixelFormat::Yuyv;
  image.planes[0] = {yuyv.data(), kStride};
  image.planeCount = 1;
  KRMTavlosVideoCapturer capturer;
  capturer.Start(corvid::VideoFormat());
  FrameListener listener;
  capturer.SignalFrameCaptured.connect(&listener, &FrameListener::OnFrame);
  capturer.ProvideFrame(image, 0);
  ASSERT_EQ(listener.frames.size(), 1u);
  const auto& seen = listener.frames[0];
  EXPECT_EQ(seen.fourcc, corvid::kFourccI420);
  // 32 luma bytes, then 8 for U and 8 for V, 48 in all; U starts at byte 32 and V at byte 40,
  // which the last two checks read.
  ASSERT_EQ(seen.bytes.size(), static_cast<size_t>(kWidth * kHeight * 3 / 2));
  for (int i = 0; i < kWidth * kHeight; ++i) EXPECT_EQ(seen.bytes[i], 10 + i) << i;
  EXPECT_EQ(seen.bytes[kWidth * kHeight], 100);
  EXPECT_EQ(seen.bytes[kWidth * kHeight * 5 / 4], 150);
  capturer.SignalFrameCaptured.disconnect(&listener);
}

// Frames whose strides or planes do not fit their buffer, as a driver could
// hand them: each is dropped before a row is read (AddressSanitizer stops
// the case at the first byte read outside the buffer), and each one that
// fits, odd sizes included, is packed.
struct CraftedFrame {
  const char* name;
  plat::CameraPixelFormat format;
  int width;
  int height;
  int lumaStride;        // NV12's luma or YUYV's packed plane
  int chromaStride;      // NV12 only
  size_t chromaOffset;   // from the buffer's start; NV12 only
  ptrdiff_t lumaOffset;  // where the first plane starts, from the buffer's start
  size_t bufferSize;
  // The expected outcome: true for one frame signalled and no drop, false for the reverse.
  bool packed;
};

class CraftedCameraFrames : public ::testing::TestWithParam<CraftedFrame> {};

// Sends each frame down both ways in, the engine's capturer and the local one, so their checks
// cannot drift apart unnoticed.
TEST_P(CraftedCameraFrames, AreDroppedUnlessEveryRowIsInTheirBuffer) {
  const CraftedFrame& c = GetParam();
  // The buffer ends where its allocation ends, so that a read past it is a
  // read outside any object; 16 bytes before it belong to nobody's frame.
  std::vector<uint8_t> storage(16 + c.bufferSize, 0x40);
  // The 16 bytes in front keep a plane that starts at offset -16 inside the allocation. The
  // sanitizer would not object to reading them, so for that case the drop is shown by the counts
  // alone.
  uint8_t* buffer = storage.data() + 16;
  plat::CameraFrame image;
  image.data = buffer;
  image.size = c.bufferSize;
  image.width = c.width;
  image.height = c.height;
  image.format = c.format;
  image.planes[0] = {buffer + c.lumaOffset, c.lumaStride};
  image.planeCount = 1;
  // A YUYV frame has one plane; its chroma fields in the table are zero and are not looked at.
  if (c.format == plat::CameraPixelFormat::Nv12) {
    image.planes[1] = {buffer + c.chromaOffset, c.chromaStride};
    image.planeCount = 2;
  }

  KRMTavlosVideoCapturer capturer;
  capturer.Start(corvid::VideoFormat());
  FrameListener listener;
  capturer.SignalFrameCaptured.connect(&listener, &FrameListener::OnFrame);
  capturer.ProvideFrame(image, 0);
  EXPECT_EQ(listener.frames.size(), c.packed ? 1u : 0u);
  capturer.SignalFrameCaptured.disconnect(&listener);

  HandSource hand;
  auto local = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, hand.source());
  // Given directly, with no camera started and no call. A frame that fits is then not counted as
  // dropped, although it goes nowhere.
  local->provideCapturedBuffer(image);
  EXPECT_EQ(local->imagesDropped(), c.packed ? 0u : 1u);
}

// Odd sizes round up: 3 by 3 in NV12 takes 9 luma bytes and two chroma rows of 4, so 17 bytes fit
// and 16 do not. In YUYV, 5 pixels take three pairs, 12 bytes a row. The last row needs its pixels
// but not its padding: 80 * 48 + 80 * 23 + 64 is enough at a pitch of 80. A pitch of 0x7fffffff
// times the rows exceeds 32 bits, so the size check must be computed wider than that.
INSTANTIATE_TEST_SUITE_P(
    Frames, CraftedCameraFrames,
    ::testing::Values(
        // NV12: an odd width's chroma row holds width + 1 bytes.
        CraftedFrame{"Nv12ChromaStrideOfAnOddWidth", plat::CameraPixelFormat::Nv12, 63, 48, 63, 63, 63 * 48, 0,
                     63 * 48 + 63 * 24, false},
        CraftedFrame{"Nv12OddWidthWhole", plat::CameraPixelFormat::Nv12, 63, 48, 63, 64, 63 * 48, 0,
                     63 * 48 + 64 * 23 + 64, true},
        CraftedFrame{"Nv12LumaStrideBelowTheWidth", plat::CameraPixelFormat::Nv12, 64, 48, 60, 64, 64 * 48, 0,
                     64 * 72, false},
        CraftedFrame{"Nv12ThreeByThreeChromaOfItsPixels", plat::CameraPixelFormat::Nv12, 3, 3, 3, 3, 9, 0, 15, false},
        CraftedFrame{"Nv12ThreeByThreeShortOfTheLastChromaRow", plat::CameraPixelFormat::Nv12, 3, 3, 3, 4, 9, 0, 16,
                     false},
        CraftedFrame{"Nv12ThreeByThree", plat::CameraPixelFormat::Nv12, 3, 3, 3, 4, 9, 0, 17, true},
        CraftedFrame{"Nv12ChromaRunsPastTheBuffer", plat::CameraPixelFormat::Nv12, 64, 48, 64, 64, 64 * 48 + 64, 0,
                     64 * 72, false},
        CraftedFrame{"Nv12ChromaPastTheEnd", plat::CameraPixelFormat::Nv12, 64, 48, 64, 64, 64 * 80, 0, 64 * 72,
                     false},
        CraftedFrame{"Nv12LastRowUnpadded", plat::CameraPixelFormat::Nv12, 64, 48, 80, 80, 80 * 48, 0,
                     80 * 48 + 80 * 23 + 64, true},
        CraftedFrame{"Nv12HugeStride", plat::CameraPixelFormat::Nv12, 64, 48, 0x7fffffff, 64, 64 * 48, 0, 64 * 72,
                     false},
        CraftedFrame{"Nv12NegativeStride", plat::CameraPixelFormat::Nv12, 64, 48, -64, 64, 64 * 48, 0, 64 * 72,
                     false},
        // YUYV: a row is whole two-pixel pairs, so an odd width needs one pair more.
        CraftedFrame{"YuyvOddWidthStrideOfItsPixels", plat::CameraPixelFormat::Yuyv, 5, 4, 10, 0, 0, 0, 40, false},
        CraftedFrame{"YuyvOddWidthWhole", plat::CameraPixelFormat::Yuyv, 5, 4, 12, 0, 0, 0, 48, true},
        CraftedFrame{"YuyvThreeByThree", plat::CameraPixelFormat::Yuyv, 3, 3, 6, 0, 0, 0, 18, false},
        CraftedFrame{"YuyvThreeByThreeWhole", plat::CameraPixelFormat::Yuyv, 3, 3, 8, 0, 0, 0, 24, true},
        CraftedFrame{"YuyvBufferShortOfTheLastRow", plat::CameraPixelFormat::Yuyv, 8, 4, 16, 0, 0, 0, 60, false},
        CraftedFrame{"YuyvPlaneBeforeTheBuffer", plat::CameraPixelFormat::Yuyv, 8, 4, 16, 0, 0, -16, 64, false}),
    [](const ::testing::TestParamInfo<CraftedFrame>& info) { return std::string(info.param.name); });

TEST(KRMTavlosLocalVideoCapturer, ImagesWithoutTheirPlanesAreDropped) {
  HandSource hand;
  auto capturer = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource({}, hand.source());
  std::vector<uint8_t> bytes(64 * 48 * 3 / 2);
  plat::CameraFrame image;
  image.data = bytes.data();
  image.size = bytes.size();
  image.width = 64;
  image.height = 48;
  image.planes[0] = {bytes.data(), 64};
  image.planeCount = 1;  // NV12 needs its chroma plane
  capturer->provideCapturedBuffer(image);
  image.planeCount = 2;
  image.planes[1] = {bytes.data() + 64 * 48, 32};  // chroma rows shorter than the picture
  capturer->provideCapturedBuffer(image);
  EXPECT_EQ(capturer->imagesDropped(), 2u);
  // Nothing but the chroma pitch changes from the image before, and the drop count stays at 2, so
  // the short pitch was the reason for that drop.
  image.planes[1] = {bytes.data() + 64 * 48, 64};
  capturer->provideCapturedBuffer(image);
  EXPECT_EQ(capturer->imagesDropped(), 2u);
  EXPECT_EQ(capturer->imagesProvided(), 0u) << "no call to give it to";
}

// ---- Handed on from the capture queue ----

class KRMTavlosOutgoingVideoTest : public KRMTavlosMediaSideTest {
 protected:
  // Joins the whole path: hand-fed camera, local capturer, call, engine and the engine's capturer,
  // with the listener at the end. The engine is attached to the call on the signalling thread, and
  // before the camera starts, so that the first image already finds it.
  void SetUp() override {
    KRMTavlosMediaSideTest::SetUp();
    capturer_.reset(devices_.CreateVideoCapturer(corvid::Device("camera", "1")));
    camera_ = dynamic_cast<KRMTavlosVideoCapturer*>(capturer_.get());
    ASSERT_NE(camera_, nullptr);
    ASSERT_TRUE(engine_.SetVideoCapturer(camera_));
    ASSERT_TRUE(engine_.SetVideoCapture(true));
    camera_->SignalFrameCaptured.connect(&listener_, &FrameListener::OnFrame);
    onSignalingThread([&] { KRMTavlosTestPeer::setOutgoingVideoEngine(*tavlo_, &engine_); });
    KRMTavlosCameraSource source;
    source.hasCamera = [](plat::CameraPosition) { return true; };
    source.makeDevice = [this](plat::CameraPosition p) -> std::unique_ptr<plat::CaptureDevice> {
      return std::make_unique<HandCamera>(p, hand_, plat::kCameraOk);
    };
    local_ = KRMTavlosLocalVideoCapturer::initWithTavlo_cameraSource(tavlo_, source);
    local_->startCapturing();
    // deliver calls this callback and uses the queue stored with it, so a start that did not go
    // through must end the test here.
    ASSERT_TRUE(hand_->callback);
    // The first image gives the engine's capturer its size on the
    // signalling thread and is left out.
    deliver(0);
    // Setting the size is work for the signalling thread. Without waiting for it, a test's own
    // first image could be left out as well.
    settle();
    ASSERT_TRUE(listener_.frames.empty());
  }
  void TearDown() override {
    // The camera stops first so that no image is under way while the engine is taken from the call
    // and the capturer from the engine. The base fixture goes last because tavlo_ is still used
    // above.
    local_->stopCapturing();
    onSignalingThread([&] { KRMTavlosTestPeer::setOutgoingVideoEngine(*tavlo_, nullptr); });
    camera_->SignalFrameCaptured.disconnect(&listener_);
    engine_.SetVideoCapturer(nullptr);
    KRMTavlosMediaSideTest::TearDown();
  }
  // One synthetic picture with its number, delivered on the capture queue
  // as the camera does.
  void deliver(uint32_t number, int width = kWidth, int height = kHeight) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3 / 2, plat::FramePattern::kChroma);
    plat::FramePattern::Draw(number, bytes.data(), width, width, height);
    plat::CameraFrame image;
    image.data = bytes.data();
    image.size = bytes.size();
    image.width = width;
    image.height = height;
    image.planes[0] = {bytes.data(), width};
    image.planes[1] = {bytes.data() + static_cast<size_t>(width) * height, width};
    image.planeCount = 2;
    auto callback = hand_->callback;
    // The call returns after the callback has run, which keeps the local pixel buffer alive for it
    // and lets a test read the listener straight after deliver.
    hand_->queue->syncForTesting([&] { callback(image); });
  }
  std::vector<int32_t> numbersSeen() {
    std::vector<int32_t> out;
    // The number is read back from the pixels, so it proves which picture arrived and not merely
    // how many. The packed frame has no padding, so its width serves as the pitch.
    for (const auto& f : listener_.frames) out.push_back(plat::FramePattern::Read(f.bytes.data(), f.width, f.width, f.height));
    return out;
  }

  static constexpr int kWidth = 96;
  static constexpr int kHeight = 64;
  KRMTavlosDeviceManager devices_;
  // Declared before the engine and the listener, so it is destroyed after both; camera_ is a plain
  // pointer to the same object and owns nothing.
  std::unique_ptr<corvid::VideoCapturer> capturer_;
  KRMTavlosVideoCapturer* camera_ = nullptr;
  KRMTavlosMediaEngine engine_;
  FrameListener listener_;
  std::shared_ptr<HandCamera::Log> hand_ = std::make_shared<HandCamera::Log>();
  std::shared_ptr<KRMTavlosLocalVideoCapturer> local_;
};

TEST_F(KRMTavlosOutgoingVideoTest, ImagesGoOnFromTheCaptureQueueWhileTheSignallingThreadIsBusy) {
  // The signalling thread is held until the image has gone on: an image
  // that waited for it would never arrive.
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  // The posted function refers to locals of this test, so settle() below has to run before the
  // test returns.
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([&] {
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return release; });
  });
  deliver(7);
  deliver(8);
  // Taken while the signalling thread is still held, but compared after its release, so a failed
  // check cannot leave that thread waiting.
  const std::vector<int32_t> seen = numbersSeen();
  {
    std::lock_guard<std::mutex> g(lock);
    release = true;
  }
  cv.notify_all();
  settle();
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 8}));
  // Image 0 from SetUp counts as provided even though the listener never saw it; with 7 and 8 that
  // makes three.
  EXPECT_EQ(local_->imagesProvided(), 3u) << "the two and the first, which gave the size";
  ASSERT_FALSE(listener_.frames.empty());
  EXPECT_EQ(listener_.frames[0].rotation, 0) << "unrotated where the machine has no orientation";
}

// The capturer's formats are read on the signalling thread: an image of a
// new size has the size set there, and the images after it go on at it.
TEST_F(KRMTavlosOutgoingVideoTest, ANewSizeIsSetOnTheSignallingThreadBeforeItsImagesGoOn) {
  deliver(1);
  deliver(2, 128, 96);
  // Image 2 has a size the capturer does not know yet, so it is missing here. The last check, 1
  // and 3, shows that it was dropped and not just delayed.
  EXPECT_EQ(numbersSeen(), (std::vector<int32_t>{1}));
  settle();
  ASSERT_NE(camera_->GetCaptureFormat(), nullptr);
  EXPECT_EQ(camera_->GetCaptureFormat()->width, 128);
  EXPECT_EQ(camera_->GetCaptureFormat()->height, 96);
  deliver(3, 128, 96);
  ASSERT_EQ(listener_.frames.size(), 2u);
  EXPECT_EQ(listener_.frames[1].width, 128);
  EXPECT_EQ(numbersSeen(), (std::vector<int32_t>{1, 3}));
}

// Takes away one condition at a time and delivers an image in each state. Images 1 and 4 show that
// the path works before and after, so a missing number is due to the condition and not to a broken
// path.
TEST_F(KRMTavlosOutgoingVideoTest, OnlyAConnectedUnmutedCallWithAnEngineSendsImages) {
  deliver(1);
  onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 3); });
  deliver(2);  // media still starting
  onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 4); });
  onSignalingThread([&] { tavlo_->sigMuteOutgoingVideo(true); });
  deliver(3);  // muted
  onSignalingThread([&] { tavlo_->sigMuteOutgoingVideo(false); });
  deliver(4);
  // The call is still in state 4 and unmuted, so the missing engine alone has to hold image 5
  // back.
  onSignalingThread([&] { KRMTavlosTestPeer::setOutgoingVideoEngine(*tavlo_, nullptr); });
  deliver(5);  // the media session went
  // Images 2 and 3 do not turn up after 4 either: what is held back is discarded, not queued for
  // later.
  EXPECT_EQ(numbersSeen(), (std::vector<int32_t>{1, 4}));
}

}  // namespace
