// The conversation list page rendered at @2 on both phone sizes and compared
// with its goldens (tests/RellixApp/Source/Conversations/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them), on a frozen clock in one zone so
// that the rows' times (minutes ago, a time today, a weekday, a date) do not
// move with the day: the plain list, the invitations row standing for the
// known people's and the others' invitations, the do-not-disturb bar
// paused and resumed, and the account switcher open over two accounts.
#include <filesystem>
#include <optional>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"
#include "RellixApp/Source/Conversations/KRAVisibleConversationsTableDataSource.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"
#include "RellixApp/Source/Tour/KRATourGroupPages.h"
#include "tests/RellixApp/Source/Conversations/ListPageHarness.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/ScopedVariable.h"

namespace {

using namespace rellix::test;

// 2026-05-28 20:26:40 UTC, a Thursday.
constexpr int64_t kFrozenWallMicros = 1780000000LL * 1000000LL;

// The zone is set before the harness starts the model's queues: a queue's
// thread reading the environment while this thread writes it can crash.
struct InUtc {
  InUtc() { ::tzset(); }
  ~InUtc() {
    zone.reset();
    ::tzset();
  }
  std::optional<ScopedVariable> zone{std::in_place, "TZ", std::string("UTC")};
};

class ListGoldenTest : public rellix::test::ScreenGoldenTest, private InUtc, public ListPageHarness {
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
  // The rows: a message minutes ago, one earlier today, one yesterday, one
  // days ago and one weeks ago.
  std::vector<std::shared_ptr<KRMConversation>> rows() {
    auto& w = world_;
    return {
        w.conversationWithPreview({.type = 1, .participants = {"alex"}, .rowId = 1, .sortId = w.ago(120)},
                                  w.chat(w.alex, w.ago(120), 201, "Are you coming to the lake on Sunday?")),
        w.conversationWithPreview(
            {.name = "Lake trip", .participants = {"alex", "sam", "robin"}, .rowId = 2, .sortId = w.ago(5 * 3600)},
            w.chat(w.robin, w.ago(5 * 3600), 201, "Count me in")),
        w.conversationWithPreview({.type = 1, .participants = {"sam"}, .rowId = 3, .sortId = w.ago(86400)},
                                  w.chat(w.me, w.ago(86400), 201, "Thanks for the photos!")),
        w.conversationWithPreview({.participants = {"robin", "sam"}, .rowId = 4, .sortId = w.ago(3 * 86400)},
                                  w.chat(w.sam, w.ago(3 * 86400), 201, "Book club moves to Thursday")),
        w.conversationWithPreview({.type = 1, .participants = {"robin"}, .rowId = 5, .sortId = w.ago(40 * 86400)},
                                  w.chat(w.robin, w.ago(40 * 86400), 201, "Happy new year!")),
    };
  }
  void showList() {
    show(plat::Screen::mainScreen()->applicationFrame());
    answerInbox(root->userClients().front()->selfEmailAddress(), rows());
    advance(1);
  }
  void expectGolden(const std::string& name) {
    // The rows' avatars are drawn once their pictures are answered.
    for (int round = 0; round < 5 && world_.photos->settle(); ++round) advance(1);
    expectWindowMatchesGolden(window, "tests/RellixApp/Source/Conversations/goldens", name);
  }

  KRATourWorld world_;
};

TEST_P(ListGoldenTest, TheRowsTimesOnAFrozenClock) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  showList();
  expectGolden("list-rows");
}

// Two invitations from people in the user's circles and one from someone
// else: one row, under the message of two minutes ago, counting all three.
TEST_P(ListGoldenTest, TheInvitationsRowCountsTheOthersInvitationsToo) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show(plat::Screen::mainScreen()->applicationFrame());
  answerInbox(root->userClients().front()->selfEmailAddress(), rows(), KRATourKnownInvitations(world_),
              KRATourOtherInvitations(world_));
  advance(1);
  auto visible = std::dynamic_pointer_cast<KRAVisibleConversationsTableDataSource>(
      page()->tableViewController()->tableDataSources().at(0));
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->invitedConversationsRow(), 1);
  EXPECT_EQ(visible->invitedConversations().size(), 3u);
  // The others' page came after the row was drawn for the known people's.
  window->layoutIfNeeded();
  uint32_t shownCount = 0;
  for (const auto& cell : page()->tableView()->visibleCells())
    if (auto invited = std::dynamic_pointer_cast<KRAInvitedConversationsTableCellView>(cell))
      shownCount = invited->invitationCount();
  EXPECT_EQ(shownCount, 3u) << "the row shown counts all three";
  expectGolden("list-invitations-row");
}

TEST_P(ListGoldenTest, TheDoNotDisturbBarPausedAndResumed) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  // Until 23:00 today.
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(9200));
  showList();
  expectGolden("list-dnd-paused");
  tapResume();
  ASSERT_FALSE(pageView()->dndNotificationBarView()->isShowingPausedState());
  expectGolden("list-dnd-resumed");
}

TEST_P(ListGoldenTest, TheAccountSwitcherOverTwoAccounts) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  add("second@example.com", "t2");
  showList();
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  expectGolden("list-switcher-two-accounts");
}

RELLIX_SCREEN_GOLDEN_SIZES(ListGoldenTest);

}  // namespace
