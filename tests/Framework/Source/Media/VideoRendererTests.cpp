/*
 * Checks what KRFVideoRenderer draws by reading the pixels back from an offscreen framebuffer. A
 * test builds an I420 frame and hands it to the proxy; the renderer made on that proxy draws it
 * into the bound target, and the pixels come back as 32-bit values with alpha in the top byte.
 * Colour conversion is compared with ImageMagick's, while placement and padding are checked
 * through the renderer's vertex and texture coordinate arrays. The drawing tests need a headless
 * GL context, which has to be current before the renderer is set up.
 */
#include "Framework/Source/Media/KRFVideoRenderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/GL/GLContext.h"
#include "tests/Framework/Source/Media/TestTavlo.h"

namespace {

using rellix::test::FramePattern;
using rellix::test::makeFlatFrame;
using rellix::test::makeTestFrame;
using rellix::test::TestParticipant;
using rellix::test::TestTavlo;

// Decides whether a missing tool fails the test or skips it. The value must be exactly "true"; an
// unset variable or "1" means skip.
bool ciRun() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A renderer drawing the frames fed to its proxy into an offscreen target.
class RendererFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = plat::GLContext::headlessContext();
    if (!context_) {
      // FAIL and GTEST_SKIP both return from SetUp, and the test body is then not run. TearDown
      // still is, so it has to cope with a renderer and target that were never made.
      if (ciRun()) FAIL() << "no surfaceless EGL with OpenGL ES 2";
      GTEST_SKIP() << "no surfaceless EGL";
    }
    // GL calls act on the thread's current context, so this comes before the renderer and the
    // framebuffers are made.
    ASSERT_TRUE(context_->makeCurrent());
    tavlo_ = TestTavlo::make();
    proxy_ = KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(tavlo_, {});
    renderer_ = KRFVideoRenderer::initWithTavloVideoProxy(proxy_);
    ASSERT_TRUE(renderer_->resetState());
  }
  void TearDown() override {
    // The renderer and the target go while context_ still exists. Draining afterwards keeps blocks
    // queued by this test from running in the next one.
    renderer_.reset();
    target_.reset();
    plat::MainLoop::drainMainQueue();
  }
  // Draws `frame` (or only clears, when null) onto a target of that size.
  std::vector<uint32_t> draw(const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame, int width, int height) {
    // With null nothing new is fed, and the proxy keeps the frame it had. The mirroring test uses
    // this to draw the same picture a second time.
    if (frame) proxy_->didReceiveVideoFrame_forParticipant_atSpeakerIndex(frame, speaker_, 0);
    // The target is kept while the size stays the same, so repeated draws in one test share a
    // framebuffer.
    if (!target_ || target_->width() != width || target_->height() != height)
      target_ = plat::GLFramebuffer::framebufferWithSize(width, height);
    // Bound before drawFrame, so that the drawing lands in the target that readPixels reads below.
    target_->bind();
    renderer_->setSurfaceWidth_height(width, height);
    renderer_->drawFrame();
    return target_->readPixels();
  }

  std::shared_ptr<plat::GLContext> context_;
  std::shared_ptr<TestTavlo> tavlo_;
  std::shared_ptr<TestParticipant> speaker_ = std::make_shared<TestParticipant>("alex");
  std::shared_ptr<KRFTavloVideoProxy> proxy_;
  std::unique_ptr<KRFVideoRenderer> renderer_;
  std::unique_ptr<plat::GLFramebuffer> target_;
};

// An opaque pixel of luma 100 with neutral chroma (which 8 bits can only
// come near).
bool isGrey100(uint32_t p) {
  // Red, green and blue from a 0xAARRGGBB pixel. Neutral chroma would be 0.5, but the byte 128 is
  // 128/255, about 0.502, hence the tolerance of one step in the check below.
  const int channels[3] = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                           static_cast<int>(p & 0xff)};
  for (int c : channels)
    if (std::abs(c - 100) > 1) return false;
  return (p >> 24) == 0xff;
}

// A file that cannot be opened gives an empty vector, which the caller's size check then catches.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ImageMagick's own YCbCr to RGB (full-range BT.601) of a tightly packed
// I420 file.
std::vector<uint8_t> imageMagickRgb(const KRMTavloIncomingVideoFrame& frame) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::string base = "/tmp/rellix-video-oracle-" + std::to_string(getpid());
  const int w = static_cast<int>(frame.width()), h = static_cast<int>(frame.height());
  {
    // The stream lives in its own block so that it is closed, and its data written out, before
    // convert opens the file.
    std::ofstream out(base + ".yuv", std::ios::binary);
    // Rows are written without their padding, because the command line gives convert the picture
    // size but no pitch. A 160 × 120 frame makes 19200 + 4800 + 4800 = 28800 bytes.
    for (int r = 0; r < h; ++r) out.write(reinterpret_cast<const char*>(frame.yPlane() + r * frame.yPitch()), w);
    for (int r = 0; r < h / 2; ++r) out.write(reinterpret_cast<const char*>(frame.uPlane() + r * frame.uPitch()), w / 2);
    for (int r = 0; r < h / 2; ++r) out.write(reinterpret_cast<const char*>(frame.vPlane() + r * frame.vPitch()), w / 2);
  }
  const std::string command = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                              " -depth 8 -sampling-factor 4:2:0 yuv:" + base + ".yuv -depth 8 rgb:" + base + ".rgb";
  const int status = std::system(command.c_str());
  // If convert fails the result is empty. Both temporary files are removed either way.
  auto rgb = status == 0 ? readFile(base + ".rgb") : std::vector<uint8_t>{};
  unlink((base + ".yuv").c_str());
  unlink((base + ".rgb").c_str());
  return rgb;
}

struct PitchCase {
  int yPitch, uPitch, vPitch;
};

// Luma of every pixel differs from its neighbours (so a wrong Y pitch shows
// at once); chroma is smooth (so the two upsampling filters agree) but
// changes along rows and columns (so a V plane read at the U plane's pitch
// shears visibly).
TEST_F(RendererFixture, DrawsWhatImageMagickConvertsForThreePitchLayouts) {
  // The pipeline's status is grep's, so this is non-zero when convert is missing and also when
  // another program has that name.
  if (std::system("/usr/bin/convert -version 2>/dev/null | grep -q ImageMagick") != 0) {
    if (ciRun()) FAIL() << "ImageMagick is missing";
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  const int w = 160, h = 120;
  // The values stay inside a byte, so the casts lose nothing: luma runs from 40 to 209, U from 70
  // to 178 and V from 60 to 217.
  const FramePattern pattern{[](int x, int y) { return static_cast<uint8_t>(40 + (x * 7 + y * 13) % 170); },
                             [](int x, int y) { return static_cast<uint8_t>(70 + x + y / 2); },
                             [](int x, int y) { return static_cast<uint8_t>(60 + x / 2 + 2 * y); }};
  // First tight rows, then a V pitch wider than U's, then a U pitch wider than V's, so that mixing
  // up the two shows in either direction.
  const PitchCase cases[] = {{160, 80, 80}, {192, 96, 128}, {176, 112, 88}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitches " << c.yPitch << "/" << c.uPitch << "/" << c.vPitch);
    auto frame = makeTestFrame(w, h, c.yPitch, c.uPitch, c.vPitch, pattern);
    ASSERT_TRUE(frame);
    const auto expected = imageMagickRgb(*frame);
    // Stops here when the conversion failed or came out short, since the loop below indexes up to
    // 160 × 120 × 3 = 57600 bytes.
    ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * 3));
    const auto pixels = draw(frame, w, h);
    int worst = 0;
    // The outermost ring blends with the texture's padding and wraps; the
    // picture inside it is what is compared.
    for (int y = 1; y < h - 1; ++y) {
      for (int x = 1; x < w - 1; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y * w + x)];
        const uint8_t* e = &expected[static_cast<size_t>(3 * (y * w + x))];
        const int got[3] = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                            static_cast<int>(p & 0xff)};
        // worst is kept across the pixels of one layout, so the assertion stops at the first pixel
        // where a channel is more than 4 steps off.
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - e[k]));
        ASSERT_LE(worst, 4) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(RendererFixture, TexturesArePowersOfTwoAndCoordinatesHideThePadding) {
  draw(makeFlatFrame(640, 480, 100, 128, 128), 640, 480);
  // 1024 × 512 luma, 512 × 256 chroma: the frame reaches 640/1024 across
  // and 480/512 down in both.
  const float* yCoords = renderer_->scaledYTextureVertices();
  // Each array holds four corners as x, y pairs. Elements 0 and 1 are the corner at the frame's
  // far edges, 4 and 5 the opposite one at the origin.
  const float* cCoords = renderer_->scaledChromaTextureVertices();
  EXPECT_FLOAT_EQ(yCoords[0], 0.625f);
  EXPECT_FLOAT_EQ(yCoords[1], 0.9375f);
  EXPECT_FLOAT_EQ(cCoords[0], 0.625f);
  EXPECT_FLOAT_EQ(cCoords[1], 0.9375f);
  EXPECT_FLOAT_EQ(yCoords[4], 0.0f);
  EXPECT_FLOAT_EQ(yCoords[5], 0.0f);

  // A pitch change alone moves the coordinates but not the positions.
  const std::vector<float> positions(renderer_->triangleFanVertices(), renderer_->triangleFanVertices() + 8);
  auto padded = makeTestFrame(640, 480, 704, 352, 400, FramePattern{[](int, int) { return uint8_t{100}; },
                                                                    [](int, int) { return uint8_t{128}; },
                                                                    [](int, int) { return uint8_t{128}; }});
  const auto pixels = draw(padded, 640, 480);
  EXPECT_FLOAT_EQ(renderer_->scaledYTextureVertices()[0], 640.0f / 1024);
  // The chroma textures are as wide as the wider chroma row (400 → 512).
  EXPECT_FLOAT_EQ(renderer_->scaledChromaTextureVertices()[0], 320.0f / 512);
  EXPECT_EQ(std::vector<float>(renderer_->triangleFanVertices(), renderer_->triangleFanVertices() + 8), positions);
  // The middle pixel must be plain grey: luma or chroma read from the marker bytes would tint it
  // or change its brightness.
  EXPECT_TRUE(isGrey100(pixels[static_cast<size_t>(240 * 640 + 320)]));
}

// The frame's 4:3 over the surface's 16:9 is 0.75. Fit narrows the picture to 0.75 of the width;
// fill stretches the height to 1 / 0.75 = 1.333. That is a third too much, so auto falls back to
// fit at a limit of 0.3 and fills at 0.34.
TEST_F(RendererFixture, FitFillAndAutoPlaceA4By3FrameOnA16By9Surface) {
  struct Case {
    int32_t mode;
    float threshold;
    float xScale, yScale;
  } cases[] = {
      {KRFVideoRendererScalingModeFit, 0, 0.75f, 1},
      {KRFVideoRendererScalingModeFill, 0, 1, 1 / 0.75f},
      // Filling overhangs by a third of the surface's area.
      {KRFVideoRendererScalingModeAuto, 0.3f, 0.75f, 1},
      {KRFVideoRendererScalingModeAuto, 0.34f, 1, 1 / 0.75f},
  };
  auto frame = makeFlatFrame(640, 480, 100, 128, 128);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " threshold " << c.threshold);
    renderer_->setScalingMode(c.mode);
    renderer_->setMaxClippedAreaFraction(c.threshold);
    const auto pixels = draw(frame, 160, 90);
    const float* p = renderer_->triangleFanVertices();
    // The first corner is (x, -y) and the third (-x, y), so these two give both scales and show
    // that the picture is centred.
    EXPECT_NEAR(p[0], c.xScale, 1e-5);
    EXPECT_NEAR(p[1], -c.yScale, 1e-5);
    EXPECT_NEAR(p[4], -c.xScale, 1e-5);
    EXPECT_NEAR(p[5], c.yScale, 1e-5);
    // In fit the sides are background (transparent), in fill the picture.
    const uint32_t edge = pixels[static_cast<size_t>(45 * 160 + 2)];
    if (c.xScale < 1)
      EXPECT_EQ(edge, 0u);
    else
      EXPECT_TRUE(isGrey100(edge)) << std::hex << edge;
  }
}

TEST_F(RendererFixture, MirroringSwapsLeftAndRightFromTheNextDraw) {
  // Dark left half, bright right half.
  auto frame = makeTestFrame(64, 32, 64, 32, 32,
                             FramePattern{[](int x, int) { return static_cast<uint8_t>(x < 32 ? 30 : 220); },
                                          [](int, int) { return uint8_t{128}; }, [](int, int) { return uint8_t{128}; }});
  // With neutral chroma all three channels come close to the luma, so one of them is enough.
  auto blue = [](uint32_t p) { return static_cast<int>(p & 0xff); };
  auto pixels = draw(frame, 64, 32);
  // Columns 4 and 60 lie well away from the seam at 32, where filtering mixes the two halves.
  EXPECT_NEAR(blue(pixels[16 * 64 + 4]), 30, 1);
  EXPECT_NEAR(blue(pixels[16 * 64 + 60]), 220, 1);
  const std::vector<float> coords(renderer_->scaledYTextureVertices(), renderer_->scaledYTextureVertices() + 8);
  renderer_->setIsMirrored(true);
  pixels = draw(nullptr, 64, 32);
  EXPECT_NEAR(blue(pixels[16 * 64 + 4]), 220, 1);
  EXPECT_NEAR(blue(pixels[16 * 64 + 60]), 30, 1);
  // Mirroring leaves the texture coordinates as they were, so code that reads them need not allow
  // for it.
  EXPECT_EQ(std::vector<float>(renderer_->scaledYTextureVertices(), renderer_->scaledYTextureVertices() + 8), coords);
}

TEST_F(RendererFixture, WithoutAFrameOnlyTheBackgroundIsDrawn) {
  auto pixels = draw(nullptr, 8, 8);
  EXPECT_EQ(pixels[0], 0u);  // transparent black by default
  // Drawing the background does not count as rendered video.
  EXPECT_FALSE(renderer_->hasRenderedVideo());
  renderer_->setBackgroundColor(plat::Color{0, 0, 1, 1});
  pixels = draw(nullptr, 8, 8);
  // Element 27 is row 3, column 3 of the 8 × 8 target; opaque blue reads as 0xff0000ff.
  EXPECT_EQ(pixels[27], 0xff0000ffu);
}

TEST(VideoRendererTest, RoundsUpToPowersOfTwo) {
  // 1 << 30 is the largest power of two an int32_t can hold, so one more has no answer and gives
  // 0. Zero and negative input give 0 as well.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},     {1, 1},         {3, 4},         {640, 1024}, {512, 512},
                                               {240, 256}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 0}, {-4, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(KRFVideoRenderer::roundUpToPowerOfTwo(in), out) << in;
}

}  // namespace
