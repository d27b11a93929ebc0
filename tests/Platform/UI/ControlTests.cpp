/*
 * Checks controls by sending them touches and looking at the events, states, sizes and drawing
 * that result. The fixture puts a root view in a window, and its record method attaches handlers
 * to that root, so events sent with a null target climb the responder chain and are logged by
 * name. Button, switch, spinner and label tests add their control to the root where touches or
 * rendering are needed. Many of them are tables of cases that build or reset the control for each
 * row.
 */
#include "Platform/UI/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

class ControlFixture : public testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    root_ = View::viewWithFrame(window_->bounds());
    window_->addSubview(root_);
  }
  void TearDown() override { pumpMainQueueUntilIdle(); }
  // Records every event of `control` by name.
  void record(const std::shared_ptr<Control>& control, std::vector<std::string>& into) {
    // Each event gets its own action name, since a handler is told who sent the action but not
    // which event caused it.
    const std::pair<uint32_t, const char*> names[] = {
        {kControlEventTouchDown, "down"},          {kControlEventTouchDownRepeat, "repeat"},
        {kControlEventTouchDragInside, "in"},      {kControlEventTouchDragOutside, "out"},
        {kControlEventTouchDragEnter, "enter"},    {kControlEventTouchDragExit, "exit"},
        {kControlEventTouchUpInside, "up-in"},     {kControlEventTouchUpOutside, "up-out"},
        {kControlEventTouchCancel, "cancel"},      {kControlEventValueChanged, "changed"},
    };
    for (const auto& [event, name] : names) {
      const std::string action = std::string("record-") + name;
      // The handlers sit on the root view, under the same names for each control recorded. The
      // vector passed in is held by reference and has to live as long as touches are sent.
      root_->setActionHandler(action, [&into, n = std::string(name)](const std::shared_ptr<Responder>&) {
        into.push_back(n);
      });
      // A null target sends the action up the responder chain from the control, which ends at the
      // handler on root_. The control must therefore be inside root_ when it is touched.
      control->addTarget_action_forControlEvents(nullptr, action, event);
    }
  }
  // The events with runs of drag events squeezed to one.
  static std::string squeezed(const std::vector<std::string>& events) {
    std::string out;
    std::string last;
    for (const auto& e : events) {
      // The number of drag events depends on how many steps a drag takes, so a run such as "in in
      // in" becomes one "in". Other events are kept even when repeated.
      if (e == last && (e == "in" || e == "out")) continue;
      out += (out.empty() ? "" : " ") + e;
      last = e;
    }
    return out;
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> root_;
};

// Scripted touches through a button turn into events, sent up the chain
// from the button when the target is null.
TEST_F(ControlFixture, TouchesBecomeEventsAsATable) {
  struct Case {
    const char* name;
    std::function<void(InputScript&)> script;
    const char* events;
  } cases[] = {
      {"tap", [](InputScript& s) { s.tap(Point{50, 40}); }, "down up-in"},
      {"double tap", [](InputScript& s) { s.doubleTap(Point{50, 40}); }, "down up-in down repeat up-in"},
      // Within 70 points of the edge still counts as inside.
      {"slip off", [](InputScript& s) { s.drag(Point{50, 40}, Point{150, 40}); }, "down in up-in"},
      // Targets hear a move's events in the order they were added: out, then exit.
      {"drag away", [](InputScript& s) { s.drag(Point{50, 40}, Point{300, 300}); }, "down in out exit out up-out"},
      {"away and back", [](InputScript& s) {
         // The first touch ends outside with "up-out". The second begins 200 points right of the
         // button, so coming back over it adds no events.
         s.drag(Point{50, 40}, Point{300, 300}, 4);
         s.drag(Point{300, 300}, Point{50, 40}, 4);  // a new touch starting outside: nothing
       },
       "down in out exit out up-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The button covers x from 20 to 100 and y from 20 to 60. The point (50, 40) is inside, (150,
    // 40) is 50 past the edge, and (300, 300) is far beyond the 70-point margin.
    auto button = Button::buttonWithFrame(RectMake(20, 20, 80, 40));
    root_->addSubview(button);
    std::vector<std::string> events;
    record(button, events);
    InputScript script(window_);
    c.script(script);
    EXPECT_EQ(squeezed(events), c.events);
    EXPECT_FALSE(button->isHighlighted());
    // Taken out so that the next row's button is the only one in the way of its touches.
    button->removeFromSuperview();
  }
}

TEST_F(ControlFixture, HighlightFollowsTheFingerAndDisabledControlsPassTouchesOn) {
  auto button = Button::buttonWithFrame(RectMake(20, 20, 80, 40));
  root_->addSubview(button);
  // Touches are sent to the window by hand under one identifier, because the highlight has to be
  // read between the phases of a single touch.
  window_->touchBegan(1, Point{40, 40});
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_EQ(button->state(), kControlStateHighlighted);
  // More than 70 points from the button, so the highlight goes. The next move comes back inside
  // and restores it, all within the same touch.
  window_->touchMoved(1, Point{300, 400});
  EXPECT_FALSE(button->isHighlighted());
  window_->touchMoved(1, Point{60, 40});
  EXPECT_TRUE(button->isHighlighted());
  // Cancelled while the highlight is on, which must clear it just as lifting the finger would.
  window_->touchCancelled(1);
  EXPECT_FALSE(button->isHighlighted());

  // A disabled button sends nothing; its touches go on to the superview.
  struct Catcher : View {
    int began = 0;
    void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) override { ++began; }
  };
  auto catcher = std::shared_ptr<Catcher>(new Catcher());
  catcher->setFrame(RectMake(0, 100, 320, 100));
  root_->addSubview(catcher);
  auto disabled = Button::buttonWithFrame(RectMake(10, 10, 80, 40));
  catcher->addSubview(disabled);
  std::vector<std::string> events;
  record(disabled, events);
  disabled->setEnabled(false);
  EXPECT_EQ(disabled->state(), kControlStateDisabled);
  // In window coordinates the disabled button covers (10, 110) to (90, 150), so the tap lands on
  // it and not merely on the catcher.
  InputScript(window_).tap(Point{30, 130});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(catcher->began, 1);
}

TEST_F(ControlFixture, TargetsGetTheirActionsAndCanBeRemoved) {
  auto button = Button::buttonWithFrame(RectMake(20, 20, 80, 40));
  root_->addSubview(button);
  auto target = View::viewWithFrame(Rect{});
  std::vector<std::shared_ptr<Responder>> senders;
  target->setActionHandler("pressed", [&](const std::shared_ptr<Responder>& sender) { senders.push_back(sender); });
  button->addTarget_action_forControlEvents(target, "pressed", kControlEventTouchUpInside);
  // The same target and action as above, so its events join the existing registration.
  button->addTarget_action_forControlEvents(target, "pressed", kControlEventTouchDown);  // merged
  EXPECT_EQ(button->allControlEvents(), kControlEventTouchUpInside | kControlEventTouchDown);
  InputScript script(window_);
  script.tap(Point{30, 30});
  // One tap sends touch down and touch up inside, hence two calls.
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders[0], button);
  button->removeTarget_action_forControlEvents(target, "pressed", kControlEventTouchDown);
  script.tap(Point{30, 30});
  // With touch down removed, the second tap adds a single call.
  EXPECT_EQ(senders.size(), 3u);
  // The null target isn't tied to the one registered, and with all events given this takes away
  // what is left.
  button->removeTarget_action_forControlEvents(nullptr, "", kControlEventAllEvents);
  EXPECT_EQ(button->allControlEvents(), 0u);
  // A target that is gone is skipped.
  auto gone = View::viewWithFrame(Rect{});
  // Fails the test if the action is ever delivered to this view.
  gone->setActionHandler("pressed", [](const std::shared_ptr<Responder>&) { FAIL(); });
  button->addTarget_action_forControlEvents(gone, "pressed", kControlEventTouchUpInside);
  gone.reset();
  script.tap(Point{30, 30});
}

// Titles, colours and images by state: a state of its own wins, anything
// else falls back to the normal state's.
TEST_F(ControlFixture, ButtonShowsWhatItsStateHas) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setTitle_forState("Send", kControlStateNormal);
  button->setTitle_forState("Sending", kControlStateSelected);
  button->setTitle_forState("Off", kControlStateDisabled);
  button->setTitleColor_forState(colorFromRGB(0x112233), kControlStateNormal);
  button->setTitleColor_forState(colorFromRGB(0x445566), kControlStateHighlighted);
  // A state is looked up as a whole combination, not bit by bit. With selected and highlighted
  // both on, neither the selected title nor the highlighted colour is used, and both fall back to
  // normal.
  struct Case {
    bool enabled, selected, highlighted;
    const char* title;
    unsigned color;
  } cases[] = {
      {true, false, false, "Send", 0x112233},     {true, false, true, "Send", 0x445566},
      {true, true, false, "Sending", 0x112233},   {false, false, false, "Off", 0x112233},
      {true, true, true, "Send", 0x112233},  // selected|highlighted has nothing of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    button->setEnabled(c.enabled);
    button->setSelected(c.selected);
    button->setHighlighted(c.highlighted);
    EXPECT_EQ(button->currentTitle(), c.title);
    // The label must show the new title as soon as the state changes, without a layout pass.
    EXPECT_EQ(button->titleLabel()->text(), c.title);
    EXPECT_EQ(button->titleLabel()->textColor(), colorFromRGB(c.color));
  }
  // Fitting: the title and image side by side plus the content insets.
  auto image = GraphicsContext::imageContextWithSize_scale(Size{16, 12}, 2)->makeImage();
  // The last row left the button selected and highlighted, so it goes back to normal before the
  // fitting is measured.
  button->setEnabled(true);
  button->setSelected(false);
  button->setHighlighted(false);
  button->setImage_forState(image, kControlStateNormal);
  button->setContentEdgeInsets(EdgeInsets{4, 6, 4, 6});
  const Size title = button->titleLabel()->sizeThatFits(Size{});
  const Size fit = button->sizeThatFits(Size{});
  // The image is 16 points wide whatever its scale, and the insets add 6 on each side.
  EXPECT_FLOAT_EQ(fit.width, 16 + title.width + 12);
  // The taller of image and title sets the height, plus insets of 4 above and below.
  EXPECT_FLOAT_EQ(fit.height, std::max(12.0f, title.height) + 8);
  button->setFrame(RectMake(0, 0, fit.width, fit.height));
  button->layoutIfNeeded();
  EXPECT_FLOAT_EQ(button->imageView()->frame().minX(), 6);
  // The title starts right after the image: 6 + 16 = 22.
  EXPECT_FLOAT_EQ(button->titleLabel()->frame().minX(), 22);
}

// Disabled, a button draws the images it borrows from another state
// lighter; an image of the disabled state's own is drawn as it is, and so
// is every image of a button told not to adjust. The face of a bar item
// follows the item.
TEST_F(ControlFixture, ADisabledButtonDimsTheImagesItFallsBackTo) {
  // Plain one-colour images, so that any pixel of the drawn button shows how strongly the image
  // was drawn.
  auto solid = [](Color color) {
    auto context = GraphicsContext::imageContextWithSize_scale(Size{20, 20}, 1);
    context->setFillColor(color);
    context->fillRect(RectMake(0, 0, 20, 20));
    return context->makeImage();
  };
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  root_->setBackgroundColor(Color{1, 1, 1, 1});
  struct Case {
    const char* name;
    bool enabled, ownDisabledImage, adjusts, background, dimmed;
  } cases[] = {
      {"enabled", true, false, true, false, false},
      {"disabled", false, false, true, false, true},
      {"disabled background", false, false, true, true, true},
      {"disabled with its own image", false, true, true, false, false},
      {"disabled with its own background", false, true, true, true, false},
      {"disabled, not adjusting", false, false, false, false, false},
      {"disabled background, not adjusting", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(RectMake(10, 10, 20, 20));
    // Only used when the row asks for a disabled image. That image is blue while the normal one is
    // red, so the drawn colour also tells which of the two was chosen.
    const uint32_t own = c.ownDisabledImage ? kControlStateDisabled : kControlStateNormal;
    if (c.background) {
      button->setBackgroundImage_forState(solid(red), kControlStateNormal, 1);
      if (c.ownDisabledImage) button->setBackgroundImage_forState(solid(blue), own, 1);
    } else {
      button->setImage_forState(solid(red), kControlStateNormal, 1);
      if (c.ownDisabledImage) button->setImage_forState(solid(blue), own, 1);
    }
    button->setAdjustsImageWhenDisabled(c.adjusts);
    button->setEnabled(c.enabled);
    root_->addSubview(button);
    // The image view needs its frame before the window is rendered.
    button->layoutIfNeeded();
    // Rendered at scale 1, so points and pixels agree, and (20, 20) is the middle of a button
    // spanning 10 to 30.
    const Color drawn = window_->render(1)->makeImage()->colorAt(20, 20);
    button->removeFromSuperview();
    const Color shown = c.ownDisabledImage ? blue : red;
    // Over white, an image at alpha a keeps a of its colour.
    const float keep = c.dimmed ? Button::kDisabledImageAlpha : 1;
    EXPECT_NEAR(drawn.red, shown.red * keep + (1 - keep), 0.02);
    EXPECT_NEAR(drawn.green, shown.green * keep + (1 - keep), 0.02);
    EXPECT_NEAR(drawn.blue, shown.blue * keep + (1 - keep), 0.02);
  }

  // A bar item's own button is enabled and disabled with it, and, enabled
  // again, draws at full strength.
  auto face = Button::buttonWithType(ButtonType::Custom);
  face->setImage_forState(solid(red), kControlStateNormal, 1);
  face->setFrame(RectMake(10, 10, 20, 20));
  auto item = BarButtonItem::itemWithCustomView(face);
  item->setEnabled(false);
  EXPECT_FALSE(face->isEnabled());
  // Looks at the image view's alpha directly, so the dimming is in place without layout or
  // drawing.
  EXPECT_FLOAT_EQ(face->imageView()->alpha(), Button::kDisabledImageAlpha);
  item->setEnabled(true);
  EXPECT_TRUE(face->isEnabled());
  EXPECT_FLOAT_EQ(face->imageView()->alpha(), 1);
}

TEST_F(ControlFixture, SwitchFlipsOnTapOnly) {
  auto toggle = Switch::switchWithFrame(RectMake(10, 10, 100, 100));
  // The switch has a fixed size and ignores the 100 by 100 it was asked for, keeping just the
  // origin.
  EXPECT_EQ(toggle->frame().size, (Size{51, 31}));
  root_->addSubview(toggle);
  std::vector<std::string> events;
  record(toggle, events);
  InputScript script(window_);
  // Inside the switch, which covers (10, 10) to (61, 41).
  script.tap(Point{30, 25});
  EXPECT_TRUE(toggle->isOn());
  script.tap(Point{30, 25});
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(std::count(events.begin(), events.end(), "changed"), 2);
  // Dragged away and let go outside: no change.
  script.drag(Point{30, 25}, Point{300, 400});
  EXPECT_FALSE(toggle->isOn());
  // Set in code: no event.
  toggle->setOn(true);
  EXPECT_EQ(std::count(events.begin(), events.end(), "changed"), 2);
}

TEST_F(ControlFixture, ActivityIndicatorTurnsOnTheClockWhileAnimating) {
  auto spinner = ActivityIndicatorView::activityIndicatorViewWithStyle(ActivityIndicatorViewStyle::Gray);
  EXPECT_EQ(spinner->bounds().size, (Size{20, 20}));
  // Not animating yet, so it starts out hidden.
  EXPECT_TRUE(spinner->isHidden());
  root_->addSubview(spinner);
  InputScript script(window_);
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  script.advance(0.5);  // six twelfths of a second
  EXPECT_EQ(spinner->frameIndex(), 6);
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  script.advance(0.5);
  // Half a second passes after the stop and the frame stays at 6, so stopping ends the turning and
  // doesn't rewind it.
  EXPECT_EQ(spinner->frameIndex(), 6);
  // Hiding on stop is a setting of its own. With it off, a stopped spinner stays visible.
  spinner->setHidesWhenStopped(false);
  spinner->startAnimating();
  spinner->stopAnimating();
  EXPECT_FALSE(spinner->isHidden());
  EXPECT_EQ(ActivityIndicatorView::activityIndicatorViewWithStyle(ActivityIndicatorViewStyle::WhiteLarge)->bounds().size,
            (Size{37, 37}));
}

// A one-line label that adjusts shrinks to fit, but not below its floor.
TEST_F(ControlFixture, LabelShrinksToItsMinimumScaleThenTruncates) {
  // The scale range tells the outcomes apart: exactly 1 when the text fits, under 1 when it had to
  // shrink, and exactly the floor of 0.8 when shrinking wasn't enough and the text is cut as well.
  struct Case {
    const char* text;
    float width;
    float minScale, maxScale;
    bool truncated;
  } cases[] = {
      {"Fits easily", 200, 1, 1, false},
      {"A name a little too long", 160, 0.8f, 0.999f, false},
      {"A name that is far too long for the label even when shrunk", 160, 0.8f, 0.8f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto label = Label::labelWithFrame(RectMake(0, 0, c.width, 30));
    label->setFont(Font::systemFontOfSize(17));
    label->setText(c.text);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.8f);
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{c.width, 30}, 1);
    // Drawn by hand, with no window involved. The scale factor and the text frame are read after
    // this, as they describe the text as it was drawn.
    label->drawRect(*ctx, label->bounds());
    // A little slack below the limit for float rounding.
    EXPECT_GE(label->actualScaleFactor(), c.minScale - 1e-4f);
    EXPECT_LE(label->actualScaleFactor(), c.maxScale);
    ASSERT_TRUE(label->textFrame());
    EXPECT_EQ(label->textFrame()->isTruncated(), c.truncated);
    // Shrunk or cut, the line must end up no wider than the label.
    EXPECT_LE(label->textFrame()->lines()[0].width, c.width);
  }
  // Without the switch the text is truncated at full size.
  auto plain = Label::labelWithFrame(RectMake(0, 0, 160, 30));
  // The same text, font and width as the second row, so the missing adjustment alone explains the
  // different result.
  plain->setText("A name a little too long");
  plain->setFont(Font::systemFontOfSize(17));
  auto ctx = GraphicsContext::imageContextWithSize_scale(Size{160, 30}, 1);
  plain->drawRect(*ctx, plain->bounds());
  EXPECT_EQ(plain->actualScaleFactor(), 1);
  EXPECT_TRUE(plain->textFrame()->isTruncated());
}

}  // namespace
}  // namespace plat
