// A table section's header with one title on a light grey band, inset
// from the leading edge.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Label.h"

class KRASectionTitleHeaderView : public plat::View {
 public:
  static constexpr const char* kReuseIdentifier = "KRASectionTitleHeaderView";
  static std::shared_ptr<KRASectionTitleHeaderView> initWithReuseIdentifier(const std::string& reuseIdentifier);
  // The height of a one-line header, never below 20 points.
  static float fittedHeight();

  void updateTitle(const std::string& title);
  std::shared_ptr<plat::Label> label() const { return label_; }
  float widthInset() const { return widthInset_; }
  void setWidthInset(float inset);
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRASectionTitleHeaderView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> label_;
  std::string reuseIdentifier_;
  float widthInset_ = 5;
};
