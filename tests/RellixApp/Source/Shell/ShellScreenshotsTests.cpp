// The shell's screenshots show what the window presents. An event's
// follow-up queued for the main queue (a text field's delegate hears of
// typed text on the next turn, and the people field's table takes the
// search rows then) runs before the frame is drawn; a picture taken by the
// timer before that work ran showed a screen the window never presented:
// the typed name beside the suggestions grid, whose tile a click then
// missed because the table had taken the search rows meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Shell/KRAShellScreenshots.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Tells of each typed change on the next turn, as the people field does,
// by recolouring the view under the field (its table's shape).
struct NextTurnDelegate : plat::TextFieldDelegate {
  std::shared_ptr<plat::View> under;
  bool textField_shouldChangeCharactersInRange_replacementString(plat::TextField&, plat::TextRange,
                                                                 const std::string&) override {
    std::weak_ptr<plat::View> view = under;
    plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [view] {
      if (auto v = view.lock()) v->setBackgroundColor(plat::colorFromRGB(0x3366cc));
    });
    return true;
  }
};

TEST(ShellScreenshotsTest, APictureShowsTheTurnsQueuedWorkDoneAsTheWindowPresentsIt) {
  plat::ScopedVirtualClock clock;
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  rellix::test::TemporaryFolder folder("shell-screenshots");
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {160, 120}});
  window->makeKeyAndVisible();
  auto field = plat::TextField::textFieldWithFrame(plat::Rect{{10, 10}, {140, 30}});
  auto under = plat::View::viewWithFrame(plat::Rect{{10, 50}, {140, 60}});
  under->setBackgroundColor(plat::colorFromRGB(0xcccccc));
  auto delegate = std::make_shared<NextTurnDelegate>();
  delegate->under = under;
  field->setDelegate(delegate);
  window->addSubview(field);
  window->addSubview(under);
  ASSERT_TRUE(field->becomeFirstResponder());

  KRAShellScreenshots shots(folder.path());
  ASSERT_TRUE(shots.prepare());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_EQ(shots.written().size(), 1u);
  shots.startTimer(0.25);

  // The window's loop: the display's events first (the key's text goes in
  // at once, its follow-up is queued), then one turn (timers, then the
  // queued blocks), then the frame. The timer is due in that turn.
  field->insertText("Sam");
  plat::VirtualClock::advance(260000000LL);
  int64_t next = 0;
  plat::MainLoop::runTurn(next);
  // Later turns: the timer looks again, the screen no longer changes.
  for (int i = 0; i < 4; ++i) {
    plat::VirtualClock::advance(260000000LL);
    plat::MainLoop::runTurn(next);
  }
  shots.stopTimer();
  plat::pumpMainQueueUntilIdle();

  // The first screen and the one after the key: no picture of the typed
  // text over the old colour between them.
  EXPECT_EQ(shots.written().size(), 2u);
  EXPECT_FALSE(shots.failed());

  field->resignFirstResponder();
  plat::pumpMainQueueUntilIdle();
  plat::ScreenApplication::sharedApplication()->resetForTesting();
}

// A screen that takes over with the pixels of the last frame of the one
// before (a page let go only after it had slid fully away) is pictured
// under its own name: a test waiting for that name would otherwise wait
// for a change that never comes.
TEST(ShellScreenshotsTest, AScreenNamedAnewIsPicturedEvenWhenItsPixelsAreTheLastOnes) {
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  rellix::test::TemporaryFolder folder("shell-screenshots-named");
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {160, 120}});
  window->makeKeyAndVisible();
  KRAShellScreenshots shots(folder.path());
  ASSERT_TRUE(shots.prepare());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_EQ(shots.written().size(), 1u) << "nothing changed";

  // An alert that draws nothing: the same pixels, another screen.
  auto alert = plat::AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "Title", "", {}, "OK", {});
  alert->show();
  alert->setHidden(true);
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_TRUE(shots.recordIfChanged());
  alert->dismissWithClickedButtonIndex_animated(0, false);
  plat::pumpMainQueueUntilIdle();
  ASSERT_TRUE(shots.recordIfChanged());

  ASSERT_EQ(shots.written().size(), 3u);
  EXPECT_NE(shots.written()[1].find("02-alert.png"), std::string::npos) << shots.written()[1];
  EXPECT_NE(shots.written()[2].find("03-screen.png"), std::string::npos) << shots.written()[2];
  plat::ScreenApplication::sharedApplication()->resetForTesting();
}

// A bar slid shut keeps its texts at no height until its slide's end
// hides it, which changes no pixel: the texts are pictured again then, or
// the newest texts would still say what the bar said (the list's resuming
// bar, long gone from the screen, still read there).
TEST(ShellScreenshotsTest, TextsThatStopShowingWithTheSamePixelsArePicturedAgain) {
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  rellix::test::TemporaryFolder folder("shell-screenshots-texts");
  const std::string texts = folder.path() + "/.texts";
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {160, 120}});
  window->makeKeyAndVisible();
  auto bar = plat::View::viewWithFrame(plat::Rect{{0, 40}, {160, 0}});
  auto message = plat::Label::labelWithFrame(plat::Rect{{10, 0}, {140, 0}});
  message->setText("Resuming");
  bar->addSubview(message);
  window->addSubview(bar);

  KRAShellScreenshots shots(folder.path(), texts);
  ASSERT_TRUE(shots.prepare());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_EQ(shots.written().size(), 1u) << "nothing changed";
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  ASSERT_NE(read(texts + "/01-screen.txt").find("Resuming"), std::string::npos) << "the collapsed bar's texts";

  bar->setHidden(true);
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_TRUE(shots.recordIfChanged());
  ASSERT_EQ(shots.written().size(), 2u) << "the same pixels, other texts, then nothing new";
  EXPECT_EQ(read(texts + "/02-screen.txt"), "");
  plat::ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace
