// The conversation list page on a model root with real accounts over fake
// parts, in a window: the do-not-disturb bar (shown by the selected
// account's end, slid open when the model reports a new end, Resume and its
// "resumed" notice hiding 5 s later unless do-not-disturb came back on, the
// failed Resume's alert) and the title's account switcher (a plain title
// for one account, the arrowed button for several; the drop-down picks,
// toggles from the title and closes on a tap outside; removal falls back
// to the first account).
#include "RellixApp/Source/Settings/KRAUserAccountTableCellView.h"
#include "tests/RellixApp/Source/Conversations/ListPageHarness.h"

namespace {

using namespace rellix::test;

// Leaves show() to the tests, because many of them set an account's do-not-disturb or add accounts
// before the page loads.
class ListPageTest : public ::testing::Test, public ListPageHarness {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

// ---- Do-not-disturb bar ----

TEST_F(ListPageTest, TheBarShowsByTheSelectedAccountsEndWhenThePageLoads) {
  struct Case {
    const char* name;
    double endInSeconds;
    bool shown;
  };
  for (const Case& c : {Case{"on", 3600, true}, Case{"ended", -10, false}, Case{"never set", 0, false}}) {
    SCOPED_TRACE(c.name);
    if (c.endInSeconds != 0)
      first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(c.endInSeconds));
    show();
    EXPECT_EQ(pageView()->isDndNotificationBarShown(), c.shown);
    // The page's flag and the view's own hidden state are kept apart, so both are checked.
    EXPECT_EQ(pageView()->dndNotificationBarView()->isHidden(), !c.shown);
    // The table keeps 5 points on either side and starts under the bar.
    EXPECT_EQ(tableFrame(), plat::RectMake(5, c.shown ? 40 : 0, 310, pageView()->bounds().size.height - (c.shown ? 40 : 0)));
    if (c.shown) {
      EXPECT_TRUE(pageView()->dndNotificationBarView()->isShowingPausedState());
    }
    // Takes this round's page out of its window before the next show() replaces them both.
    window->setRootViewController(nullptr);
  }
}

TEST_F(ListPageTest, ANewEndSlidesTheBarOpenAndResumeHidesItFiveSecondsLater) {
  show();
  ASSERT_FALSE(pageView()->isDndNotificationBarShown());
  setDnd(first, 7200);
  // The bar has to be visible from the start of the slide. No time has passed yet, so this looks
  // at the first moment and the checks after 0.4 s at the end.
  EXPECT_FALSE(pageView()->dndNotificationBarView()->isHidden());
  advance(0.4);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  EXPECT_EQ(tableFrame().origin.y, 40);
  auto bar = pageView()->dndNotificationBarView();
  EXPECT_TRUE(bar->isShowingPausedState());

  tapResume();
  // The fake chat keeps the last setting it was sent. Resume is sent as do-not-disturb off with a
  // timeout of 0.
  auto sent = factory->partsFor("first@example.com").chat->lastDndSetting;
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->doNotDisturb());
  EXPECT_EQ(sent->timeoutSecs(), 0u);
  // Put as "not later than now", so an end of exactly now counts as off too.
  EXPECT_FALSE(first->userAccount()->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow() > 0);
  EXPECT_FALSE(bar->isShowingPausedState()) << "the resumed notice";
  EXPECT_EQ(bar->resumeMessageView()->alpha(), 1);
  // tapResume() already let 0.5 s pass after the answer, so this is about 4.5 s into the notice.
  // The 1.5 s further down bring it to about 6 s, which covers the 5 s and the closing slide.
  advance(4.0);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown()) << "the notice stays for 5 s";
  EXPECT_FALSE(bar->isHidden());
  advance(1.5);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(tableFrame().origin.y, 0);
  EXPECT_FALSE(page()->isShowingAlert());
}

TEST_F(ListPageTest, DoNotDisturbBackOnWithinTheNoticeKeepsTheBar) {
  // Set before the page exists and without an announcement, so the page loads with the bar already
  // paused.
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  show();
  auto bar = pageView()->dndNotificationBarView();
  tapResume();
  ASSERT_FALSE(bar->isShowingPausedState());
  // About 2.5 s into the notice with the half second of tapResume(), so its hiding is still to
  // come when do-not-disturb returns.
  advance(2);
  setDnd(first, 1800);
  EXPECT_TRUE(bar->isShowingPausedState());
  // Goes well past the moment the notice would have hidden the bar, about 8.5 s after Resume. A
  // hiding left over from the notice would show here.
  advance(6);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(tableFrame().origin.y, 40);
}

TEST_F(ListPageTest, AnEndReportedAsPassedShowsTheNoticeThenHides) {
  show();
  setDnd(first, 30);
  auto bar = pageView()->dndNotificationBarView();
  // One second short of the 30 s end, so the bar is still paused.
  advance(29);
  EXPECT_TRUE(bar->isShowingPausedState());
  // The model tells again just after the end.
  advance(2.5);
  // The clock stands at about 31.5 s. The test announced nothing this time; the change comes from
  // the model as time moves.
  EXPECT_FALSE(bar->isShowingPausedState());
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  // Now at about 37 s. The notice began between 30 and 31.5 s, so its 5 s ended by 36.5 s at the
  // latest.
  advance(5.5);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ListPageTest, AFailedResumeSaysSoAndTheBarStaysPaused) {
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  // Makes the fake chat refuse the setting, so it has to be in place before Resume is tapped.
  factory->partsFor("first@example.com").chat->dndCode = 7;
  show();
  auto bar = pageView()->dndNotificationBarView();
  // The wait inside ends by the alert here, since the paused state doesn't change.
  tapResume();
  ASSERT_TRUE(page()->isShowingAlert());
  const auto& alert = *page()->alertView()->alertView();
  EXPECT_EQ(alert.title(), KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_title));
  EXPECT_EQ(alert.message(), KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_message));
  ASSERT_EQ(alert.numberOfButtons(), 1);
  EXPECT_EQ(alert.buttonTitleAtIndex(alert.cancelButtonIndex()), KRAStrings::stringForId(KRAStringId::common_ok));
  EXPECT_TRUE(bar->isShowingPausedState());
  // Longer than the 5 s of the resumed notice, so a hiding started in spite of the failure would
  // be seen.
  advance(6);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
}

// ---- Account switcher ----

TEST_F(ListPageTest, TheTitleBecomesTheSwitcherWithASecondAccount) {
  show();
  // Fetched once and used again after the second account comes: the item stays the same and
  // changes its title view.
  auto item = page()->conversationsNavigationItem();
  EXPECT_FALSE(item->titleButton());
  ASSERT_TRUE(item->titleLabel());
  EXPECT_EQ(item->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title));
  EXPECT_EQ(titleView(), item->titleLabel());

  // Added while the page is on screen, so the title has to follow the root's change without the
  // page being loaded again.
  auto second = add("second@example.com", "t2");
  ASSERT_TRUE(second);
  ASSERT_TRUE(item->titleButton());
  EXPECT_EQ(titleView(), item->titleButton());
  // The button names the selected account, and adding another doesn't change the selection.
  EXPECT_EQ(item->titleButton()->labelView()->text(), "first@example.com");
  EXPECT_EQ(item->titleButton()->contentEdgeInsets(), (plat::EdgeInsets{0, 10, 0, 10}));
}

TEST_F(ListPageTest, TheSwitcherListsTheAccountsAndPickingOneSelectsIt) {
  auto second = add("second@example.com", "t2");
  show();
  ASSERT_EQ(page()->selectedUserClient(), first);
  tap(inWindow(titleView()));
  // Held by the test so that its view can still be examined after the page has let go of it.
  auto overlay = switcher();
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->isShown());
  auto list = overlay->tableViewController();
  // Gives null for a row without a cell or with a cell of another class, so both rows are asserted
  // before their labels are read.
  auto row = [&](int r) {
    return std::dynamic_pointer_cast<KRAUserAccountTableCellView>(list->tableView()->cellForRowAtIndexPath(plat::IndexPath{0, r}));
  };
  ASSERT_EQ(list->tableUserClients().size(), 2u);
  ASSERT_TRUE(row(0) && row(1));
  EXPECT_EQ(row(0)->emailLabel()->text(), "first@example.com");
  EXPECT_EQ(row(1)->emailLabel()->text(), "second@example.com");
  EXPECT_TRUE(row(0)->isChecked()) << "the account shown";
  EXPECT_FALSE(row(1)->isChecked());
  // Over the whole list, under the bar; the rows slid down from its top.
  EXPECT_EQ(overlay->view()->frame(), page()->contentView()->frame());
  // The list is as tall as its rows, two here, while the overlay around it covers the whole
  // content.
  EXPECT_EQ(list->view()->frame().size.height, 2 * KRAUserAccountTableCellView::kFixedHeight);

  tap(inWindow(row(1)));
  EXPECT_EQ(page()->selectedUserClient(), second);
  EXPECT_EQ(page()->tableViewController()->userClient(), second);
  // The choice is also written to the root's store, by address.
  EXPECT_EQ(root->associatedStore()->stringForKey(KRAConversationsNavigationPageViewController::kSelectedUserEmailAddressKey),
            std::optional<std::string>("second@example.com"));
  // Two separate things: the page forgets the overlay, and the overlay's view leaves its parent
  // after the fade, which the half second in tap() covers.
  EXPECT_FALSE(page()->overlayViewController());
  EXPECT_FALSE(overlay->view()->superview()) << "gone once its fade ended";
  EXPECT_EQ(page()->conversationsNavigationItem()->titleButton()->labelView()->text(), "second@example.com");
}

TEST_F(ListPageTest, TheTitleTogglesTheSwitcherAndATapOutsideClosesIt) {
  add("second@example.com", "t2");
  show();
  // Title, title: open, then closed (the second tap is no tap outside that
  // closes and reopens).
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  auto title = page()->conversationsNavigationItem()->titleButton();
  // Opening the switcher must not leave the button pressed, so its highlight, its tracking and its
  // background picture are each checked to be back to normal.
  EXPECT_FALSE(title->isHighlighted());
  EXPECT_FALSE(title->isTracking());
  EXPECT_EQ(title->backgroundImageView()->image(), title->backgroundImageForState(plat::kControlStateNormal));
  tap(inWindow(titleView()));
  EXPECT_FALSE(switcher());
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  // A tap on the list below the rows closes it and selects nothing.
  tap(plat::Point{160, 450});
  EXPECT_FALSE(switcher());
  EXPECT_EQ(page()->selectedUserClient(), first);
}

TEST_F(ListPageTest, RemovingTheSelectedAccountSelectsTheFirstLeft) {
  auto second = add("second@example.com", "t2");
  auto third = add("third@example.com", "t3");
  show();
  // Selects without the switcher, so that the account about to be removed is the one shown and the
  // switcher can be opened over it.
  page()->setSelectedUserClient(second);
  tap(inWindow(titleView()));
  ASSERT_TRUE(switcher());
  int32_t removed = -1;
  root->removeUserClient_completionHandler(second, [&](int32_t code) { removed = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return removed != -1; }));
  EXPECT_FALSE(switcher()) << "an account change closes the switcher";
  // With the second of three gone, the selection goes to the first and not to the third, which
  // took its place in the order. The stored address follows.
  EXPECT_EQ(page()->selectedUserClient(), first);
  EXPECT_EQ(root->associatedStore()->stringForKey(KRAConversationsNavigationPageViewController::kSelectedUserEmailAddressKey),
            std::optional<std::string>("first@example.com"));
  // Down to one account: the plain title again.
  removed = -1;
  // The account removed now isn't the selected one, so the title changes and the selection stays.
  // The code was put back to -1 because the wait below would otherwise end at once on the earlier
  // answer.
  root->removeUserClient_completionHandler(third, [&](int32_t code) { removed = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return removed != -1; }));
  EXPECT_FALSE(page()->conversationsNavigationItem()->titleButton());
  EXPECT_EQ(page()->selectedUserClient(), first);
}

TEST_F(ListPageTest, SwitchingAccountsShowsTheNewAccountsBarAtOnce) {
  auto second = add("second@example.com", "t2");
  // The second account has do-not-disturb on and the first has none, so the bar shows which
  // account the page goes by.
  second->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(600));
  show();
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  page()->setSelectedUserClient(second);
  // No time is advanced after the switch, so a bar that slid open would not be fully shown yet.
  EXPECT_TRUE(pageView()->isDndNotificationBarShown()) << "no animation";
  EXPECT_TRUE(pageView()->dndNotificationBarView()->isShowingPausedState());
  // The other account's do-not-disturb is none of this page's business.
  setDnd(first, 900);
  // The end reported while the other account was shown isn't lost: the page reads it when this
  // account is selected.
  page()->setSelectedUserClient(first);
  EXPECT_TRUE(pageView()->isDndNotificationBarShown());
  // Sets the value without announcing it. Going to the second account and back makes the page read
  // it afresh, and an end 1 s in the past hides the bar at once.
  first->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(-1));
  page()->setSelectedUserClient(second);
  page()->setSelectedUserClient(first);
  EXPECT_FALSE(pageView()->isDndNotificationBarShown());
  EXPECT_TRUE(pageView()->dndNotificationBarView()->isHidden());
}

}  // namespace
