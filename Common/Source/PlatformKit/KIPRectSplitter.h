// Lays out subviews by hand. A splitter keeps the still free part of a
// rectangle and a direction; every request takes one frame from either end
// of the free part (or from its middle), padded and aligned, and the free
// part gets smaller by that much. Splitting a frame taken this way gives
// nested rows and columns.
//
// Main thread only, during a view's layout pass.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Graphics/Geometry.h"

enum KIPSplitDirection : int32_t {
  kKIPSplitDirectionHorizontal = 0,  // frames side by side along x
  kKIPSplitDirectionVertical = 1,    // frames stacked along y
};

// Left, right, top, bottom (not the platform's edge-insets order).
struct KIPPadding {
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
};

// Vertical, then horizontal: 0 start (top / left), 1 centre, 2 end (bottom /
// right). Other values place a frame at the start and shrink the remainder
// as the centre does.
struct KIPAlign {
  int32_t vertical = 0;
  int32_t horizontal = 0;
};

inline constexpr KIPPadding KIPPaddingZero{0, 0, 0, 0};
inline constexpr KIPAlign KIPAlignZero{0, 0};
inline constexpr KIPAlign KIPAlignTopCenter{0, 1};
inline constexpr KIPAlign KIPAlignTopRight{0, 2};
inline constexpr KIPAlign KIPAlignCenterLeft{1, 0};
inline constexpr KIPAlign KIPAlignCenter{1, 1};
inline constexpr KIPAlign KIPAlignCenterRight{1, 2};
inline constexpr KIPAlign KIPAlignBottomLeft{2, 0};
inline constexpr KIPAlign KIPAlignBottomCenter{2, 1};
inline constexpr KIPAlign KIPAlignBottomRight{2, 2};

class KIPRectSplitter : public std::enable_shared_from_this<KIPRectSplitter> {
 public:
  static std::shared_ptr<KIPRectSplitter> splitterWithRect_splitDirection(plat::Rect rect, int32_t direction);
  static std::shared_ptr<KIPRectSplitter> initWithRect_splitDirection(plat::Rect rect, int32_t direction);

  plat::Rect remainingRect() const { return remainingRect_; }
  int32_t splitDirection() const { return splitDirection_; }

  plat::Size remainder() const { return remainingRect_.size; }
  plat::Size remainderLessPadding(KIPPadding padding) const;

  // The whole remainder as one frame.
  plat::Rect frameForRemainder();
  plat::Rect frameForRemainderWithPadding(KIPPadding padding);
  // A frame of `length` along the split direction, the whole remainder across it.
  plat::Rect frameForLength_padding_align(float length, KIPPadding padding, KIPAlign align);
  // The fraction of the remainder along the split direction.
  plat::Rect frameForPercent(float fraction);
  plat::Rect frameForSize_padding_align(plat::Size size, KIPPadding padding, KIPAlign align);
  // As above; `remainderSplitter`, when given, receives a splitter over the
  // part after a frame centred along the split direction (for any other
  // alignment its rectangle is (-1, -1, 0, 0)).
  plat::Rect frameForSize_padding_align_remainderSplitter(plat::Size size, KIPPadding padding, KIPAlign align,
                                                          std::shared_ptr<KIPRectSplitter>* remainderSplitter);

  void removePaddingFromRemainder(KIPPadding padding);
  // Returns the receiver so that calls chain.
  std::shared_ptr<KIPRectSplitter> toggleSplitDirection();
  bool isCenteredAlongSplitDirection(KIPAlign align) const;

  std::shared_ptr<KIPRectSplitter> splitByPercent(float fraction);
  std::shared_ptr<KIPRectSplitter> splitByLength(float length);
  std::shared_ptr<KIPRectSplitter> splitByLength_align(float length, KIPAlign align);

  // A frame of `size` centred in `rect`.
  static plat::Rect centeredRectForSize_inRect(plat::Size size, plat::Rect rect);

  // The one cutting step every request goes through.
  plat::Rect makeWithSize_padding_align_useRemainingSize_remainderAfterObject(plat::Size size, KIPPadding padding,
                                                                              KIPAlign align, bool useRemainingSize,
                                                                              plat::Rect* remainderAfterObject);
  void recalculateRemainingRect_align_remainderAfterObject(plat::Rect outer, KIPAlign align,
                                                           plat::Rect* remainderAfterObject);

 private:
  KIPRectSplitter(plat::Rect rect, int32_t direction) : remainingRect_(rect), splitDirection_(direction) {}
  plat::Rect remainingRect_;
  int32_t splitDirection_;
};
