#include "Platform/UI/EAGLLayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

class GLLayerView : public View {
 public:
  static std::shared_ptr<GLLayerView> view(Rect frame) { return make<GLLayerView>(frame); }
  LayerClass layerClass() const override { return &EAGLLayer::layer; }
  EAGLLayer& glLayer() const { return static_cast<EAGLLayer&>(*layer()); }
};

// A frame presented at the drawable's size shows in the window's render
// where the view is, at the screen's scale; a half-pixel of bounds is not
// part of the drawable.
TEST(EAGLLayerTest, APresentedFrameShowsWhereTheViewIs) {
  ASSERT_EQ(Screen::mainScreen()->scale(), 2);
  auto window = Window::windowWithFrame(RectMake(0, 0, 100, 60));
  window->setBackgroundColor(Color{1, 1, 1, 1});
  auto view = GLLayerView::view(RectMake(10, 10, 40.5f, 20));
  window->addSubview(view);
  EAGLLayer& layer = view->glLayer();
  ASSERT_EQ(layer.drawableWidth(), 81);
  ASSERT_EQ(layer.drawableHeight(), 40);
  const int w = layer.drawableWidth(), h = layer.drawableHeight();
  std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = x < w / 2 ? 0xffff0000u : 0xff0000ffu;
  ASSERT_TRUE(layer.presentPixels_width_height(frame, w, h));
  EXPECT_EQ(layer.presentedFrames(), 1);
  auto image = window->render(2)->makeImage();
  EXPECT_EQ(image->colorAt(30, 40), (Color{1, 0, 0, 1}));
  EXPECT_EQ(image->colorAt(90, 40), (Color{0, 0, 1, 1}));
  EXPECT_EQ(image->colorAt(10, 10), (Color{1, 1, 1, 1}));
  EXPECT_EQ(image->colorAt(30, 70), (Color{1, 1, 1, 1}));

  // After the view grows, the old frame is stretched over it until the next.
  view->setFrame(RectMake(0, 0, 100, 60));
  EXPECT_EQ(layer.drawableWidth(), 200);
  image = window->render(2)->makeImage();
  EXPECT_EQ(image->colorAt(10, 100), (Color{1, 0, 0, 1}));
  EXPECT_EQ(image->colorAt(190, 10), (Color{0, 0, 1, 1}));
}

// What a drawable keeps of a pixel by its colour format, and frames that
// do not describe their pixels are refused with the last one kept.
TEST(EAGLLayerTest, ColourFormatsAndRefusedFrames) {
  auto view = GLLayerView::view(RectMake(0, 0, 1, 1));
  EAGLLayer& layer = view->glLayer();
  EXPECT_FALSE(layer.drawableProperties().retainedBacking);
  struct Case {
    EAGLColorFormat format;
    uint32_t in, shown;
  } cases[] = {
      {EAGLColorFormat::RGBA8, 0xff123456u, 0xff123456u},
      {EAGLColorFormat::RGBA8, 0x80ff0000u, 0x80800000u},  // premultiplied for drawing
      {EAGLColorFormat::RGBA8, 0x00ffffffu, 0x00000000u},
      {EAGLColorFormat::RGB565, 0xff123456u, 0xff103452u},  // 0x12>>3=2, 0x34>>2=13, 0x56>>3=10
      {EAGLColorFormat::RGB565, 0x00ffffffu, 0xffffffffu},  // no alpha in 5-6-5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in);
    layer.setDrawableProperties(EAGLDrawableProperties{false, c.format});
    ASSERT_TRUE(layer.presentPixels_width_height({c.in}, 1, 1));
    EXPECT_EQ(layer.contents()->pixels().front(), c.shown);
  }
  const int64_t frames = layer.presentedFrames();
  const auto last = layer.contents();
  struct Bad {
    std::vector<uint32_t> pixels;
    int width, height;
  } bad[] = {{{1, 2, 3}, 2, 2}, {{}, 0, 0}, {{1}, -1, -1}, {{1, 2}, 2, 0}};
  for (const auto& b : bad) EXPECT_FALSE(layer.presentPixels_width_height(b.pixels, b.width, b.height));
  EXPECT_EQ(layer.presentedFrames(), frames);
  EXPECT_EQ(layer.contents(), last);
}

// A frame handed over shows the same as one copied, in both formats; one
// refused is left to its caller as it was.
TEST(EAGLLayerTest, AFrameHandedOverShowsAsOneCopied) {
  auto view = GLLayerView::view(RectMake(0, 0, 1.5f, 1));
  EAGLLayer& layer = view->glLayer();
  ASSERT_EQ(layer.drawableWidth(), 3);
  ASSERT_EQ(layer.drawableHeight(), 2);
  const std::vector<uint32_t> frame = {0xff123456u, 0x80ff0000u, 0x00ffffffu, 0x40204080u, 0xff000000u, 0xc0fefefeu};
  for (EAGLColorFormat format : {EAGLColorFormat::RGBA8, EAGLColorFormat::RGB565}) {
    layer.setDrawableProperties(EAGLDrawableProperties{false, format});
    ASSERT_TRUE(layer.presentPixels_width_height(frame, 3, 2));
    const std::vector<uint32_t> copied = layer.contents()->pixels();
    std::vector<uint32_t> handed = frame;
    ASSERT_TRUE(layer.presentPixels_width_height(std::move(handed), 3, 2));
    EXPECT_EQ(layer.contents()->pixels(), copied);
  }
  std::vector<uint32_t> refused = frame;
  EXPECT_FALSE(layer.presentPixels_width_height(std::move(refused), 2, 2));
  EXPECT_EQ(refused, frame);
}

// Every alpha with every colour value, in each channel, premultiplies to
// the rounded c * a / 255.
TEST(EAGLLayerTest, EveryAlphaAndColourPremultipliesRounded) {
  auto view = GLLayerView::view(RectMake(0, 0, 128, 128));
  EAGLLayer& layer = view->glLayer();
  ASSERT_EQ(layer.drawableWidth(), 256);
  ASSERT_EQ(layer.drawableHeight(), 256);
  auto pixel = [](uint32_t a, uint32_t c) { return (a << 24) | (c << 16) | ((255 - c) << 8) | (c ^ 0x5au); };
  std::vector<uint32_t> frame(256 * 256);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) frame[a * 256 + c] = pixel(a, c);
  ASSERT_TRUE(layer.presentPixels_width_height(frame, 256, 256));
  const auto& shown = layer.contents()->pixels();
  auto scaled = [](uint32_t c, uint32_t a) { return (c * a + 127) / 255; };
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t expected =
          (a << 24) | (scaled(c, a) << 16) | (scaled(255 - c, a) << 8) | scaled(c ^ 0x5au, a);
      ASSERT_EQ(shown[a * 256 + c], expected) << "alpha " << a << ", colour " << c;
    }
}

}  // namespace
}  // namespace plat
