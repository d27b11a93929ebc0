/*
 * Cuts frames off a free rectangle, one request after another. The frame calls turn a length, a
 * fraction or a size into a request for a single cutting step, which places the padded outer box
 * by alignment, returns the box less its padding, and then takes the box out of the shared
 * remainder. Each request therefore sees only what earlier ones left, and the order of calls
 * decides the layout. The split calls wrap the frame they cut in a new splitter with a remainder
 * of its own.
 */
#include "Common/Source/PlatformKit/KIPRectSplitter.h"

#include <algorithm>
#include <cmath>

using plat::Rect;
using plat::Size;

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::initWithRect_splitDirection(Rect rect, int32_t direction) {
  return std::shared_ptr<KIPRectSplitter>(new KIPRectSplitter(rect, direction));
}

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::splitterWithRect_splitDirection(Rect rect, int32_t direction) {
  return initWithRect_splitDirection(rect, direction);
}

Size KIPRectSplitter::remainderLessPadding(KIPPadding padding) const {
  return Size{remainingRect_.size.width - padding.left - padding.right,
              remainingRect_.size.height - padding.top - padding.bottom};
}

Rect KIPRectSplitter::frameForRemainder() { return frameForRemainderWithPadding(KIPPaddingZero); }

Rect KIPRectSplitter::frameForRemainderWithPadding(KIPPadding padding) {
  // The zero size is only a placeholder, as the flag makes the outer box the whole remainder.
  // Start alignment then moves the origin to the far edge: a horizontal remainder 100 wide with 10
  // of padding left and right gives a frame 80 wide and leaves a width of 0.
  return makeWithSize_padding_align_useRemainingSize_remainderAfterObject(Size{0, 0}, padding, KIPAlignZero, true,
                                                                         nullptr);
}

Rect KIPRectSplitter::frameForLength_padding_align(float length, KIPPadding padding, KIPAlign align) {
  // Across the split the request is the full remainder, and padding on top of that is cut back in
  // the cutting step. With a height of 50 and 5 above and below, min(60, 50) keeps the box at 50
  // and the frame is 40 high.
  const Size size = splitDirection_ == kKIPSplitDirectionHorizontal ? Size{length, remainingRect_.size.height}
                                                                     : Size{remainingRect_.size.width, length};
  return makeWithSize_padding_align_useRemainingSize_remainderAfterObject(size, padding, align, false, nullptr);
}

Rect KIPRectSplitter::frameForPercent(float fraction) {
  // The fraction is of what is left now, not of the first rectangle: asking twice for 0.5 of a
  // width of 100 gives 50, then 25.
  const Size size = splitDirection_ == kKIPSplitDirectionHorizontal
                        ? Size{std::round(fraction * remainingRect_.size.width), remainingRect_.size.height}
                        : Size{remainingRect_.size.width, std::round(fraction * remainingRect_.size.height)};
  return makeWithSize_padding_align_useRemainingSize_remainderAfterObject(size, KIPPaddingZero, KIPAlignZero, false,
                                                                         nullptr);
}

Rect KIPRectSplitter::frameForSize_padding_align(Size size, KIPPadding padding, KIPAlign align) {
  return makeWithSize_padding_align_useRemainingSize_remainderAfterObject(size, padding, align, false, nullptr);
}

Rect KIPRectSplitter::frameForSize_padding_align_remainderSplitter(Size size, KIPPadding padding, KIPAlign align,
                                                                   std::shared_ptr<KIPRectSplitter>* remainderSplitter) {
  // Filled in only when the frame leaves free space on both sides. A frame 20 wide centred in 0 to
  // 100 takes 40 to 60; this splitter keeps 0 to 40 and the new one gets 60 to 100.
  Rect after = plat::RectMake(-1, -1, 0, 0);
  const Rect frame =
      makeWithSize_padding_align_useRemainingSize_remainderAfterObject(size, padding, align, false, &after);
  if (remainderSplitter) *remainderSplitter = splitterWithRect_splitDirection(after, splitDirection_);
  return frame;
}

Rect KIPRectSplitter::makeWithSize_padding_align_useRemainingSize_remainderAfterObject(Size size, KIPPadding padding,
                                                                                       KIPAlign align,
                                                                                       bool useRemainingSize,
                                                                                       Rect* remainderAfterObject) {
  const float x = remainingRect_.origin.x;
  const float y = remainingRect_.origin.y;
  const float W = remainingRect_.size.width;
  const float H = remainingRect_.size.height;
  // A request larger than the remainder is silently cut to it.
  float outerWidth = std::min(size.width + padding.left + padding.right, W);
  float outerHeight = std::min(size.height + padding.top + padding.bottom, H);
  // The direction is a plain integer; with a value outside the enum the box keeps the size
  // computed from the request.
  if (useRemainingSize && (splitDirection_ == kKIPSplitDirectionHorizontal ||
                           splitDirection_ == kKIPSplitDirectionVertical)) {
    outerWidth = W;
    outerHeight = H;
  }
  float outerX = x;
  if (align.horizontal == 2) {
    outerX = x + (W - outerWidth);
  } else if (align.horizontal == 1) {
    // Rounding keeps the offset from the start whole. A box of 20 in a width of 101 is moved by 41
    // rather than 40.5, so 41 stays free before it and 40 after.
    outerX = x + std::round((W - outerWidth) * 0.5f);
  }
  float outerY = y;
  if (align.vertical == 2) {
    outerY = y + (H - outerHeight);
  } else if (align.vertical == 1) {
    outerY = y + std::round((H - outerHeight) * 0.5f);
  }
  const Rect outer = plat::RectMake(outerX, outerY, outerWidth, outerHeight);
  // Only the frame's size is rounded. The remainder shrinks by the unrounded box, so a width of
  // 33.4 returns a frame 33 wide and the next one starts 33.4 further on.
  const Rect frame = plat::RectMake(outerX + padding.left, outerY + padding.top,
                                    std::round(outerWidth - padding.left - padding.right),
                                    std::round(outerHeight - padding.top - padding.bottom));
  recalculateRemainingRect_align_remainderAfterObject(outer, align, remainderAfterObject);
  return frame;
}

void KIPRectSplitter::recalculateRemainingRect_align_remainderAfterObject(Rect outer, KIPAlign align,
                                                                          Rect* remainderAfterObject) {
  // Only the split axis shrinks. A 20 by 20 frame cut horizontally from 100 by 50 uses up a whole
  // 20 by 50 column, whatever its vertical alignment.
  Rect& r = remainingRect_;
  if (splitDirection_ == kKIPSplitDirectionHorizontal) {
    if (align.horizontal == 2) {
      // A frame at the end leaves the origin where it was; only the width gets smaller.
      r.size.width -= outer.size.width;
    } else if (align.horizontal == 0) {
      r.origin.x = outer.maxX();
      r.size.width -= outer.size.width;
    } else {
      // This has to come before the width is cut below, because r.maxX() still has to give the old
      // right edge. Without a receiver the part after the frame is given up.
      if (remainderAfterObject) {
        *remainderAfterObject = plat::RectMake(outer.maxX(), r.origin.y, r.maxX() - outer.maxX(), r.size.height);
      }
      r.size.width = outer.origin.x - r.origin.x;
    }
  } else {
    // The same three cases along y, used for every direction value other than horizontal.
    if (align.vertical == 2) {
      r.size.height -= outer.size.height;
    } else if (align.vertical == 0) {
      r.origin.y = outer.maxY();
      r.size.height -= outer.size.height;
    } else {
      if (remainderAfterObject) {
        *remainderAfterObject = plat::RectMake(r.origin.x, outer.maxY(), r.size.width, r.maxY() - outer.maxY());
      }
      r.size.height = outer.origin.y - r.origin.y;
    }
  }
}

// Insets both axes at once, unlike a cut, and moves the origin so that the remainder stays inside
// its old bounds.
void KIPRectSplitter::removePaddingFromRemainder(KIPPadding padding) {
  remainingRect_.origin.x += padding.left;
  remainingRect_.origin.y += padding.top;
  remainingRect_.size.width -= padding.left + padding.right;
  remainingRect_.size.height -= padding.top + padding.bottom;
}

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::toggleSplitDirection() {
  splitDirection_ = splitDirection_ == kKIPSplitDirectionHorizontal ? kKIPSplitDirectionVertical
                                                                     : kKIPSplitDirectionHorizontal;
  // Needs an owning shared_ptr, which the factories provide since the constructor is private.
  // Splitters already split off keep their old direction.
  return shared_from_this();
}

// The same alignment can differ by direction: KIPAlignTopCenter is centred for a horizontal split
// but not for a vertical one.
bool KIPRectSplitter::isCenteredAlongSplitDirection(KIPAlign align) const {
  return splitDirection_ == kKIPSplitDirectionHorizontal ? align.horizontal == 1 : align.vertical == 1;
}

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::splitByPercent(float fraction) {
  // The result starts with this splitter's direction, so columns inside a row need a toggle on the
  // returned splitter.
  return splitterWithRect_splitDirection(frameForPercent(fraction), splitDirection_);
}

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::splitByLength(float length) {
  return splitByLength_align(length, KIPAlignZero);
}

std::shared_ptr<KIPRectSplitter> KIPRectSplitter::splitByLength_align(float length, KIPAlign align) {
  return splitterWithRect_splitDirection(frameForLength_padding_align(length, KIPPaddingZero, align),
                                         splitDirection_);
}

Rect KIPRectSplitter::centeredRectForSize_inRect(Size size, Rect rect) {
  // The splitter is thrown away after one frame, so its direction has no effect on the result. A
  // 20 by 10 size in a 100 by 50 rectangle at the origin gives (40, 20, 20, 10).
  auto splitter = splitterWithRect_splitDirection(rect, kKIPSplitDirectionHorizontal);
  return splitter->frameForSize_padding_align(size, KIPPaddingZero, KIPAlignCenter);
}
