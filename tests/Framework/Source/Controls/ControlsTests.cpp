// The framework's small controls: timer, action sheet, view and action
// buttons, the spinner, and the text field and text view with their
// placeholders and delegates.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFTimer.h"
#include "Framework/Source/Controls/KRFViewButton.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace {

// Gives each test a fresh key window of 320 by 480 points, a reset application and a virtual
// clock, so time passes when a test advances it and not by waiting.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Work that a test left on the main queue runs now, while its window and the virtual clock
    // still exist, and not in the middle of the next test.
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void advance(double s) { plat::InputScript(window_).advance(s); }
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

TEST_F(ControlsTest, ATimerRunsItsActionOnceAndAnInvalidatedOneNever) {
  int fired = 0, invalidated = 0;
  // Watches the timer without keeping it alive: both strong pointers end with the block below, so
  // whatever still holds the timer afterwards is not the test.
  std::weak_ptr<KRFTimer> weak;
  {
    auto timer = KRFTimer::initWithTimeInterval_action(1.0, [&] { ++fired; });
    weak = timer;
    auto other = KRFTimer::initWithTimeInterval_action(1.0, [&] { ++invalidated; });
    other->invalidate();
  }
  EXPECT_FALSE(weak.expired()) << "the run loop keeps a scheduled timer";
  advance(0.5);
  EXPECT_EQ(fired, 0);
  // Half a second and 0.7 make 1.2, just past the interval of 1.0. The two further seconds below
  // would let a repeating timer show itself.
  advance(0.7);
  EXPECT_EQ(fired, 1);
  advance(2);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(invalidated, 0);
  EXPECT_TRUE(weak.expired()) << "fired, it lets go";
}

TEST_F(ControlsTest, AnActionSheetNumbersDestructiveOthersThenCancel) {
  std::vector<int32_t> taps;
  // Buttons are numbered in the order destructive, others, cancel: Delete is 0, Save 1, Share 2
  // and Cancel 3. The handler gets that same number, so adding a title before another one shifts
  // what a handler has to compare with.
  auto sheet = KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "Photo", "Cancel", "Delete", {"Save", "Share"}, [&](KRFActionSheet&, int32_t i) { taps.push_back(i); });
  const auto& s = sheet->actionSheet();
  EXPECT_EQ(s->destructiveButtonIndex(), 0);
  EXPECT_EQ(s->buttonTitleAtIndex(1), "Save");
  EXPECT_EQ(s->buttonTitleAtIndex(2), "Share");
  EXPECT_EQ(s->cancelButtonIndex(), 3);
  sheet->showInView(window_);
  // Dismissed without animation, so the handler must have run by the time the next line looks at
  // the taps.
  s->dismissWithClickedButtonIndex_animated(2, false);
  EXPECT_EQ(taps, std::vector<int32_t>{2});
}

TEST_F(ControlsTest, AViewButtonShowsTheImageOfItsStateAndHidesItsContentWhileBusy) {
  // The index works like two bits, 1 for highlighted and 2 for selected, which makes 3 for both.
  // Disabled adds nothing: disabled and selected together still give 2.
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateSelected | plat::kControlStateHighlighted), 3);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateDisabled | plat::kControlStateSelected), 2);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateHighlighted), 1);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateNormal), 0);
  auto button = KRFViewButton::initWithFrame(plat::RectMake(0, 0, 100, 40));
  auto normal = plat::Image::imageWithPixels(1, 1, {0xff0000ff});
  auto selected = plat::Image::imageWithPixels(1, 1, {0xff00ff00});
  button->setBackgroundImage_forState(normal, plat::kControlStateNormal);
  button->setBackgroundImage_forState(selected, plat::kControlStateSelected);
  EXPECT_EQ(button->backgroundImageForState(plat::kControlStateHighlighted), normal) << "a missing image falls back";
  button->setSelected(true);
  // No state is passed here: selecting the button must by itself put the selected image into the
  // background view.
  EXPECT_EQ(button->backgroundImageView()->image(), selected);
  auto content = plat::View::viewWithFrame(plat::RectMake(0, 0, 10, 10));
  button->setButtonView(content);
  EXPECT_FALSE(content->isUserInteractionEnabled());
  // While busy, the content is hidden and not removed, so ending the action has only to show it
  // again. The activity indicator must run over exactly the same stretch.
  button->setIsActionInProgress(true);
  EXPECT_TRUE(content->isHidden());
  EXPECT_TRUE(button->activityIndicator()->isAnimating());
  button->setIsActionInProgress(false);
  EXPECT_FALSE(content->isHidden());
  EXPECT_FALSE(button->activityIndicator()->isAnimating());
  int taps = 0;
  button->setActionBlock([&](KRFViewButton&) { ++taps; });
  // The event is sent straight to the control, so this checks the path from the event to the block
  // without a window or a hit test.
  button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
}

}  // namespace

#include "Framework/Source/Controls/KRFTextField.h"
#include "Platform/UI/Appearance.h"

namespace {

// Counts the presses of delete that a field passes on. The tests keep the shared pointer
// themselves and read the count from it.
class DeleteCounter : public KRFTextFieldDelegate {
 public:
  void didPressDelete() override { ++presses; }
  int presses = 0;
};

// A field sized to fit its text has room for the whole line inside its text
// insets: the rename page's field cut off the descenders of its name.
TEST_F(ControlsTest, AFittedTextFieldHoldsItsLineInsideItsInsets) {
  auto field = KRFTextField::initWithFrame(plat::Rect{});
  field->setFont(plat::Font::systemFontOfSize(17));
  field->setText("Lake trip 2027");
  // No insets, even ones and uneven ones; the last set has four different values, so a mix-up of
  // sides can change the result.
  for (const plat::EdgeInsets insets : {plat::EdgeInsets{}, plat::EdgeInsets{14, 14, 14, 14}, plat::EdgeInsets{4, 10, 8, 2}}) {
    field->setTextEdgeInsets(insets);
    // The offered height of 0 must not limit the answer. The fitted size is then fed back as the
    // field's bounds, and what the insets leave of it has to hold the font's line.
    const plat::Size fitted = field->sizeThatFits(plat::Size{300, 0});
    const plat::Rect text = field->textRectForBounds(plat::RectMake(0, 0, fitted.width, fitted.height));
    EXPECT_GE(text.size.height, field->font()->ascender() + field->font()->descender()) << insets.top;
    EXPECT_GT(text.size.width, 0) << insets.left;
  }
}

TEST_F(ControlsTest, DeleteInAnEmptyTextFieldStillReachesTheDelegate) {
  auto field = KRFTextField::initWithFrame(plat::RectMake(0, 0, 200, 30));
  auto counter = std::make_shared<DeleteCounter>();
  field->setTextFieldDelegate(counter);
  window_->addSubview(field);
  // The later steps edit through the focused field, so the test ends here if focus is refused.
  ASSERT_TRUE(field->becomeFirstResponder());
  // The field has nothing to remove, so its text stays as it is and the delegate call is the one
  // sign that the key was pressed.
  field->deleteBackward();
  EXPECT_EQ(counter->presses, 1);
  EXPECT_EQ(field->text(), "");
  field->setText("ab");
  // With text in the field the press does both: the delegate is told, taking the count from 1 to
  // 2, and the last character goes.
  field->deleteBackward();
  EXPECT_EQ(counter->presses, 2);
  EXPECT_EQ(field->text(), "a");
  field->setTextEdgeInsets(plat::EdgeInsets{2, 10, 2, 4});
  // The insets are top 2, left 10, bottom 2, right 4. The text therefore starts at (10, 2) and is
  // 200 - 10 - 4 = 186 wide and 30 - 2 - 2 = 26 high.
  EXPECT_EQ(field->textRectForBounds(plat::RectMake(0, 0, 200, 30)), plat::RectMake(10, 2, 186, 26));
  field->resignFirstResponder();
}

// Forward Delete is the delete key only where it has nothing ahead of the
// caret to take: in an empty field.
TEST_F(ControlsTest, ForwardDeleteReachesTheDelegateOnlyInAnEmptyField) {
  // One row: the text and caret to start from, then the delegate calls and the text expected after
  // the key.
  struct Case {
    const char* text;
    size_t caret;
    int presses;
    const char* after;
  };
  // The middle row is the telling one: with the caret at the end of "ab" there is nothing ahead to
  // take, yet the field is not empty, so the delegate hears nothing. In the last row the key takes
  // the "a" ahead of the caret.
  for (const Case& c : {Case{"", 0, 1, ""}, Case{"ab", 2, 0, "ab"}, Case{"ab", 0, 0, "b"}}) {
    SCOPED_TRACE(c.text);
    auto field = KRFTextField::initWithFrame(plat::RectMake(0, 0, 200, 30));
    auto counter = std::make_shared<DeleteCounter>();
    field->setTextFieldDelegate(counter);
    window_->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The text goes in before the caret is placed, since a caret at 2 needs the two characters of
    // "ab" to be there.
    field->setText(c.text);
    field->setSelectedRange(plat::TextRange{c.caret, 0});
    plat::InputScript(window_).pressKey(plat::TextKey::ForwardDelete);
    EXPECT_EQ(counter->presses, c.presses);
    EXPECT_EQ(field->text(), c.after);
    // Focus is given up and the field removed, so the next row's key press cannot land in this
    // one.
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

// Made by the framework, the field is set up as the platform's own: a font
// to measure and draw with, and the edit commands.
TEST_F(ControlsTest, AFrameworkTextFieldHasTheFontAndEditCommandsOfAPlatformOne) {
  auto field = KRFTextField::initWithFrame(plat::RectMake(0, 0, 200, 30));
  // The platform's own field is the yardstick, so the test names no font size and holds if the
  // platform's default changes.
  auto plain = plat::TextField::textFieldWithFrame(plat::RectMake(0, 0, 200, 30));
  ASSERT_NE(field->font(), nullptr);
  EXPECT_EQ(field->font()->pointSize(), plain->font()->pointSize());
  EXPECT_EQ(field->isOpaque(), plain->isOpaque());
  field->setText("tokens");
  EXPECT_GT(field->sizeThatFits(plat::Size{}).width, 0);
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  plat::InputScript script(window_);
  // Control-A selects the whole text and Control-X cuts it. The field must end up empty and the
  // pasteboard must hold all of "tokens", which shows that both commands worked.
  script.pressControl('a');
  script.pressControl('x');
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(plat::Pasteboard::generalPasteboard()->string().value_or(""), "tokens");
  field->resignFirstResponder();
}

// A plain placeholder takes the placeholder colour and font (at the field's
// size); an attributed one keeps its own colour.
TEST_F(ControlsTest, ATextFieldDrawsItsPlaceholderInThePlaceholderLook) {
  auto field = KRFTextField::initWithFrame(plat::RectMake(0, 0, 200, 40));
  field->setBackgroundColor(plat::Color{1, 1, 1, 1});
  field->setFont(plat::Font::systemFontOfSize(28));
  // The sizes, 28 and 9, are far apart so that the height of the drawn letters tells which one was
  // used.
  field->setPlaceholderFont(plat::Font::boldSystemFontOfSize(9));
  EXPECT_EQ(field->placeholderColor(), (plat::Color{0.75f, 0.75f, 0.75f, 1})) << "light grey when not set";
  field->setPlaceholderColor(plat::Color{1, 0, 0, 1});
  window_->addSubview(field);
  // Draws the window at one pixel per point and scans the field's 200 by 40 area. It returns how
  // many pixels are close to the wanted colour and the distance from the first such row to the
  // last. If none match, that distance is -1 - 1000 = -1001, so it means something only with a
  // count above zero.
  auto count = [&](plat::Color want) {
    window_->layoutIfNeeded();
    auto image = window_->render(1)->makeImage();
    int n = 0, top = 1000, bottom = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) {
        const plat::Color c = image->colorAt(x, y);
        // The tolerance lets in slightly blended pixels but keeps the white background out: white
        // differs from pure red by 1 in green and in blue.
        if (std::abs(c.red - want.red) < 0.2 && std::abs(c.green - want.green) < 0.2 && std::abs(c.blue - want.blue) < 0.2) {
          ++n;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    return std::pair{n, bottom - top};
  };
  field->setPlaceholder("MMMM");
  const auto [red, height] = count(plat::Color{1, 0, 0, 1});
  EXPECT_GT(red, 60);
  EXPECT_GT(height, 14) << "drawn at the field's 28 points, not the placeholder font's 9";
  plat::TextAttributes blue;
  blue.foregroundColor = plat::Color{0, 0, 1, 1};
  // The field's placeholder colour is still red here, so no red and plenty of blue pixels prove
  // that the string's own colour wins.
  field->setAttributedPlaceholder(plat::AttributedString("MMMM", blue));
  EXPECT_EQ(count(plat::Color{1, 0, 0, 1}).first, 0);
  EXPECT_GT(count(plat::Color{0, 0, 1, 1}).first, 60);

  // The class-wide look reaches the fields made afterwards only.
  auto font = plat::Font::boldSystemFontOfSize(11);
  // These two settings belong to the class and outlive the test's fields; the reset at the end
  // keeps them from reaching fields made by later tests.
  KRFTextField::setAppearancePlaceholderColor(plat::Color{0, 1, 0, 1});
  KRFTextField::setAppearancePlaceholderFont(font);
  auto later = KRFTextField::initWithFrame(plat::RectMake(0, 0, 100, 30));
  EXPECT_EQ(later->placeholderColor(), (plat::Color{0, 1, 0, 1}));
  EXPECT_EQ(later->placeholderFont(), font);
  EXPECT_EQ(field->placeholderColor(), (plat::Color{1, 0, 0, 1}));
  plat::Appearance::reset();
}

}  // namespace

#include "Framework/Source/Controls/KRFViewUtilities.h"
#include "Platform/UI/TableViewCell.h"

namespace {

TEST(KRFViewUtilities, KeysAreSplitAtEveryCommaAndViewsGoInOrder) {
  auto a = plat::View::viewWithFrame(plat::Rect{});
  auto b = plat::View::viewWithFrame(plat::Rect{});
  // Keys and views are paired by position: the first key goes with the first view, and so on.
  auto two = KRFDictionaryOfKeyedValues("a,b", {a, b});
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two["a"], a);
  EXPECT_EQ(two["b"], b);
  auto spaced = KRFDictionaryOfKeyedValues("a, b", {a, b});
  EXPECT_EQ(spaced.count(" b"), 1u) << "no trimming";
  // The null view still uses up its place. Here "b" is left out, and "c" gets the third view, not
  // the one that would come next if the gap were closed.
  auto missing = KRFDictionaryOfKeyedValues("a,b,c", {a, nullptr, b});
  EXPECT_EQ(missing.count("b"), 0u) << "a null view leaves its key out";
  EXPECT_EQ(missing["c"], b);
}

TEST(KRFViewUtilities, AViewInACellAsksTheCellForALayout) {
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "c");
  auto inner = plat::View::viewWithFrame(plat::Rect{});
  auto leaf = plat::View::viewWithFrame(plat::Rect{});
  cell->addSubview(inner);
  inner->addSubview(leaf);
  // A new cell may already want a layout. This clears the flag first, so that seeing it set later
  // is the work of the call under test.
  cell->layoutIfNeeded();
  ASSERT_FALSE(cell->needsLayout());
  // The leaf sits two levels below the cell, so the call has to climb past the direct superview to
  // find it.
  KRFSetNeedsTableCellViewLayout(leaf);
  EXPECT_TRUE(cell->needsLayout());
  auto loose = plat::View::viewWithFrame(plat::Rect{});
  KRFSetNeedsTableCellViewLayout(loose);  // no cell around it: nothing, no crash
}

}  // namespace

#include "Framework/Source/Controls/KRFArrowedButton.h"

namespace {

TEST(KRFArrowedButton, TitleSubtitleAndArrowStackInOrderAndAnEmptySubtitleShowsNone) {
  // An arrow of 8 by 4 pixels, hence 32 values. The image is kept for the whole class, so it is
  // set before the buttons are made and cleared at the end.
  KRFArrowedButton::setDownArrowImage(plat::Image::imageWithPixels(8, 4, std::vector<uint32_t>(32, 0xff000000)));
  auto both = KRFArrowedButton::initWithTitle_subTitle_arrowDirection("Ann", "ann@example.com",
                                                                      KRFLayoutDirection{KRFLayoutDirectionForward, KRFLayoutDirectionNone});
  auto layout = both->buttonView();
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->subviews().size(), 3u);
  EXPECT_EQ(layout->subviews()[0], both->labelView());
  EXPECT_EQ(layout->subviews()[1], both->subLabelView());
  EXPECT_EQ(layout->subviews()[2], both->arrowView());
  // The frames compared below mean nothing until the layout has run.
  layout->layoutIfNeeded();
  // Title over subtitle over arrow.
  EXPECT_LT(both->labelView()->frame().origin.y, both->subLabelView()->frame().origin.y);
  EXPECT_LT(both->subLabelView()->frame().origin.y, both->arrowView()->frame().origin.y);
  EXPECT_GT(both->bounds().size.height, 0);
  // Without a subtitle there is no subtitle label at all, not an empty one: the stack holds two
  // views, which leaves no gap between title and arrow to account for.
  auto titleOnly = KRFArrowedButton::initWithTitle_arrowDirection("Ann", KRFLayoutDirection{KRFLayoutDirectionForward, KRFLayoutDirectionNone});
  EXPECT_FALSE(titleOnly->subLabelView());
  EXPECT_EQ(titleOnly->buttonView()->subviews().size(), 2u);
  KRFArrowedButton::setDownArrowImage(nullptr);
}

}  // namespace

#include "Framework/Source/Controls/KRFActionButton.h"
#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Framework/Source/Text/KRFTextView.h"

namespace {

TEST_F(ControlsTest, AnActionButtonRunsItsClosureOnATapInsideOnly) {
  auto button = KRFActionButton::initWithFrame(plat::RectMake(20, 20, 80, 40));
  window_->addSubview(button);
  plat::InputScript input(window_);
  // The point (60, 40) is the middle of the button, which spans 20 to 100 across and 20 to 60
  // down.
  input.tap(plat::Point{60, 40});  // no closure yet: nothing happens
  int taps = 0;
  button->setActionBlock([&] { ++taps; });
  input.tap(plat::Point{60, 40});
  EXPECT_EQ(taps, 1);
  input.tap(plat::Point{200, 200});
  EXPECT_EQ(taps, 1) << "a tap outside the button";
  auto normal = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xff0000ff));
  auto pressed = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xff00ff00));
  button->setImage_highlightedImage(normal, pressed);
  EXPECT_EQ(button->imageForState(plat::kControlStateNormal), normal);
  EXPECT_EQ(button->imageForState(plat::kControlStateHighlighted), pressed);
}

// The indicator's frame is its size and insets; both parts are centred in
// whatever bounds it is given.
TEST_F(ControlsTest, AnActivityIndicatorCentresItsPartsInsideItsInsets) {
  auto circle = plat::Image::imageWithPixels(4, 4, std::vector<uint32_t>(16, 0xff00aa00));
  // The image belongs to the class, so it is set before the indicators are made and cleared at the
  // end for the tests that follow.
  KRFActivityIndicator::setGreenCircleImage(circle);
  struct Case {
    float size;
    plat::EdgeInsets insets;
    plat::Size frame;
  };
  // Width is the size plus the left and right insets, height the size plus top and bottom. In the
  // last row that is 20 + 2 + 4 = 26 by 20 + 1 + 3 = 24; its insets all differ, so swapped sides
  // would show.
  const Case cases[] = {
      {15, {10, 0, 10, 0}, {15, 35}},
      {30, {}, {30, 30}},
      {20, {1, 2, 3, 4}, {26, 24}},
  };
  for (const auto& c : cases) {
    auto indicator = KRFActivityIndicator::initWithIndicatorSize_contentEdgeInsets(c.size, c.insets);
    EXPECT_EQ(indicator->frame(), plat::RectMake(0, 0, c.frame.width, c.frame.height)) << c.size;
    // The offered 300 by 300 has no influence: the indicator asks for its own size.
    EXPECT_EQ(indicator->sizeThatFits(plat::Size{300, 300}), c.frame) << c.size;
    EXPECT_EQ(indicator->greenCircleImageView()->image(), circle);
    EXPECT_EQ(indicator->loadingIndicator()->bounds().size, (plat::Size{c.size, c.size}));
    indicator->setFrame(plat::RectMake(0, 0, 320, c.frame.height));
    indicator->layoutIfNeeded();
    // The middle is that of the bounds, not of the area inside the insets. In the last row it lies
    // at (160, 12), while centring between the insets would give (159, 11).
    const plat::Point middle{160, c.frame.height / 2};
    EXPECT_EQ(indicator->greenCircleImageView()->center(), middle) << c.size;
    EXPECT_EQ(indicator->loadingIndicator()->center(), middle) << c.size;
  }
  KRFActivityIndicator::setGreenCircleImage(nullptr);
}

TEST_F(ControlsTest, AnActivityIndicatorSpinsUntilStoppedOrTakenAway) {
  auto indicator = KRFActivityIndicator::initWithIndicatorSize(30);
  window_->addSubview(indicator);
  indicator->startAnimating();
  EXPECT_TRUE(indicator->loadingIndicator()->isTicking());
  advance(1);
  EXPECT_TRUE(indicator->loadingIndicator()->isTicking());
  // Removal only asks the spinner to stop. It may tick on for a while, which is why the test
  // checks the request first and the end of ticking after three more seconds.
  indicator->removeFromSuperview();
  EXPECT_TRUE(indicator->loadingIndicator()->shouldStop()) << "taken out of its superview, it stops";
  advance(3);
  EXPECT_FALSE(indicator->loadingIndicator()->isTicking());
  window_->addSubview(indicator);
  // Started again after a stop and stopped at once, with no time in between: the earlier stop must
  // not leave it stuck, and this start must not leave it ticking.
  indicator->startAnimating();
  indicator->stopAnimating();
  advance(3);
  EXPECT_FALSE(indicator->loadingIndicator()->isTicking());
}

// An external delegate that answers only some messages: it refuses an "x"
// and counts changes; it says nothing about beginning to edit.
class PickyDelegate : public plat::TextViewDelegate {
 public:
  // Refuses by the new text alone, wherever in the view it would go.
  bool textView_shouldChangeTextInRange_replacementText(plat::TextView&, plat::TextRange, const std::string& text) override {
    return text != "x";
  }
  void textViewDidChange(plat::TextView& view) override { changes.push_back(view.text()); }
  void textViewDidEndEditing(plat::TextView&) override { ++ended; }
  // The view's whole text after each change, in order, so a test can check both what was reported
  // and how often.
  std::vector<std::string> changes;
  int ended = 0;
};

TEST_F(ControlsTest, ATextViewShowsItsPlaceholderExactlyWhileEmpty) {
  auto view = KRFTextView::initWithFrame(plat::RectMake(0, 0, 200, 80));
  window_->addSubview(view);
  auto picky = std::make_shared<PickyDelegate>();
  view->setDelegate(picky);
  // The view listens to its own editing to show or hide the placeholder. A delegate set from
  // outside is kept apart as the external one and must not take that place.
  EXPECT_EQ(view->delegate().get(), static_cast<plat::TextViewDelegate*>(view.get())) << "it stays its own delegate";
  EXPECT_EQ(view->externalDelegate(), picky);
  EXPECT_TRUE(view->isPlaceholderShowing());
  EXPECT_FALSE(view->attributedText());

  view->setPlaceholder("Say something");
  EXPECT_EQ(view->attributedPlaceholder().string(), "Say something");
  EXPECT_EQ(view->attributedPlaceholder().attributesAtIndex(0).foregroundColor, (plat::Color{0.5f, 0.5f, 0.5f, 1}));
  plat::TextAttributes red;
  red.foregroundColor = plat::Color{1, 0, 0, 1};
  // The plain and the attributed placeholder are one value seen two ways, so setting the styled
  // string also replaces the plain text.
  view->setAttributedPlaceholder(plat::AttributedString("Styled", red));
  EXPECT_EQ(view->placeholder(), "Styled");

  // Set from code, with and without attributes.
  const std::vector<std::pair<std::string, bool>> texts = {{"hello", false}, {"", true}, {"again", false}};
  // The texts go from filled to empty and back, so the placeholder has to change both ways. The
  // attributed text has a value only while there is text.
  for (const auto& [text, showing] : texts) {
    view->setText(text);
    EXPECT_EQ(view->isPlaceholderShowing(), showing) << text;
    EXPECT_EQ(view->attributedText().has_value(), !showing) << text;
  }
  view->setAttributedText(plat::AttributedString("bold", red));
  ASSERT_TRUE(view->attributedText());
  EXPECT_EQ(*view->attributedText(), plat::AttributedString("bold", red));
  // An empty attributed string counts as no text: the placeholder returns and the getter gives
  // nothing, not an empty string.
  view->setAttributedText(plat::AttributedString());
  EXPECT_TRUE(view->isPlaceholderShowing());
  EXPECT_FALSE(view->attributedText());

  // Typed: the delegate that says nothing about beginning lets editing
  // begin, hears each change, and its refusal holds.
  ASSERT_TRUE(view->becomeFirstResponder());
  plat::InputScript input(window_);
  input.type("a");
  EXPECT_FALSE(view->isPlaceholderShowing());
  input.type("x");
  EXPECT_EQ(view->text(), "a") << "the delegate refused it";
  input.pressDelete();
  EXPECT_TRUE(view->isPlaceholderShowing());
  // Two entries: the typed "a" and the empty text after the delete. The refused "x" changed
  // nothing and so must not be reported.
  EXPECT_EQ(picky->changes, (std::vector<std::string>{"a", ""}));
  view->resignFirstResponder();
  EXPECT_EQ(picky->ended, 1);

  // Held weakly: once gone, the view answers for itself.
  picky.reset();
  EXPECT_FALSE(view->externalDelegate());
  ASSERT_TRUE(view->becomeFirstResponder());
  // The same letter that was refused before now goes in, because the delegate that refused it is
  // gone.
  input.type("x");
  EXPECT_EQ(view->text(), "x");
  view->resignFirstResponder();
}

// The placeholder is drawn 8 points in from each side, in its own colour,
// and not at all once there is text.
TEST_F(ControlsTest, ATextViewDrawsItsPlaceholderOnlyWhileShowing) {
  auto view = KRFTextView::initWithFrame(plat::RectMake(0, 0, 200, 60));
  view->setBackgroundColor(plat::Color{1, 1, 1, 1});
  view->setFont(plat::Font::systemFontOfSize(30));
  plat::TextAttributes red;
  red.foregroundColor = plat::Color{1, 0, 0, 1};
  view->setAttributedPlaceholder(plat::AttributedString("MMMM", red));
  window_->addSubview(view);
  // Draws at one pixel per point and returns the number of clearly red pixels with the leftmost
  // column and topmost row among them. Without red pixels both stay at 1000, so the count has to
  // be checked first.
  auto redPixels = [&] {
    window_->layoutIfNeeded();
    auto context = window_->render(1);
    auto image = context->makeImage();
    int count = 0, left = 1000, top = 1000;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        const plat::Color c = image->colorAt(x, y);
        if (c.red > 0.8f && c.green < 0.3f && c.blue < 0.3f) {
          ++count;
          left = std::min(left, x);
          top = std::min(top, y);
        }
      }
    return std::tuple{count, left, top};
  };
  const auto [count, left, top] = redPixels();
  EXPECT_GT(count, 50);
  EXPECT_GE(left, 8);
  EXPECT_GE(top, 8);
  EXPECT_LT(left, 14) << "drawn from the inset edge";
  view->setText("a");
  // The typed text has no red of its own, so a single red pixel here would come from a placeholder
  // still being drawn.
  EXPECT_EQ(std::get<0>(redPixels()), 0);
}

}  // namespace
