// The view and table cell utilities: the drop shadow, rounded corners (all
// of them by the layer's radius, some of them by a mask of the bounds at the
// time), the application's cell looks and button cells, and the accessory
// that shows a running spinner while a row's action is in progress.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Controls/KRFViewUtilities.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"

namespace {

using Cells = KRATableCellUtilities;

// The image tables make a new object each time: the same picture is the same pixels.
bool samePicture(const std::shared_ptr<plat::Image>& a, const std::shared_ptr<plat::Image>& b) {
  // A null on either side counts as different, so two missing images do not pass for a match. The
  // sizes are compared as well as the pixels because a 2 by 8 and a 4 by 4 image can hold the same
  // pixel list.
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() && a->pixels() == b->pixels();
}

TEST(ViewUtilities, ADropShadowIsHardAndRemovingItLeavesNone) {
  auto view = plat::View::viewWithFrame(plat::RectMake(0, 0, 40, 40));
  KRAViewUtilities::addDropShadowWithColor_offset(*view, plat::Color{0, 0, 0, 0.5f}, plat::Size{0, 2});
  auto layer = view->layer();
  // The shadow's strength stays in the colour's alpha of 0.5. The layer's opacity is a full 1, so
  // the colour is not dimmed a second time.
  EXPECT_EQ(layer->shadowOpacity(), 1);
  EXPECT_EQ(layer->shadowRadius(), 0);
  EXPECT_EQ(layer->shadowColor(), (plat::Color{0, 0, 0, 0.5f}));
  EXPECT_EQ(layer->shadowOffset(), (plat::Size{0, 2}));
  KRAViewUtilities::removeDropShadow(*view);
  EXPECT_EQ(layer->shadowOpacity(), 0);
  // Only the alpha is checked, since a clear colour draws nothing whatever its other components
  // are.
  EXPECT_EQ(layer->shadowColor().alpha, 0);
  EXPECT_EQ(layer->shadowOffset(), (plat::Size{0, 0}));
}

TEST(ViewUtilities, AllCornersUseTheLayersRadiusAndClearingUndoesIt) {
  auto view = plat::View::viewWithFrame(plat::RectMake(0, 0, 40, 40));
  KRAViewUtilities::setRadius_forCorners(*view, 8, KRARectCornerAllCorners);
  EXPECT_EQ(view->layer()->cornerRadius(), 8);
  EXPECT_TRUE(view->layer()->masksToBounds());
  // When all corners are rounded, the layer's own radius and clipping do the work and no mask is
  // made. The next test covers the other path, where the radius stays 0.
  EXPECT_FALSE(view->layer()->mask());
  KRAViewUtilities::clearCornerRadius(*view);
  EXPECT_EQ(view->layer()->cornerRadius(), 0);
  EXPECT_FALSE(view->layer()->masksToBounds());
}

// Each corner of a 40-point square masked alone or with others: a point
// just inside a rounded corner is cut away, one inside a square corner is
// kept, and the mask keeps the bounds it was made with.
TEST(ViewUtilities, SomeCornersAreRoundedByAMaskOfTheBoundsAtTheTime) {
  const float scale = plat::Screen::mainScreen()->scale();
  // The last case sets each corner's bit without using KRARectCornerAllCorners. It is still
  // expected to take the mask path, so that constant is handled apart from the plain combination
  // of bits.
  const struct {
    const char* what;
    uint32_t corners;
  } cases[] = {{"top", KRARectCornerTopLeft | KRARectCornerTopRight},
               {"bottom right", KRARectCornerBottomRight},
               {"left", KRARectCornerTopLeft | KRARectCornerBottomLeft},
               {"the four bits", 0xF}};
  // With a radius of 10 the top left arc is centred on (10, 10). The point (1, 1) is about 12.7
  // points from there, outside the arc, so rounding cuts it away. The other three points mirror it
  // across the 40-point square.
  const struct {
    uint32_t bit;
    int x, y;  // in points, a point from the corner
  } corners[] = {{KRARectCornerTopLeft, 1, 1},
                 {KRARectCornerTopRight, 38, 1},
                 {KRARectCornerBottomLeft, 1, 38},
                 {KRARectCornerBottomRight, 38, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = plat::View::viewWithFrame(plat::RectMake(0, 0, 40, 40));
    KRAViewUtilities::setRadius_forCorners(*view, 10, c.corners);
    EXPECT_EQ(view->layer()->cornerRadius(), 0);
    auto mask = KRAViewUtilities::cornerMaskOfView(*view);
    ASSERT_TRUE(mask);
    ASSERT_TRUE(mask->contents());
    for (const auto& corner : corners) {
      // The mask's picture is sampled in pixels while the table is in points, hence the scale: on
      // a screen of scale 2, point 38 is pixel 76 of 80.
      const float alpha = mask->contents()->colorAt(static_cast<int>(corner.x * scale), static_cast<int>(corner.y * scale)).alpha;
      if (c.corners & corner.bit)
        EXPECT_EQ(alpha, 0) << "rounded corner " << corner.bit;
      else
        EXPECT_EQ(alpha, 1) << "square corner " << corner.bit;
    }
    // The centre must be opaque in each case. Otherwise a mask with too little filled in could
    // hide the view's content while its rounded corners still passed.
    EXPECT_EQ(mask->contents()->colorAt(static_cast<int>(20 * scale), static_cast<int>(20 * scale)).alpha, 1);
    // Only the view is resized. The mask keeps its 40-point frame, so a caller that changes a
    // view's size has to set the radius again to have the corners fit.
    view->setFrame(plat::RectMake(0, 0, 80, 80));
    EXPECT_EQ(mask->frame(), plat::RectMake(0, 0, 40, 40)) << "the mask does not follow the new size";
    KRAViewUtilities::clearCornerRadius(*view);
    EXPECT_FALSE(view->layer()->mask());
  }
  // A mask of another kind is not the radius's to clear.
  auto view = plat::View::viewWithFrame(plat::RectMake(0, 0, 40, 40));
  auto other = plat::View::viewWithFrame(plat::RectMake(0, 0, 40, 40))->layer();
  view->layer()->setMask(other);
  KRAViewUtilities::clearCornerRadius(*view);
  EXPECT_EQ(view->layer()->mask(), other);
}

TEST(TableCellUtilities, TheRowLookShowsItsHighlightFillOnlyWhileSelected) {
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "row");
  // The cell is given a background first, so the check below shows that applying the look removes
  // it and not merely that none was there.
  cell->setBackgroundView(plat::View::viewWithFrame(plat::Rect{}));
  Cells::applyKRATableCellStyle(*cell);
  EXPECT_FALSE(cell->backgroundView());
  EXPECT_EQ(cell->backgroundColor(), (plat::Color{0, 0, 0, 0}));
  auto selected = cell->selectedBackgroundView();
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->backgroundColor(), KRAColorForRole(KRAColorRole::kraTableCellHighlighted));
  EXPECT_TRUE(selected->isHidden());
  cell->setHighlighted_animated(true, false);
  EXPECT_FALSE(selected->isHidden());
  // The highlight is taken off before the cell is selected, so the fill showing again depends on
  // the selection alone.
  cell->setHighlighted_animated(false, false);
  cell->setSelected_animated(true, false);
  EXPECT_FALSE(selected->isHidden());
  // The cell is still selected here. The style by itself hides the fill, so visibility depends on
  // the style as well as on the two states.
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  EXPECT_TRUE(selected->isHidden()) << "a row that shows no selection";
}

TEST(TableCellUtilities, ButtonCellsByKindAndPosition) {
  // Each row names a way to make a cell and whether it should have the card background and the
  // arrow. The two are independent: giving a position brings the card, and the navigation variants
  // bring the arrow, so the four rows cover each combination.
  const struct {
    const char* what;
    std::shared_ptr<plat::TableViewCell> cell;
    bool card;
    bool arrow;
    plat::TextAlignment alignment;
  } cases[] = {
      {"a plain button", Cells::kraButtonCellWithTitle("Plain"), false, false, plat::TextAlignment::Left},
      {"a button in a group",
       Cells::kraButtonCellWithStyle_position_title(plat::TableViewCellStyle::Subtitle, 2, "Grouped"), true, false,
       plat::TextAlignment::Left},
      {"a navigation button", Cells::kraNavigationButtonCellWithTitle("Next"), false, true, plat::TextAlignment::Left},
      {"a navigation button in a group",
       Cells::kraNavigationButtonCellWithStyle_position_title(plat::TableViewCellStyle::Default, 1, "Next"), true, true,
       plat::TextAlignment::Left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.cell);
    EXPECT_TRUE(c.cell->reuseIdentifier().empty());
    EXPECT_EQ(c.cell->textLabel()->textAlignment(), c.alignment);
    EXPECT_EQ(c.cell->textLabel()->textColor(), KRAColorForRole(KRAColorRole::kraSettingsButtonTitle));
    EXPECT_EQ(c.cell->textLabel()->font()->pointSize(),
              KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle)->pointSize());
    // The cast gives null both when there is no background and when it is not an image view. A row
    // without a card therefore only promises that no image is shown there.
    auto background = std::dynamic_pointer_cast<plat::ImageView>(c.cell->backgroundView());
    EXPECT_EQ(background != nullptr, c.card);
    if (background) {
      EXPECT_TRUE(samePicture(background->image(), KRAImages::imageForId(Cells::kCardBackgroundImage)));
      auto selected = std::dynamic_pointer_cast<plat::ImageView>(c.cell->selectedBackgroundView());
      ASSERT_TRUE(selected);
      EXPECT_TRUE(samePicture(selected->image(), KRAImages::imageForId(Cells::kCardSelectedBackgroundImage)));
    }
    // Read like the background: a null result means no arrow image, whether or not the cell has
    // some other accessory.
    auto arrow = std::dynamic_pointer_cast<plat::ImageView>(c.cell->accessoryView());
    EXPECT_EQ(arrow != nullptr, c.arrow);
    if (arrow) {
      EXPECT_TRUE(samePicture(arrow->image(), KRAImages::imageForId(Cells::kNavigationAccessoryImage)));
    }
  }
  // Only the second case uses the Subtitle style, so its detail label is the one to look at. The
  // colour is checked only if that label exists.
  if (auto subtitle = cases[1].cell->detailTextLabel()) {
    EXPECT_EQ(subtitle->textColor(), KRAColorForRole(KRAColorRole::kraSettingsButtonSubtitle));
  }

  // The destructive cell is kept out of the table because it differs in the things the loop
  // compares: a centred title, its own title colour and its own pair of background images.
  auto destructive = Cells::kraDestructiveButtonCellWithTitle("Leave");
  EXPECT_EQ(destructive->textLabel()->textAlignment(), plat::TextAlignment::Center);
  EXPECT_EQ(destructive->textLabel()->textColor(), KRAColorForRole(KRAColorRole::kraDestructiveButtonTitle));
  // The highlighted title colour equals the normal one, so pressing the cell changes its
  // background but not its text.
  EXPECT_EQ(destructive->textLabel()->highlightedTextColor(), KRAColorForRole(KRAColorRole::kraDestructiveButtonTitle));
  auto background = std::dynamic_pointer_cast<plat::ImageView>(destructive->backgroundView());
  ASSERT_TRUE(background);
  EXPECT_TRUE(samePicture(background->image(), KRAImages::imageForId(Cells::kDestructiveBackgroundImage)));
  auto selected = std::dynamic_pointer_cast<plat::ImageView>(destructive->selectedBackgroundView());
  ASSERT_TRUE(selected);
  EXPECT_TRUE(samePicture(selected->image(), KRAImages::imageForId(Cells::kDestructiveSelectedBackgroundImage)));
}

TEST(TableCellUtilities, AnActionInProgressShowsARunningSpinnerAndTakesNoTouches) {
  auto image = KRAImages::imageForId(Cells::kNavigationAccessoryImage);
  const struct {
    const char* what;
    // The image goes into both the starting and the finishing call. Null is a valid value and
    // means that the cell ends without an accessory.
    std::shared_ptr<plat::Image> defaultImage;
  } cases[] = {{"with a default image", image}, {"without one", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = Cells::kraButtonCellWithTitle("Sign out");
    // Starting changes four things together: the selection style, the label's enabled state, the
    // cell's response to touches and the accessory. The finishing call has to put back each of
    // them, or the row would stay dead after its action ended.
    Cells::setAccessoryViewToInProgess_withDefaultImage(*cell, true, c.defaultImage);
    EXPECT_EQ(cell->selectionStyle(), plat::TableViewCellSelectionStyle::None);
    EXPECT_FALSE(cell->textLabel()->isEnabled());
    EXPECT_FALSE(cell->isUserInteractionEnabled());
    auto spinner = std::dynamic_pointer_cast<plat::ActivityIndicatorView>(cell->accessoryView());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), plat::ActivityIndicatorViewStyle::Gray);

    Cells::setAccessoryViewToInProgess_withDefaultImage(*cell, false, c.defaultImage);
    // Finishing sets the Blue style, so a row meant to show no selection needs its style set again
    // afterwards.
    EXPECT_EQ(cell->selectionStyle(), plat::TableViewCellSelectionStyle::Blue);
    EXPECT_TRUE(cell->textLabel()->isEnabled());
    EXPECT_TRUE(cell->isUserInteractionEnabled());
    // Null here can mean no accessory or one of another kind, such as a spinner left behind. That
    // is why the branch without an image checks the accessory view itself.
    auto accessory = std::dynamic_pointer_cast<plat::ImageView>(cell->accessoryView());
    if (c.defaultImage) {
      ASSERT_TRUE(accessory);
      EXPECT_TRUE(samePicture(accessory->image(), c.defaultImage));
    } else {
      EXPECT_FALSE(cell->accessoryView()) << "no image, no accessory";
    }
  }
  // Work still waiting on the main queue is run here, so it does not spill into the next test.
  plat::pumpMainQueueUntilIdle();
}

// A highlighted label draws its highlighted colour; a disabled one draws
// its colour dimmed.
TEST(TableCellUtilities, LabelsDrawTheirHighlightedAndDisabledColours) {
  auto label = plat::Label::labelWithFrame(plat::RectMake(0, 0, 60, 30));
  // Three full-block characters give solid areas of text. Some pixels are then completely covered
  // and carry the exact text colour, with no blending at glyph edges.
  label->setText("\u2588\u2588\u2588");
  label->setTextColor(plat::Color{1, 0, 0, 1});
  label->setHighlightedTextColor(plat::Color{0, 0, 1, 1});
  // The label is drawn afresh on each call, so the result reflects its state at that moment. At
  // scale 1 the 60 by 30 points are as many pixels, and the most opaque one is taken as the text's
  // colour. If nothing was drawn, the result is clear and the comparison fails.
  auto colourOfText = [&] {
    auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{60, 30}, 1);
    label->layer()->renderInContext(*context);
    auto image = context->makeImage();
    plat::Color strongest{0, 0, 0, 0};
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x)
        if (image->colorAt(x, y).alpha > strongest.alpha) strongest = image->colorAt(x, y);
    return strongest;
  };
  EXPECT_EQ(colourOfText(), (plat::Color{1, 0, 0, 1}));
  label->setHighlighted(true);
  EXPECT_EQ(colourOfText(), (plat::Color{0, 0, 1, 1}));
  // The highlight is cleared first, so the disabled drawing starts from the red text colour and
  // not from the blue one.
  label->setHighlighted(false);
  label->setEnabled(false);
  const plat::Color dimmed = colourOfText();
  // Dimming shows in the alpha, while the red component stays at 1. The tolerance leaves room for
  // rounding when the alpha is stored in a pixel.
  EXPECT_NEAR(dimmed.alpha, plat::Label::kDisabledTextAlpha, 0.01);
  EXPECT_EQ(dimmed.red, 1);
}

}  // namespace

namespace {

// Turning the translation off keeps the view's frame from becoming constraints of its own, which
// would fight the ones under test. With the default empty frame, size and position must come from
// the layout.
std::shared_ptr<plat::View> placed(plat::Rect frame = {}) {
  auto v = plat::View::viewWithFrame(frame);
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  return v;
}

// The view helpers as a page uses them: formats with their options and
// metrics, then centring, equality and square constraints, laid out.
TEST(ViewHelpers, FormatsAndEqualitiesLayOutWhatTheySay) {
  using A = plat::LayoutAttribute;
  auto container = plat::View::viewWithFrame(plat::RectMake(0, 0, 300, 200));
  auto left = placed(), right = placed();
  container->addSubview(left);
  container->addSubview(right);
  const auto views = KRFDictionaryOfKeyedValues("left,right", {left, right});
  // This call only builds constraints and leaves adding them to the caller. The container must
  // still hold none, or the layout below would mix these with the second set.
  const auto made = KRFViewUtilities::visualFormatsWithViewsDictionary(views, {"|-[left(==40)]", "V:|-10-[left(==30)]"});
  EXPECT_EQ(container->constraints().size(), 0u) << "made, not added";
  EXPECT_FALSE(made.empty());
  // The metric puts the right view at 8 + 40 + 12 = 60. The vertical format names only the left
  // view, so the right one gets its top from the align option and its height from the equality
  // constraint that follows.
  KRFViewUtilities::addVisualFormatsWithViewsDictionary_options_metrics(
      *container, views, plat::kLayoutFormatAlignAllTop, {{"gap", 12}}, {"|-8-[left(==40)]-gap-[right(==50)]", "V:|-10-[left(==30)]"});
  KRFViewUtilities::addEqualityConstraintForView_equalToView_onAttribute(container, right, left, A::Height);
  container->layoutIfNeeded();
  EXPECT_EQ(left->frame(), plat::RectMake(8, 10, 40, 30));
  EXPECT_EQ(right->frame(), plat::RectMake(60, 10, 50, 30)) << "after the gap metric, aligned on top, as high";

  // A 60-point box in the middle, 20 points to the right of the centre.
  auto box = placed();
  auto holder = plat::View::viewWithFrame(plat::RectMake(0, 0, 300, 200));
  holder->addSubview(box);
  // The holder's centre is 150, so the box's centre lands on 170 and its left edge on 170 - 30 =
  // 140. Vertically there is no offset: 100 - 30 = 70.
  KRFViewUtilities::addEqualityConstraintForView_onAttribute_offset(holder, box, A::CenterX, 20);
  KRFViewUtilities::addVerticallyCenteredConstraintForView(holder, box);
  // A fixed size has no second item, so the constant alone gives the 60 points. These constraints
  // go on the holder, which leaves the box with none of its own for the square check below.
  for (A side : {A::Width, A::Height})
    holder->addConstraint(plat::LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box, side, plat::LayoutRelation::Equal, nullptr, A::NotAnAttribute, 1, 60));
  holder->layoutIfNeeded();
  EXPECT_EQ(box->frame(), plat::RectMake(140, 70, 60, 60));
  // The square: the view's own height equal to its own width, held by it.
  KRFViewUtilities::addSquareConstraint(box);
  ASSERT_EQ(box->constraints().size(), 1u);
  const auto& square = box->constraints().front();
  EXPECT_EQ(square->firstItem(), box);
  EXPECT_EQ(square->firstAttribute(), A::Height);
  EXPECT_EQ(square->secondItem(), box);
  EXPECT_EQ(square->secondAttribute(), A::Width);
  EXPECT_EQ(square->multiplier(), 1);
  EXPECT_EQ(square->constant(), 0);

  // Centred on another view.
  auto marker = placed();
  holder->addSubview(marker);
  // Centring fixes only the position. The marker also needs the width and height equalities below
  // before its frame can match the box's.
  KRFViewUtilities::addCenterEqualityConstraintForView_equalToView(holder, marker, box);
  KRFViewUtilities::addEqualityConstraintForView_equalToView_onAttribute(holder, marker, box, A::Width);
  KRFViewUtilities::addEqualityConstraintForView_equalToView_onAttribute(holder, marker, box, A::Height);
  holder->layoutIfNeeded();
  EXPECT_EQ(marker->frame(), box->frame());

  KRFViewUtilities::removeAllConstraints(*holder);
  EXPECT_TRUE(holder->constraints().empty());
  // The test still holds the box, so it outlives its removal and can be asked for its superview.
  KRFViewUtilities::removeAllSubviews(*holder);
  EXPECT_TRUE(holder->subviews().empty());
  EXPECT_FALSE(box->superview());
}

}  // namespace
