// The settings pages rendered at @2 on both phone sizes and compared with
// their goldens (tests/RellixApp/Source/Settings/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them), on a frozen clock in one zone:
// the application settings with no account, with one (its card with do not
// disturb until later today) and with two, and an account's own page.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/ScopedVariable.h"

namespace {

using namespace rellix::test;

// 2026-05-28 20:26:40 UTC, a Thursday.
constexpr int64_t kFrozenWallMicros = 1780000000LL * 1000000LL;

// The zone is set before the harness starts the model's queues.
struct InUtc {
  InUtc() { ::tzset(); }
  ~InUtc() {
    zone.reset();
    ::tzset();
  }
  std::optional<ScopedVariable> zone{std::in_place, "TZ", std::string("UTC")};
};

class SettingsGoldenTest : public rellix::test::ScreenGoldenTest, private InUtc, public SettingsHarness {
 protected:
  void SetUp() override {
    KRADateUtilities::clearCache();
    plat::VirtualClock::uninstall();
    plat::VirtualClock::install(1000000000LL, kFrozenWallMicros);
    ScreenGoldenTest::SetUp();
    start();
  }
  void TearDown() override {
    stop();
    ScreenGoldenTest::TearDown();
    KRADateUtilities::clearCache();
  }
  void showSettings() {
    show(plat::Screen::mainScreen()->applicationFrame());
    // Only the one-account layout has an account's card, which asks for
    // the archived conversations.
    if (root->userClients().size() == 1) answerArchived(root->userClients().front()->selfEmailAddress(), {});
  }
  void expectGolden(const std::string& name) {
    expectWindowMatchesGolden(window, "tests/RellixApp/Source/Settings/goldens", name);
  }
};

TEST_P(SettingsGoldenTest, WithoutAnAccount) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  showSettings();
  expectGolden("app-settings-no-account");
}

TEST_P(SettingsGoldenTest, WithOneAccountItsCardPausedUntilLaterToday) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  auto me = add("dana@example.com", "t1", "Dana Demo");
  me->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(2 * 3600));
  showSettings();
  expectGolden("app-settings");
}

TEST_P(SettingsGoldenTest, WithTwoAccountsAndTheSecondsOwnPage) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  add("dana@example.com", "t1", "Dana Demo");
  auto work = add("dana@work.example.com", "t2", "Dana at Work");
  showSettings();
  expectGolden("app-settings-accounts");
  navigation->pushViewController_animated(
      KRAUserAccountSettingsNavigationPageViewController::initWithUserClient_modelRoot_pageOpener(work, root, opener), false);
  relayout();
  answerArchived("dana@work.example.com", {});
  expectGolden("account");
}

RELLIX_SCREEN_GOLDEN_SIZES(SettingsGoldenTest);

}  // namespace
