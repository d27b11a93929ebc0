// A chat message's photo: fetched at the width it is shown (and again only
// when the view grows wider than the image it shows), with a placeholder,
// a spinner or the error image meanwhile; and the column of a message's
// photos that reports taps.
//
// Main thread only; fetch answers arrive on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Label.h"

// Only a shared_ptr to the request is held below, so the incomplete type is enough here; code that
// calls the request needs its full definition.
class KRCAsyncRequest;
// The delegate interface names the view before the view is defined, and the view in turn holds the
// delegate, so one of them has to be declared ahead.
class KRFPhotoView;
class KRFPhotoVerticalFilmstrip;

// The fixed int32_t base lets these values convert to the plain int32_t mode of KRFPhotoView
// without a cast; going back from int32_t to the enumeration needs one.
enum : int32_t { KRFPhotoContentModeFill = 0, KRFPhotoContentModeAspectFromTopLeft = 1 };

class KRFPhotoViewDelegate {
 public:
  virtual ~KRFPhotoViewDelegate() = default;
  virtual void photoView_didSelectPhotoAttachment(KRFPhotoView& view,
                                                  const std::shared_ptr<KRMPhotoAttachment>& attachment) = 0;
};

class KRFPhotoView : public plat::View {
 public:
  static constexpr double kCrossFadeSeconds = 0.3;

  static std::shared_ptr<KRFPhotoView> photoViewWithFrame(plat::Rect frame);
  // Static, so a layout can work out the size of a photo from its attachment before a view for it
  // exists.
  static plat::Size sizeThatFits_photoAttachment(plat::Size size, const std::shared_ptr<KRMPhotoAttachment>& attachment);
  static void setErrorImage(std::shared_ptr<plat::Image> image);
  static std::shared_ptr<plat::Image> errorImage();
  ~KRFPhotoView() override;

  plat::Size sizeThatFits(plat::Size size) const override;
  void setUserInteractionEnabled(bool enabled);
  // The result is null when no delegate is set or the delegate has been destroyed, so test it
  // before use. While the caller holds the returned pointer, the delegate stays alive.
  std::shared_ptr<KRFPhotoViewDelegate> delegate() const { return delegate_.lock(); }
  // Takes a shared_ptr but the member behind it is weak: the caller must keep its own reference,
  // or the delegate is gone by the time of a tap.
  void setDelegate(const std::shared_ptr<KRFPhotoViewDelegate>& delegate);
  int32_t photoContentMode() const { return photoContentMode_; }
  void setPhotoContentMode(int32_t mode);
  const std::shared_ptr<KRMPhotoAttachment>& photoAttachment() const { return photoAttachment_; }
  void setPhotoAttachment(const std::shared_ptr<KRMPhotoAttachment>& attachment);
  const std::shared_ptr<plat::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<plat::ActivityIndicatorView>& activityIndicatorView() const { return activityIndicatorView_; }
  int32_t requestedWidth() const { return requestedWidth_; }
  const std::shared_ptr<plat::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

  void updateRequest();
  void clearPhotoRequest();
  void requestPhoto();
  bool shouldUpdateRequest() const;
  void showPhoto(const std::shared_ptr<plat::Image>& image);
  void showError();
  void showPlaceHolder();
  void layoutSubviews() override;

 protected:
  // Not public, so outside code cannot build a bare view and goes through photoViewWithFrame; the
  // friend declaration gives plat::View access to the constructor.
  KRFPhotoView() = default;
  friend class plat::View;

 private:
  void didTapPhoto(plat::GestureRecognizer& recognizer);

  std::shared_ptr<plat::ActivityIndicatorView> activityIndicatorView_;
  std::shared_ptr<plat::ImageView> imageView_;
  int32_t requestedWidth_ = 0;
  std::shared_ptr<KRCAsyncRequest> photoRequest_;
  std::shared_ptr<KRMPhotoAttachment> photoAttachment_;
  int32_t photoContentMode_ = KRFPhotoContentModeFill;
  // Weak because a delegate may itself own this view, as a container of photos does; a strong
  // pointer would then keep both alive for good.
  std::weak_ptr<KRFPhotoViewDelegate> delegate_;
  std::shared_ptr<plat::TapGestureRecognizer> tapRecognizer_;
  bool tapAttached_ = false;
  float oldWidth_ = 0;
};

class KRFPhotoVerticalFilmstripDelegate {
 public:
  virtual ~KRFPhotoVerticalFilmstripDelegate() = default;
  virtual void photoVerticalFilmstrip_didSelectPhotoAttachment(
      KRFPhotoVerticalFilmstrip& filmstrip, const std::shared_ptr<KRMPhotoAttachment>& attachment) = 0;
};

// Being both a layout and a photo delegate lets the column receive the taps of photo views and
// pass them on through its own delegate interface, which names the filmstrip instead of the single
// view.
class KRFPhotoVerticalFilmstrip : public KRFVerticalLayout, public KRFPhotoViewDelegate {
 public:
  using Attachments = std::vector<std::shared_ptr<KRMPhotoAttachment>>;
  static std::shared_ptr<KRFPhotoVerticalFilmstrip> filmstripWithFrame(plat::Rect frame);
  static plat::Size sizeThatFitsWidth_verticalGap_photoAttachments(float width, float gap,
                                                                   const Attachments& attachments);
  static float heightForWidth_verticalGap_photoAttachments(float width, float gap, const Attachments& attachments);

  plat::Size sizeThatFits(plat::Size size) const override;
  // A reference to the member, not a copy: a later setPhotoAttachments can change the list behind
  // it, so copy it to keep the old one.
  const Attachments& photoAttachments() const { return photoAttachments_; }
  void setPhotoAttachments(const Attachments& attachments);
  std::shared_ptr<KRFPhotoVerticalFilmstripDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRFPhotoVerticalFilmstripDelegate> delegate) { delegate_ = std::move(delegate); }
  void photoView_didSelectPhotoAttachment(KRFPhotoView& view,
                                          const std::shared_ptr<KRMPhotoAttachment>& attachment) override;

 protected:
  KRFPhotoVerticalFilmstrip() = default;
  friend class plat::View;

 private:
  Attachments photoAttachments_;
  std::weak_ptr<KRFPhotoVerticalFilmstripDelegate> delegate_;
};
