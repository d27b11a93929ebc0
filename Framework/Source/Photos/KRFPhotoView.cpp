/*
 * Shows a photo attachment at the width of its view, loading it when it is not cached, and stacks
 * several such views in a vertical strip. A new attachment or a changed width leads to
 * updateRequest, which either starts a load or blanks the view. At most one request is kept at a
 * time, and clearPhotoRequest ends the old one before another begins. The result is faded in as
 * the photo or as the error image shared by all views. The strip makes itself the delegate of its
 * photo views and passes their taps on.
 */
#include "Framework/Source/Photos/KRFPhotoView.h"

#include <cfloat>
#include <cmath>

#include "Common/Source/KRCAsyncRequest.h"
#include "Platform/UI/Animation.h"

namespace {

// One image for the whole class, null until set. Other methods compare the shown image with it to
// tell a failed load from a photo.
std::shared_ptr<plat::Image>& classErrorImage() {
  static std::shared_ptr<plat::Image> image;
  return image;
}

}  // namespace

void KRFPhotoView::setErrorImage(std::shared_ptr<plat::Image> image) { classErrorImage() = std::move(image); }
std::shared_ptr<plat::Image> KRFPhotoView::errorImage() { return classErrorImage(); }

plat::Size KRFPhotoView::sizeThatFits_photoAttachment(plat::Size size,
                                                      const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  if (!attachment) return plat::Size{0, 0};
  const float pw = static_cast<float>(attachment->width()), ph = static_cast<float>(attachment->height());
  // Written as negated comparisons so that a NaN side is turned away along with zero and negative
  // ones.
  if (!(size.width > 0) || !(size.height > 0) || !(pw > 0) || !(ph > 0)) return plat::Size{0, 0};
  // Never enlarged: fitted to the width, then to the height.
  plat::Size fitted{pw, ph};
  if (size.width < pw) fitted = plat::Size{size.width, size.width * ph / pw};
  // Compared with the height left after the width fit. A 400 x 300 photo in 200 x 100 first
  // becomes 200 x 150, then 133.3 x 100.
  if (size.height < fitted.height) fitted = plat::Size{size.height * pw / ph, size.height};
  return fitted;
}

std::shared_ptr<KRFPhotoView> KRFPhotoView::photoViewWithFrame(plat::Rect frame) {
  auto view = make<KRFPhotoView>(frame);
  view->activityIndicatorView_ =
      plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  // Added before the image view and so lies beneath it, where a photo covers it.
  view->addSubview(view->activityIndicatorView_);
  view->imageView_ = plat::ImageView::imageViewWithFrame(view->bounds());
  view->addSubview(view->imageView_);
  view->showPlaceHolder();
  view->tapRecognizer_ = plat::TapGestureRecognizer::tapGestureRecognizer();
  std::weak_ptr<KRFPhotoView> weak = view;
  view->tapRecognizer_->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (auto self = weak.lock()) self->didTapPhoto(recognizer);
  });
  // Taps stay off until setDelegate is given somebody to report them to.
  view->plat::View::setUserInteractionEnabled(false);
  return view;
}

// Cancels a load still running, as nobody is left to show its result.
KRFPhotoView::~KRFPhotoView() { clearPhotoRequest(); }

plat::Size KRFPhotoView::sizeThatFits(plat::Size size) const { return sizeThatFits_photoAttachment(size, photoAttachment_); }

void KRFPhotoView::setUserInteractionEnabled(bool enabled) {
  plat::View::setUserInteractionEnabled(enabled);
  // The recognizer sits on the image view inside this view, so both have to accept touches.
  imageView_->setUserInteractionEnabled(enabled);
}

void KRFPhotoView::setDelegate(const std::shared_ptr<KRFPhotoViewDelegate>& delegate) {
  if (delegate == delegate_.lock()) return;
  delegate_ = delegate;
  if (delegate) {
    // The flag keeps the recognizer from being added a second time when one delegate replaces
    // another.
    if (!tapAttached_) imageView_->addGestureRecognizer(tapRecognizer_);
    tapAttached_ = true;
    setUserInteractionEnabled(true);
  } else {
    if (tapAttached_) imageView_->removeGestureRecognizer(tapRecognizer_);
    tapAttached_ = false;
    setUserInteractionEnabled(false);
  }
}

void KRFPhotoView::setPhotoContentMode(int32_t mode) {
  if (mode == photoContentMode_) return;
  photoContentMode_ = mode;
  setNeedsLayout();
}

void KRFPhotoView::setPhotoAttachment(const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  if (attachment == photoAttachment_) return;
  photoAttachment_ = attachment;
  updateRequest();
}

void KRFPhotoView::updateRequest() {
  // An attachment with a zero side cannot be loaded at a width, so it is treated like none: the
  // load ends and the view goes blank.
  if (photoAttachment_ && photoAttachment_->width() != 0 && photoAttachment_->height() != 0) {
    requestPhoto();
  } else {
    clearPhotoRequest();
    showPlaceHolder();
  }
}

void KRFPhotoView::clearPhotoRequest() {
  if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
  if (photoRequest_) photoRequest_->cancel();
  photoRequest_.reset();
  requestedWidth_ = 0;
}

void KRFPhotoView::requestPhoto() {
  const auto wi = static_cast<int32_t>(bounds().size.width);
  // Before layout there is no width to ask for. The attachment is kept, and layoutSubviews comes
  // back here once the width has changed.
  if (wi < 1 || !photoAttachment_) return;
  clearPhotoRequest();
  if (auto cached = photoAttachment_->cachedPhotoForWidth(wi)) {
    showPhoto(cached);
    return;
  }
  const auto shown = imageView_->image();
  // A photo already on screen stays until the new one arrives. Only an empty view or one with the
  // error image is blanked, which also uncovers the indicator.
  if (!shown || shown == classErrorImage()) {
    showPlaceHolder();
    activityIndicatorView_->startAnimating();
  }
  // Set after clearPhotoRequest, which puts it back to 0; shouldUpdateRequest uses it to recognize
  // a load for the current width.
  requestedWidth_ = wi;
  std::weak_ptr<KRFPhotoView> weak = weakSelf<KRFPhotoView>();
  std::weak_ptr<plat::ImageView> weakImage = imageView_;
  photoRequest_ = photoAttachment_->photoForWidth_completionHandler(
      wi, [weak, weakImage](int32_t, std::shared_ptr<plat::Image> photo) {
        auto self = weak.lock();
        auto imageView = weakImage.lock();
        if (!self || !imageView) return;
        // Stops the indicator and drops the finished request, which would otherwise still count as
        // running.
        self->clearPhotoRequest();
        // The image is swapped inside the animation block so that the dissolve runs from the old
        // content to the new. A null photo means the load failed.
        plat::View::transitionWithView_duration_options_animations_completion(
            imageView, kCrossFadeSeconds, plat::kViewAnimationOptionTransitionCrossDissolve,
            [weak, photo] {
              auto view = weak.lock();
              if (!view) return;
              if (photo) {
                view->showPhoto(photo);
              } else {
                view->showError();
              }
            },
            nullptr);
      });
}

bool KRFPhotoView::shouldUpdateRequest() const {
  const float w = bounds().size.width;
  // Compared in whole points, as the request was made: going from 320.2 to 320.8 does not restart
  // a load for 320.
  const bool running = photoRequest_ && static_cast<int32_t>(w) == requestedWidth_;
  if (running || w == oldWidth_) return false;
  const auto shown = imageView_->image();
  if (!shown || shown == classErrorImage()) return true;
  // The image's own width in points.
  return shown->pixelWidth() / imageView_->layer()->contentsScale() < w;
}

void KRFPhotoView::showPhoto(const std::shared_ptr<plat::Image>& image) {
  imageView_->setContentMode(plat::ContentMode::ScaleAspectFit);
  imageView_->setImage(image, 1);
}

void KRFPhotoView::showError() {
  // The error image keeps its own size in the middle, so showPhoto has to set its fitting mode
  // again each time.
  imageView_->setContentMode(plat::ContentMode::Center);
  imageView_->setImage(classErrorImage());
}

void KRFPhotoView::showPlaceHolder() { imageView_->setImage(nullptr); }

void KRFPhotoView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  activityIndicatorView_->setCenter(plat::Point{b.minX() + b.size.width / 2, b.minY() + b.size.height / 2});
  const bool sized = photoAttachment_ && photoAttachment_->width() > 0 && photoAttachment_->height() > 0;
  // Without a positive photo size there is no ratio to work with, so the top-left mode falls back
  // to the full bounds. A mode that is neither of the two leaves the frame and clipping as they
  // are.
  if (photoContentMode_ == KRFPhotoContentModeFill || (photoContentMode_ == KRFPhotoContentModeAspectFromTopLeft && !sized)) {
    imageView_->setFrame(b);
    setClipsToBounds(false);
  } else if (photoContentMode_ == KRFPhotoContentModeAspectFromTopLeft) {
    // Never wider than the photo. In a view 400 wide, an 800 x 600 photo gets 400 x 300 and a 200
    // x 100 photo keeps its size. Whatever is taller than the view is clipped at the bottom.
    const float m = std::min(static_cast<float>(photoAttachment_->width()), b.size.width);
    imageView_->setFrame(plat::RectMake(b.minX(), b.minY(), m,
                                        m * photoAttachment_->height() / static_cast<float>(photoAttachment_->width())));
    setClipsToBounds(true);
  }
  if (shouldUpdateRequest()) updateRequest();
  // Recorded after the check above, which compares the new width with this one; the other way
  // round no change would ever be seen.
  oldWidth_ = b.size.width;
}

void KRFPhotoView::didTapPhoto(plat::GestureRecognizer& recognizer) {
  if (recognizer.state() != plat::kGestureRecognizerStateRecognized) return;
  if (auto delegate = delegate_.lock()) delegate->photoView_didSelectPhotoAttachment(*this, photoAttachment_);
}

// ---- Filmstrip ----------------------------------------------------------------

std::shared_ptr<KRFPhotoVerticalFilmstrip> KRFPhotoVerticalFilmstrip::filmstripWithFrame(plat::Rect frame) {
  auto strip = make<KRFPhotoVerticalFilmstrip>(frame);
  strip->configure();
  strip->setLayoutVerticalDirection(KRFLayoutDirectionForward);
  strip->setSubViewSizingMode(KRFSubviewSizingModeFit);
  return strip;
}

plat::Size KRFPhotoVerticalFilmstrip::sizeThatFitsWidth_verticalGap_photoAttachments(float width, float gap,
                                                                                     const Attachments& attachments) {
  // Besides giving the right answer, this keeps size() - 1 below from wrapping round to a huge
  // unsigned number.
  if (attachments.empty()) return plat::Size{0, 0};
  plat::Size total{0, 0};
  for (const auto& attachment : attachments) {
    // The height is left practically unlimited, so only the width shrinks a photo. With width 300
    // and gap 10, photos of 600 x 400 and 200 x 100 give 300 x 200 and 200 x 100, in all 300 x
    // 310. An attachment without a size adds no height, but its gap still counts.
    const plat::Size s = KRFPhotoView::sizeThatFits_photoAttachment(plat::Size{width, FLT_MAX}, attachment);
    total.width = std::max(total.width, s.width);
    total.height += s.height;
  }
  total.height += gap * static_cast<float>(attachments.size() - 1);
  return total;
}

float KRFPhotoVerticalFilmstrip::heightForWidth_verticalGap_photoAttachments(float width, float gap,
                                                                             const Attachments& attachments) {
  return sizeThatFitsWidth_verticalGap_photoAttachments(width, gap, attachments).height;
}

plat::Size KRFPhotoVerticalFilmstrip::sizeThatFits(plat::Size size) const {
  return sizeThatFitsWidth_verticalGap_photoAttachments(size.width, verticalGap(), photoAttachments_);
}

void KRFPhotoVerticalFilmstrip::setPhotoAttachments(const Attachments& attachments) {
  // The lists are compared by pointer and order, so equal photos in other attachment objects still
  // rebuild the strip.
  if (attachments == photoAttachments_) return;
  photoAttachments_ = attachments;
  // Walks a copy, because each removal changes the list of subviews.
  for (const auto& subview : std::vector<std::shared_ptr<plat::View>>(subviews())) subview->removeFromSuperview();
  auto self = std::dynamic_pointer_cast<KRFPhotoViewDelegate>(shared_from_this());
  for (const auto& attachment : photoAttachments_) {
    // The views start without a size, so no photo is requested until the layout gives them a
    // width.
    auto view = KRFPhotoView::photoViewWithFrame(plat::Rect{});
    view->setDelegate(self);
    view->setPhotoAttachment(attachment);
    addSubview(view);
  }
  setNeedsLayout();
}

void KRFPhotoVerticalFilmstrip::photoView_didSelectPhotoAttachment(KRFPhotoView&,
                                                                   const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  if (auto delegate = delegate_.lock()) delegate->photoVerticalFilmstrip_didSelectPhotoAttachment(*this, attachment);
}
