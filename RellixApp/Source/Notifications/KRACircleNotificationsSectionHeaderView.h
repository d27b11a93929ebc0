// A section title of the circle notifications card: the title over the
// section-title background, inset from the leading edge.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

class KRACircleNotificationsSectionHeaderView : public plat::View {
 public:
  static constexpr const char* kReuseIdentifier = "CustomizeCircleNotificationsViewSection";
  static std::shared_ptr<KRACircleNotificationsSectionHeaderView> init();
  // The height of a one-line title.
  static float fittedHeight();
  void updateTitle(const std::string& title);
  void setWidthInset(float inset);
  const std::shared_ptr<plat::Label>& titleLabel() const { return label_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRACircleNotificationsSectionHeaderView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> label_;
  float widthInset_ = 0;
};
