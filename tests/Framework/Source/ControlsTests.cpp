// The framework's timer, action sheet and view button.
#include <gtest/gtest.h>

#include "Framework/Source/KRFActionSheet.h"
#include "Framework/Source/KRFTimer.h"
#include "Framework/Source/KRFViewButton.h"
#include "Framework/Source/KRFViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace {

// Each test starts from a reset shared application and a key window of its own, with time moved
// only by advance. The application is a single shared object, so it is reset on both sides of a
// test and state cannot pass from one to the next.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Queued work runs before the reset. In the other order, it could change the application again
    // after it had been reset.
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void advance(double s) { plat::InputScript(window_).advance(s); }
  // The virtual clock is in place before SetUp runs and is destroyed after the window, so the
  // window lives entirely on virtual time.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

TEST_F(ControlsTest, ATimerRunsItsActionOnceAndAnInvalidatedOneNever) {
  int fired = 0, invalidated = 0;
  // The weak pointer watches the timer without keeping it alive. Once the inner block ends, the
  // test holds no strong reference, so whatever keeps the timer must be the run loop.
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
  // The steps bring the time to 0.5, 1.2 and then 3.2 seconds. A timer of 1 second that repeated
  // would have fired three times by the end, so a count of 1 shows that it runs once.
  advance(0.7);
  EXPECT_EQ(fired, 1);
  advance(2);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(invalidated, 0);
  EXPECT_TRUE(weak.expired()) << "fired, it lets go";
}

TEST_F(ControlsTest, AnActionSheetNumbersDestructiveOthersThenCancel) {
  std::vector<int32_t> taps;
  auto sheet = KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "Photo", "Cancel", "Delete", {"Save", "Share"}, [&](KRFActionSheet&, int32_t i) { taps.push_back(i); });
  const auto& s = sheet->actionSheet();
  // Buttons are numbered in the order destructive, others, cancel: Delete 0, Save 1, Share 2,
  // Cancel 3. The handler receives the same numbers, so adding another title moves the cancel
  // index.
  EXPECT_EQ(s->destructiveButtonIndex(), 0);
  EXPECT_EQ(s->buttonTitleAtIndex(1), "Save");
  EXPECT_EQ(s->buttonTitleAtIndex(2), "Share");
  EXPECT_EQ(s->cancelButtonIndex(), 3);
  sheet->showInView(window_);
  // Dismissing without animation lets the handler's result be read at once, with no time advanced.
  s->dismissWithClickedButtonIndex_animated(2, false);
  EXPECT_EQ(taps, std::vector<int32_t>{2});
}

TEST_F(ControlsTest, AViewButtonShowsTheImageOfItsStateAndHidesItsContentWhileBusy) {
  // In these four cases highlighted adds 1 and selected adds 2, giving 3 for both. Disabled adds
  // nothing, so a disabled selected button uses the selected image.
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateSelected | plat::kControlStateHighlighted), 3);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateDisabled | plat::kControlStateSelected), 2);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateHighlighted), 1);
  EXPECT_EQ(KRFViewButton::imageIndexForState(plat::kControlStateNormal), 0);
  auto button = KRFViewButton::initWithFrame(plat::RectMake(0, 0, 100, 40));
  auto normal = plat::Image::imageWithPixels(1, 1, {0xff0000ff});
  auto selected = plat::Image::imageWithPixels(1, 1, {0xff00ff00});
  button->setBackgroundImage_forState(normal, plat::kControlStateNormal);
  button->setBackgroundImage_forState(selected, plat::kControlStateSelected);
  // No highlighted image was set, so the normal one is returned. The comparison is between
  // pointers, so it must be the very same object.
  EXPECT_EQ(button->backgroundImageForState(plat::kControlStateHighlighted), normal) << "a missing image falls back";
  button->setSelected(true);
  EXPECT_EQ(button->backgroundImageView()->image(), selected);
  auto content = plat::View::viewWithFrame(plat::RectMake(0, 0, 10, 10));
  button->setButtonView(content);
  // The content gives up its own touches so that a tap on it reaches the button underneath.
  EXPECT_FALSE(content->isUserInteractionEnabled());
  // While busy, the content is hidden but stays in place as the button view, so ending the action
  // only has to show it again.
  button->setIsActionInProgress(true);
  EXPECT_TRUE(content->isHidden());
  EXPECT_TRUE(button->activityIndicator()->isAnimating());
  button->setIsActionInProgress(false);
  EXPECT_FALSE(content->isHidden());
  EXPECT_FALSE(button->activityIndicator()->isAnimating());
  int taps = 0;
  button->setActionBlock([&](KRFViewButton&) { ++taps; });
  // The event is sent straight to the button, which needs no window or touch for this, and the
  // block has run by the time the call returns.
  button->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
}

}  // namespace

#include "Framework/Source/KRFTextField.h"

namespace {

class DeleteCounter : public KRFTextFieldDelegate {
 public:
  // Counts presses and not removed characters, which is what lets the test tell a delete in an
  // empty field from no delete at all.
  void didPressDelete() override { ++presses; }
  int presses = 0;
};

TEST_F(ControlsTest, DeleteInAnEmptyTextFieldStillReachesTheDelegate) {
  auto field = KRFTextField::initWithFrame(plat::RectMake(0, 0, 200, 30));
  auto counter = std::make_shared<DeleteCounter>();
  field->setTextFieldDelegate(counter);
  window_->addSubview(field);
  // The field is put in the window before it asks for focus. The test stops here if focus is
  // refused, since the deletions are meant for a field being edited.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->deleteBackward();
  EXPECT_EQ(counter->presses, 1);
  EXPECT_EQ(field->text(), "");
  field->setText("ab");
  field->deleteBackward();
  // With text present the delegate is told once as well, and the last character goes: "ab" becomes
  // "a".
  EXPECT_EQ(counter->presses, 2);
  EXPECT_EQ(field->text(), "a");
  field->setTextEdgeInsets(plat::EdgeInsets{2, 10, 2, 4});
  // The insets are given as top, left, bottom, right. The width is 200 - 10 - 4 = 186 and the
  // height 30 - 2 - 2 = 26.
  EXPECT_EQ(field->textRectForBounds(plat::RectMake(0, 0, 200, 30)), plat::RectMake(10, 2, 186, 26));
  field->resignFirstResponder();
}

}  // namespace

#include "Framework/Source/KRFViewUtilities.h"
#include "Platform/UI/TableViewCell.h"

namespace {

TEST(KRFViewUtilities, KeysAreSplitAtEveryCommaAndViewsGoInOrder) {
  auto a = plat::View::viewWithFrame(plat::Rect{});
  auto b = plat::View::viewWithFrame(plat::Rect{});
  auto two = KRFDictionaryOfKeyedValues("a,b", {a, b});
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two["a"], a);
  EXPECT_EQ(two["b"], b);
  auto spaced = KRFDictionaryOfKeyedValues("a, b", {a, b});
  EXPECT_EQ(spaced.count(" b"), 1u) << "no trimming";
  // The null still uses up its place in the list, so "c" gets the third view and not the next one
  // that exists.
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
  // Adding subviews can itself mark the cell for layout. Laying it out first clears the flag, so
  // the later check depends on the call under test.
  cell->layoutIfNeeded();
  ASSERT_FALSE(cell->needsLayout());
  // The leaf is two levels down, so the cell has to be found by going up through its superviews
  // and not just by looking at the direct parent.
  KRFSetNeedsTableCellViewLayout(leaf);
  EXPECT_TRUE(cell->needsLayout());
  auto loose = plat::View::viewWithFrame(plat::Rect{});
  KRFSetNeedsTableCellViewLayout(loose);  // no cell around it: nothing, no crash
}

}  // namespace

#include "Framework/Source/KRFArrowedButton.h"

namespace {

TEST(KRFArrowedButton, TitleSubtitleAndArrowStackInOrderAndAnEmptySubtitleShowsNone) {
  // The arrow image belongs to the class and not to one button, so it is set before a button is
  // made and cleared at the end for the tests that follow. Its 32 pixels fill the 8 by 4 size.
  KRFArrowedButton::setDownArrowImage(plat::Image::imageWithPixels(8, 4, std::vector<uint32_t>(32, 0xff000000)));
  auto both = KRFArrowedButton::initWithTitle_subTitle_arrowDirection("Ann", "ann@example.com",
                                                                      KRFLayoutDirection{KRFLayoutDirectionForward, KRFLayoutDirectionNone});
  auto layout = both->buttonView();
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->subviews().size(), 3u);
  EXPECT_EQ(layout->subviews()[0], both->labelView());
  EXPECT_EQ(layout->subviews()[1], both->subLabelView());
  EXPECT_EQ(layout->subviews()[2], both->arrowView());
  // The order of the subviews says nothing about where they sit, so the stack is laid out before
  // the frames are compared.
  layout->layoutIfNeeded();
  // Title over subtitle over arrow.
  EXPECT_LT(both->labelView()->frame().origin.y, both->subLabelView()->frame().origin.y);
  EXPECT_LT(both->subLabelView()->frame().origin.y, both->arrowView()->frame().origin.y);
  EXPECT_GT(both->bounds().size.height, 0);
  auto titleOnly = KRFArrowedButton::initWithTitle_arrowDirection("Ann", KRFLayoutDirection{KRFLayoutDirectionForward, KRFLayoutDirectionNone});
  // Without a subtitle the label is not created at all, rather than being left empty or hidden, so
  // the stack holds just the title and the arrow.
  EXPECT_FALSE(titleOnly->subLabelView());
  EXPECT_EQ(titleOnly->buttonView()->subviews().size(), 2u);
  KRFArrowedButton::setDownArrowImage(nullptr);
}

}  // namespace
