// The archived and the invitations pages with their live sources (on a
// held-query user client answered with the tour's conversations), drawn at
// @2 on both phone sizes on a frozen clock in UTC and compared with their
// goldens (tests/RellixApp/Source/Conversations/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them); the empty archive too.
#include <gtest/gtest.h>

#include <filesystem>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Tour/KRATourGroupPages.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"
#include "tests/Support/ScreenGoldenTest.h"

namespace {

using rellix::test::HeldQueriesClient;

// SetUp pins the zone, starts the held client and builds the window. A test then shows a page,
// answers the queries the page has asked and compares the window with a named golden.
class GroupPagesGoldenTest : public rellix::test::ScreenGoldenTest {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // An unset TZ gives null and an empty one gives "", so the flag keeps the two apart for
    // TearDown. The value is copied because setenv may invalidate the pointer getenv returned.
    hadTZ_ = tz != nullptr;
    savedTZ_ = tz ? tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Cleared after tzset, so that nothing kept under the previous zone reaches the rows' dates.
    // TearDown does the same once the old zone is back.
    KRADateUtilities::clearCache();
    ScreenGoldenTest::SetUp();
    ASSERT_TRUE(held.startClient());
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, and then there is no window yet.
    if (window_) window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    ScreenGoldenTest::TearDown();
    if (hadTZ_)
      ::setenv("TZ", savedTZ_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    KRADateUtilities::clearCache();
  }
  void show(const std::shared_ptr<KRFViewController>& page) {
    window_->setRootViewController(KRFNavigationController::initWithRootViewController(page));
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }
  // Call it after the page is made, since it takes the query the page asked for. A failed
  // assertion leaves only this helper, not the test that called it.
  void answer(int32_t group, KRATourConversations page) {
    auto query = held.nextQueryForGroup(group);
    ASSERT_TRUE(query);
    held.answerPage(*query, std::move(page), true, true);
  }
  void expectGolden(const std::string& name) {
    // The rows' avatars are drawn once their pictures are answered.
    for (int round = 0; round < 5 && world_.photos->settle(); ++round) plat::InputScript(window_).advance(1);
    // Runs even if no picture was settled. The loop above ends when settle() returns false, and
    // after five rounds at the latest.
    plat::InputScript(window_).advance(1);
    expectWindowMatchesGolden(window_, "tests/RellixApp/Source/Conversations/goldens", name);
  }

  bool hadTZ_ = false;
  std::string savedTZ_;
  // 2026-06-10 12:00 UTC, a Wednesday.
  plat::ScopedVirtualClock clock_{1781092800LL * 1000000000LL};
  // Members are built in this order and destroyed in reverse, so the virtual clock is in place
  // before the client starts and outlives the client, the world and the window.
  HeldQueriesClient held;
  KRATourWorld world_;
  std::shared_ptr<plat::Window> window_;
};

TEST_P(GroupPagesGoldenTest, TheArchivedPage) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show(KRAArchivedConversationsNavigationPageViewController::initWithUserClient(held.client));
  answer(KRFConversationsGroupArchive, KRATourArchivedConversations(world_));
  expectGolden("archived");
}

TEST_P(GroupPagesGoldenTest, AnEmptyArchiveShowsItsPicture) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show(KRAArchivedConversationsNavigationPageViewController::initWithUserClient(held.client));
  // An empty page is still an answer: the query ends with no rows, which is not the same as a
  // query left waiting.
  answer(KRFConversationsGroupArchive, {});
  expectGolden("archived-empty");
}

TEST_P(GroupPagesGoldenTest, TheInvitationsPageInTwoSections) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show(KRAInvitedConversationsNavigationPageViewController::initWithUserClient(held.client));
  // The known people's group must be answered first, since the page goes on to the others' query
  // after that answer.
  answer(KRFConversationsGroupHighAffinityInvitations, KRATourKnownInvitations(world_));
  answer(KRFConversationsGroupOtherInvitations, KRATourOtherInvitations(world_));
  expectGolden("invitations");
}

RELLIX_SCREEN_GOLDEN_SIZES(GroupPagesGoldenTest);

}  // namespace
