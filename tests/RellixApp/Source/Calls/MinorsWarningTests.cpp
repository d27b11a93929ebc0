// The minors warning page: OK hands back the switch's state; the layout
// stacks the OK button, the switch row and the wrapped text from the bottom.
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Calls/KRATavloMinorsWarningNavigationPageViewController.h"

namespace {

// Runs the page once with the switch off and once with it on, so an answer that ignored the switch
// would fail one round. The handler must be given the very page that was made.
TEST(MinorsWarning, OkHandsBackThePageAndTheSwitchsState) {
  for (bool on : {false, true}) {
    std::vector<bool> answers;
    std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController> heard;
    auto page = KRATavloMinorsWarningNavigationPageViewController::initWithCompletionHandler(
        [&](const std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController>& p, bool willNotShowAgain) {
          heard = p;
          answers.push_back(willNotShowAgain);
        });
    // Asking for the view builds it; warningView() is read only afterwards.
    page->view();
    auto warning = page->warningView();
    ASSERT_TRUE(warning);
    // The switch starts off, so the warning keeps coming unless the user asks otherwise.
    EXPECT_FALSE(warning->willNotShowAgain());
    warning->doNotShowAgainSwitch()->setOn(on);
    warning->okButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
    // Asserted before answers[0] is read, and it also catches a tap that answers twice.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], on);
    EXPECT_EQ(heard, page);
  }
  plat::MainLoop::drainMainQueue();
}

TEST(MinorsWarning, TheLayoutStacksButtonSwitchRowAndTextWithinTheMargins) {
  auto page = KRATavloMinorsWarningNavigationPageViewController::initWithCompletionHandler(nullptr);
  page->view();
  auto warning = page->warningView();
  // With margins of 10, a 320 by 400 view gives a width of 300, a right edge at 310 and a bottom
  // edge at 390.
  warning->setFrame(plat::Rect{{0, 0}, {320, 400}});
  warning->layoutSubviews();
  const plat::Rect ok = warning->okButton()->frame();
  const plat::Rect toggle = warning->doNotShowAgainSwitch()->frame();
  const plat::Rect label = warning->doNotShowAgainLabel()->frame();
  const plat::Rect text = warning->descriptionLabel()->frame();
  EXPECT_FLOAT_EQ(ok.origin.x, 10);
  EXPECT_FLOAT_EQ(ok.size.width, 300);
  EXPECT_FLOAT_EQ(ok.maxY(), 390);
  EXPECT_FLOAT_EQ(toggle.maxY(), ok.origin.y - 10);
  EXPECT_FLOAT_EQ(toggle.maxX(), 310);
  EXPECT_FLOAT_EQ(label.origin.x, 10);
  // The label fills what the switch leaves free, ending 10 before it.
  EXPECT_FLOAT_EQ(label.maxX(), toggle.origin.x - 10);
  EXPECT_FLOAT_EQ(text.origin.y, 10);
  EXPECT_FLOAT_EQ(text.size.width, 300);
  EXPECT_LE(text.maxY(), toggle.origin.y);
  EXPECT_GT(text.size.height, 0);
  plat::MainLoop::drainMainQueue();
}

}  // namespace
