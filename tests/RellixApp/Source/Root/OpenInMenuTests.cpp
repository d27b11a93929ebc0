// The root's "open in" menu over the application's own apps list, on a
// desktop that has a handler for every scheme: which buttons a link gets
// and what reaches the desktop when the first one is tapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAOpenInAppController.h"

namespace {

// Sets up a window, a desktop that accepts every link and the controller with its real apps list.
// Each case then goes from presenting a link, through the sheet found in the window, to the links
// recorded as opened.
class RootOpenInMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    // The application object is shared by the whole process, so handlers left by an earlier test
    // have to go first.
    app()->resetForTesting();
    app()->setURLOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // With every link declared openable, a missing button can only come from the menu's own choice
    // of schemes.
    app()->setURLCanOpen([](const std::string&) { return true; });
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    controller_ = KRAOpenInAppController::initWithAppsListFile(KRAOpenInAppController::appsListPath());
  }
  void TearDown() override {
    // The order matters: the menu is dismissed, queued work then runs to its end, and only
    // afterwards are the handlers dropped. The opener captures this fixture and must not outlive
    // it.
    controller_->dismissMenuAnimated(false);
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  // The sheet on screen, as the user sees it.
  std::shared_ptr<plat::ActionSheet> sheet() const {
    // Looks only at the window's direct subviews. Null means no sheet is up, which the test also
    // uses to see that it has gone.
    for (const auto& view : window_->subviews())
      if (auto sheet = std::dynamic_pointer_cast<plat::ActionSheet>(view)) return sheet;
    return nullptr;
  }

  // Declared first, so it is built before the window and the controller and destroyed after them.
  plat::ScopedVirtualClock clock_;
  std::vector<std::string> opened_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<KRAOpenInAppController> controller_;
};

TEST_F(RootOpenInMenuTest, WebAndMailLinksOpenAsTheyAreAndNoOtherSchemeIsOfferedOrHandedOn) {
  struct Case {
    const char* url;
    std::vector<std::string> buttons;
    // What the desktop gets when the first button is tapped; empty: nothing.
    const char* opens;
  };
  // The row with an upper-case scheme expects "HTTPS" to reach the desktop as "https", with the
  // rest of the link unchanged. The last four rows leave Cancel as the only button.
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c#d", {"Open in the browser", "Cancel"}, "https://example.org/a?b=c#d"},
      {"http://example.org/", {"Open in the browser", "Cancel"}, "http://example.org/"},
      {"HTTPS://example.org/x", {"Open in the browser", "Cancel"}, "https://example.org/x"},
      {"mailto:sam@example.org", {"Open in the mail program", "Cancel"}, "mailto:sam@example.org"},
      {"javascript:alert(1)", {"Cancel"}, ""},
      {"file:///etc/passwd", {"Cancel"}, ""},
      {"data:text/html,<b>x</b>", {"Cancel"}, ""},
      {"ssh://host.example/", {"Cancel"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // One fixture serves all the rows, so links opened by the row before must not count here.
    opened_.clear();
    controller_->presentOpenInMenuForURL_withTags_inView(plat::URL::URLWithString(c.url), std::nullopt,
                                                         window_);
    auto shown = sheet();
    ASSERT_TRUE(shown);
    std::vector<std::string> titles;
    for (int i = 0; i < shown->numberOfButtons(); ++i) titles.push_back(shown->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, c.buttons);
    // For a refused scheme the first button is Cancel, so the same tap checks that nothing is
    // opened.
    shown->buttonAtIndex(0)->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
    // Moves time on so the sheet's dismissal can finish before the window is searched again.
    plat::InputScript(window_).advance(1);
    EXPECT_FALSE(sheet()) << "the sheet goes with the tap";
    if (*c.opens)
      EXPECT_EQ(opened_, std::vector<std::string>{c.opens});
    else
      EXPECT_TRUE(opened_.empty());
  }
}

}  // namespace
