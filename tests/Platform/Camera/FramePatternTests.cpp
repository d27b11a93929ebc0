// The picture's number reads back from either band: the top one while it is
// whole, the middle one once the top is cropped away or drawn over, and
// both after the picture is scaled down to the smaller layers of SVC.
#include "Platform/Camera/FramePattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using plat::FramePattern;

struct Plane {
  int width, height;
  std::vector<uint8_t> y;
  Plane(int w, int h) : width(w), height(h), y(static_cast<size_t>(w * h)) {}
  int32_t Read() const { return FramePattern::Read(y.data(), width, width, height); }
};

Plane Drawn(uint32_t number, int width, int height) {
  Plane plane(width, height);
  FramePattern::Draw(number, plane.y.data(), width, width, height);
  return plane;
}

// Box-filtered down by `factor`, as a spatial layer is.
Plane ScaledDown(const Plane& in, int factor) {
  Plane out(in.width / factor, in.height / factor);
  for (int row = 0; row < out.height; ++row) {
    for (int x = 0; x < out.width; ++x) {
      int sum = 0;
      for (int dy = 0; dy < factor; ++dy)
        for (int dx = 0; dx < factor; ++dx) sum += in.y[static_cast<size_t>((row * factor + dy) * in.width + x * factor + dx)];
      out.y[static_cast<size_t>(row * out.width + x)] = static_cast<uint8_t>(sum / (factor * factor));
    }
  }
  return out;
}

// The middle `rows` rows, as a crop to a wider aspect keeps them.
Plane CroppedToRows(const Plane& in, int rows) {
  Plane out(in.width, rows);
  const int first = (in.height - rows) / 2;
  for (int row = 0; row < rows; ++row)
    for (int x = 0; x < in.width; ++x)
      out.y[static_cast<size_t>(row * in.width + x)] = in.y[static_cast<size_t>((first + row) * in.width + x)];
  return out;
}

TEST(FramePatternTest, EitherBandGivesTheNumberAfterScalingCropsAndOverdrawing) {
  struct Case {
    std::string name;
    std::function<Plane(const Plane&)> change;
  };
  const std::vector<Case> cases = {
      {"as drawn", [](const Plane& p) { return p; }},
      {"half size", [](const Plane& p) { return ScaledDown(p, 2); }},
      {"quarter size", [](const Plane& p) { return ScaledDown(p, 4); }},
      // 640x480 cropped to 16:9 loses the top band.
      {"cropped to 16:9", [](const Plane& p) { return CroppedToRows(p, p.width * 9 / 16); }},
      {"cropped, then half size", [](const Plane& p) { return ScaledDown(CroppedToRows(p, p.width * 9 / 16), 2); }},
      // A test's own moving square below the top band covers the middle one.
      {"middle drawn over",
       [](const Plane& p) {
         Plane q = p;
         for (int row = p.height / 2; row < p.height * 3 / 4; ++row)
           for (int x = p.width / 4; x < p.width / 2; ++x) q.y[static_cast<size_t>(row * p.width + x)] = 200;
         return q;
       }},
      {"middle drawn over, half size",
       [](const Plane& p) {
         Plane q = p;
         for (int row = p.height / 2; row < p.height * 3 / 4; ++row)
           for (int x = 0; x < p.width; ++x) q.y[static_cast<size_t>(row * p.width + x)] = static_cast<uint8_t>(x + row);
         return ScaledDown(q, 2);
       }},
  };
  for (const Case& c : cases) {
    for (uint32_t n : {0u, 1u, 0x8001u, 0xFFFEu, 12345u, 0xAAAAu}) {
      SCOPED_TRACE(c.name + " #" + std::to_string(n));
      EXPECT_EQ(c.change(Drawn(n, 640, 480)).Read(), static_cast<int32_t>(n));
    }
  }
}

// A picture faded into a plain one, or a plain one, reads as no number
// where Read would still give one; the pattern itself, whole or scaled down,
// reads as its number.
TEST(FramePatternTest, TheBarConfirmsTheNumberOrThePictureReadsAsNone) {
  const auto checked = [](const Plane& p) { return FramePattern::ReadWithBar(p.y.data(), p.width, p.width, p.height); };
  const auto faded = [](Plane p, uint8_t into, int percent) {
    for (uint8_t& v : p.y) v = static_cast<uint8_t>((v * (100 - percent) + into * percent) / 100);
    return p;
  };
  for (uint32_t n : {0u, 31u, 32u, 0x8001u, 12345u, 0xFFFFu}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(checked(Drawn(n, 640, 480)), n);
    EXPECT_EQ(checked(ScaledDown(Drawn(n, 640, 480), 2)), n);
    // A light still fading in over the picture: its field and dark blocks
    // move towards light grey while the bright blocks stay bright.
    EXPECT_EQ(checked(faded(Drawn(n, 640, 480), 200, 15)), std::nullopt);
    EXPECT_EQ(checked(faded(Drawn(n, 640, 480), 200, 90)), std::nullopt);
  }
  Plane light(640, 480);
  std::fill(light.y.begin(), light.y.end(), 220);
  EXPECT_EQ(checked(light), std::nullopt);
  EXPECT_EQ(light.Read(), 0xFFFF) << "without the bar the light picture reads as a number";
  // The bar a step off the number's.
  Plane off = Drawn(5, 640, 480);
  const Plane six = Drawn(6, 640, 480);
  std::copy(six.y.begin() + 480 * 3 / 4 * 640, six.y.end(), off.y.begin() + 480 * 3 / 4 * 640);
  EXPECT_EQ(checked(off), std::nullopt);
}

TEST(FramePatternTest, ABlackPictureAtAnySizeReadsAsBlack) {
  for (int factor : {1, 2, 4}) {
    Plane black(640 / factor, 480 / factor);
    std::fill(black.y.begin(), black.y.end(), FramePattern::kBlackLuma);
    EXPECT_EQ(black.Read(), FramePattern::kBlackFrame) << factor;
  }
  // Number 0 is dark blocks on grey, not black.
  EXPECT_EQ(Drawn(0, 320, 240).Read(), 0);
}

}  // namespace
