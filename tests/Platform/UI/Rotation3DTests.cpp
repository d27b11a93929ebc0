// 3-D rotations of layers: their flat results, and animations that turn
// through the rotations in between rather than blending flat matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Rotation3D.h"

namespace {

using namespace plat;
constexpr double kPi = std::numbers::pi;

void expectAffine(const AffineTransform& t, double a, double b, double c, double d) {
  EXPECT_NEAR(t.a, a, 1e-9);
  EXPECT_NEAR(t.b, b, 1e-9);
  EXPECT_NEAR(t.c, c, 1e-9);
  EXPECT_NEAR(t.d, d, 1e-9);
}

TEST(Rotation3DTest, FlatResults) {
  // About z: the platform's own 2-D rotation.
  const AffineTransform z = Rotation3D::rotation(kPi / 3, 0, 0, 1).flattened();
  const AffineTransform flat = AffineTransform::rotation(kPi / 3);
  expectAffine(z, flat.a, flat.b, flat.c, flat.d);
  // Half a turn about x folds the layer over its anchor: y flips.
  expectAffine(Rotation3D::rotation(-kPi, 1, 0, 0).flattened(), 1, 0, 0, -1);
  // A quarter turn about x shows it edge-on.
  expectAffine(Rotation3D::rotation(-kPi / 2, 1, 0, 0).flattened(), 1, 0, 0, 0);
  // Half a turn about the diagonal swaps the axes.
  expectAffine(Rotation3D::rotation(-kPi, 1, 1, 0).flattened(), 0, 1, 1, 0);
  expectAffine(Rotation3D::rotation(kPi, 0, 1, 0).flattened(), -1, 0, 0, 1);
  // Composition: a quarter about z, then another, is half a turn.
  const Rotation3D q = Rotation3D::rotation(kPi / 2, 0, 0, 1);
  EXPECT_TRUE(q.concat(q).isEquivalentTo(Rotation3D::rotation(kPi, 0, 0, 1)));
  EXPECT_TRUE(Rotation3D::rotation(1, 0, 0, 0).isEquivalentTo(Rotation3D::identity()));
}

TEST(Rotation3DTest, InBetweenIsARotationNotABlend) {
  // From flat to folded about x: a quarter of the way the layer has turned
  // by a quarter of pi (y scaled by its cosine), where blending the two flat
  // matrices would give 0.5.
  const Rotation3D from = Rotation3D::identity(), to = Rotation3D::rotation(-kPi, 1, 0, 0);
  EXPECT_NEAR(Rotation3D::interpolate(from, to, 0.25).flattened().d, std::cos(kPi / 4), 1e-9);
  // Half a turn about z stays a rigid turn all the way (a blend collapses
  // to nothing half-way).
  const AffineTransform half = Rotation3D::interpolate(from, Rotation3D::rotation(kPi, 0, 0, 1), 0.5).flattened();
  EXPECT_NEAR(half.a * half.d - half.b * half.c, 1, 1e-9);
  // The ends are the ends.
  EXPECT_TRUE(Rotation3D::interpolate(from, to, 0).isEquivalentTo(from));
  EXPECT_TRUE(Rotation3D::interpolate(from, to, 1).isEquivalentTo(to));
}

TEST(Rotation3DTest, TheAnimatorTurnsTheLayerOnTheRunLoopClock) {
  ScopedVirtualClock clock;
  auto layer = Layer::layer();
  Rotation3DAnimator animator(layer);
  bool finished = false;
  animator.animate(Rotation3D::identity(), Rotation3D::rotation(-kPi, 1, 0, 0), 0.44,
                   [&](bool done) { finished = done; });
  InputScript input(nullptr);
  input.advance(0.22);
  // Half-way in time, eased: edge-on.
  EXPECT_NEAR(layer->affineTransform().d, 0, 0.1);
  EXPECT_TRUE(animator.isAnimating());
  input.advance(0.3);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(animator.isAnimating());
  EXPECT_NEAR(layer->affineTransform().d, -1, 1e-9);

  bool replaced = true;
  animator.animate(Rotation3D::identity(), Rotation3D::rotation(kPi, 0, 1, 0), 0.44, [&](bool done) { replaced = done; });
  animator.setRotation(Rotation3D::identity());
  EXPECT_FALSE(replaced) << "a stopped animation reports it did not finish";
  EXPECT_NEAR(layer->affineTransform().a, 1, 1e-9);
}

}  // namespace
