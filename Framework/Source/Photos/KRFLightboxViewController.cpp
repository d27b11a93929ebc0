/*
 * Shows one photo in a scroll view that zooms between the whole photo and one photo pixel per
 * device pixel. Setting an attachment sizes the photo view to the photo's pixel size, and every
 * fit after that is done by zoom scale alone. Each scroll or zoom stores the middle point and the
 * zoom, and a layout pass with a new size restores them. The controller builds the view and turns
 * a double tap into a zoom switch and a single tap into its completion.
 */
#include "Framework/Source/Photos/KRFLightboxViewController.h"

#include <algorithm>
#include <cfloat>

#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"

std::shared_ptr<KRFLightboxView> KRFLightboxView::initWithFrame(plat::Rect frame) {
  auto view = plat::View::make<KRFLightboxView>(frame);
  view->setBackgroundColor(plat::Color{0, 0, 0, 1});
  view->setShowsHorizontalScrollIndicator(false);
  view->setShowsVerticalScrollIndicator(false);
  view->photoView_ = KRFPhotoView::photoViewWithFrame(plat::Rect{});
  view->addSubview(view->photoView_);
  view->setDelegate(std::static_pointer_cast<plat::ScrollViewDelegate>(view));
  return view;
}

void KRFLightboxView::setPhotoAttachment(const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  if (attachment == photoAttachment_ || !attachment || attachment->width() <= 0 || attachment->height() <= 0) return;
  photoAttachment_ = attachment;
  // The photo view gets its frame before its attachment, because it asks for an image of its own
  // width and asks for nothing while that width is below 1.
  configureForPhotoSize(plat::Size{static_cast<float>(attachment->width()), static_cast<float>(attachment->height())});
  photoView_->setPhotoAttachment(attachment);
}

void KRFLightboxView::setPhoto(std::shared_ptr<plat::Image> photo) {
  // A plain image is wrapped in an attachment, so it takes the same path and the same size check.
  setPhotoAttachment(KRMPhotoAttachment::initWithPhoto(std::move(photo)));
}

void KRFLightboxView::configureForPhotoSize(plat::Size size) {
  // Zoom and transform go back to neutral first, since a frame set under a scaled transform would
  // give the photo view bounds other than the photo's size. The later scale sums read those
  // bounds.
  setZoomScale(1);
  photoView_->setTransform(plat::AffineTransform::identity());
  photoView_->setFrame(plat::Rect{{0, 0}, size});
  setContentSize(size);
  configureZoomScalesForCurrentBounds();
  setZoomScale(minimumZoomScale());
  centrePhotoView();
}

void KRFLightboxView::configureZoomScalesForCurrentBounds() {
  const plat::Size bounds = this->bounds().size;
  const plat::Size photo = photoView_->bounds().size;
  if (photo.width <= 0 || photo.height <= 0) return;
  float scale = screenScale_;
  if (scale <= 0) {
    auto screen = plat::Screen::mainScreen();
    scale = screen ? screen->scale() : 1;
  }
  // The most: one photo pixel per device pixel; the least: the whole photo.
  const float maximum = 1 / scale;
  // Including the maximum keeps the minimum from passing it, which the clamp in
  // recoverFromResizing relies on. On a 400 x 800 view at screen scale 2, a 2000 x 1000 photo gets
  // min(0.2, 0.8, 0.5) = 0.2. A 100 x 100 photo gets 0.5 for both limits, so it cannot be zoomed.
  const float minimum = std::min({bounds.width / photo.width, bounds.height / photo.height, maximum});
  setMaximumZoomScale(maximum);
  setMinimumZoomScale(minimum);
}

void KRFLightboxView::toggleMinMaxZoom() {
  // Any zoom above the minimum goes back to the whole photo; only the minimum itself leads to the
  // maximum.
  const float target = zoomScale() - minimumZoomScale() <= FLT_EPSILON ? maximumZoomScale() : minimumZoomScale();
  setZoomScale(target);
  centrePhotoView();
}

std::shared_ptr<plat::View> KRFLightboxView::viewForZoomingInScrollView(plat::ScrollView&) { return photoView_; }

void KRFLightboxView::scrollViewDidZoom(plat::ScrollView&) {
  centrePhotoView();
  // Skipped during a resize, as the zoom and offset set there would overwrite the very values
  // being restored.
  if (!isResizing_) prepareToResize();
}

void KRFLightboxView::scrollViewDidScroll(plat::ScrollView&) {
  if (!isResizing_) prepareToResize();
}

void KRFLightboxView::centrePhotoView() {
  // Centred along an axis where the zoomed photo is smaller than the view.
  const plat::Size b = bounds().size;
  const float z = zoomScale();
  const plat::Size photo{photoView_->bounds().size.width * z, photoView_->bounds().size.height * z};
  const float x = photo.width < b.width ? (b.width - photo.width) / 2 : 0;
  const float y = photo.height < b.height ? (b.height - photo.height) / 2 : 0;
  // A 2000 x 1000 photo at zoom 0.2 measures 400 x 200. In a 400 x 800 view x is 0 and y is 300,
  // so the centre is (200, 400).
  photoView_->setCenter(plat::Point{x + photo.width / 2, y + photo.height / 2});
}

void KRFLightboxView::prepareToResize() {
  const plat::Rect b = bounds();
  const plat::Point centre{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  // Kept in the photo view's own coordinates, which stay the same when the zoom changes.
  pointToCenterAfterResize_ = photoView_->convertPoint_fromView(centre, self<plat::View>());
  // Being at the minimum is stored as 0 rather than as a number, because the minimum itself
  // changes with the view's size and the whole photo should stay whole.
  scaleToRestoreAfterResize_ = zoomScale() - minimumZoomScale() <= FLT_EPSILON ? 0 : zoomScale();
}

void KRFLightboxView::recoverFromResizing() {
  isResizing_ = true;
  configureZoomScalesForCurrentBounds();
  // The new size may have moved the limits, so the old zoom is brought inside them.
  const float scale = std::clamp(scaleToRestoreAfterResize_ == 0 ? minimumZoomScale() : scaleToRestoreAfterResize_,
                                 minimumZoomScale(), maximumZoomScale());
  setZoomScale(scale);
  centrePhotoView();
  const plat::Point point =
      convertPoint_fromView(pointToCenterAfterResize_, std::static_pointer_cast<plat::View>(photoView_));
  const plat::Size b = bounds().size, content = contentSize();
  // The offset that puts the point mid-view is held inside the content. With a content width of
  // 1000 and a view width of 400, a point at 700 gives 500, while one at 900 gives 700 and is held
  // to 600.
  setContentOffset(plat::Point{std::clamp(point.x - b.width / 2, 0.f, std::max(0.f, content.width - b.width)),
                               std::clamp(point.y - b.height / 2, 0.f, std::max(0.f, content.height - b.height))});
  isResizing_ = false;
}

void KRFLightboxView::layoutSubviews() {
  plat::ScrollView::layoutSubviews();
  const plat::Size size = bounds().size;
  // A new size: the remembered centre and zoom come back (they were taken
  // at the last scroll or zoom, before the size changed).
  const bool resized = size.width != laidOutSize_.width || size.height != laidOutSize_.height;
  if (photoAttachment_ && resized && size.width > 0 && size.height > 0) {
    // A pass at zero size is recorded too, so the next real size starts again from the whole
    // photo.
    if (laidOutSize_.width > 0 && laidOutSize_.height > 0) {
      recoverFromResizing();
    } else {
      // The first real size: the whole photo.
      configureZoomScalesForCurrentBounds();
      setZoomScale(minimumZoomScale());
      prepareToResize();
    }
  }
  laidOutSize_ = size;
  centrePhotoView();
}

std::shared_ptr<KRFLightboxViewController> KRFLightboxViewController::initWithPhotoAttachment_completion(
    std::shared_ptr<KRMPhotoAttachment> attachment, Completion completion) {
  std::shared_ptr<KRFLightboxViewController> controller(new KRFLightboxViewController());
  controller->photoAttachment_ = std::move(attachment);
  controller->completion_ = std::move(completion);
  return controller;
}

void KRFLightboxViewController::loadView() {
  auto view = KRFLightboxView::initWithFrame(plat::Rect{});
  view->setPhotoAttachment(photoAttachment_);
  // The actions hold the controller weakly, since it owns the view, which in turn keeps the
  // recognizers.
  std::weak_ptr<KRFLightboxViewController> weak =
      weakSelf<KRFLightboxViewController>();
  auto doubleTap = plat::TapGestureRecognizer::tapGestureRecognizer();
  doubleTap->setNumberOfTapsRequired(2);
  doubleTap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->didDoubleTap();
  });
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  // Without this the first tap of a double tap would already call the completion.
  tap->requireGestureRecognizerToFail(doubleTap);
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->didTap();
  });
  view->addGestureRecognizer(doubleTap);
  view->addGestureRecognizer(tap);
  lightboxView_ = view;
  setView(view);
}

void KRFLightboxViewController::didTap() {
  if (completion_) completion_(*this);
}

void KRFLightboxViewController::didDoubleTap() {
  if (auto view = lightboxView_.lock()) view->toggleMinMaxZoom();
}
