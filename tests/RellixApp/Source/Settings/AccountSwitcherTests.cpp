// The accounts list and the account switcher: rows in the root's order
// with avatar, name and address; the switcher checks the account shown
// and no row once it is removed; the settings look leads on with arrows;
// the list slides down over a white backdrop whose tap closes it without
// an account; a list taller than its host scrolls.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAResources.h"
#include "RellixApp/Source/Settings/KRASwitchAccountsOverlayViewController.h"
#include "RellixApp/Source/Settings/KRAUserAccountTableCellView.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

using namespace rellix::test;

class AccountSwitcherTest : public ::testing::Test, public SettingsHarness {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
  // The switcher over a plain page of the given size.
  std::shared_ptr<KRASwitchAccountsOverlayViewController> openSwitcher(const std::shared_ptr<KRMUserClient>& selected,
                                                                       float height = 568) {
    host = NamedPage::named("list");
    navigation = KRFNavigationController::initWithRootViewController(host);
    window = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, height));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    relayout();
    auto overlay = KRASwitchAccountsOverlayViewController::initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
        root, selected, [this](const std::shared_ptr<KRMUserClient>& chosen) {
          chosenCount++;
          this->chosen = chosen;
        });
    host->showOverlayViewController_animated(overlay, true);
    relayout();
    return overlay;
  }
  std::shared_ptr<KRAUserAccountTableCellView> row(const std::shared_ptr<KRAUserAccountsTableViewController>& list, int r) {
    return std::dynamic_pointer_cast<KRAUserAccountTableCellView>(
        list->tableView_cellForRowAtIndexPath(*list->tableView(), plat::IndexPath{0, r}));
  }
  std::shared_ptr<NamedPage> host;
  std::shared_ptr<KRMUserClient> chosen;
  int chosenCount = 0;
};

TEST_F(AccountSwitcherTest, TheSwitcherChecksTheAccountShownAndNoRowOnceItIsRemoved) {
  auto first = add("first@example.com", "t1");
  auto second = add("second@example.com", "t2");
  auto overlay = openSwitcher(second);
  auto list = overlay->tableViewController();
  ASSERT_EQ(list->tableView_numberOfRowsInSection(*list->tableView(), 0), 2);
  EXPECT_EQ(row(list, 0)->emailLabel()->text(), "first@example.com");
  EXPECT_FALSE(row(list, 0)->isChecked());
  EXPECT_TRUE(row(list, 1)->isChecked());
  EXPECT_EQ(row(list, 1)->nameLabel()->textColor(), KRAColorForRole(KRAColorRole::kraUserAccountSelectedName));
  EXPECT_EQ(row(list, 0)->nameLabel()->textColor(), KRAColorForRole(KRAColorRole::kraEntityCellName));

  remove(second);
  ASSERT_EQ(list->tableView_numberOfRowsInSection(*list->tableView(), 0), 1);
  EXPECT_FALSE(list->selectedUserClient());
  EXPECT_FALSE(row(list, 0)->isChecked());
  (void)first;
}

TEST_F(AccountSwitcherTest, ARowChoosesItsAccountAndATapBelowTheListChoosesNone) {
  auto first = add("first@example.com", "t1");
  auto second = add("second@example.com", "t2");
  auto overlay = openSwitcher(first);
  ASSERT_TRUE(overlay->isShown());
  auto list = overlay->tableViewController();
  // Slid down under the bar: two rows tall, the backdrop over the rest.
  EXPECT_EQ(list->view()->frame(), plat::RectMake(0, 0, 320, 2 * KRAUserAccountTableCellView::kFixedHeight));
  EXPECT_EQ(overlay->backdropView()->frame(), overlay->view()->bounds());
  EXPECT_FALSE(list->tableView()->isScrollEnabled());

  auto shown = list->tableView()->cellForRowAtIndexPath(plat::IndexPath{0, 1});
  ASSERT_TRUE(shown);
  tap(inWindow(shown));
  EXPECT_EQ(chosenCount, 1);
  EXPECT_EQ(chosen, second);

  const plat::Rect b = overlay->view()->bounds();
  tap(overlay->view()->convertPoint_toView(plat::Point{b.size.width / 2, b.size.height - 20}, window));
  EXPECT_EQ(chosenCount, 2);
  EXPECT_FALSE(chosen);

  // Hidden, the list waits just above the top.
  overlay->show_animated_completion(false, false, nullptr);
  EXPECT_EQ(list->view()->frame().origin.y, -2 * KRAUserAccountTableCellView::kFixedHeight);
  EXPECT_EQ(overlay->backdropView()->alpha(), 0);
}

TEST_F(AccountSwitcherTest, AListTallerThanItsHostIsCappedAndScrolls) {
  for (const char* email : {"a@example.com", "b@example.com", "c@example.com"}) add(email, email);
  // The bar takes the top of the window; the content is shorter than three rows.
  auto overlay = openSwitcher(nullptr, 160);
  auto list = overlay->tableViewController();
  EXPECT_EQ(list->view()->frame().size.height, overlay->view()->bounds().size.height);
  EXPECT_LT(list->view()->frame().size.height, 3 * KRAUserAccountTableCellView::kFixedHeight);
  EXPECT_TRUE(list->tableView()->isScrollEnabled());
}

TEST_F(AccountSwitcherTest, TheSettingsLookLeadsOnWithArrowsAndNoCheck) {
  auto first = add("first@example.com", "t1");
  show();
  auto list = KRAUserAccountsTableViewController::initWithTableViewStyle_forModelRoot_selectedUserClient_accountsTableStyle(
      plat::TableViewStyle::Plain, root, first, KRAUserAccountsTableStyleSettings);
  list->view();
  auto cell = row(list, 0);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->hasDisclosureIndicator());
  EXPECT_FALSE(cell->isChecked());
  EXPECT_EQ(list->tableView_heightForRowAtIndexPath(*list->tableView(), plat::IndexPath{0, 0}), 50);
}

}  // namespace
