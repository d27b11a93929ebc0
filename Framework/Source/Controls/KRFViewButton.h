// Button whose content is an arbitrary view. It has a background image for
// each control state, content insets and an action closure; while an
// action is in progress the content is hidden and an activity indicator
// spins.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Label.h"

class KRFViewButton : public plat::Control {
 public:
  using ActionBlock = std::function<void(KRFViewButton& button)>;
  static std::shared_ptr<KRFViewButton> initWithFrame(plat::Rect frame);
  const char* appearanceKind() const override { return "KRFViewButton"; }

  // Disabled 2, selected 3, highlighted 1, otherwise 0 (checked in that order).
  static int imageIndexForState(uint32_t state);

  std::shared_ptr<plat::View> buttonView() const { return buttonView_; }
  void setButtonView(const std::shared_ptr<plat::View>& view);
  std::shared_ptr<plat::Image> backgroundImageForState(uint32_t state) const;
  void setBackgroundImage_forState(const std::shared_ptr<plat::Image>& image, uint32_t state);
  void setActionBlock(ActionBlock block) { actionBlock_ = std::move(block); }
  void didTouchUpInside();
  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  bool isActionInProgress() const { return isActionInProgress_; }
  void setIsActionInProgress(bool inProgress);
  void didUpdateControlState();
  plat::EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(plat::EdgeInsets insets);
  std::shared_ptr<plat::ImageView> backgroundImageView() const { return backgroundImageView_; }
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicator() const { return activityIndicator_; }

  plat::Size sizeThatFits(plat::Size size) const override;
  plat::Size intrinsicContentSize() const override { return sizeThatFits(plat::Size{}); }
  void layoutSubviews() override;

 protected:
  KRFViewButton() = default;
  friend class plat::View;
  void configureViewButton();

 private:
  std::shared_ptr<plat::View> buttonView_;
  std::shared_ptr<plat::ImageView> backgroundImageView_;
  std::array<std::shared_ptr<plat::Image>, 4> backgroundImages_{};
  plat::EdgeInsets contentEdgeInsets_{};
  bool isActionInProgress_ = false;
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicator_;
  ActionBlock actionBlock_;
};
