// The two small views of the in-call screen: the texture and logo behind
// everything, and the status line with its optional spinner that sits at
// the bottom of the free space.
//
// Main queue only, as every view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

class KRATavloBackgroundView : public plat::View {
 public:
  static std::shared_ptr<KRATavloBackgroundView> initWithFrame(plat::Rect frame);
  const std::shared_ptr<plat::ImageView>& backgroundTexture() const { return backgroundTexture_; }
  const std::shared_ptr<plat::ImageView>& backgroundLogo() const { return backgroundLogo_; }
  void layoutSubviews() override;

 protected:
  KRATavloBackgroundView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::ImageView> backgroundTexture_;
  std::shared_ptr<plat::ImageView> backgroundLogo_;
};

class KRATavloStatusMessageView : public plat::View {
 public:
  // Between the text and the spinner.
  static constexpr float kSpinnerGap = 6;
  // Around the text and spinner, the dark backing that keeps the grey text
  // readable over any picture or ground.
  static constexpr float kBackingInset = 8;

  static std::shared_ptr<KRATavloStatusMessageView> initWithFrame(plat::Rect frame);
  // Empty for none.
  const std::string& statusText() const;
  void setStatusText(const std::string& text);
  bool hasSpinner() const;
  void setHasSpinner(bool spinner);
  const std::shared_ptr<plat::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<plat::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
  const std::shared_ptr<plat::View>& backingView() const { return backingView_; }
  // Three lines of the status font: the height of its band.
  static float bandHeight();
  void layoutSubviews() override;

 protected:
  KRATavloStatusMessageView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::View> backingView_;
  std::shared_ptr<plat::Label> statusLabel_;
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicator_;
};
