// Photo views: the fitted sizes, fetching at the shown width and again only
// when the view grows past the image, the error image, taps only with a
// delegate, and the filmstrip's rebuild rule.
#include <gtest/gtest.h>

#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/GraphicsContext.h"

namespace {

// Checks the size arithmetic of photo views first, then their fetching, their error image and
// their taps, and last the reuse of views in a filmstrip. Attachments are made either from a
// picture held in memory, which a fetch can answer, or from a URL that nothing here can load. A
// fetch is followed through requestedWidth(), which is the width asked for while an answer is due
// and 0 otherwise. settle() delivers the answers, so what is checked before it is the waiting
// state.
std::shared_ptr<plat::Image> picture(float width, float height) {
  auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{width, height}, 1);
  context->setFillColor(plat::Color::rgba(0, 0.5, 1, 1));
  context->fillRect(plat::RectMake(0, 0, width, height));
  return context->makeImage();
}

// A block may queue another as it runs, so the queue is emptied several times.
void settle() {
  for (int i = 0; i < 5; ++i) plat::MainLoop::drainMainQueue();
}

class Taps : public KRFPhotoViewDelegate {
 public:
  void photoView_didSelectPhotoAttachment(KRFPhotoView&, const std::shared_ptr<KRMPhotoAttachment>&) override { ++taps; }
  int taps = 0;
};

TEST(PhotoViewTest, FittedSizesNeverEnlargeThePhoto) {
  auto wide = KRMPhotoAttachment::initWithUrl_width_height(std::string("https://example.com/p"), 1000, 500);
  auto square = KRMPhotoAttachment::initWithUrl_width_height(std::string("https://example.com/q"), 100, 100);
  auto unsized = KRMPhotoAttachment::initWithUrl_width_height(std::string("https://example.com/r"), 0, 100);
  const struct {
    plat::Size bounds;
    std::shared_ptr<KRMPhotoAttachment> attachment;
    plat::Size expected;
  } cases[] = {
      {{200, 300}, wide, {200, 100}},  {{200, 50}, wide, {100, 50}}, {{200, 300}, square, {100, 100}},
      {{200, 300}, unsized, {0, 0}},   {{0, 300}, wide, {0, 0}},     {{200, 300}, nullptr, {0, 0}},
  };
  // The factor is the smallest of the width ratio, the height ratio and 1. For 1000 by 500 in 200
  // by 50 it is min(0.2, 0.1) = 0.1, so 100 by 50; the 100 by 100 photo could double in width but
  // stays as it is. A zero side or a missing attachment gives 0 by 0.
  for (const auto& c : cases) {
    const plat::Size s = KRFPhotoView::sizeThatFits_photoAttachment(c.bounds, c.attachment);
    EXPECT_EQ(s, c.expected) << c.bounds.width << "x" << c.bounds.height;
  }
  // At width 200 the first photo is 100 high and the second keeps its 100, with one gap of 4
  // between them: 204.
  EXPECT_EQ(KRFPhotoVerticalFilmstrip::sizeThatFitsWidth_verticalGap_photoAttachments(200, 4, {wide, square}),
            (plat::Size{200, 100 + 4 + 100}));
  EXPECT_EQ(KRFPhotoVerticalFilmstrip::heightForWidth_verticalGap_photoAttachments(200, 4, {}), 0);
}

TEST(PhotoViewTest, APhotoIsFetchedAtItsWidthAndAgainOnlyWhenTheViewGrowsPastIt) {
  auto attachment = KRMPhotoAttachment::initWithPhoto(picture(100, 80));
  auto view = KRFPhotoView::photoViewWithFrame(plat::RectMake(0, 0, 100, 80));
  view->setPhotoAttachment(attachment);
  EXPECT_EQ(view->requestedWidth(), 100);
  EXPECT_TRUE(view->activityIndicatorView()->isAnimating()) << "the spinner while nothing shows";
  settle();
  EXPECT_EQ(view->requestedWidth(), 0);
  ASSERT_TRUE(view->imageView()->image());
  EXPECT_FALSE(view->activityIndicatorView()->isAnimating());
  // Finishes the layout left from the image's arrival, so the checks below depend on the frame
  // changes alone.
  view->layoutIfNeeded();

  view->setFrame(plat::RectMake(0, 0, 60, 48));
  // The frame alone is not enough for these checks: the layout pass has to run before the widths
  // are compared.
  view->layoutIfNeeded();
  EXPECT_EQ(view->requestedWidth(), 0) << "narrower: the image shown is wide enough";
  view->setFrame(plat::RectMake(0, 0, 200, 160));
  view->layoutIfNeeded();
  EXPECT_EQ(view->requestedWidth(), 200) << "wider than the 100-point image: fetched again";
  EXPECT_FALSE(view->activityIndicatorView()->isAnimating()) << "the old photo stays while the new one loads";
  // The request for 200 must be answered first, or the 0 expected below could not tell that no new
  // fetch was started.
  settle();

  view->setPhotoAttachment(attachment);
  EXPECT_EQ(view->requestedWidth(), 0) << "the same attachment again does nothing";
  view->setPhotoAttachment(KRMPhotoAttachment::initWithUrl_width_height(std::nullopt, 0, 0));
  EXPECT_FALSE(view->imageView()->image()) << "an unsized attachment shows the placeholder";
}

TEST(PhotoViewTest, AFailedFetchShowsTheErrorImage) {
  // Static and shared by all photo views, so it is cleared at the end of the test.
  KRFPhotoView::setErrorImage(picture(10, 10));
  // A URL with no photos client to fetch it: the answer has no image.
  auto view = KRFPhotoView::photoViewWithFrame(plat::RectMake(0, 0, 100, 80));
  // The size is valid, so the view does try to fetch; an unsized attachment would only show the
  // placeholder.
  view->setPhotoAttachment(KRMPhotoAttachment::initWithUrl_width_height(std::string("https://example.com/x"), 300, 200));
  settle();
  EXPECT_EQ(view->imageView()->image(), KRFPhotoView::errorImage());
  // The 10 by 10 error image is centred at its own size and not stretched over the view.
  EXPECT_EQ(view->imageView()->contentMode(), plat::ContentMode::Center);
  KRFPhotoView::setErrorImage(nullptr);
}

TEST(PhotoViewTest, TapsNeedADelegateAndTheFilmstripRebuildsOnlyForAnotherArray) {
  auto view = KRFPhotoView::photoViewWithFrame(plat::RectMake(0, 0, 100, 80));
  EXPECT_FALSE(view->isUserInteractionEnabled());
  EXPECT_TRUE(view->imageView()->gestureRecognizers().empty());
  auto taps = std::make_shared<Taps>();
  view->setDelegate(taps);
  EXPECT_TRUE(view->isUserInteractionEnabled());
  EXPECT_EQ(view->imageView()->gestureRecognizers().size(), 1u);
  // Taking the delegate away also removes the recogniser that setting it had added.
  view->setDelegate(nullptr);
  EXPECT_TRUE(view->imageView()->gestureRecognizers().empty());

  auto strip = KRFPhotoVerticalFilmstrip::filmstripWithFrame(plat::RectMake(0, 0, 200, 400));
  auto a = KRMPhotoAttachment::initWithUrl_width_height(std::string("u:a"), 10, 10);
  auto b = KRMPhotoAttachment::initWithUrl_width_height(std::string("u:b"), 10, 10);
  strip->setPhotoAttachments({a, b});
  ASSERT_EQ(strip->subviews().size(), 2u);
  // Holding the old view keeps its address in use, so a new view cannot be mistaken for it below.
  const auto first = strip->subviews()[0];
  // Another vector with the same two pointers: the arrays are compared by their elements.
  strip->setPhotoAttachments({a, b});
  EXPECT_EQ(strip->subviews()[0], first) << "an equal array keeps the views";
  strip->setPhotoAttachments({b});
  ASSERT_EQ(strip->subviews().size(), 1u);
  EXPECT_NE(strip->subviews()[0], first);
  EXPECT_EQ(std::static_pointer_cast<KRFPhotoView>(strip->subviews()[0])->photoAttachment(), b);
  // Delivers the answers to the fetches started here before the test ends.
  settle();
}

}  // namespace
