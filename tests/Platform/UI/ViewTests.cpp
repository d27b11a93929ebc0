/*
 * Checks the view tree by building small trees and comparing frames, converted points, hit views,
 * hook order and observer calls with values worked out by hand. RecordingView writes its layout
 * and hierarchy hooks to a log shared by the tree, and tests clear that log after set-up so that
 * only the step under test is compared. Appearance defaults are process-wide, so the test that
 * sets them also resets them.
 */
#include "Platform/UI/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

void expectRect(Rect actual, Rect expected) {
  EXPECT_NEAR(actual.minX(), expected.minX(), 1e-3);
  EXPECT_NEAR(actual.minY(), expected.minY(), 1e-3);
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-3);
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-3);
}

// A child at (10, 20, 100, 50) in a 200×100 parent that grows to 300×160.
TEST(AutoresizingTest, MasksShareTheGrowthAsATable) {
  // Each axis is shared out alone. Across, the child has margins 10 and 90 around a width of 100,
  // and 100 to gain; down, 20 and 30 around 50, and 60 to gain. Only the parts named in the mask
  // grow, so a single flexible part takes the whole gain: the left margin goes from 10 to 110, the
  // top margin from 20 to 80. With the right margin alone the gain falls beyond the child, so the
  // frame equals that of no mask.
  struct Case {
    uint32_t mask;
    Rect expected;
  } cases[] = {
      {kAutoresizingNone, RectMake(10, 20, 100, 50)},
      {kAutoresizingFlexibleWidth, RectMake(10, 20, 200, 50)},
      {kAutoresizingFlexibleLeftMargin, RectMake(110, 20, 100, 50)},
      {kAutoresizingFlexibleRightMargin, RectMake(10, 20, 100, 50)},
      {kAutoresizingFlexibleHeight, RectMake(10, 20, 100, 110)},
      {kAutoresizingFlexibleTopMargin, RectMake(10, 80, 100, 50)},
      {kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight, RectMake(10, 20, 200, 110)},
      // Left margin 10 and right margin 90 share 100 in proportion: 10 and 90.
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin, RectMake(20, 20, 100, 50)},
      // Left 10, width 100, right 90 share 100: 5, 50, 45.
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth | kAutoresizingFlexibleRightMargin,
       RectMake(15, 20, 150, 50)},
      // Top 20 and bottom 30 share 60: 24 and 36.
      {kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin, RectMake(10, 44, 100, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    auto parent = View::viewWithFrame(RectMake(0, 0, 200, 100));
    auto child = View::viewWithFrame(RectMake(10, 20, 100, 50));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(RectMake(0, 0, 300, 160));
    expectRect(child->frame(), c.expected);
  }
  // Shrinking back restores the frame; a parent that does not autoresize
  // leaves it alone.
  auto parent = View::viewWithFrame(RectMake(0, 0, 200, 100));
  auto child = View::viewWithFrame(RectMake(10, 20, 100, 50));
  child->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  parent->addSubview(child);
  parent->setFrame(RectMake(0, 0, 300, 160));
  parent->setFrame(RectMake(0, 0, 200, 100));
  expectRect(child->frame(), RectMake(10, 20, 100, 50));
  parent->setAutoresizesSubviews(false);
  parent->setFrame(RectMake(0, 0, 400, 400));
  expectRect(child->frame(), RectMake(10, 20, 100, 50));
}

class RecordingView : public View {
 public:
  static std::shared_ptr<RecordingView> make(Rect f, std::vector<std::string>* log, std::string name) {
    // View::make builds the object through the private constructor, which is why View is a friend.
    // The hooks write through log_ without a null check, so it is set here before the view can
    // join a tree.
    auto v = View::make<RecordingView>(f);
    v->log_ = log;
    v->name_ = std::move(name);
    return v;
  }
  void layoutSubviews() override {
    log_->push_back(name_ + ".layout");
    if (onLayout) onLayout();
  }
  void willMoveToSuperview(const std::shared_ptr<View>& s) override {
    log_->push_back(name_ + (s ? ".willMoveTo" : ".willMoveToNull"));
  }
  void didMoveToSuperview() override { log_->push_back(name_ + ".didMove"); }
  void willMoveToWindow(const std::shared_ptr<Window>& w) override {
    log_->push_back(name_ + (w ? ".willWindow" : ".willNoWindow"));
  }
  void didMoveToWindow() override { log_->push_back(name_ + ".didWindow"); }
  std::function<void()> onLayout;

 private:
  friend class View;
  RecordingView() = default;
  // Not owned: the log must outlive the view. The tests declare it ahead of their views, so it is
  // destroyed after them.
  std::vector<std::string>* log_ = nullptr;
  std::string name_;
};

TEST(LayoutTest, PassRunsParentsFirstAndOnlyWherePending) {
  std::vector<std::string> log;
  auto root = RecordingView::make(RectMake(0, 0, 100, 100), &log, "root");
  auto a = RecordingView::make(RectMake(0, 0, 50, 50), &log, "a");
  auto b = RecordingView::make(RectMake(0, 0, 50, 50), &log, "b");
  root->addSubview(a);
  a->addSubview(b);
  // The parent resizes the child in its layout; the child then lays out in
  // the same pass with the new size.
  root->onLayout = [&] { a->setFrame(RectMake(0, 0, 80, 80)); };
  log.clear();
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"root.layout", "a.layout", "b.layout"}));
  log.clear();
  // The resize made inside root's layout must not leave root pending, or later passes would keep
  // finding work; this second call logs nothing.
  root->layoutIfNeeded();
  EXPECT_TRUE(log.empty());
  b->setNeedsLayout();
  // Only b is pending, so root and a are passed over and root's onLayout does not run, yet the
  // pass still goes down through them to reach b.
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"b.layout"}));
  // A move alone asks for nothing; a new size lays out the view and its parent.
  log.clear();
  b->setCenter(Point{5, 5});
  root->layoutIfNeeded();
  EXPECT_TRUE(log.empty());
  // The size goes from 50×50 to 10×10. Root is not laid out, as its child a keeps its size; a
  // precedes b because parents go first.
  b->setFrame(RectMake(0, 0, 10, 10));
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"a.layout", "b.layout"}));
}

TEST(HierarchyTest, HooksArriveInOrderAndWindowsPropagate) {
  std::vector<std::string> log;
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto parent = RecordingView::make(RectMake(0, 0, 10, 10), &log, "p");
  auto child = RecordingView::make(RectMake(0, 0, 10, 10), &log, "c");
  parent->addSubview(child);
  log.clear();
  window->addSubview(parent);
  // The child's superview does not change, so it logs only window hooks. The will hooks for the
  // window go down from p to c, the did hooks come back with c ahead of p, and p's didMove falls
  // between those two.
  EXPECT_EQ(log, (std::vector<std::string>{"p.willMoveTo", "p.willWindow", "c.willWindow", "c.didWindow", "p.didMove",
                                           "p.didWindow"}));
  EXPECT_EQ(child->window(), window);
  log.clear();
  parent->removeFromSuperview();
  EXPECT_EQ(child->window(), nullptr);
  EXPECT_EQ(log.front(), "p.willMoveToNull");
  // Reordering keeps the view in place without hooks.
  auto x = View::viewWithFrame(RectMake(0, 0, 1, 1));
  auto y = View::viewWithFrame(RectMake(0, 0, 1, 1));
  parent->addSubview(x);
  parent->addSubview(y);
  log.clear();
  parent->sendSubviewToBack(y);
  EXPECT_EQ(parent->subviews().front(), y);
  EXPECT_EQ(parent->layer()->sublayers().front(), y->layer());
  EXPECT_TRUE(log.empty());
  // A view cannot become its own ancestor's parent.
  y->addSubview(parent);
  EXPECT_EQ(parent->superview(), nullptr);
}

// An application's own window class, made through the views' factory as a
// subclass's factory does.
class AppWindow : public Window {
 public:
  static std::shared_ptr<AppWindow> windowWithFrame(Rect frame) { return View::make<AppWindow>(frame); }

 protected:
  AppWindow() = default;
  friend class View;
};

// Each way a window is made, it is its own window and hands itself to the
// views put in it (an action sheet asks its view's window for a place).
TEST(HierarchyTest, EveryKindOfWindowIsItsOwnWindowAndItsViewsKnowIt) {
  const std::vector<std::pair<std::string, std::shared_ptr<Window>>> windows{
      {"the platform's", Window::windowWithFrame(RectMake(0, 0, 320, 480))},
      {"a subclass's", AppWindow::windowWithFrame(RectMake(0, 0, 320, 480))}};
  for (const auto& [name, window] : windows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(window->window(), window);
    auto parent = View::viewWithFrame(RectMake(0, 0, 10, 10));
    auto child = View::viewWithFrame(RectMake(0, 0, 10, 10));
    // The pair is joined before it enters the window, so the window has to be handed down through
    // parent to child. The view named late covers the other order, joining a tree that is already
    // in the window.
    parent->addSubview(child);
    window->addSubview(parent);
    EXPECT_EQ(child->window(), window);
    auto late = View::viewWithFrame(RectMake(0, 0, 1, 1));
    child->addSubview(late);
    EXPECT_EQ(late->window(), window);
  }
}

TEST(GeometryTest, FrameBoundsCentreAndTransformsAgree) {
  auto v = View::viewWithFrame(RectMake(10, 20, 100, 40));
  EXPECT_EQ(v->center(), (Point{60, 40}));
  EXPECT_EQ(v->bounds(), RectMake(0, 0, 100, 40));
  v->setTransform(AffineTransform::scaling(2, 2));
  // The transform scales about the centre (60, 40): 100×40 becomes 200×80, so the origin is 60 -
  // 100 = -40 and 40 - 40 = 0. Bounds are the view's own coordinates and do not change.
  expectRect(v->frame(), RectMake(-40, 0, 200, 80));
  EXPECT_EQ(v->bounds(), RectMake(0, 0, 100, 40));
  v->setTransform(AffineTransform::identity());
  v->setBounds(RectMake(0, 0, 50, 40));  // keeps the centre
  expectRect(v->frame(), RectMake(35, 20, 50, 40));
}

TEST(ConversionTest, PointsConvertThroughTransformsAndBoundsOrigins) {
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto outer = View::viewWithFrame(RectMake(100, 100, 100, 100));
  auto inner = View::viewWithFrame(RectMake(10, 10, 20, 20));
  window->addSubview(outer);
  outer->addSubview(inner);
  EXPECT_EQ(inner->convertPoint_toView(Point{0, 0}, nullptr), (Point{110, 110}));
  // A scrolled bounds origin shifts the children.
  outer->setBounds(RectMake(0, 50, 100, 100));
  // The bounds origin is taken away from the children's positions: 100 + 10 - 50 = 60 on the y
  // axis, with x as before.
  EXPECT_EQ(inner->convertPoint_toView(Point{0, 0}, nullptr), (Point{110, 60}));
  // A half turn about the centre of outer maps its top left to its bottom right.
  outer->setBounds(RectMake(0, 0, 100, 100));
  // Outer's centre is (150, 150), so its corner at (100, 100) turns to (200, 200).
  outer->setTransform(AffineTransform::rotation(M_PI));
  const Point p = outer->convertPoint_toView(Point{0, 0}, nullptr);
  EXPECT_NEAR(p.x, 200, 1e-3);
  EXPECT_NEAR(p.y, 200, 1e-3);
  const Point back = inner->convertPoint_fromView(inner->convertPoint_toView(Point{3, 4}, window), window);
  EXPECT_NEAR(back.x, 3, 1e-3);
  EXPECT_NEAR(back.y, 4, 1e-3);
  // Outer's rotation places outer in the window and has no part in its inner coordinates, so
  // inner's origin is still (10, 10).
  const Point between = inner->convertPoint_toView(Point{0, 0}, outer);
  EXPECT_NEAR(between.x, 10, 1e-3);
  EXPECT_NEAR(between.y, 10, 1e-3);
}

TEST(HitTestTest, FindsTheFrontmostVisibleViewThroughTransforms) {
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto back = View::viewWithFrame(RectMake(0, 0, 200, 200));
  auto front = View::viewWithFrame(RectMake(50, 50, 100, 100));
  auto button = View::viewWithFrame(RectMake(0, 0, 20, 20));
  window->addSubview(back);
  window->addSubview(front);
  front->addSubview(button);
  // In window coordinates front covers 50 to 150 and button 50 to 70 on both axes, so (55, 55) is
  // in button and (120, 120) is in front but outside button. The scaled rows use points that the
  // unscaled front does not cover: (30, 30) and (190, 190) would otherwise land on back. Half a
  // turn about (100, 100) takes button to 130 to 150, where (145, 145) hits it.
  struct Case {
    const char* what;
    std::function<void()> change;
    Point point;
    std::shared_ptr<View> expected;
  } cases[] = {
      {"front child", [] {}, {55, 55}, button},
      {"front", [] {}, {120, 120}, front},
      {"back outside front", [] {}, {10, 10}, back},
      {"nothing", [] {}, {300, 400}, window},
      {"hidden front falls through", [&] { front->setHidden(true); }, {120, 120}, back},
      {"transparent front falls through", [&] { front->setAlpha(0); }, {120, 120}, back},
      {"no interaction falls through", [&] { front->setUserInteractionEnabled(false); }, {55, 55}, back},
      // Scaled by 2 about its centre (100,100): covers 0...200, its child at 0...40.
      {"scaled child", [&] { front->setTransform(AffineTransform::scaling(2, 2)); }, {30, 30}, button},
      {"scaled front", [&] { front->setTransform(AffineTransform::scaling(2, 2)); }, {190, 190}, front},
      {"rotated child", [&] { front->setTransform(AffineTransform::rotation(M_PI)); }, {145, 145}, button},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The views are shared by all rows, so each property a row may change is put back first;
    // otherwise a hidden front would spoil the rows after it.
    front->setHidden(false);
    front->setAlpha(1);
    front->setUserInteractionEnabled(true);
    front->setTransform(AffineTransform::identity());
    c.change();
    EXPECT_EQ(window->hitTest_withEvent(c.point, nullptr), c.expected);
  }
}

class Recorder : public PropertyObserver {
 public:
  void observeValueForKeyPath_ofObject_change(const std::string& key, const void*, const ValueChange& change) override {
    keys.push_back(key);
    if (key == "frame") frames.push_back({std::get<Rect>(change.oldValue), std::get<Rect>(change.newValue)});
  }
  std::vector<std::string> keys;
  std::vector<std::pair<Rect, Rect>> frames;
};

TEST(ObservingTest, FrameBoundsAndCentreReportOldAndNewValues) {
  auto v = View::viewWithFrame(RectMake(0, 0, 10, 10));
  auto rec = std::make_shared<Recorder>();
  v->addObserver(rec);
  v->setFrame(RectMake(5, 0, 10, 10));
  EXPECT_EQ(rec->keys, (std::vector<std::string>{"frame", "center"}));
  ASSERT_EQ(rec->frames.size(), 1u);
  EXPECT_EQ(rec->frames[0].first, RectMake(0, 0, 10, 10));
  EXPECT_EQ(rec->frames[0].second, RectMake(5, 0, 10, 10));
  rec->keys.clear();
  v->setFrame(RectMake(5, 0, 10, 10));  // unchanged: nothing
  EXPECT_TRUE(rec->keys.empty());
  // The centre stays at (10, 5) while the width doubles, so the frame becomes (0, 0, 20, 10) and
  // "center" is not reported. The move above is the reverse case: the size stays, so "bounds" is
  // not reported.
  v->setBounds(RectMake(0, 0, 20, 10));
  EXPECT_EQ(rec->keys, (std::vector<std::string>{"frame", "bounds"}));
  // A released observer is skipped, not called.
  rec.reset();
  v->setFrame(RectMake(0, 0, 1, 1));
}

class Target : public ViewController {
 public:
  static std::shared_ptr<Target> make() { return std::shared_ptr<Target>(new Target()); }
};

TEST(ResponderTest, ActionsTravelUpToTheFirstResponderThatHandlesThem) {
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto controller = Target::make();
  window->setRootViewController(controller);
  auto leaf = View::viewWithFrame(RectMake(0, 0, 10, 10));
  auto middle = View::viewWithFrame(RectMake(0, 0, 100, 100));
  controller->view()->addSubview(middle);
  middle->addSubview(leaf);
  std::vector<std::string> got;
  // The sender given at the start of the chain reaches the handler unchanged, so it sees leaf
  // although the controller handles the action.
  controller->setActionHandler("save:", [&](const std::shared_ptr<Responder>& sender) {
    got.push_back(sender == leaf ? "controller from leaf" : "controller");
  });
  middle->setActionHandler("select:", [&](const std::shared_ptr<Responder>&) { got.push_back("middle"); });
  EXPECT_TRUE(leaf->sendActionUpChain("save:", leaf));
  EXPECT_TRUE(leaf->sendActionUpChain("select:", leaf));
  EXPECT_FALSE(leaf->sendActionUpChain("unknown:", leaf));
  EXPECT_EQ(got, (std::vector<std::string>{"controller from leaf", "middle"}));
  // The chain: leaf → middle → controller's view → controller → window.
  EXPECT_EQ(leaf->nextResponder(), middle);
  EXPECT_EQ(controller->view()->nextResponder(), controller);
  EXPECT_EQ(controller->nextResponder(), window);
}

TEST(AppearanceTest, DefaultsApplyToViewsMadeAfterwards) {
  Appearance::reset();
  Appearance::setValue_forKey_ofKind(Color{1, 0, 0, 1}, "textColor", "Label");
  // Set for the kind View, this reaches a Label too, so a default for a base kind holds for its
  // subclass.
  Appearance::setValue_forKey_ofKind(Color{0, 0, 1, 1}, "tintColor", "View");
  auto label = Label::labelWithFrame(RectMake(0, 0, 10, 10));
  EXPECT_EQ(label->textColor(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(label->tintColor(), (Color{0, 0, 1, 1}));
  label->setTintColor(Color{0, 1, 0, 1});
  EXPECT_EQ(label->tintColor(), (Color{0, 1, 0, 1}));
  Appearance::reset();
  EXPECT_EQ(Label::labelWithFrame(RectMake(0, 0, 1, 1))->textColor(), (Color{0, 0, 0, 1}));
}

TEST(SizingTest, LabelFitsItsTextAndTheLineLimit) {
  auto label = Label::labelWithFrame(RectMake(0, 0, 100, 20));
  EXPECT_EQ(label->sizeThatFits(Size{100, 0}), (Size{0, 0}));
  label->setFont(Font::fontWithName_size("Corvina-Regular", 15));
  label->setText("several words that wrap over more than two lines at this width");
  // The label still has its initial line limit here, which is one line, as the later comparison of
  // two lines with twice this height shows.
  const Size one = label->sizeThatFits(Size{100, 0});
  label->setNumberOfLines(2);
  const Size two = label->sizeThatFits(Size{100, 0});
  label->setNumberOfLines(0);
  const Size all = label->sizeThatFits(Size{100, 0});
  EXPECT_LE(one.width, 100);
  EXPECT_NEAR(two.height, 2 * one.height, 2);
  EXPECT_GT(all.height, two.height);
  EXPECT_GT(label->intrinsicContentSize().width, 100);  // unlimited width: one line
  auto plain = View::viewWithFrame(RectMake(0, 0, 7, 9));
  // A plain view answers with its own size, whatever size it is offered.
  EXPECT_EQ(plain->sizeThatFits(Size{100, 100}), (Size{7, 9}));
  EXPECT_EQ(plain->intrinsicContentSize().width, kViewNoIntrinsicMetric);
}

}  // namespace
}  // namespace plat
