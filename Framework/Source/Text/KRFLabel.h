// A plain label with content edge insets: its text rectangle grows by them
// and it draws inside them.
//
// Main thread only.
#pragma once

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Platform/UI/Label.h"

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
