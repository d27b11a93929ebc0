// The lightbox: one chat photo full screen on black, zoomable and
// scrollable. Tapping twice switches from fitting the photo to the screen
// to showing it at its native resolution and back; a single tap (once it
// is not a double tap) calls
// the completion, which closes it. After a resize the photo point that
// was mid-screen is mid-screen again, at the zoom the user had. On the desktop,
// Ctrl+wheel zooms as a pinch does.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/ScrollView.h"

class KRFPhotoView;
class KRMPhotoAttachment;
namespace plat {
class Image;
}

class KRFLightboxView : public plat::ScrollView, public plat::ScrollViewDelegate {
 public:
  static std::shared_ptr<KRFLightboxView> initWithFrame(plat::Rect frame);
  const std::shared_ptr<KRMPhotoAttachment>& photoAttachment() const { return photoAttachment_; }
  // Ignored for the same attachment or one without a positive size.
  void setPhotoAttachment(const std::shared_ptr<KRMPhotoAttachment>& attachment);
  void setPhoto(std::shared_ptr<plat::Image> photo);
  void toggleMinMaxZoom();
  const std::shared_ptr<KRFPhotoView>& photoView() const { return photoView_; }
  // The screen's points per pixel the maximum zoom is made for.
  void setScreenScale(float scale) { screenScale_ = scale > 0 ? scale : 1; }

  std::shared_ptr<plat::View> viewForZoomingInScrollView(plat::ScrollView&) override;
  void scrollViewDidZoom(plat::ScrollView&) override;
  void scrollViewDidScroll(plat::ScrollView&) override;
  void layoutSubviews() override;

 protected:
  KRFLightboxView() = default;
  friend class plat::View;

 private:
  void configureForPhotoSize(plat::Size size);
  void configureZoomScalesForCurrentBounds();
  void prepareToResize();
  void recoverFromResizing();
  void centrePhotoView();

  std::shared_ptr<KRMPhotoAttachment> photoAttachment_;
  std::shared_ptr<KRFPhotoView> photoView_;
  plat::Point pointToCenterAfterResize_;
  float scaleToRestoreAfterResize_ = 0;  // 0: the minimum
  plat::Size laidOutSize_;
  bool isResizing_ = false;
  float screenScale_ = 0;
};

class KRFLightboxViewController : public KRFViewController {
 public:
  using Completion = std::function<void(KRFLightboxViewController&)>;
  static std::shared_ptr<KRFLightboxViewController> initWithPhotoAttachment_completion(
      std::shared_ptr<KRMPhotoAttachment> attachment, Completion completion);
  void loadView() override;
  void didTap();
  void didDoubleTap();
  std::shared_ptr<KRFLightboxView> lightboxView() const { return lightboxView_.lock(); }

 protected:
  KRFLightboxViewController() = default;

 private:
  std::weak_ptr<KRFLightboxView> lightboxView_;
  std::shared_ptr<KRMPhotoAttachment> photoAttachment_;
  Completion completion_;
};
