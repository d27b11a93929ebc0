// A view button of a title, an optional subtitle and a down-arrow image,
// stacked by a directional layout (the account switcher title of the
// conversation list: title over arrow, centred).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Controls/KRFViewButton.h"

class KRFArrowedButton : public KRFViewButton {
 public:
  static void setDownArrowImage(std::shared_ptr<plat::Image> image);
  static std::shared_ptr<KRFArrowedButton> initWithTitle_arrowDirection(const std::string& title,
                                                                        KRFLayoutDirection direction) {
    return initWithTitle_subTitle_arrowDirection(title, "", direction);
  }
  // An empty subtitle shows none.
  static std::shared_ptr<KRFArrowedButton> initWithTitle_subTitle_arrowDirection(const std::string& title,
                                                                                 const std::string& subTitle,
                                                                                 KRFLayoutDirection direction);
  std::shared_ptr<plat::Label> labelView() const { return labelView_; }
  std::shared_ptr<plat::Label> subLabelView() const { return subLabelView_; }
  std::shared_ptr<plat::ImageView> arrowView() const { return arrowView_; }

 protected:
  KRFArrowedButton() = default;
  friend class plat::View;

 private:
  KRFLayoutDirection arrowDirection_{};
  std::shared_ptr<plat::Label> labelView_, subLabelView_;
  std::shared_ptr<plat::ImageView> arrowView_;
};
