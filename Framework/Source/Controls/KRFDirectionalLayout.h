// Lays its visible subviews out in a row, a column or both. Each axis is set
// up on its own (which way it runs, how items align, the space between
// them); insets keep the content off the edges, a mode decides the
// container's own size, gaps may shrink when space is short, and the final
// subview may stretch over what is left.
// Frame-based; sizeThatFits answers by the same rules.
//
// Main thread only, as every view.
#pragma once

#include <cstdint>

#include "Platform/UI/View.h"

enum : uint16_t { KRFLayoutDirectionBackward = 0, KRFLayoutDirectionNone = 1, KRFLayoutDirectionForward = 2 };
enum : uint16_t { KRFLayoutAlignmentLeading = 0, KRFLayoutAlignmentCenter = 1, KRFLayoutAlignmentTrailing = 2 };
enum : int32_t { KRFSubviewSizingModeCurrentSize = 0, KRFSubviewSizingModeFill = 1, KRFSubviewSizingModeFit = 2 };

struct KRFLayoutDirection {
  uint16_t verticalDirection = 0;
  uint16_t horizontalDirection = 0;
  friend bool operator==(const KRFLayoutDirection&, const KRFLayoutDirection&) = default;
};
struct KRFLayoutGap {
  float horizontalGap = 0;
  float verticalGap = 0;
  friend bool operator==(const KRFLayoutGap&, const KRFLayoutGap&) = default;
};
struct KRFEdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const KRFEdgeInsets&, const KRFEdgeInsets&) = default;
};

class KRFDirectionalLayout : public plat::View {
 public:
  static std::shared_ptr<KRFDirectionalLayout> layoutWithFrame(plat::Rect frame);

  KRFLayoutDirection layoutDirection() const { return layoutDirection_; }
  void setLayoutDirection(KRFLayoutDirection direction);
  KRFLayoutDirection subViewAlignment() const { return subViewAlignment_; }
  void setSubViewAlignment(KRFLayoutDirection alignment);
  KRFLayoutGap gap() const { return gap_; }
  void setGap(KRFLayoutGap gap);
  bool isCompressedGap() const { return isCompressedGap_; }
  void setIsCompressedGap(bool on);
  int32_t subViewSizingMode() const { return subViewSizingMode_; }
  void setSubViewSizingMode(int32_t mode) { subViewSizingMode_ = mode; }  // stores only
  void setSubviewSizingMode(int32_t mode);                                // stores and lays out
  KRFEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(KRFEdgeInsets insets);
  bool doesLastSubviewFillRemainingFrame() const { return doesLastSubviewFillRemainingFrame_; }
  void setDoesLastSubviewFillRemainingFrame(bool on);
  size_t visibleSubiewCount() const;
  // Whether a setter asked for a layout since the last pass.
  bool layoutRequested() const { return layoutRequested_; }

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRFDirectionalLayout() = default;
  friend class plat::View;
  virtual void configure();
  void requestLayout();

 private:
  KRFLayoutDirection layoutDirection_;
  KRFLayoutDirection subViewAlignment_;
  KRFLayoutGap gap_;
  bool isCompressedGap_ = false;
  int32_t subViewSizingMode_ = 0;
  KRFEdgeInsets contentEdgeInsets_;
  bool doesLastSubviewFillRemainingFrame_ = false;
  bool layoutRequested_ = false;
};

// A left-to-right row, centred.
class KRFHorizontalLayout : public KRFDirectionalLayout {
 public:
  static std::shared_ptr<KRFHorizontalLayout> layoutWithFrame(plat::Rect frame);
  uint16_t layoutHorizontalDirection() const { return layoutDirection().horizontalDirection; }
  void setLayoutHorizontalDirection(uint16_t direction);
  float horizontalGap() const { return gap().horizontalGap; }
  void setHorizontalGap(float gap);

 protected:
  KRFHorizontalLayout() = default;
  friend class plat::View;
  void configure() override;
};

// A top-to-bottom column, centred.
class KRFVerticalLayout : public KRFDirectionalLayout {
 public:
  static std::shared_ptr<KRFVerticalLayout> layoutWithFrame(plat::Rect frame);
  uint16_t layoutVerticalDirection() const { return layoutDirection().verticalDirection; }
  void setLayoutVerticalDirection(uint16_t direction);
  float verticalGap() const { return gap().verticalGap; }
  void setVerticalGap(float gap);

 protected:
  KRFVerticalLayout() = default;
  friend class plat::View;
  void configure() override;
};
