/*
 * A splitter holds a rectangle and hands out frames cut from it, keeping what is left for the next
 * cut. The direction decides whether cuts run along the width or the height, and the alignment
 * decides which end they come from. Every cut changes the splitter, so the expected values in each
 * test build on the calls before them and the order matters.
 */
#include "Common/Source/PlatformKit/KIPRectSplitter.h"

#include <gtest/gtest.h>

#include <ostream>

namespace plat {
// Placed in the namespace of Rect so that GoogleTest finds it by argument-dependent lookup and
// prints coordinates in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
}  // namespace plat

namespace {

using plat::RectMake;
using plat::SizeMake;

TEST(KIPRectSplitterTest, CutsARowFromBothEnds) {
  auto row = KIPRectSplitter::splitterWithRect_splitDirection(RectMake(0, 0, 320, 44), kKIPSplitDirectionHorizontal);
  EXPECT_EQ(row->frameForLength_padding_align(44, KIPPaddingZero, KIPAlignCenterLeft), RectMake(0, 0, 44, 44));
  EXPECT_EQ(row->remainingRect(), RectMake(44, 0, 276, 44));
  // The second alignment field set to 2 cuts from the right end: 44 + 276 - 30 = 290. The origin
  // of the remainder stays at 44 and only its width shrinks.
  EXPECT_EQ(row->frameForLength_padding_align(30, KIPPaddingZero, KIPAlign{0, 2}), RectMake(290, 0, 30, 44));
  EXPECT_EQ(row->remainingRect(), RectMake(44, 0, 246, 44));
  EXPECT_EQ(row->remainder(), SizeMake(246, 44));
}

TEST(KIPRectSplitterTest, OversizedCutsAreClampedButNegativeWidthsAreNot) {
  auto row = KIPRectSplitter::initWithRect_splitDirection(RectMake(0, 0, 60, 10), kKIPSplitDirectionHorizontal);
  // Asking for 100 out of 60 gives 60 and leaves a remainder of zero width at the far edge.
  EXPECT_EQ(row->frameForLength_padding_align(100, KIPPaddingZero, KIPAlignZero), RectMake(0, 0, 60, 10));
  EXPECT_EQ(row->remainingRect(), RectMake(60, 0, 0, 10));
  EXPECT_EQ(row->frameForLength_padding_align(5, KIPPaddingZero, KIPAlignZero).size.width, 0);
  // Padding is taken off after the clamping and without a floor: 0 - 2 - 2 = -4. A caller can
  // therefore receive a negative width.
  EXPECT_EQ(row->frameForLength_padding_align(5, KIPPadding{2, 2, 0, 0}, KIPAlignZero).size.width, -4);
}

TEST(KIPRectSplitterTest, CentringRoundsHalvesAwayFromZero) {
  auto row = KIPRectSplitter::initWithRect_splitDirection(RectMake(10, 0, 100, 20), kKIPSplitDirectionHorizontal);
  const plat::Rect frame = row->frameForSize_padding_align(SizeMake(21, 20), KIPPaddingZero, KIPAlignCenter);
  EXPECT_EQ(frame, RectMake(50, 0, 21, 20));  // 10 + round(39.5)
  // The part before a centred frame stays the remainder.
  EXPECT_EQ(row->remainingRect(), RectMake(10, 0, 40, 20));
  EXPECT_EQ(KIPRectSplitter::centeredRectForSize_inRect(SizeMake(10, 10), RectMake(0, 0, 30, 31)),
            RectMake(10, 11, 10, 10));  // round(10.5) = 11
}

TEST(KIPRectSplitterTest, RemainderWithPaddingTakesEverything) {
  auto row = KIPRectSplitter::initWithRect_splitDirection(RectMake(0, 0, 100, 40), kKIPSplitDirectionHorizontal);
  // Only measures; the remainder is untouched, which is why the next call still returns the full
  // area. The padding fields are left, right, top and bottom.
  EXPECT_EQ(row->remainderLessPadding(KIPPadding{5, 5, 2, 2}), SizeMake(90, 36));
  EXPECT_EQ(row->frameForRemainderWithPadding(KIPPadding{5, 5, 2, 2}), RectMake(5, 2, 90, 36));
  // The padding is used up along with the frame, leaving zero width at the right edge.
  EXPECT_EQ(row->remainingRect(), RectMake(100, 0, 0, 40));

  auto column = KIPRectSplitter::initWithRect_splitDirection(RectMake(0, 0, 100, 40), kKIPSplitDirectionVertical);
  EXPECT_EQ(column->frameForRemainder(), RectMake(0, 0, 100, 40));
  EXPECT_EQ(column->remainingRect(), RectMake(0, 40, 100, 0));
}

TEST(KIPRectSplitterTest, ColumnsCutTopAndBottomAndHandOutTheRestAfterACentredFrame) {
  auto column = KIPRectSplitter::initWithRect_splitDirection(RectMake(0, 0, 50, 100), kKIPSplitDirectionVertical);
  // The cut uses up 2 + 10 + 3 = 15 of the height, while left and right padding narrow the frame
  // from 50 to 48.
  EXPECT_EQ(column->frameForLength_padding_align(10, KIPPadding{1, 1, 2, 3}, KIPAlignZero), RectMake(1, 2, 48, 10));
  EXPECT_EQ(column->remainingRect(), RectMake(0, 15, 50, 85));
  EXPECT_EQ(column->frameForLength_padding_align(5, KIPPaddingZero, KIPAlignBottomLeft), RectMake(0, 95, 50, 5));
  EXPECT_EQ(column->remainingRect(), RectMake(0, 15, 50, 80));

  std::shared_ptr<KIPRectSplitter> after;
  // The remaining height is 80 from y = 15, so the frame starts at 15 + (80 - 20) / 2 = 45. This
  // splitter keeps the 30 above it, and the new one receives the 30 below, from 65 to 95.
  const plat::Rect frame =
      column->frameForSize_padding_align_remainderSplitter(SizeMake(20, 20), KIPPaddingZero, KIPAlignCenter, &after);
  EXPECT_EQ(frame, RectMake(15, 45, 20, 20));
  EXPECT_EQ(column->remainingRect(), RectMake(0, 15, 50, 30));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->remainingRect(), RectMake(0, 65, 50, 30));
  EXPECT_EQ(after->splitDirection(), kKIPSplitDirectionVertical);

  std::shared_ptr<KIPRectSplitter> none;
  column->frameForSize_padding_align_remainderSplitter(SizeMake(5, 5), KIPPaddingZero, KIPAlignZero, &none);
  // For a cut that is not centred, the output is still a splitter and not null, but it holds an
  // empty rectangle at (-1, -1).
  EXPECT_EQ(none->remainingRect(), RectMake(-1, -1, 0, 0));
}

TEST(KIPRectSplitterTest, PercentsNestedSplittersAndToggling) {
  auto row = KIPRectSplitter::initWithRect_splitDirection(RectMake(0, 0, 99, 10), kKIPSplitDirectionHorizontal);
  auto left = row->splitByPercent(0.5f);  // round(49.5) = 50
  EXPECT_EQ(left->remainingRect(), RectMake(0, 0, 50, 10));
  EXPECT_EQ(row->remainingRect(), RectMake(50, 0, 49, 10));
  // Taken from the right end: 99 - 9 = 90. That leaves 50 to 90 in the row, exactly the 40 cut
  // next.
  auto right = row->splitByLength_align(9, KIPAlign{0, 2});
  EXPECT_EQ(right->remainingRect(), RectMake(90, 0, 9, 10));
  auto middle = row->splitByLength(40);
  EXPECT_EQ(middle->remainingRect(), RectMake(50, 0, 40, 10));

  // Toggling changes the splitter itself and returns it, so calls can be chained.
  EXPECT_EQ(left->toggleSplitDirection(), left);
  EXPECT_EQ(left->splitDirection(), kKIPSplitDirectionVertical);
  // The direction is now vertical, so only the vertical part of an alignment counts: centre for
  // the first, top for the second.
  EXPECT_TRUE(left->isCenteredAlongSplitDirection(KIPAlignCenterLeft));
  EXPECT_FALSE(left->isCenteredAlongSplitDirection(KIPAlignTopCenter));
  EXPECT_EQ(left->toggleSplitDirection()->toggleSplitDirection()->splitDirection(), kKIPSplitDirectionVertical);

  left->removePaddingFromRemainder(KIPPadding{1, 2, 3, 4});
  // Width 50 - 1 - 2 = 47 and height 10 - 3 - 4 = 3.
  EXPECT_EQ(left->remainingRect(), RectMake(1, 3, 47, 3));
}

TEST(KIPRectSplitterTest, FractionalOriginsStayFractional) {
  auto row = KIPRectSplitter::initWithRect_splitDirection(RectMake(0.5f, 0.25f, 10, 10), kKIPSplitDirectionHorizontal);
  // The length 3.4 is rounded to 3, but the origin keeps its fractions.
  EXPECT_EQ(row->frameForLength_padding_align(3.4f, KIPPaddingZero, KIPAlignZero), RectMake(0.5f, 0.25f, 3, 10));
}

}  // namespace
