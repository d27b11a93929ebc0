// The bounding rectangle of four points, as the views and layers take it of a
// rectangle's corners after a transform: whichever corner lands where.
#include "Platform/Graphics/Geometry.h"

#include <gtest/gtest.h>

namespace {

using plat::Point;
using plat::Rect;

TEST(Geometry, TheBoundingRectangleHoldsAllFourPointsWhateverTheirOrder) {
  const struct {
    const char* what;
    Point corners[4];
    Rect expected;
  } cases[] = {
      {"as given", {{1, 2}, {11, 2}, {1, 22}, {11, 22}}, Rect::make(1, 2, 10, 20)},
      {"mirrored in x", {{11, 2}, {1, 2}, {11, 22}, {1, 22}}, Rect::make(1, 2, 10, 20)},
      {"turned a quarter", {{0, 0}, {0, 10}, {-20, 0}, {-20, 10}}, Rect::make(-20, 0, 20, 10)},
      {"turned an eighth", {{0, -5}, {5, 0}, {-5, 0}, {0, 5}}, Rect::make(-5, -5, 10, 10)},
      {"the extremes in the last point", {{0, 0}, {0, 0}, {0, 0}, {-3, 7}}, Rect::make(-3, 0, 3, 7)},
      {"all one point", {{4, 4}, {4, 4}, {4, 4}, {4, 4}}, Rect::make(4, 4, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::RectBoundingPoints(c.corners), c.expected) << c.what;
}

}  // namespace
