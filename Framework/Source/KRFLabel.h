// A plain label with content edge insets: its text rectangle grows by them
// and it draws inside them.
//
// Main thread only.
#pragma once

#include "Platform/UI/Label.h"

struct KRFEdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const KRFEdgeInsets&, const KRFEdgeInsets&) = default;
};

class KRFLabel : public plat::Label {
 public:
  static std::shared_ptr<KRFLabel> labelWithFrame(plat::Rect frame) { return make<KRFLabel>(frame); }
  const KRFEdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(KRFEdgeInsets insets);
  plat::Rect textRectForBounds_limitedToNumberOfLines(plat::Rect bounds, int lines) const override;
  void drawTextInRect(plat::GraphicsContext& context, plat::Rect rect) override;

 protected:
  KRFLabel() = default;
  friend class plat::View;
  KRFEdgeInsets contentEdgeInsets_;
};
