// The first-run page's bottom panel: the blue get-started button and, under
// it, the line that tells an existing account signs in the same way, in a
// centred column 180 points wide on white.
//
// Main thread only, as every view.
#pragma once

#include <memory>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

class KRAGetStartedView : public KRFVerticalLayout {
 public:
  // The column's width; the side insets centre it in any panel width.
  static constexpr float kColumnWidth = 180;
  static constexpr float kTopInset = 15;
  static constexpr float kVerticalGap = 5;

  static std::shared_ptr<KRAGetStartedView> getStartedViewWithFrame(plat::Rect frame);
  std::shared_ptr<plat::Button> getStartedButton() const { return getStartedButton_; }
  std::shared_ptr<plat::Label> signInLabel() const { return signInLabel_; }
  void layoutSubviews() override;

 protected:
  KRAGetStartedView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Button> getStartedButton_;
  std::shared_ptr<plat::Label> signInLabel_;
};
