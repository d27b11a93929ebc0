// The people-entry field: tokens flowed into rows, the text field beside
// them or on a row of its own, the fitting height under the visible-row
// limit, scrolling to the last row, and the placeholder.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFCompositeViewTextField.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace {

using plat::RectMake;

// A token here is a plain view of a given size. The default 24 points are 6 fewer than the
// fixture's 30-point row, so a token centred in its row sits 3 points below the row's top.
std::shared_ptr<plat::View> token(float width, float height = 24) {
  return plat::View::viewWithFrame(RectMake(0, 0, width, height));
}

class TokenFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The side insets of 10 leave 300 of the 320 points for content. The widths and x positions
    // expected below all start from that 300 and from the left inset of 10.
    field = KRFCompositeViewTextField::fieldWithFrame(RectMake(0, 0, 320, 40));
    field->setContentEdgeInsets(KRFEdgeInsets{5, 10, 5, 10});
    field->setHorizontalGap(4);
    field->setRowGap(6);
    field->setMinimumRowContentHeight(30);
    field->setAttributedPlaceholder(plat::AttributedString("Add people"));
  }
  std::shared_ptr<KRFCompositeViewTextFieldLayout> layout() { return field->contentView(); }
  // Declared before the field, so the virtual clock outlives it: members are destroyed in reverse
  // order.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<KRFCompositeViewTextField> field;
};

TEST_F(TokenFieldTest, WithoutTokensTheTextFieldSpansTheRowAndThePlaceholderShows) {
  field->layoutIfNeeded();
  EXPECT_EQ(layout()->numRows(), 1u);
  EXPECT_EQ(field->textField()->frame().size.width, 300);
  EXPECT_EQ(field->textField()->frame().origin.x, 10);
  EXPECT_EQ(field->textField()->attributedPlaceholder().string(), "Add people");
  auto t = token(80);
  field->addView(t);
  EXPECT_TRUE(field->textField()->attributedPlaceholder().string().empty()) << "hidden while a token shows";
  field->removeView(t);
  EXPECT_TRUE(field->views().empty());
  EXPECT_EQ(field->textField()->attributedPlaceholder().string(), "Add people");
}

TEST_F(TokenFieldTest, TokensFlowIntoRowsAndANearlyFullRowPushesTheTextFieldDown) {
  // 300 points of content: 120 + 4 + 120 + 4 leave 52 for the text field.
  field->addView(token(120));
  field->addView(token(120));
  field->layoutIfNeeded();
  ASSERT_TRUE(layout()->viewRows());
  EXPECT_EQ(layout()->numRows(), 1u);
  EXPECT_EQ(field->textField()->frame().size.width, 300 - 248);
  EXPECT_EQ(field->textField()->frame().origin.x, 10 + 248);
  // Four more points of token leave 48: the text field takes a row of its own.
  field->removeView(field->views()[1]);
  field->addView(token(124));
  field->layoutIfNeeded();
  EXPECT_EQ(layout()->numRows(), 2u);
  EXPECT_EQ(field->textField()->frame().size.width, 300);
  EXPECT_EQ(field->textField()->frame().origin.x, 10);
  // The second row starts at 5 + 30 + 6 = 41. The text field is centred in its 30 points, with the
  // spare height halved and rounded down to a whole point.
  EXPECT_EQ(field->textField()->frame().origin.y, 5 + 30 + 6 + std::floor((30 - field->textField()->frame().size.height) / 2));
}

TEST_F(TokenFieldTest, ATokenWiderThanTheRowStartsItsOwnRowCutToTheWidth) {
  field->addView(token(100));
  auto wide = token(400);
  field->addView(wide);
  field->layoutIfNeeded();
  // After the first token and a gap only 196 points are left, so the 400-point token starts the
  // second row and is cut to 300. That fills the row, which sends the text field to a third.
  EXPECT_EQ(layout()->viewRows()->at(0).size(), 1u);
  EXPECT_EQ(wide->frame().origin.y, 5 + 30 + 6 + 3);
  EXPECT_EQ(wide->frame().size.width, 300);
  EXPECT_EQ(layout()->numRows(), 3u);
}

TEST_F(TokenFieldTest, ThreeRowsFitTwoAndTheThirdScrollsIntoView) {
  field->addView(token(200));
  field->addView(token(200));
  EXPECT_EQ(field->contentOffset().y, 0);
  field->addView(token(200));  // the third row
  // Two tokens need 200 + 4 + 200 = 404 points, so each gets its own row. The last leaves 300 -
  // 204 = 96 beside it, enough for the text field.
  EXPECT_EQ(layout()->numRows(), 3u) << "the text field shares the third row";
  const plat::Size fitting = field->sizeThatFits(plat::Size{320, 0});
  EXPECT_EQ(fitting.height, 5 + 30 + 6 + 30 + 5 + 1);
  field->setFrame(RectMake(0, 0, 320, fitting.height));
  field->layoutIfNeeded();
  // The frame now has the two-row height, so a fourth row makes the content taller than the bounds
  // and gives the field something to scroll.
  field->addView(token(200));
  plat::InputScript(nullptr).advance(0.5);
  EXPECT_EQ(field->contentOffset().y, std::max(field->contentSize().height - field->bounds().size.height, 0.0f))
      << "content " << field->contentSize().height << " bounds " << field->bounds().size.height;
  // Without this check the line above would also pass for content that fits, where both sides are
  // 0.
  EXPECT_GT(field->contentOffset().y, 0);
  EXPECT_EQ(field->dividerView()->frame().maxY(), field->bounds().maxY()) << "the divider stays at the visible bottom";
}

TEST_F(TokenFieldTest, AWidthInsideTheInsetsLeavesNoRows) {
  // The insets take 20 points, more than the 15 given, so no content width remains. The rows are
  // then absent rather than an empty list, while the row count still reports one.
  layout()->updateViewRowsForWidth(15);
  EXPECT_FALSE(layout()->viewRows().has_value());
  EXPECT_EQ(layout()->numRows(), 1u);
}

}  // namespace
