// The do-not-disturb bar: its paused text names the end by hour and minutes
// today and adds the weekday for a later day; a passed end animates to the
// resuming notice, a new end brings the paused state back at once; Resume
// goes to the target.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationsDndBarView.h"

namespace {

// ICU writes a narrow no-break space before AM/PM.
std::string plain(std::string s) {
  for (size_t at; (at = s.find("\u202f")) != std::string::npos;) s.replace(at, 3, " ");
  return s;
}

class Target : public KRFViewController {
 public:
  static std::shared_ptr<Target> make() { return std::shared_ptr<Target>(new Target()); }
  bool performAction_withObject(const std::string& selector, const KRFActionObject&) override {
    actions.push_back(selector);
    return true;
  }
  std::vector<std::string> actions;
};

class DndBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTZ_ = tz ? tz : "";
    hadTZ_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
    KRADateUtilities::clearCache();
    // 2021-03-10 15:00:00 UTC, a Wednesday.
    plat::VirtualClock::install(1000000000LL, 1615388400LL * 1000000);
  }
  void TearDown() override {
    plat::VirtualClock::uninstall();
    if (hadTZ_)
      ::setenv("TZ", savedTZ_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    KRADateUtilities::clearCache();
  }
  std::string savedTZ_;
  bool hadTZ_ = false;
};

TEST_F(DndBarTest, ThePausedTextNamesTheEndWithTheWeekdayOnlyOnALaterDay) {
  const plat::Date now = plat::Date::now();
  struct Case {
    double inSeconds;
    const char* text;
  };
  const Case cases[] = {
      {2 * 3600, "Notifications paused until 5:00 PM"},
      {9 * 3600 - 60, "Notifications paused until 11:59 PM"},
      {9 * 3600, "Notifications paused until Thu 12:00 AM"},
      {26 * 3600, "Notifications paused until Thu 5:00 PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inSeconds);
    EXPECT_EQ(plain(KRAConversationsDndPausedText(plat::Date::dateWithTimeIntervalSinceNow(c.inSeconds), now)), c.text);
  }
}

TEST_F(DndBarTest, APassedEndShowsTheResumingNoticeAndANewEndThePausedStateAtOnce) {
  auto target = Target::make();
  auto bar = KRAConversationsDndBarView::initWithTarget_expiration(target, plat::Date::dateWithTimeIntervalSinceNow(3600));
  auto window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
  bar->setFrame(plat::RectMake(0, 0, 320, 44));
  window->addSubview(bar);
  bar->layoutIfNeeded();
  EXPECT_TRUE(bar->isShowingPausedState());
  EXPECT_EQ(plain(bar->messageView()->text()), "Notifications paused until 4:00 PM");
  EXPECT_EQ(bar->messageView()->alpha(), 1);
  EXPECT_EQ(bar->resumeMessageView()->alpha(), 0);
  // The bar's mark is there, and the text sits between it and the button.
  ASSERT_TRUE(bar->iconView()->image()) << "the paused bar has no icon";
  EXPECT_GT(bar->iconView()->frame().size.width, 0);
  EXPECT_GE(bar->messageView()->frame().minX(), bar->iconView()->frame().maxX());
  EXPECT_LE(bar->messageView()->frame().maxX(), bar->resumeButton()->frame().minX());

  bar->resumeButton()->sendActionsForControlEvents(plat::kControlEventTouchDown);
  EXPECT_EQ(target->actions, std::vector<std::string>{"didSelectCancelDnd"});

  for (const auto& passed : {std::optional<plat::Date>{}, std::optional(plat::Date::dateWithTimeIntervalSinceNow(-1))}) {
    bar->setDndLocalExpirationTimestamp(passed);
    EXPECT_FALSE(bar->isShowingPausedState());
    EXPECT_TRUE(bar->iconView()->image()) << "the resuming bar has no icon";
    EXPECT_EQ(bar->resumeMessageView()->alpha(), 1);
    EXPECT_EQ(bar->messageView()->alpha(), 0);
    EXPECT_EQ(bar->resumeButton()->alpha(), 0);
    EXPECT_EQ(bar->resumeMessageView()->text(), "Resuming notifications\u2026");
    // Switched on again: paused at once, no animation to wait for.
    bar->setDndLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(60));
    EXPECT_TRUE(bar->isShowingPausedState());
    EXPECT_EQ(bar->messageView()->alpha(), 1);
    EXPECT_EQ(bar->resumeButton()->alpha(), 1);
    EXPECT_EQ(bar->resumeMessageView()->alpha(), 0);
    EXPECT_EQ(plain(bar->messageView()->text()), "Notifications paused until 3:01 PM");
  }
}

}  // namespace
