#include "Platform/UI/Animation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

class AnimationFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 100, 100));
    view_ = View::viewWithFrame(RectMake(0, 0, 40, 40));
    view_->setBackgroundColor(Color{1, 0, 0, 1});
    window_->addSubview(view_);
  }
  void TearDown() override {
    View::setAnimationsEnabled(true);
    pumpMainQueueUntilIdle();
  }
  void advance(double seconds) { InputScript(window_).advance(seconds); }
  // The colour of one pixel of the window's render at scale 1.
  Color pixel(int x, int y) {
    auto img = window_->render(1)->makeImage();
    const uint32_t p = img->pixels()[static_cast<size_t>(y) * img->pixelWidth() + x];
    const double a = (p >> 24) / 255.0;
    return Color{((p >> 16) & 0xff) / 255.0, ((p >> 8) & 0xff) / 255.0, (p & 0xff) / 255.0, a};
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> view_;
};

// Each animated property: the model takes the new value at once, the screen
// moves through it on the curve, and the completion runs once at the end.
TEST_F(AnimationFixture, PropertiesMoveOnTheClockAsATable) {
  struct Case {
    const char* name;
    std::function<void(View&)> change;
    std::function<float(const Layer::Presented&)> read;
    float from, to;
  } cases[] = {
      {"alpha", [](View& v) { v.setAlpha(0); }, [](const Layer::Presented& p) { return p.opacity; }, 1, 0},
      {"centre", [](View& v) { v.setCenter(Point{80, 20}); }, [](const Layer::Presented& p) { return p.position.x; },
       20, 80},
      {"frame", [](View& v) { v.setFrame(RectMake(0, 0, 100, 40)); },
       [](const Layer::Presented& p) { return p.bounds.size.width; }, 40, 100},
      {"transform", [](View& v) { v.setTransform(AffineTransform::scaling(3, 3)); },
       [](const Layer::Presented& p) { return static_cast<float>(p.transform.a); }, 1, 3},
      {"colour", [](View& v) { v.setBackgroundColor(Color{0, 0, 1, 1}); },
       [](const Layer::Presented& p) { return static_cast<float>(p.backgroundColor->blue); }, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = View::viewWithFrame(RectMake(0, 0, 40, 40));
    view_->setBackgroundColor(Color{1, 0, 0, 1});
    window_->addSubview(view_);
    std::vector<bool> done;
    View::animateWithDuration_delay_options_animations_completion(
        1.0, 0, kViewAnimationOptionCurveLinear, [&] { c.change(*view_); }, [&](bool finished) { done.push_back(finished); });
    EXPECT_TRUE(view_->layer()->hasAnimations());
    EXPECT_NEAR(c.read(view_->layer()->presentation()), c.from, 1e-3);
    advance(0.5);
    EXPECT_NEAR(c.read(view_->layer()->presentation()), (c.from + c.to) / 2, 0.02);
    EXPECT_TRUE(done.empty());
    advance(0.6);
    EXPECT_NEAR(c.read(view_->layer()->presentation()), c.to, 1e-3);
    EXPECT_FALSE(view_->layer()->hasAnimations());
    EXPECT_EQ(done, std::vector<bool>{true});
    advance(1);
    EXPECT_EQ(done.size(), 1u);
    view_->removeFromSuperview();
  }
}

TEST_F(AnimationFixture, CurvesDelaysAndTheRenderFollowTheScreenValue) {
  EXPECT_NEAR(animationCurveValue(kViewAnimationOptionCurveEaseInOut, 0.5), 0.5, 1e-6);
  EXPECT_LT(animationCurveValue(kViewAnimationOptionCurveEaseIn, 0.5), 0.4);
  EXPECT_GT(animationCurveValue(kViewAnimationOptionCurveEaseOut, 0.5), 0.6);
  EXPECT_NEAR(animationCurveValue(kViewAnimationOptionCurveEaseInOut, 0.25), 0.129, 0.01);
  // Held at the start during the delay.
  View::animateWithDuration_delay_options_animations_completion(
      0.4, 0.5, kViewAnimationOptionCurveLinear, [&] { view_->setAlpha(0); }, nullptr);
  EXPECT_EQ(view_->alpha(), 0);
  advance(0.3);
  EXPECT_NEAR(view_->layer()->presentation().opacity, 1, 1e-3);
  // The render shows the value on screen, not the model's.
  advance(0.4);  // 0.2 s into the 0.4 s fade
  const Color half = pixel(10, 10);
  EXPECT_NEAR(half.red, 0.5, 0.03);
  advance(0.5);
  EXPECT_NEAR(pixel(10, 10).red, 0, 0.01);
}

// A second block on the same property takes over from the value shown;
// the first hears "not finished", once. Removing animations, or losing the
// layer, ends them the same way.
TEST_F(AnimationFixture, InterruptedAnimationsCompleteOnceAsNotFinished) {
  std::vector<std::string> done;
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0, kViewAnimationOptionCurveLinear, [&] { view_->setCenter(Point{120, 20}); },
      [&](bool f) { done.push_back(f ? "first finished" : "first stopped"); });
  advance(0.5);
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0, kViewAnimationOptionCurveLinear, [&] { view_->setCenter(Point{20, 20}); },
      [&](bool f) { done.push_back(f ? "second finished" : "second stopped"); });
  EXPECT_NEAR(view_->layer()->presentation().position.x, 70, 1);  // no jump
  advance(1.1);
  EXPECT_EQ(done, (std::vector<std::string>{"first stopped", "second finished"}));

  done.clear();
  View::animateWithDuration_animations_completion(1.0, [&] { view_->setAlpha(0.5); },
                                                  [&](bool f) { done.push_back(f ? "finished" : "removed"); });
  advance(0.2);
  view_->layer()->removeAllAnimations();
  EXPECT_NEAR(view_->layer()->presentation().opacity, 0.5, 1e-6);
  advance(1);
  EXPECT_EQ(done, (std::vector<std::string>{"removed"}));

  done.clear();
  auto lost = View::viewWithFrame(RectMake(0, 0, 10, 10));
  View::animateWithDuration_animations_completion(1.0, [&] { lost->setAlpha(0); },
                                                  [&](bool f) { done.push_back(f ? "finished" : "lost"); });
  lost.reset();
  advance(0.1);
  EXPECT_EQ(done, (std::vector<std::string>{"lost"}));
}

TEST_F(AnimationFixture, SwitchedOffOrEmptyBlocksApplyAtOnceAndStillComplete) {
  std::vector<bool> done;
  View::setAnimationsEnabled(false);
  View::animateWithDuration_animations_completion(1.0, [&] { view_->setAlpha(0.2f); },
                                                  [&](bool f) { done.push_back(f); });
  EXPECT_FALSE(view_->layer()->hasAnimations());
  EXPECT_NEAR(view_->layer()->presentation().opacity, 0.2, 1e-6);
  EXPECT_TRUE(done.empty());  // answered on the main queue, not inside the call
  pumpMainQueueUntilIdle();
  EXPECT_EQ(done, std::vector<bool>{true});
  View::setAnimationsEnabled(true);
  // A block that changes nothing finishes at once too.
  View::animateWithDuration_animations_completion(1.0, [] {}, [&](bool f) { done.push_back(f); });
  pumpMainQueueUntilIdle();
  EXPECT_EQ(done.size(), 2u);
  // Changes made without animation inside a block do not move.
  View::animateWithDuration_animations(1.0, [&] {
    View::performWithoutAnimation([&] { view_->setCenter(Point{60, 60}); });
  });
  EXPECT_EQ(view_->layer()->presentation().position, (Point{60, 60}));
}

TEST_F(AnimationFixture, RepeatingAutoreversedAnimationsRunUntilRemoved) {
  bool finished = true;
  int calls = 0;
  View::animateWithDuration_delay_options_animations_completion(
      0.5, 0, kViewAnimationOptionRepeat | kViewAnimationOptionAutoreverse | kViewAnimationOptionCurveLinear,
      [&] { view_->setAlpha(0); },
      [&](bool f) {
        finished = f;
        ++calls;
      });
  advance(0.25);
  EXPECT_NEAR(view_->layer()->presentation().opacity, 0.5, 0.02);
  advance(0.5);  // 0.75 s: on the way back
  EXPECT_NEAR(view_->layer()->presentation().opacity, 0.5, 0.02);
  advance(0.25);
  EXPECT_NEAR(view_->layer()->presentation().opacity, 1, 0.02);
  advance(5);
  EXPECT_EQ(calls, 0);
  view_->layer()->removeAllAnimations();
  pumpMainQueueUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(finished);
}

// A transition mixes the old picture with the new: half-way through a
// cross-dissolve a red view turning blue is both; a flip shows only a
// narrow strip of the view at first.
TEST_F(AnimationFixture, TransitionsDissolveAndFlip) {
  view_->setFrame(RectMake(0, 0, 100, 100));
  int done = 0;
  View::transitionWithView_duration_options_animations_completion(
      view_, 1.0, kViewAnimationOptionTransitionCrossDissolve, [&] { view_->setBackgroundColor(Color{0, 0, 1, 1}); },
      [&](bool f) { done += f; });
  EXPECT_FALSE(view_->layer()->presentation().backgroundColor->red > 0);  // the change itself is at once
  advance(0.5);
  const Color mid = pixel(50, 50);
  EXPECT_GT(mid.red, 0.2);
  EXPECT_GT(mid.blue, 0.2);
  advance(0.6);
  EXPECT_FALSE(view_->layer()->hasAnimations());
  EXPECT_NEAR(pixel(50, 50).blue, 1, 0.01);
  EXPECT_EQ(done, 1);

  View::transitionWithView_duration_options_animations_completion(
      view_, 1.0, kViewAnimationOptionTransitionFlipFromLeft, [&] { view_->setBackgroundColor(Color{0, 1, 0, 1}); },
      [&](bool f) { done += f; });
  advance(0.4);  // the old side, narrowed about the middle
  EXPECT_NEAR(pixel(50, 50).blue, 1, 0.01);
  EXPECT_NEAR(pixel(2, 50).blue, 0, 0.01);
  advance(0.3);  // the new side widening again
  EXPECT_NEAR(pixel(50, 50).green, 1, 0.01);
  EXPECT_NEAR(pixel(2, 50).green, 0, 0.01);
  advance(0.4);
  EXPECT_NEAR(pixel(2, 50).green, 1, 0.01);
  EXPECT_EQ(done, 2);
}

TEST_F(AnimationFixture, ImageSequencesStepOnTheClock) {
  std::vector<std::shared_ptr<Image>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(GraphicsContext::imageContextWithSize_scale(Size{2, 2}, 1)->makeImage());
  auto still = GraphicsContext::imageContextWithSize_scale(Size{2, 2}, 1)->makeImage();
  auto image = ImageView::imageViewWithImage(still, 1);
  window_->addSubview(image);
  image->setAnimationImages(frames);
  image->setAnimationDuration(0.4);
  image->setAnimationRepeatCount(2);
  image->startAnimating();
  EXPECT_EQ(image->image(), frames[0]);
  advance(0.25);  // a tenth of a second per image
  EXPECT_EQ(image->image(), frames[2]);
  advance(0.4);
  EXPECT_EQ(image->image(), frames[2]);  // second time round
  EXPECT_TRUE(image->isAnimating());
  advance(0.3);
  EXPECT_FALSE(image->isAnimating());
  EXPECT_EQ(image->image(), still);
  image->setAnimationRepeatCount(0);
  image->startAnimating();
  advance(3);
  EXPECT_TRUE(image->isAnimating());
  image->stopAnimating();
  EXPECT_EQ(image->image(), still);
}

}  // namespace
}  // namespace plat
