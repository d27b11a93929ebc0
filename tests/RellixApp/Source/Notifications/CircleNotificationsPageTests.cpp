// The circle notifications page: each circle's level as the settings give
// it (a circle without an entry rings), the public row, the card without
// circles, and the circle ACL page that a row opens on the same settings,
// whose change report is all it takes to show the new level.
#include <gtest/gtest.h>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Platform/UI/TableView.h"
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRACircleNotificationsSectionHeaderView.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsViewCell.h"
#include "tests/RellixApp/Source/Notifications/NotificationsFakes.h"

namespace {

using notificationstest::Screen;
using Card = KRACustomizeCircleCardTableViewController;

// Makes a circle with neither user client nor syncer, just a focus id and a name. The focus id is
// what links it to an entry from settingsWith, so a test must use the same id in both, as with
// "f1" for Family.
std::shared_ptr<KRMKVexoCircle> circle(const std::string& focusId, const std::string& name) {
  return KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, focusId, name,
                                                                                                    1, 0);
}

// Levels by focus id ("RING" or "INVITE"), and the public level.
std::shared_ptr<KRMChatAclSettings> settingsWith(const std::vector<std::pair<std::string, std::string>>& levels,
                                                 const std::string& publicLevel) {
  // An empty levels list still stores an empty list of entries and not an unset one, so
  // settingsWith({}, "RING") means that no circle has a level of its own while the public level is
  // set.
  auto ktl = KTLVexoiChatAclSettings::object();
  std::vector<std::shared_ptr<KTLVexoiCircleChatLevel>> entries;
  for (const auto& [id, level] : levels) {
    auto entry = KTLVexoiCircleChatLevel::object();
    entry->setCircleId(id);
    entry->setLevel(level);
    entries.push_back(entry);
  }
  ktl->setCustomCircleLevel(entries);
  ktl->setPublicLevel(publicLevel);
  // The null syncer leaves the settings without a way to the server; they hold only what the ktl
  // object gives them, and later changes are made on the returned object directly.
  return KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, ktl);
}

// Puts the page over a BasePage in a navigation controller, so that a row's effect can be read
// from base->topViewController(). The settings and circles stay in the fixture because tests
// compare them by pointer with what the ACL page was handed.
class CircleNotificationsPageTest : public ::testing::Test {
 protected:
  // The base must be on screen before the page is pushed, and the push is not animated, so the
  // page is on top at once and the layout that follows already includes it.
  void open(std::shared_ptr<KRMChatAclSettings> acls, KRACircles shownCircles) {
    settings = std::move(acls);
    circles = std::move(shownCircles);
    base = KRFNavigationController::initWithRootViewController(std::make_shared<notificationstest::BasePage>());
    screen.show(base);
    page = KRACustomizeCircleNotificationsNavigationPageViewController::initWithChatAclSettings_circles(settings, circles);
    base->pushViewController_animated(page, false);
    screen.layout();
  }
  std::shared_ptr<Card> card() const { return page->tableViewController()->cardTableViewController(); }
  // Asks the card's data source for a cell, so the row need not be visible. The cell is made for
  // this call and need not be the one on screen; it is null if the card answers with another cell
  // class.
  std::shared_ptr<KRACustomizeCircleNotificationsViewCell> row(int section, int r) {
    auto c = card();
    return std::dynamic_pointer_cast<KRACustomizeCircleNotificationsViewCell>(
        c->tableView_cellForRowAtIndexPath(*c->tableView(), plat::IndexPath{section, r}));
  }
  // Selects through the delegate method, as a tap would, then drains the main queue so that the
  // push has landed before the top controller is read. If the row opened nothing, the top is still
  // the notifications page, the cast fails and null comes back.
  std::shared_ptr<KRACircleAclNavigationPageViewController> choose(int section, int r) {
    auto c = card();
    c->tableView_didSelectRowAtIndexPath(*c->tableView(), plat::IndexPath{section, r});
    plat::pumpMainQueueUntilIdle();
    return std::dynamic_pointer_cast<KRACircleAclNavigationPageViewController>(base->topViewController());
  }

  // The subtext of a row whose level is INVITE; letThem is that of a row that rings.
  const std::string askFirst = KRAStrings::stringForId(KRAStringId::circle_notifications_acl_invite_only_title);
  const std::string letThem = KRAStrings::stringForId(KRAStringId::circle_notifications_acl_accept_all_title);
  std::shared_ptr<KRMChatAclSettings> settings;
  KRACircles circles;
  // Members go in reverse order: page and base first, then the screen, whose destructor drops the
  // window and drains the main queue. The settings and circles are declared earlier and so outlive
  // whatever still runs there.
  Screen screen;
  std::shared_ptr<KRFNavigationController> base;
  std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController> page;
};

TEST_F(CircleNotificationsPageTest, EachCircleShowsItsLevelAndOneWithoutAnEntryRings) {
  // One circle for each case: f1 has an INVITE entry, f2 a RING entry, f3 none. The public level
  // is INVITE, so f3 ringing also shows that a circle without an entry does not fall back to the
  // public level.
  open(settingsWith({{"f1", "INVITE"}, {"f2", "RING"}}, "INVITE"),
       {circle("f1", "Family"), circle("f2", "Friends"), circle("f3", "Work")});
  EXPECT_EQ(page->navigationItem()->title(), KRAStrings::stringForId(KRAStringId::circle_notifications_navigation_item_title));
  auto c = card();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->numberOfSectionsInTableView(*c->tableView()), 2);
  ASSERT_EQ(c->tableView_numberOfRowsInSection(*c->tableView(), Card::kCirclesSection), 3);
  ASSERT_EQ(c->tableView_numberOfRowsInSection(*c->tableView(), Card::kOtherSection), 1);
  // Section 0 holds the circles in the order they were given and section 1 the single public row.
  // The expected flag also picks the subtext: true means askFirst, false letThem.
  struct Case {
    int section, row;
    std::string name;
    bool invite;
  } cases[] = {{0, 0, "Family", true},
               {0, 1, "Friends", false},
               {0, 2, "Work", false},
               {1, 0, KRAStrings::stringForId(KRAStringId::circle_notifications_public_circle_item_title), true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto cell = row(k.section, k.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->circleNameLabel()->text(), k.name);
    EXPECT_EQ(cell->doesRequireInvite(), k.invite);
    EXPECT_EQ(cell->subtextLabel()->text(), k.invite ? askFirst : letThem);
    // Both halves of the path matter: row 0 occurs in both sections, so Family and the public row
    // differ only by section. Only the bool reaches gtest, so a failure prints true or false and
    // not the paths.
    EXPECT_EQ((cell->indexPath() == plat::IndexPath{k.section, k.row}), true);
  }
  auto header = std::dynamic_pointer_cast<KRACircleNotificationsSectionHeaderView>(
      c->tableView_viewForHeaderInSection(*c->tableView(), Card::kCirclesSection));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::circle_notifications_section_circles_title));
  header = std::dynamic_pointer_cast<KRACircleNotificationsSectionHeaderView>(
      c->tableView_viewForHeaderInSection(*c->tableView(), Card::kOtherSection));
  EXPECT_EQ(header->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::circle_notifications_section_other_title));
}

// The name keeps its margin, the arrow its place at the right edge; the
// subtext stands between, and a long name gives way to it.
TEST_F(CircleNotificationsPageTest, ARowKeepsItsMarginsAndALongNameGivesWay) {
  open(settingsWith({}, "RING"), {circle("f1", "A circle with a very long name that will not fit")});
  auto cell = KRACustomizeCircleNotificationsViewCell::initWithReuseIdentifier("r");
  // The cell is made apart from the opened page and given a fixed width of 306, so the frames
  // below depend on the cell's own layout and not on the card's.
  cell->setFrame(plat::RectMake(0, 0, 306, 45));
  cell->updateCircleName_indexPath_doesRequireInvite("A circle with a very long name that will not fit", plat::IndexPath{},
                                                     true);
  // The labels get their final frames only in this pass, so it has to come before they are read.
  cell->layoutIfNeeded();
  const plat::Rect name = cell->circleNameLabel()->frame(), sub = cell->subtextLabel()->frame(),
                   arrow = cell->disclosureImageView()->frame();
  EXPECT_EQ(name.origin.x, KRACustomizeCircleNotificationsViewCell::kNameLeftMargin);
  // The checks walk the row from left to right: margin, name, gap, subtext, gap, arrow, margin,
  // ending at the content view's width. The gap after the name is a minimum, so it is compared
  // with LE, while the later gaps are exact. Half a point is allowed for rounding.
  EXPECT_LE(name.origin.x + name.size.width + KRACustomizeCircleNotificationsViewCell::kNameToSubtextMinimumGap,
            sub.origin.x + 0.5f);
  EXPECT_NEAR(sub.origin.x + sub.size.width + KRACustomizeCircleNotificationsViewCell::kSubtextToArrowGap, arrow.origin.x, 0.5f);
  EXPECT_NEAR(arrow.origin.x + arrow.size.width + KRACustomizeCircleNotificationsViewCell::kArrowRightMargin,
              cell->contentView()->bounds().size.width, 0.5f);
  // An arrow without width could still meet the edge checks above, so its width is checked on its
  // own.
  EXPECT_GT(arrow.size.width, 0);
}

TEST_F(CircleNotificationsPageTest, WithoutCirclesOnlyThePublicRowRemains) {
  open(settingsWith({}, "RING"), {});
  auto c = card();
  EXPECT_EQ(c->tableView_numberOfRowsInSection(*c->tableView(), Card::kCirclesSection), 0);
  EXPECT_EQ(c->tableView_numberOfRowsInSection(*c->tableView(), Card::kOtherSection), 1);
  EXPECT_GT(c->tableView_heightForHeaderInSection(*c->tableView(), Card::kCirclesSection), 0) << "the header stays";
  auto acl = choose(Card::kOtherSection, 0);
  ASSERT_TRUE(acl) << "the public row opens the circle ACL page";
  // The public row hands over no circle, where a circle's row hands over its own; the settings
  // object is the same in both cases.
  EXPECT_FALSE(acl->tableViewController()->choicesTableViewController()->circle());
  EXPECT_EQ(acl->tableViewController()->choicesTableViewController()->chatAclSettings(), settings);
}

// The ACL page changes the same settings object; its report alone brings
// the new level to the row.
TEST_F(CircleNotificationsPageTest, TheAclPagesReportShowsTheNewLevelWithoutReloadingFromTheServer) {
  auto work = circle("f3", "Work");
  open(settingsWith({{"f1", "RING"}}, "RING"), {circle("f1", "Family"), work});
  // Work has no entry and so starts out ringing. Without this check the last expectations could
  // hold from the beginning and prove nothing about the report.
  ASSERT_FALSE(row(0, 1)->doesRequireInvite());
  auto acl = choose(Card::kCirclesSection, 1);
  ASSERT_TRUE(acl);
  auto choices = acl->tableViewController()->choicesTableViewController();
  EXPECT_EQ(choices->circle(), work);
  EXPECT_EQ(choices->chatAclSettings(), settings) << "the page must work on the settings it was given";
  // Changes the level in the shared object without a tap on the ACL page and without a request.
  // Nothing tells the card yet; that is left to the handler called below.
  settings->setNotificationLevel_circle(KRMChatAclNotificationLevelInvite, *work);
  // The card has to set this handler when it opens the ACL page, since it is the only way the test
  // reports the change.
  ASSERT_TRUE(choices->aclChangeHandler());
  choices->aclChangeHandler()(true);
  plat::pumpMainQueueUntilIdle();
  // Takes the cell that is on screen from the table view, not a new one through row(). A cell made
  // now from the changed settings could show INVITE even if the report had refreshed nothing.
  auto shown = std::dynamic_pointer_cast<KRACustomizeCircleNotificationsViewCell>(
      card()->tableView()->cellForRowAtIndexPath(plat::IndexPath{0, 1}));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->doesRequireInvite());
  EXPECT_EQ(shown->subtextLabel()->text(), askFirst);
}

}  // namespace
