// The photo lightbox: zoom limits from the photo, the view and the screen
// scale; the double-tap toggle; size changes that keep the centre point and
// the chosen zoom; and taps.
#include <gtest/gtest.h>

#include <cfloat>

#include "Framework/Source/Photos/KRFLightboxViewController.h"
#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Platform/Dispatch/MainLoop.h"

namespace {

// Gives the lightbox photos of known sizes and checks its zoom, its frames and its offsets. The
// views are set up by hand with a fixed screen scale of 2, then given an attachment and laid out,
// so the expected numbers follow from the sizes alone. The last test goes through the view
// controller and calls its tap handlers directly, so it covers what they do and not how gestures
// are recognised.
std::shared_ptr<KRMPhotoAttachment> photo(int32_t width, int32_t height) {
  return KRMPhotoAttachment::initWithUrl_width_height(std::string("https://photos.example/p.jpg"), width, height);
}

std::shared_ptr<KRFLightboxView> lightbox(float width, float height) {
  auto view = KRFLightboxView::initWithFrame(plat::Rect{{0, 0}, {width, height}});
  // A fixed scale makes 1 / 2 = 0.5 the zoom at which one photo pixel fills one screen pixel.
  view->setScreenScale(2);
  return view;
}

class LightboxTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
};

TEST_F(LightboxTest, ZoomLimitsComeFromThePhotoTheViewAndTheScreen) {
  const struct {
    const char* what;
    int32_t width, height;
    // The smaller of the two ratios decides the minimum: 320 / 3264 = 0.098 against 480 / 2448 =
    // 0.196, but 480 / 4000 = 0.12 against 320 / 1000 = 0.32. For the small photo both ratios
    // exceed 0.5, so the minimum is held there.
    float minimum, maximum;
  } cases[] = {
      {"a camera photo opens whole", 3264, 2448, 320.f / 3264, 0.5f},
      {"a small photo: minimum and maximum both 0.5", 200, 100, 0.5f, 0.5f},
      {"a tall photo fits its height", 1000, 4000, 480.f / 4000, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = lightbox(320, 480);
    view->setPhotoAttachment(photo(c.width, c.height));
    EXPECT_FLOAT_EQ(view->minimumZoomScale(), c.minimum);
    EXPECT_FLOAT_EQ(view->maximumZoomScale(), c.maximum);
    EXPECT_FLOAT_EQ(view->zoomScale(), c.minimum);
    view->toggleMinMaxZoom();
    EXPECT_FLOAT_EQ(view->zoomScale(), c.maximum);
    view->toggleMinMaxZoom();
    EXPECT_FLOAT_EQ(view->zoomScale(), c.minimum);
  }
}

TEST_F(LightboxTest, TheWholePhotoIsCentredAlongTheShortAxis) {
  auto view = lightbox(320, 480);
  view->setPhotoAttachment(photo(3264, 2448));
  view->layoutSubviews();
  const plat::Rect frame = view->photoView()->frame();
  EXPECT_NEAR(frame.origin.x, 0, 0.01);
  // 2448 * 320 / 3264 = 240, which leaves 120 points above and below.
  EXPECT_NEAR(frame.size.height, 2448 * 320.f / 3264, 0.01);
  EXPECT_NEAR(frame.origin.y, (480 - frame.size.height) / 2, 0.01);
}

TEST_F(LightboxTest, AnAttachmentWithoutASizeLeavesTheViewAsItWas) {
  auto view = lightbox(320, 480);
  auto first = photo(3264, 2448);
  view->setPhotoAttachment(first);
  // A zero width, a zero height and a null attachment are each refused; the earlier photo stays
  // with its zoom limits.
  for (auto bad : {photo(0, 100), photo(100, 0), std::shared_ptr<KRMPhotoAttachment>()}) {
    view->setPhotoAttachment(bad);
    EXPECT_EQ(view->photoAttachment(), first);
    EXPECT_FLOAT_EQ(view->minimumZoomScale(), 320.f / 3264);
  }
}

TEST_F(LightboxTest, RotatingKeepsTheCentrePointWhenZoomedInAndTheMinimumWhenNot) {
  auto view = lightbox(320, 480);
  view->setPhotoAttachment(photo(3264, 2448));
  view->layoutSubviews();
  view->toggleMinMaxZoom();  // one photo pixel per screen pixel
  // At zoom 0.5 the photo is 1632 by 1224 points, so this offset is within range in both
  // orientations and no edge shifts the centre.
  view->setContentOffset(plat::Point{500, 300});
  // Converts the middle of the visible area into the photo view's coordinates, so the point can be
  // compared although frame and offset have changed.
  auto centre = [&] {
    const plat::Rect b = view->bounds();
    return view->photoView()->convertPoint_fromView(
        plat::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, view);
  };
  const plat::Point before = centre();
  view->setFrame(plat::Rect{{0, 0}, {480, 320}});
  view->layoutSubviews();
  EXPECT_FLOAT_EQ(view->zoomScale(), 0.5f);
  EXPECT_NEAR(centre().x, before.x, 0.5);
  EXPECT_NEAR(centre().y, before.y, 0.5);

  // At the minimum it stays at the (new) minimum.
  view->toggleMinMaxZoom();
  EXPECT_FLOAT_EQ(view->zoomScale(), view->minimumZoomScale());
  // The minimum was 320 / 2448 = 0.131 in the wide frame and is 0.098 here, so the zoom has to go
  // down with it.
  view->setFrame(plat::Rect{{0, 0}, {320, 480}});
  view->layoutSubviews();
  EXPECT_FLOAT_EQ(view->zoomScale(), 320.f / 3264);
}

TEST_F(LightboxTest, ASingleTapClosesADoubleTapOnlyZooms) {
  int closes = 0;
  auto controller = KRFLightboxViewController::initWithPhotoAttachment_completion(
      photo(3264, 2448), [&](KRFLightboxViewController&) { ++closes; });
  controller->view()->setFrame(plat::Rect{{0, 0}, {320, 480}});
  auto view = controller->lightboxView();
  ASSERT_TRUE(view);
  view->setScreenScale(2);
  view->layoutSubviews();
  // Read after the scale and the layout are set, as both can change the limits.
  const float minimum = view->zoomScale();
  controller->didDoubleTap();
  EXPECT_EQ(closes, 0);
  EXPECT_GT(view->zoomScale(), minimum);
  controller->didTap();
  EXPECT_EQ(closes, 1);
}

}  // namespace
