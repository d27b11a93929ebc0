// The arrow view: one class-wide image whatever the direction; a new
// direction is kept and takes the class-wide image again, an equal one
// changes nothing.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFArrowView.h"
#include "Platform/Graphics/GraphicsContext.h"

namespace {

std::shared_ptr<plat::Image> picture(float side) {
  return plat::GraphicsContext::imageContextWithSize_scale(plat::Size{side, side}, 2)->makeImage();
}

TEST(ArrowViewTest, ANewDirectionTakesTheClassImageAgainAndAnEqualOneDoesNot) {
  auto up = picture(10);
  KRFArrowView::setImage_forArrowDirection(up, KRFLayoutDirection{0, 1});
  auto arrow = KRFArrowView::initWithArrowDirection(KRFLayoutDirection{2, 2});
  EXPECT_EQ(arrow->image(), up);
  EXPECT_FLOAT_EQ(arrow->frame().size.width, 10) << "sized to the image at @2";
  EXPECT_EQ(arrow->arrowDirection(), (KRFLayoutDirection{0, 0})) << "the initialiser's direction is not kept";

  auto other = picture(12);
  KRFArrowView::setImage_forArrowDirection(other, KRFLayoutDirection{2, 0});
  arrow->setArrowDirection(KRFLayoutDirection{0, 0});
  EXPECT_EQ(arrow->image(), up) << "the same direction changes nothing";
  arrow->setArrowDirection(KRFLayoutDirection{0, 2});
  EXPECT_EQ(arrow->arrowDirection(), (KRFLayoutDirection{0, 2}));
  EXPECT_EQ(arrow->image(), other) << "one image for every direction, taken again";
  KRFArrowView::setImage_forArrowDirection(nullptr, {});
}

}  // namespace
