/*
 * Drives alerts and action sheets the way a user would, with scripted taps and typing on a window,
 * and checks which button indexes reach the delegate. The fixture supplies a virtual clock, a 320
 * by 480 key window and a recorder. The tests build a panel, show it, tap a button looked up by
 * index, then compare the recorder's lists and check that the panel is gone or has given up focus.
 */
#include "Platform/UI/AlertView.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// Alerts and sheets record into the same two lists. Tests compare a whole list with a single
// index, so a missing, repeated or wrong callback fails alike.
struct Heard : AlertViewDelegate, ActionSheetDelegate {
  std::vector<int> clicked, dismissed;
  void alertView_clickedButtonAtIndex(AlertView&, int i) override { clicked.push_back(i); }
  void alertView_didDismissWithButtonIndex(AlertView&, int i) override { dismissed.push_back(i); }
  void actionSheet_clickedButtonAtIndex(ActionSheet&, int i) override { clicked.push_back(i); }
  void actionSheet_didDismissWithButtonIndex(ActionSheet&, int i) override { dismissed.push_back(i); }
};

class AlertFixture : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    heard_ = std::make_shared<Heard>();
  }
  void TearDown() override {
    // Queued work runs here while the window and recorder still exist; the fixture's members are
    // destroyed only after TearDown returns.
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  void tapButton(const std::shared_ptr<Button>& b) {
    // A fatal assertion in a helper leaves only the helper, so after a null button the calling
    // test carries on with its own checks.
    ASSERT_TRUE(b);
    // The button's bounds are in its own coordinates, while the tap is given to the window, so the
    // rectangle is converted before its centre is taken.
    const Rect r = b->convertRect_toView(b->bounds(), nullptr);
    InputScript(window_).tap(Point{r.midX(), r.midY()});
  }
  // Declared first, so the clock is created before the window and recorder and destroyed after
  // them.
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Heard> heard_;
};

// Each button reports its index: the cancel button first, then the others
// in order; two buttons sit side by side, more are stacked with cancel last.
TEST_F(AlertFixture, AlertButtonsReportTheirIndexes) {
  struct Case {
    std::vector<std::string> others;
    bool sideBySide;
  } cases[] = {{{"OK"}, true}, {{"Retry", "Settings"}, false}};
  for (const auto& c : cases) {
    // The bound is inclusive because cancel adds one button: "Retry" and "Settings" give indexes
    // 0, 1 and 2.
    for (int tapped = 0; tapped <= static_cast<int>(c.others.size()); ++tapped) {
      SCOPED_TRACE(testing::Message() << c.others.size() << " others, tapping " << tapped);
      // A fresh recorder each round keeps earlier taps out of the one-element comparisons below.
      auto heard = std::make_shared<Heard>();
      auto alert = AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
          "Call failed", "The other side did not answer.", heard, "Cancel", c.others);
      EXPECT_EQ(alert->cancelButtonIndex(), 0);
      EXPECT_EQ(alert->numberOfButtons(), static_cast<int>(c.others.size()) + 1);
      alert->show();
      EXPECT_TRUE(alert->isVisible());
      EXPECT_EQ(alert->superview(), window_);
      const Rect cancel = alert->buttonAtIndex(0)->frame(), first = alert->buttonAtIndex(1)->frame();
      // Compares two truths, so tops must match for one other button and must differ for two.
      EXPECT_EQ(cancel.minY() == first.minY(), c.sideBySide);
      if (!c.sideBySide) {
        EXPECT_GT(cancel.minY(), alert->buttonAtIndex(static_cast<int>(c.others.size()))->frame().minY());
      }
      tapButton(alert->buttonAtIndex(tapped));
      EXPECT_EQ(heard->clicked, std::vector<int>{tapped});
      EXPECT_EQ(heard->dismissed, std::vector<int>{tapped});
      EXPECT_FALSE(alert->isVisible());
      EXPECT_FALSE(alert->superview());
    }
  }
}

TEST_F(AlertFixture, TextInputAlertsTakeTyping) {
  auto alert = AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "Name the circle", "", heard_, "Cancel", {"Save"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  // The field must exist once the style is set, before the alert is shown. Later lines dereference
  // it, hence the fatal check.
  ASSERT_TRUE(alert->textFieldAtIndex(0));
  EXPECT_FALSE(alert->textFieldAtIndex(1));
  alert->show();
  // Showing the alert gives the field focus, so the typing below needs no tap first.
  EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
  InputScript(window_).type("Family");
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "Family");
  tapButton(alert->buttonAtIndex(1));
  EXPECT_EQ(heard_->clicked, std::vector<int>{1});
  EXPECT_FALSE(alert->textFieldAtIndex(0)->isFirstResponder());
  auto login = AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("", "", heard_, "", {"OK"});
  login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  EXPECT_FALSE(login->textFieldAtIndex(0)->isSecureTextEntry());
  EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
  EXPECT_EQ(login->cancelButtonIndex(), -1);
}

// Destructive first, two others, cancel last: indexes 0, 1, 2 and 3.
TEST_F(AlertFixture, ActionSheetIndexesFollowTheOrderButtonsWereAdded) {
  auto page = View::viewWithFrame(window_->bounds());
  window_->addSubview(page);
  for (int tapped = 0; tapped < 4; ++tapped) {
    SCOPED_TRACE(tapped);
    auto heard = std::make_shared<Heard>();
    auto sheet = ActionSheet::actionSheetWithTitle_delegate("Leave the conversation?", heard);
    // Adding a button returns its index, here 0, which then marks the role; cancel gets 3 the same
    // way.
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Leave"));
    sheet->addButtonWithTitle("Mute");
    sheet->addButtonWithTitle("Archive");
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(page);
    // The cancel button stands apart at the bottom.
    EXPECT_GT(sheet->buttonAtIndex(3)->frame().minY(), sheet->buttonAtIndex(2)->frame().maxY() + 5);
    tapButton(sheet->buttonAtIndex(tapped));
    EXPECT_EQ(heard->clicked, std::vector<int>{tapped});
    // The page is shared by all four rounds, so each sheet must have left it before the next is
    // shown.
    EXPECT_FALSE(sheet->superview());
  }
}

}  // namespace
}  // namespace plat
