/*
 * Plays scripted touches at a window on a virtual clock and checks which gesture recognisers
 * report, in which states and with what measurements. Each test hangs recognisers on a view or on
 * the window, then lets an InputScript send the touches and move the time. Log turns the state
 * callbacks into one line of words, so an expected outcome is a plain string and silence is the
 * empty string. Recognisers wait for time to pass before some decisions, so when the log is read
 * matters as much as what was touched.
 */
#include "Platform/UI/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// There is no default case, so a compiler that checks switches can point out an enumerator added
// later. The "?" is reached just for a value outside those listed.
const char* nameOf(GestureRecognizerState s) {
  switch (s) {
    case GestureRecognizerState::Possible: return "possible";
    case GestureRecognizerState::Began: return "began";
    case GestureRecognizerState::Changed: return "changed";
    case GestureRecognizerState::Ended: return "ended";
    case GestureRecognizerState::Cancelled: return "cancelled";
    case GestureRecognizerState::Failed: return "failed";
  }
  return "?";
}

// The states a recogniser reported, changed runs squeezed to one.
struct Log {
  std::vector<std::string> states;
  void attach(const std::shared_ptr<GestureRecognizer>& r, const std::string& tag = "") {
    // The action keeps a bare pointer to this Log, so the Log must neither move nor be destroyed
    // while the recogniser can still report to it.
    r->addTarget_action([this, tag](GestureRecognizer& g) {
      const std::string s = tag + nameOf(g.state());
      // Just a repeated Changed is dropped, since the number of moves in a drag is of no interest.
      // Two taps still give "ended ended", which the single tap test relies on. The tag is part of
      // the comparison, so changes under different tags stay apart.
      if (!states.empty() && states.back() == s && g.state() == GestureRecognizerState::Changed) return;
      states.push_back(s);
    });
  }
  std::string str() const {
    std::string out;
    for (const auto& s : states) out += (out.empty() ? "" : " ") + s;
    return out;
  }
};

// The clock is declared first, so it is built before the window and view and destroyed after them.
class GestureFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    view_ = View::viewWithFrame(RectMake(0, 0, 320, 240));
    window_->addSubview(view_);
  }
  // Queued work runs here, while the clock, window and view still exist; members are destroyed
  // after TearDown.
  void TearDown() override { pumpMainQueueUntilIdle(); }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> view_;
};

std::shared_ptr<TapGestureRecognizer> tapOf(int taps) {
  auto t = TapGestureRecognizer::tapGestureRecognizer();
  t->setNumberOfTapsRequired(taps);
  return t;
}

// Each recogniser kind against scripted touches; `after` seconds pass
// before the log is read.
TEST_F(GestureFixture, RecognisersAgainstScriptsAsATable) {
  const Point p{100, 100};
  struct Case {
    const char* name;
    // A factory and not a ready recogniser, so each row gets a fresh one when its turn comes in
    // the loop.
    std::function<std::shared_ptr<GestureRecognizer>()> make;
    std::function<void(InputScript&)> script;
    const char* states;
  } cases[] = {
      {"tap", [] { return tapOf(1); }, [&](InputScript& s) { s.tap(p); }, "ended"},
      {"tap, finger slides", [] { return tapOf(1); },
       [&](InputScript& s) { s.drag(p, Point{p.x + 30, p.y}); }, ""},
      {"double tap", [] { return tapOf(2); }, [&](InputScript& s) { s.doubleTap(p); }, "ended"},
      {"double tap wanted, one given", [] { return tapOf(2); }, [&](InputScript& s) {
         s.tap(p);
         s.advance(0.5);
       },
       ""},
      {"double tap wanted, taps too slow", [] { return tapOf(2); }, [&](InputScript& s) {
         s.tap(p);
         // The pause is what sets this row apart from the plain double tap: 0.4 seconds is too
         // long, as the wait for a second tap is over within 0.3 (see the next test).
         s.advance(0.4);
         s.tap(p);
       },
       ""},
      {"double tap wanted, taps far apart", [] { return tapOf(2); }, [&](InputScript& s) {
         s.tap(p);
         s.tap(Point{p.x + 80, p.y});
       },
       ""},
      {"long press", [] { return LongPressGestureRecognizer::longPressGestureRecognizer(); },
       [&](InputScript& s) { s.longPress(p, 0.8); }, "began ended"},
      {"press too short", [] { return LongPressGestureRecognizer::longPressGestureRecognizer(); },
       [&](InputScript& s) { s.longPress(p, 0.3); }, ""},
      {"press that wanders", [] { return LongPressGestureRecognizer::longPressGestureRecognizer(); },
       [&](InputScript& s) { s.drag(p, Point{p.x + 40, p.y}, 10, 1.0); }, ""},
      {"pan", [] { return PanGestureRecognizer::panGestureRecognizer(); },
       [&](InputScript& s) { s.drag(p, Point{p.x + 100, p.y}); }, "began changed ended"},
      {"pan under the hysteresis", [] { return PanGestureRecognizer::panGestureRecognizer(); },
       [&](InputScript& s) { s.drag(p, Point{p.x + 5, p.y}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.make();
    Log log;
    log.attach(r);
    view_->addGestureRecognizer(r);
    InputScript script(window_);
    c.script(script);
    // Half a second more lets a pending wait, such as one for a second tap, run out, so a late
    // report would still land in the log.
    script.advance(0.5);
    EXPECT_EQ(log.str(), c.states);
    EXPECT_EQ(r->state(), GestureRecognizerState::Possible);  // reset for the next gesture
    // The view is shared by the rows. A recogniser left on it would see the next row's touches and
    // write to a Log that is gone.
    view_->removeGestureRecognizer(r);
  }
}

// A single tap waiting for a double tap to fail fires only once the double
// cannot come any more, and not at all on a double tap.
TEST_F(GestureFixture, SingleTapWaitsForTheDoubleToFail) {
  auto single = tapOf(1), twice = tapOf(2);
  single->requireGestureRecognizerToFail(twice);
  view_->addGestureRecognizer(single);
  view_->addGestureRecognizer(twice);
  Log log;
  log.attach(single, "single ");
  log.attach(twice, "double ");
  InputScript script(window_);
  script.tap(Point{50, 50});
  EXPECT_EQ(log.str(), "");  // still waiting on the double
  script.advance(0.3);
  EXPECT_EQ(log.str(), "single ended");
  log.states.clear();
  script.doubleTap(Point{50, 50});
  script.advance(0.5);
  EXPECT_EQ(log.str(), "double ended");
  // Without the requirement the single tap wins the first tap and the
  // double never sees its second.
  auto a = tapOf(1), b = tapOf(2);
  // A view of its own in the lower half keeps the first pair, with its failure requirement, away
  // from these touches.
  auto other = View::viewWithFrame(RectMake(0, 240, 320, 240));
  window_->addSubview(other);
  other->addGestureRecognizer(a);
  other->addGestureRecognizer(b);
  Log both;
  both.attach(a, "single ");
  both.attach(b, "double ");
  script.doubleTap(Point{50, 300});
  script.advance(0.5);
  EXPECT_EQ(both.str(), "single ended single ended");
}

TEST_F(GestureFixture, PanReportsTranslationAndVelocityInTheViewsCoordinates) {
  auto pan = PanGestureRecognizer::panGestureRecognizer();
  view_->addGestureRecognizer(pan);
  auto scaled = View::viewWithFrame(RectMake(0, 0, 100, 100));
  scaled->setTransform(AffineTransform::scaling(2, 2));
  // This view lies over the drag's start at (20, 20) and would be hit first; it is here just to
  // convert coordinates. At twice the size, 100 points in the window are 50 of its own, and 40 are
  // 20.
  scaled->setUserInteractionEnabled(false);
  window_->addSubview(scaled);
  Point atEnd, inScaled, velocity;
  pan->addTarget_action([&](GestureRecognizer& g) {
    auto& p = static_cast<PanGestureRecognizer&>(g);
    // Overwritten at each Changed, so the value of the last move before the finger lifts is the
    // one checked.
    if (g.state() == GestureRecognizerState::Changed) velocity = p.velocityInView(nullptr);
    if (g.state() != GestureRecognizerState::Ended) return;
    atEnd = p.translationInView(nullptr);
    inScaled = p.translationInView(scaled);
  });
  InputScript script(window_);
  script.drag(Point{20, 20}, Point{120, 60}, 10, 0.5);
  EXPECT_FLOAT_EQ(atEnd.x, 100);
  EXPECT_FLOAT_EQ(atEnd.y, 40);
  EXPECT_NEAR(inScaled.x, 50, 1e-3);
  EXPECT_NEAR(inScaled.y, 20, 1e-3);
  // Ten points every twentieth of a second.
  EXPECT_NEAR(velocity.x, 200, 1);
  EXPECT_NEAR(velocity.y, 80, 1);
  // setTranslation moves the origin: the next report counts from there.
  Point second;
  // The first action stays attached and runs again in the second drag, but its results have been
  // checked by then.
  pan->addTarget_action([&](GestureRecognizer& g) {
    auto& p = static_cast<PanGestureRecognizer&>(g);
    if (g.state() == GestureRecognizerState::Began) p.setTranslation_inView(Point{0, 0}, nullptr);
    if (g.state() == GestureRecognizerState::Ended) second = p.translationInView(nullptr);
  });
  script.drag(Point{20, 20}, Point{120, 20}, 10, 0.5);
  EXPECT_NEAR(second.x, 90, 1e-3);  // the first 10 points went into beginning
}

// A recogniser that recognises cancels the touch in its view (a button
// under a pan hears cancel, not up); with cancelling off the view keeps it.
TEST_F(GestureFixture, RecognisingCancelsTheTouchInTheView) {
  for (bool cancels : {true, false}) {
    SCOPED_TRACE(cancels);
    auto button = Button::buttonWithFrame(RectMake(10, 10, 200, 100));
    view_->addSubview(button);
    std::vector<std::string> events;
    // Set anew on each pass, because view_ outlives the pass and the handlers refer to this pass's
    // events. The button's actions have no target, so they travel up from the button to view_.
    view_->setActionHandler("cancel", [&](const std::shared_ptr<Responder>&) { events.push_back("cancel"); });
    view_->setActionHandler("up", [&](const std::shared_ptr<Responder>&) { events.push_back("up"); });
    button->addTarget_action_forControlEvents(nullptr, "cancel", kControlEventTouchCancel);
    button->addTarget_action_forControlEvents(nullptr, "up", kControlEventTouchUpInside);
    auto pan = PanGestureRecognizer::panGestureRecognizer();
    pan->setCancelsTouchesInView(cancels);
    view_->addGestureRecognizer(pan);
    // The drag ends at (120, 20), still inside the button, so without a cancel the lift counts as
    // touch up inside.
    InputScript(window_).drag(Point{20, 20}, Point{120, 20});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], cancels ? "cancel" : "up");
    view_->removeGestureRecognizer(pan);
    button->removeFromSuperview();
  }
}

struct Together : GestureRecognizerDelegate {
  bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                            GestureRecognizer&) override {
    return true;
  }
};

struct Refuse : GestureRecognizerDelegate {
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
};

// The window's own recogniser sees touches on any view; which of two
// recognisers of one touch fire depends on their delegates.
TEST_F(GestureFixture, WindowRecogniserAndDelegatesDecideWhoFires) {
  auto child = View::viewWithFrame(RectMake(10, 10, 100, 100));
  view_->addSubview(child);
  auto inner = tapOf(1), outer = tapOf(1);
  child->addGestureRecognizer(inner);
  window_->addGestureRecognizer(outer);
  Log log;
  log.attach(inner, "inner ");
  log.attach(outer, "window ");
  InputScript script(window_);
  script.tap(Point{30, 30});
  EXPECT_EQ(log.str(), "inner ended");  // the nearer one wins
  log.states.clear();
  script.tap(Point{300, 300});  // outside the child: only the window's
  EXPECT_EQ(log.str(), "window ended");
  log.states.clear();
  auto together = std::make_shared<Together>();
  // One consenting delegate is enough: the inner recogniser has none and both still fire.
  outer->setDelegate(together);
  script.tap(Point{30, 30});
  EXPECT_EQ(log.str(), "inner ended window ended");
  log.states.clear();
  auto refuse = std::make_shared<Refuse>();
  inner->setDelegate(refuse);
  // The outer delegate still allows both, so the inner one's silence comes from its own refusal.
  script.tap(Point{30, 30});
  EXPECT_EQ(log.str(), "window ended");
  // Disabled recognisers see nothing.
  log.states.clear();
  outer->setEnabled(false);
  script.tap(Point{30, 30});
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace plat
