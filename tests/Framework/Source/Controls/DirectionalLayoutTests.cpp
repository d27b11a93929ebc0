// Stacking by direction, hidden subviews, gap compression, fill modes.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"

namespace {

// Checks the frames that row and column layouts give their subviews against positions worked out
// by hand. Rows are 300 by 40 with views 20 high, and the views start at origin zero, so the
// offsets read back come from the layout. Each test sets its properties first and then calls
// layoutSubviews itself, without waiting for a layout pass.
std::shared_ptr<KRFHorizontalLayout> row(std::initializer_list<float> widths) {
  auto r = KRFHorizontalLayout::layoutWithFrame(plat::Rect{{0, 0}, {300, 40}});
  for (float w : widths) r->addSubview(plat::View::viewWithFrame(plat::Rect{{0, 0}, {w, 20}}));
  return r;
}

float x(const std::shared_ptr<KRFDirectionalLayout>& l, size_t i) { return l->subviews()[i]->frame().origin.x; }

TEST(DirectionalLayoutTest, RowsStackForwardAndBackwardSkippingHiddenViews) {
  auto r = row({50, 60, 70});
  r->setHorizontalGap(10);
  r->layoutSubviews();
  EXPECT_FLOAT_EQ(x(r, 0), 0);
  EXPECT_FLOAT_EQ(x(r, 1), 60);
  EXPECT_FLOAT_EQ(x(r, 2), 130);
  EXPECT_FLOAT_EQ(r->subviews()[0]->frame().origin.y, 10) << "centred vertically";
  r->setLayoutHorizontalDirection(KRFLayoutDirectionBackward);
  r->layoutSubviews();
  // Backward packs from the right edge: 300 - 50 = 250, then 250 - 10 - 60 = 180, then 180 - 10 -
  // 70 = 100.
  EXPECT_FLOAT_EQ(x(r, 0), 250);
  EXPECT_FLOAT_EQ(x(r, 1), 180);
  EXPECT_FLOAT_EQ(x(r, 2), 100);
  auto h = row({50, 60, 70});
  h->setHorizontalGap(10);
  h->subviews()[1]->setHidden(true);
  h->layoutSubviews();
  EXPECT_EQ(h->visibleSubiewCount(), 2u);
  // A hidden view takes neither its width nor a gap: 50 + 10 = 60, not 130.
  EXPECT_FLOAT_EQ(x(h, 2), 60);
}

TEST(DirectionalLayoutTest, CompressedGapsOverlapAndTheLastViewFills) {
  auto r = row({120, 120, 120});
  r->setHorizontalGap(10);
  r->setIsCompressedGap(true);
  r->layoutSubviews();
  // The views need 360 of 300, so the gap of 10 gives way to (300 - 360) / 2 = -30 and the starts
  // lie 90 apart.
  EXPECT_FLOAT_EQ(x(r, 1), 90);
  EXPECT_FLOAT_EQ(x(r, 2), 180);
  auto f = row({50, 50, 10});
  f->setDoesLastSubviewFillRemainingFrame(true);
  f->layoutSubviews();
  EXPECT_FLOAT_EQ(f->subviews()[2]->frame().size.width, 200);
}

TEST(DirectionalLayoutTest, FillModeSharesTheColumnAndSettersOnlyAskOnChange) {
  auto c = KRFVerticalLayout::layoutWithFrame(plat::Rect{{0, 0}, {100, 200}});
  for (int i = 0; i < 4; ++i) c->addSubview(plat::View::viewWithFrame(plat::Rect{{0, 0}, {10, 10}}));
  c->setSubviewSizingMode(KRFSubviewSizingModeFill);
  c->layoutSubviews();
  for (size_t i = 0; i < 4; ++i) {
    // Four views share 200 with no gap set, so their starts are 0, 50, 100 and 150.
    EXPECT_FLOAT_EQ(c->subviews()[i]->frame().origin.y, 50.0f * i);
    EXPECT_FLOAT_EQ(c->subviews()[i]->frame().size.height, 50);
    EXPECT_FLOAT_EQ(c->subviews()[i]->frame().size.width, 100);
  }
  EXPECT_FALSE(c->layoutRequested());
  c->setSubviewSizingMode(KRFSubviewSizingModeFill);
  EXPECT_FALSE(c->layoutRequested()) << "an equal value asks for nothing";
  c->setVerticalGap(4);
  EXPECT_TRUE(c->layoutRequested());
}

}  // namespace
