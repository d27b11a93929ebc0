// The four-colour loading indicator: its shades, the start sequence tick by
// tick, a stop asked for during the start, a start while a stop is pending,
// and the flipper turning edge-on half-way through a flip.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KIPLoadingIndicator.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"

namespace {

class Finished : public KIPLoadingIndicatorDelegate {
 public:
  void loadingAnimationFinished(KIPLoadingIndicator&) override { ++count; }
  int count = 0;
};

TEST(LoadingIndicatorTest, ShadesRunFromOneStepBeyondTheFirstColourToTheSecond) {
  const plat::Color from = plat::Color::rgba(0.6, 0.2, 0.1), to = plat::Color::rgba(0.1, 0.2, 0.6);
  const auto shades = KIPLoadingIndicator::interpolateFrom_toColor_frameCount(from, to, 11);
  ASSERT_EQ(shades.size(), 12u);
  EXPECT_NEAR(shades[1].red, from.red, 1e-12);
  EXPECT_NEAR(shades[11].red, to.red, 1e-12);
  // Eleven frames make ten steps between the colours, and index 0 lies one step before the first:
  // red moves by -0.05 a step, so it starts at 0.6 + 0.05 = 0.65.
  EXPECT_NEAR(shades[0].red, from.red + (from.red - to.red) / 10, 1e-12);
  EXPECT_EQ(shades[5].alpha, 1);
  // The result has one entry more than the frame count, so -1 gives an empty list.
  EXPECT_TRUE(KIPLoadingIndicator::interpolateFrom_toColor_frameCount(from, to, -1).empty());
  auto indicator = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 40), nullptr);
  EXPECT_NEAR(indicator->blueColorArray()[1].blue, 248 / 255.0, 1e-12);
  EXPECT_NEAR(indicator->greenColorArray()[11].green, 137 / 255.0, 1e-12);
}

TEST(LoadingIndicatorTest, TheStartSequenceUnfoldsTheDiscTickByTick) {
  plat::ScopedVirtualClock clock;
  auto indicator = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 30), nullptr);
  EXPECT_EQ(indicator->flipper()->frame().size.width, 30 + 6) << "the halves take the smaller side";
  EXPECT_TRUE(indicator->flipper()->isHidden());
  indicator->startLoader();
  EXPECT_FALSE(indicator->flipper()->isHidden());
  EXPECT_TRUE(indicator->topHalf()->isHidden());
  // Twelve ticks handle frames 0 to 11. The clock stands still, so no timer tick gets mixed in
  // with these.
  for (int tick = 0; tick < 12; ++tick) indicator->timerTick();
  EXPECT_FALSE(indicator->topHalf()->isHidden()) << "shown at frame 11";
  EXPECT_TRUE(indicator->bottomHalf()->isHidden());
  EXPECT_EQ(indicator->flipper()->color(), indicator->blueColorArray()[0]) << "shade |11 mod 22 - 11| of frame 11";
  // The other 22 ticks make 34 in all. The last one moves on to the normal stage and leaves the
  // number at 33, the frame with which that stage begins.
  for (int tick = 12; tick < 34; ++tick) indicator->timerTick();
  EXPECT_EQ(indicator->stage(), KIPLoadingIndicator::kStageNormal);
  EXPECT_EQ(indicator->frameNum(), 33);
  EXPECT_FALSE(indicator->bottomHalf()->isHidden());
}

TEST(LoadingIndicatorTest, AStopDuringTheStartEndsAtTheFirstNormalTick) {
  plat::ScopedVirtualClock clock;
  Finished finished;
  auto indicator = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 40), &finished);
  indicator->startLoader();
  plat::InputScript input(nullptr);
  // 0.3 s is 15 ticks, frames 0 to 14, well short of the 34 that the start takes.
  input.advance(0.3);
  ASSERT_EQ(indicator->stage(), KIPLoadingIndicator::kStageStart);
  indicator->stopLoader();
  // Ticks 15..33 of the start, then the first normal tick (frame 33).
  while (indicator->stage() == KIPLoadingIndicator::kStageStart) input.advance(0.02);
  // The start ends at 0.68 s, so 0.03 s more covers exactly one tick, at 0.70 s, and lands between
  // ticks rather than on one.
  input.advance(0.03);
  EXPECT_TRUE(indicator->topHalf()->isHidden()) << "the top half goes at the boundary";
  EXPECT_EQ(indicator->stage(), KIPLoadingIndicator::kStageNormal);
  input.advance(0.42);
  EXPECT_EQ(indicator->stage(), KIPLoadingIndicator::kStageEnding);
  EXPECT_TRUE(indicator->bottomHalf()->isHidden());
  EXPECT_EQ(finished.count, 0);
  // The delegate hears only when the ending stage is over, not when it begins.
  input.advance(0.25);
  EXPECT_EQ(finished.count, 1);
  EXPECT_TRUE(indicator->flipper()->isHidden());
  EXPECT_FALSE(indicator->isTicking());
  // The request is cleared at the end; left set, it would make the next start remove the icon
  // instead of starting.
  EXPECT_FALSE(indicator->shouldStop());
}

TEST(LoadingIndicatorTest, AStartWhileAStopIsPendingRemovesTheIconAndAnotherStartStarts) {
  plat::ScopedVirtualClock clock;
  Finished finished;
  auto indicator = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 40), &finished);
  // Nothing is running yet, so the stop merely stays pending. The next start uses it up, reports
  // the finish and leaves the timer off; only the start after that one runs.
  indicator->stopLoader();
  indicator->startLoader();
  EXPECT_EQ(finished.count, 1);
  EXPECT_FALSE(indicator->isTicking());
  EXPECT_TRUE(indicator->flipper()->isHidden());
  indicator->startLoader();
  EXPECT_TRUE(indicator->isTicking());
  EXPECT_FALSE(indicator->flipper()->isHidden());

  // Without a delegate the icon still goes and the timer stops.
  auto alone = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 40), nullptr);
  alone->startLoader();
  alone->stopLoader();
  // Two seconds is ample: the stop test above needs about 1.4 s from start to finish.
  plat::InputScript(nullptr).advance(2);
  EXPECT_FALSE(alone->isTicking());
  EXPECT_TRUE(alone->flipper()->isHidden());
}

TEST(LoadingIndicatorTest, TheFlipperTurnsEdgeOnHalfWayThroughAFold) {
  plat::ScopedVirtualClock clock;
  auto indicator = KIPLoadingIndicator::initWithFrame_withDelegate(plat::RectMake(0, 0, 40, 40), nullptr);
  indicator->startLoader();
  plat::InputScript input(nullptr);
  // Frame 11 starts the fold down (0.44 s) at 0.24 s; half-way is 0.46 s.
  input.advance(0.46);
  // Frames of the turn come every sixtieth of a second, so near edge-on.
  EXPECT_NEAR(indicator->flipper()->layer()->affineTransform().d, 0, 0.3);
  // For a turn about x, d is the cosine of the angle: 1 when flat, 0 edge-on and -1 when folded
  // over, while a stays 1 throughout.
  EXPECT_NEAR(indicator->flipper()->layer()->affineTransform().a, 1, 1e-6) << "turned about x only";
  // This reaches 0.64 s, just before the fold ends at 0.24 + 0.44 = 0.68 s. The tick that leaves
  // the start stage falls at 0.68 s too, so the stage is still the start and d only has to be near
  // -1.
  input.advance(0.18);
  EXPECT_NEAR(indicator->flipper()->layer()->affineTransform().d, -1, 0.05) << "folded over the bottom half";
  EXPECT_EQ(indicator->stage(), KIPLoadingIndicator::kStageStart);
}

}  // namespace
