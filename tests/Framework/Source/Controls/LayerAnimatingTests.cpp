// The layer that publishes its animating state, and the splitter that lets
// one animation tell two delegates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Source/Controls/KRFAnimationDelegateSplitter.h"
#include "Framework/Source/Controls/KRFLayer.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace {

// Follows the animating state of a table's layer through observer callbacks, and the way one
// animation's start and stop reach two delegates. Watcher and Recorder only write down what they
// are told, so the tests compare whole sequences and an extra or misplaced call fails as surely as
// a lost one. The layer tests run on a virtual clock: fade() starts an animation on the table and
// advance() moves time on, while the splitter test calls the delegate methods by hand.
class Watcher : public plat::PropertyObserver {
 public:
  void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                              const plat::ValueChange& change) override {
    keys.push_back(keyPath);
    objects.push_back(object);
    // Both values of a change must hold a bool, or std::get cannot deliver them.
    values.push_back(std::get<bool>(change.newValue));
    olds.push_back(std::get<bool>(change.oldValue));
  }
  std::vector<std::string> keys;
  std::vector<const void*> objects;
  std::vector<bool> values, olds;
};

class KRFLayerTest : public testing::Test {
 protected:
  // The table is put into a window before its layer is taken; the layer tests then animate the
  // table's alpha and watch that layer.
  void SetUp() override {
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    table_ = KRFTableView::tableViewWithFrame_style(plat::RectMake(0, 0, 320, 400), plat::TableViewStyle::Plain);
    window_->addSubview(table_);
    layer_ = table_->krfLayer();
  }
  // Work still queued on the main loop runs here, while the window, the table and the clock exist;
  // the members are destroyed only after TearDown.
  void TearDown() override { plat::pumpMainQueueUntilIdle(); }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  void fade(float to, double duration) {
    // The animation block holds the table weakly, so a block that is still stored does not keep
    // the table alive.
    std::weak_ptr<KRFTableView> weak = table_;
    plat::View::animateWithDuration_animations_completion(
        duration, [weak, to] { if (auto t = weak.lock()) t->setAlpha(to); }, nullptr);
  }
  // Declared first so that it is destroyed last: the window, table and layer go while virtual time
  // is still in force.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<KRFTableView> table_;
  std::shared_ptr<KRFLayer> layer_;
};

TEST_F(KRFLayerTest, TheTablesLayerAnimatesFromTheFirstAnimationToTheEndOfTheLastAndTellsOnlyChanges) {
  ASSERT_TRUE(layer_) << "the table's layer is the publishing one";
  auto watcher = std::make_shared<Watcher>();
  layer_->addObserver(watcher);
  EXPECT_FALSE(layer_->isAnimating());
  fade(0.5f, 0.3);
  EXPECT_TRUE(layer_->isAnimating());
  fade(0.2f, 0.6);  // a second one while the first runs: no new change
  // Both fades began at time 0, so at 0.4 s the first (0.3 s) is over and the second (0.6 s) has
  // 0.2 s left; at 0.8 s both are done.
  advance(0.4);
  EXPECT_TRUE(layer_->isAnimating()) << "the longer one still runs";
  advance(0.4);
  EXPECT_FALSE(layer_->isAnimating());
  EXPECT_EQ(watcher->keys, (std::vector<std::string>{"isAnimating", "isAnimating"}));
  EXPECT_EQ(watcher->values, (std::vector<bool>{true, false}));
  EXPECT_EQ(watcher->olds, (std::vector<bool>{false, true}));
  // The observer gets the layer's own address as the object, compared here as a raw pointer.
  EXPECT_EQ(watcher->objects, (std::vector<const void*>{layer_.get(), layer_.get()}));

  // Taken away at once: the state falls as the animation goes.
  fade(0.9f, 1.0);
  EXPECT_TRUE(layer_->isAnimating());
  // The clock is not advanced between this call and the check, so the state has to fall within the
  // call itself.
  layer_->removeAllAnimations();
  EXPECT_FALSE(layer_->isAnimating());
  EXPECT_EQ(watcher->values, (std::vector<bool>{true, false, true, false}));

  // An observer that stopped observing hears nothing more.
  layer_->removeObserver(watcher);
  // This fade would run its whole 0.2 s and add a true and a false if the watcher were still
  // registered; the count stays at the four from before.
  fade(0.1f, 0.2);
  advance(1);
  EXPECT_EQ(watcher->values.size(), 4u);
}

// Logs its calls under a name. The two callbacks do not look at start_ and stop_ themselves, so a
// caller that skips the answers... methods shows up as an extra log entry.
class Recorder : public KRFAnimationDelegate {
 public:
  Recorder(std::string name, std::vector<std::string>* log, bool answersStart = true, bool answersStop = true)
      : name_(std::move(name)), log_(log), start_(answersStart), stop_(answersStop) {}
  bool answersAnimationDidStart() const override { return start_; }
  bool answersAnimationDidStop() const override { return stop_; }
  void animationDidStart() override { log_->push_back(name_ + " start"); }
  void animationDidStop_finished(bool finished) override {
    log_->push_back(name_ + (finished ? " stop finished" : " stop cut"));
  }

 private:
  std::string name_;
  // Not owned: the log must outlive the recorder, which is why the tests declare it first.
  std::vector<std::string>* log_;
  bool start_, stop_;
};

TEST(AnimationDelegateSplitter, TellsTheOriginalFirstThenTheSecondEachOnlyWhatItAnswers) {
  // Only the second receiver's answers vary; the original answers both, so it appears in each row
  // and comes first.
  const struct {
    bool secondStarts, secondStops;
    std::vector<std::string> expected;
  } cases[] = {
      {true, true, {"original start", "second start", "original stop finished", "second stop finished"}},
      {false, true, {"original start", "original stop finished", "second stop finished"}},
      {true, false, {"original start", "second start", "original stop finished"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    auto original = std::make_shared<Recorder>("original", &log);
    auto second = std::make_shared<Recorder>("second", &log, c.secondStarts, c.secondStops);
    auto splitter = KRFAnimationDelegateSplitter::initWithOriginalDelegate_splitter(original, second);
    EXPECT_EQ(splitter->originalDelegate(), original);
    EXPECT_EQ(splitter->delegateSplitter(), second);
    splitter->animationDidStart();
    splitter->animationDidStop_finished(true);
    EXPECT_EQ(log, c.expected);
  }
  // The second receiver is held weakly: once gone, only the original hears.
  std::vector<std::string> log;
  auto original = std::make_shared<Recorder>("original", &log);
  auto second = std::make_shared<Recorder>("second", &log);
  auto splitter = KRFAnimationDelegateSplitter::initWithOriginalDelegate_splitter(original, second);
  // This was the last strong reference, so the recorder dies here and the splitter has to cope
  // with an expired receiver.
  second.reset();
  splitter->animationDidStop_finished(false);
  EXPECT_EQ(log, std::vector<std::string>{"original stop cut"});
}

TEST_F(KRFLayerTest, AnAnimationsDelegateIsSplitSoThatTheLayerHearsItsStopToo) {
  std::vector<std::string> log;
  auto original = std::make_shared<Recorder>("original", &log);
  EXPECT_EQ(layer_->delegateForAnimationWithDelegate(nullptr), nullptr) << "no delegate stays none";
  auto wrapped = std::dynamic_pointer_cast<KRFAnimationDelegateSplitter>(layer_->delegateForAnimationWithDelegate(original));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->originalDelegate(), original);
  // The cast starts from plat::Layer, so the delegate interface is looked up on the real object at
  // run time; the second receiver must be this very layer.
  EXPECT_EQ(wrapped->delegateSplitter(), std::dynamic_pointer_cast<KRFAnimationDelegate>(std::shared_ptr<plat::Layer>(layer_)));
  auto watcher = std::make_shared<Watcher>();
  layer_->addObserver(watcher);
  fade(0.5f, 0.3);
  ASSERT_TRUE(layer_->isAnimating());
  layer_->removeAllAnimations();
  // The wrapper was not attached to the fade, so its stop is delivered by hand, after the layer
  // has already gone quiet. The original still hears it, while the layer must not publish a second
  // false.
  wrapped->animationDidStop_finished(false);
  EXPECT_EQ(log, std::vector<std::string>{"original stop cut"});
  EXPECT_FALSE(layer_->isAnimating());
  EXPECT_EQ(watcher->values, (std::vector<bool>{true, false}));
}

}  // namespace
