// The framework's busy spinner: a round image with the platform kit's
// flipping loading indicator over it, both centred, inside content insets
// (the tables' spinner and the pull-to-refresh view show it). The circle
// image is class-wide and set at start-up.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Controls/KIPLoadingIndicator.h"
#include "Platform/UI/Label.h"

class KRFActivityIndicator : public plat::View {
 public:
  static void setGreenCircleImage(std::shared_ptr<plat::Image> image);
  static std::shared_ptr<plat::Image> greenCircleImage();

  static std::shared_ptr<KRFActivityIndicator> initWithIndicatorSize(float size) {
    return initWithIndicatorSize_contentEdgeInsets(size, plat::EdgeInsets{});
  }
  static std::shared_ptr<KRFActivityIndicator> initWithIndicatorSize_contentEdgeInsets(float size,
                                                                                        plat::EdgeInsets insets);

  plat::EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  const std::shared_ptr<plat::ImageView>& greenCircleImageView() const { return greenCircleImageView_; }
  const std::shared_ptr<KIPLoadingIndicator>& loadingIndicator() const { return loadingIndicator_; }

  void startAnimating() { loadingIndicator_->startLoader(); }
  void stopAnimating() { loadingIndicator_->stopLoader(); }

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;
  // Taken out of its superview it stops.
  void willMoveToSuperview(const std::shared_ptr<plat::View>& superview) override;

 protected:
  KRFActivityIndicator() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::ImageView> greenCircleImageView_;
  std::shared_ptr<KIPLoadingIndicator> loadingIndicator_;
  plat::EdgeInsets contentEdgeInsets_{};
};
