// The do-not-disturb page: the seven choices and what each sends, the
// "applying" text of the choice that waits, a second choice cancelling the
// first, and how the page closes after an accepted, a refused or no answer.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"
#include "tests/RellixApp/Source/Notifications/NotificationsFakes.h"

namespace {

using notificationstest::FakeDndModel;
using notificationstest::Screen;

// Drives the page through its table's delegate methods against a model that holds each request
// until the test answers it, so the time between choice and answer can be examined for as long as
// needed.
class DoNotDisturbPageTest : public ::testing::Test {
 protected:
  // The page is pushed over a BasePage and not made the root, because closing it has to uncover
  // something for pageIsShown to turn false.
  void SetUp() override {
    base = KRFNavigationController::initWithRootViewController(std::make_shared<notificationstest::BasePage>());
    screen.show(base);
    page = KRADoNotDisturbNavigationPageViewController::initWithModel(model);
    base->pushViewController_animated(page, false);
    screen.layout();
  }
  std::shared_ptr<KRADoNotDisturbTableViewController> table() const { return page->tableViewController(); }
  // Does not pump the main queue, so a test sees the choice while it still waits and decides
  // itself when to go on.
  void choose(int row) {
    auto t = table();
    t->tableView_didSelectRowAtIndexPath(*t->tableView(), plat::IndexPath{0, row});
  }
  // Reads the cell on screen. A row out of view gives "(not shown)", which cannot be mistaken for
  // the empty text of a row that is not waiting.
  std::string detailOfRow(int row) {
    auto cell = table()->tableView()->cellForRowAtIndexPath(plat::IndexPath{0, row});
    return cell ? cell->detailTextLabel()->text() : "(not shown)";
  }
  bool pageIsShown() const { return base->topViewController() == page; }

  const std::string applying = KRAStrings::stringForId(KRAStringId::snooze_notifications_item_applying_setting_subtitle);
  // The test keeps its own reference, so requests and handlers in the model can still be read and
  // answered after the page is gone.
  std::shared_ptr<FakeDndModel> model = std::make_shared<FakeDndModel>();
  Screen screen;
  std::shared_ptr<KRFNavigationController> base;
  std::shared_ptr<KRADoNotDisturbNavigationPageViewController> page;
};

TEST_F(DoNotDisturbPageTest, EachRowSendsItsDurationUnderItsTitle) {
  // The durations are hours in seconds, for example 72 * 3600 = 259200, and 0 for "Off".
  struct Case {
    int row;
    const char* title;
    double seconds;
  } cases[] = {{0, "Off", 0},
               {1, "For 1 hour", 3600},
               {2, "For 2 hours", 7200},
               {3, "For 4 hours", 14400},
               {4, "For 8 hours", 28800},
               {5, "For 24 hours", 86400},
               {6, "For 72 hours", 259200}};
  auto t = table();
  EXPECT_EQ(t->tableView_numberOfRowsInSection(*t->tableView(), 0), 7);
  EXPECT_EQ(page->navigationItem()->title(), KRAStrings::stringForId(KRAStringId::snooze_notifications_navigation_item_title));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto cell = t->tableView_cellForRowAtIndexPath(*t->tableView(), plat::IndexPath{0, c.row});
    EXPECT_EQ(cell->textLabel()->text(), c.title);
    EXPECT_EQ(cell->reuseIdentifier(), "DoNotDisturbViewCell");
    EXPECT_EQ(t->tableView_heightForRowAtIndexPath(*t->tableView(), plat::IndexPath{0, c.row}), 55);
    // No answer is given between the rounds, so each choice is made while the one before still
    // waits and must be sent all the same.
    choose(c.row);
    // back() on an empty vector is undefined, so a choice that sent nothing has to stop the test
    // here.
    ASSERT_FALSE(model->sent.empty());
    EXPECT_EQ(model->sent.back().seconds, c.seconds);
  }
  // Seven choices and seven requests: none was sent twice, and the waiting ones were not sent
  // again.
  EXPECT_EQ(model->sent.size(), 7u);
}

// The first choice's text goes when the second is made; only the second is
// answered, and its acceptance closes the page.
TEST_F(DoNotDisturbPageTest, ASecondChoiceCancelsTheFirstAndOnlyTheSecondIsAnswered) {
  choose(2);
  screen.layout();
  EXPECT_EQ(detailOfRow(2), applying);
  EXPECT_EQ(detailOfRow(5), "");
  choose(5);
  screen.layout();
  EXPECT_EQ(detailOfRow(2), "") << "the first choice still says it is being applied";
  EXPECT_EQ(detailOfRow(5), applying);
  ASSERT_EQ(model->sent.size(), 2u);
  EXPECT_EQ(model->sent[0].request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  // Code 0 would be an acceptance and close the page if it got through. The fake finds the request
  // cancelled, dismisses the handler and returns false.
  EXPECT_FALSE(model->answer(0, 0)) << "the cancelled choice was heard";
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(pageIsShown()) << "the first choice's answer closed the page";
  // The late answer to the first choice must not clear the second one, which is still row 5 and
  // still waiting.
  EXPECT_EQ(table()->pendingRow(), 5);
  EXPECT_TRUE(model->answer(1, 0));
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(table()->hasPendingRequest());
  EXPECT_FALSE(pageIsShown());
  EXPECT_FALSE(page->isShowingAlert());
}

// Refused, whatever the code (not connected included): the alert, and its
// button closes the page.
TEST_F(DoNotDisturbPageTest, ARefusalShowsTheAlertWhoseButtonClosesThePage) {
  choose(1);
  // A code other than 0 is a refusal; the next test uses 5, this one 10.
  ASSERT_TRUE(model->answer(0, 10));
  plat::pumpMainQueueUntilIdle();
  // The choice stops waiting as soon as the refusal arrives, before the alert is dismissed, so the
  // row no longer says it is being applied.
  EXPECT_EQ(table()->pendingRow(), std::nullopt);
  EXPECT_EQ(detailOfRow(1), "");
  ASSERT_TRUE(table()->isShowingAlert());
  // The outer object takes the button click further down; the inner one holds the title and
  // message.
  EXPECT_EQ(table()->alertView()->alertView()->title(), KRAStrings::stringForId(KRAStringId::snooze_notifications_failed_title));
  EXPECT_EQ(table()->alertView()->alertView()->message(),
            KRAStrings::stringForId(KRAStringId::snooze_notifications_failed_message));
  EXPECT_TRUE(pageIsShown()) << "closed before the user read the alert";
  table()->alertView()->clickedButtonAtIndex(0);
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(pageIsShown());
}

TEST_F(DoNotDisturbPageTest, LeavingWhileAChoiceWaitsCancelsItAndShowsNothing) {
  choose(3);
  // Holds the request itself, so that its state can be read after the page and its table are gone.
  auto request = model->sent.at(0).request;
  // A weak reference, so that the test does not keep alive the very table whose end it waits for.
  std::weak_ptr<KRADoNotDisturbTableViewController> weakTable = table();
  page->didSelectBack();
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(pageIsShown());
  // The fixture's own reference has to go too, or the table would never expire. The model still
  // holds the choice's handler at this point, so a handler that owned the table would also show up
  // here.
  page.reset();
  // The table goes once the pop's animation let go of the page.
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return weakTable.expired(); }));
  EXPECT_EQ(request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  EXPECT_FALSE(model->answer(0, 5));
}

}  // namespace
