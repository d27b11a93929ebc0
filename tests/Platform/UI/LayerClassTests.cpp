#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// A layer that keeps whether it is animating and every change of it, as a
// screen's own layer class would publish it.
class AnimatingStateLayer : public Layer {
 public:
  static std::shared_ptr<Layer> layer() { return std::shared_ptr<Layer>(new AnimatingStateLayer()); }
  bool isAnimating() const { return isAnimating_; }
  std::vector<bool> changes;

 protected:
  void animationsDidChange() override {
    if (hasAnimations() == isAnimating_) return;
    isAnimating_ = hasAnimations();
    changes.push_back(isAnimating_);
  }

 private:
  bool isAnimating_ = false;
};

class AnimatingView : public View {
 public:
  static std::shared_ptr<AnimatingView> view(Rect frame) { return make<AnimatingView>(frame); }
  LayerClass layerClass() const override { return &AnimatingStateLayer::layer; }
  AnimatingStateLayer& stateLayer() const { return static_cast<AnimatingStateLayer&>(*layer()); }
};

class LayerClassFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 100, 100));
    view_ = AnimatingView::view(RectMake(10, 10, 40, 40));
    view_->setBackgroundColor(Color{0, 0, 1, 1});
    window_->addSubview(view_);
  }
  void TearDown() override { pumpMainQueueUntilIdle(); }
  void advance(double seconds) { InputScript(window_).advance(seconds); }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<AnimatingView> view_;
};

// The view's layer is of its class and is the one everything goes through:
// geometry, the layer tree of the superview, the delegate and the render.
TEST_F(LayerClassFixture, TheViewIsBackedByALayerOfItsClass) {
  ASSERT_TRUE(std::dynamic_pointer_cast<AnimatingStateLayer>(view_->layer()));
  EXPECT_FALSE(std::dynamic_pointer_cast<AnimatingStateLayer>(View::viewWithFrame(Rect{})->layer()));
  EXPECT_EQ(view_->layer()->frame(), RectMake(10, 10, 40, 40));
  EXPECT_EQ(view_->layer()->superlayer(), window_->layer());
  EXPECT_EQ(view_->layer()->delegate().get(), static_cast<LayerDelegate*>(view_.get()));
  auto child = AnimatingView::view(RectMake(0, 0, 5, 5));
  view_->addSubview(child);
  EXPECT_EQ(child->layer()->superlayer(), view_->layer());
  auto image = window_->render(1)->makeImage();
  EXPECT_EQ(image->pixels()[static_cast<size_t>(30) * image->pixelWidth() + 30] & 0xffffffu, 0x0000ffu);
}

// The layer hears each change of its animating state once (a block taking
// over a running one is no change), and an animation that ended or was
// taken away is gone by the time its completion runs (unless the block
// that took over still runs).
TEST_F(LayerClassFixture, TheLayerHearsWhenItStartsAndStopsAnimatingAsATable) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<AnimatingView>&, const std::function<void(bool)>&)> start;
    std::function<void(const std::shared_ptr<AnimatingView>&)> afterStart;
    std::vector<bool> changesAfterStart, changesAtEnd;
    std::vector<bool> finished;
    bool animatingInCompletion = false;
  };
  auto fade = [](const std::shared_ptr<AnimatingView>& v, const std::function<void(bool)>& done) {
    View::animateWithDuration_animations_completion(0.3, [v] { v->setAlpha(0.2f); }, done);
  };
  const Case cases[] = {
      {"runs to its end", fade, nullptr, {true}, {true, false}, {true}},
      {"removed", fade, [](const auto& v) { v->layer()->removeAllAnimations(); }, {true, false}, {true, false}, {false}},
      {"taken over", fade,
       [](const auto& v) { View::animateWithDuration_animations(0.3, [v] { v->setAlpha(1); }); }, {true},
       {true, false}, {false}, true},
      {"transition",
       [](const auto& v, const auto& done) {
         View::transitionWithView_duration_options_animations_completion(
             v, 0.3, kViewAnimationOptionTransitionCrossDissolve, [v] { v->setBackgroundColor(Color{1, 0, 0, 1}); },
             done);
       },
       nullptr, {true}, {true, false}, {true}},
      {"animations off",
       [](const auto& v, const auto& done) {
         View::setAnimationsEnabled(false);
         View::animateWithDuration_animations_completion(0.3, [v] { v->setAlpha(0.2f); }, done);
         View::setAnimationsEnabled(true);
       },
       nullptr, {}, {}, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = AnimatingView::view(RectMake(0, 0, 40, 40));
    window_->addSubview(view);
    std::vector<bool> finished;
    c.start(view, [&finished, &c, view](bool done) {
      finished.push_back(done);
      EXPECT_EQ(view->stateLayer().isAnimating(), c.animatingInCompletion);
    });
    if (c.afterStart) c.afterStart(view);
    EXPECT_EQ(view->stateLayer().changes, c.changesAfterStart);
    advance(0.5);
    pumpMainQueueUntilIdle();
    EXPECT_EQ(view->stateLayer().changes, c.changesAtEnd);
    EXPECT_EQ(finished, c.finished);
    view->removeFromSuperview();
  }
}

}  // namespace
}  // namespace plat
