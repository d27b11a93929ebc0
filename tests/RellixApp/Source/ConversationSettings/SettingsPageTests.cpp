// The conversation settings page and its table: the rows of a group and a
// one-to-one conversation, the confirmations, the busy state around each
// model operation, archive against unarchive, block and unblock with their
// failure alerts, and the dismissal the root always answers.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "tests/RellixApp/Source/ConversationSettings/SettingsFakes.h"

namespace {

using settingstest::Conversations;
using settingstest::FakeRoot;
using settingstest::FakeSettingsModel;

std::string text(KRAStringId id) { return KRAStrings::stringForId(id); }

// Drives the page through its table, or through the calls the table makes to it, and reads the
// outcome from the model's calls, the root's lists, the alerts and the navigation item. As the
// model holds its answers, a test can stop at any point of an operation. Tests that loop over
// cases call TearDown() after each one and open a new page on the same model and root.
class SettingsPageTest : public ::testing::Test {
 protected:
  void open(const Conversations::Options& options) {
    conversation = conversations.make(options);
    page = KRAConversationSettingsNavigationPageViewController::initWithConversation_model(conversation, model);
    root->addChildViewController(page);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    page->navigationItem();
    // Row heights and label positions are checked later, so the table has to be laid out at its
    // real width of 320 first.
    page->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // A confirmation still on show is closed while its table exists. The check is needed because
    // some tests have already let the page go, and a looping test arrives here once more after its
    // last case. Alerts that the page itself shows are not touched.
    if (page) page->tableViewController()->dismissAlertView();
    window.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRAConversationSettingsTableViewController> table() { return page->tableViewController(); }
  std::string rowTitle(int section) { return table()->cellForSection(section)->textLabel()->text(); }
  // Calls the selection callback directly, so the table's allowsSelection() is not consulted. The
  // row is fixed at 0, the only one these tests tap in a section.
  void tap(int section) { table()->tableView_didSelectRowAtIndexPath(*table()->tableView(), plat::IndexPath{section, 0}); }
  // The confirmation the table shows: its title, message and buttons.
  std::vector<std::string> alertTexts(const std::shared_ptr<KRFAlertView>& alert) {
    // No alert gives an empty list, so a comparison fails with a readable difference instead of a
    // crash on a null pointer.
    if (!alert) return {};
    auto platform = alert->alertView();
    // The order is title, message, then the buttons by index. In a confirmation the button at
    // index 0 cancels and the one at index 1 confirms.
    std::vector<std::string> texts{platform->title(), platform->message()};
    for (int i = 0; i < platform->numberOfButtons(); ++i) texts.push_back(platform->buttonTitleAtIndex(i));
    return texts;
  }
  // Only the presence of a right bar button item is checked: outside the busy state these tests
  // expect none there.
  bool showsSpinner() { return page->navigationItem()->rightBarButtonItem() != nullptr; }

  Conversations conversations;
  std::shared_ptr<FakeSettingsModel> model = std::make_shared<FakeSettingsModel>();
  std::shared_ptr<FakeRoot> root = FakeRoot::make();
  std::shared_ptr<KRMConversation> conversation;
  std::shared_ptr<KRAConversationSettingsNavigationPageViewController> page;
  std::shared_ptr<plat::Window> window;
};

TEST_F(SettingsPageTest, TheRowsDifferBetweenGroupAndOneToOneConversations) {
  struct Case {
    Conversations::Options options;
    std::vector<std::string> titles;  // by section; empty where the row has no title
    bool clearShown;
    int cardRows;  // rows of the card's name section
  };
  // A group has six sections and a one-to-one conversation four: the member count, the second chat
  // with the same people and leaving belong to groups, blocking to one-to-one. An empty title
  // still counts as a section. "2 members" stands for alex and sam, without the user.
  const std::vector<Case> cases = {
      {{.type = KRMConversationTypeGroup, .name = "Trip"},
       {text(KRAStringId::conversation_settings_add_more_people_button_title), "2 members", "",
        text(KRAStringId::conversation_settings_start_another_chat_with_group_button_title), "",
        text(KRAStringId::conversation_settings_leave_conversation_button_title)},
       false, 1},
      {{.type = KRMConversationTypeOneToOne},
       {text(KRAStringId::conversation_settings_start_group_chat_one_on_one_button_title), "", "", "Block alex"},
       true, 0},
      {{.type = KRMConversationTypeOneToOne, .alexBlocked = true},
       {text(KRAStringId::conversation_settings_start_group_chat_one_on_one_button_title), "", "", "Unblock alex"},
       true, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    open(cases[i].options);
    auto tableView = table()->tableView();
    // Asserted rather than expected, because the loop below asks for a cell in each of these
    // sections.
    ASSERT_EQ(table()->numberOfSectionsInTableView(*tableView), static_cast<int>(cases[i].titles.size()));
    for (size_t s = 0; s < cases[i].titles.size(); ++s) {
      if (cases[i].titles[s].empty()) continue;
      EXPECT_EQ(rowTitle(static_cast<int>(s)), cases[i].titles[s]) << "section " << s;
    }
    // The Clear button shares a cell with Archive, so for a group it is hidden instead of its row
    // being left out.
    EXPECT_EQ(!table()->archiveClearTableCellView()->clearButton()->isHidden(), cases[i].clearShown);
    // The card is a table of its own inside one cell of the page's table, so its rows are asked
    // from its own controller. Section 0 holds the name row, which only a group has; section 1
    // holds the two switches, which both kinds have.
    auto card = std::dynamic_pointer_cast<KRAConversationMetadataTableViewController>(
        table()->metadataTableCellView()->tableViewController());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->tableView_numberOfRowsInSection(*card->tableView(), 0), cases[i].cardRows);
    EXPECT_EQ(card->tableView_numberOfRowsInSection(*card->tableView(), 1), 2);
    TearDown();
  }
}

TEST_F(SettingsPageTest, TheAddPeopleRowGrowsWithItsSubtitleAndNeverFallsBelow36) {
  open({.type = KRMConversationTypeGroup});
  auto cell = table()->cellForSection(0);
  auto tableView = table()->tableView();
  // Measured anew on each call. The texts set below change the result only because
  // cellForSection() gives the cell that the height is taken from.
  auto height = [&] { return table()->tableView_heightForRowAtIndexPath(*tableView, plat::IndexPath{0, 0}); };
  // With both texts empty the content needs less than the minimum, so the height is exactly 36.
  cell->textLabel()->setText("");
  cell->detailTextLabel()->setText("");
  EXPECT_FLOAT_EQ(height(), 36);
  cell->textLabel()->setText(text(KRAStringId::conversation_settings_add_more_people_button_title));
  cell->detailTextLabel()->setText("short");
  // Kept for comparison: the exact height depends on the font, so the test only asks that one line
  // exceeds the minimum and that two lines exceed one.
  const float oneLine = height();
  EXPECT_GT(oneLine, 36);
  cell->detailTextLabel()->setText("a subtitle long enough that it needs a second line at this width, surely");
  EXPECT_GT(height(), oneLine);
  // Footers: 1 after the add row, 20 after the fork row, 10 elsewhere.
  EXPECT_FLOAT_EQ(table()->tableView_heightForFooterInSection(*tableView, 0), 1);
  EXPECT_FLOAT_EQ(table()->tableView_heightForFooterInSection(*tableView, 3), 20);
  EXPECT_FLOAT_EQ(table()->tableView_heightForFooterInSection(*tableView, 4), 10);
}

TEST_F(SettingsPageTest, TheCardsRowsStartWhereThePagesOtherRowsDo) {
  open({.type = KRMConversationTypeGroup, .name = "Trip"});
  auto card = std::dynamic_pointer_cast<KRAConversationMetadataTableViewController>(
      table()->metadataTableCellView()->tableViewController());
  ASSERT_TRUE(card);
  window->layoutIfNeeded();
  // The two labels sit in different tables, one nested in a cell of the other, so their frames
  // compare only after conversion to the window. The superview is laid out first, or the label
  // could still have an old position.
  auto leftInWindow = [&](const std::shared_ptr<plat::Label>& label) {
    label->superview()->layoutIfNeeded();
    return label->convertRect_toView(label->bounds(), nullptr).origin.x;
  };
  const float addPeople = leftInWindow(table()->cellForSection(0)->textLabel());
  ASSERT_EQ(card->editNameCellView()->titleLabel()->text(),
            text(KRAStringId::conversation_settings_edit_conversation_name_label));
  EXPECT_FLOAT_EQ(leftInWindow(card->editNameCellView()->titleLabel()), addPeople) << "Edit name under Add people";
  // This cell comes straight from the data source call and not from the window, so it is laid out
  // by hand and compared within its own cell. That is enough, since the name row was compared in
  // the window just above.
  auto toggle = std::dynamic_pointer_cast<KRAConversationSettingToggleTableCellView>(
      card->tableView_cellForRowAtIndexPath(*card->tableView(), plat::IndexPath{1, 0}));
  ASSERT_TRUE(toggle);
  toggle->layoutIfNeeded();
  const float toggleInCard = toggle->nameLabel()->frame().origin.x;
  EXPECT_FLOAT_EQ(toggleInCard, card->editNameCellView()->titleLabel()->frame().origin.x) << "Notifications too";
}

TEST_F(SettingsPageTest, EachConfirmationSendsItsActionOnlyWhenConfirmed) {
  struct Case {
    Conversations::Options options;
    int section;  // -1: the Clear button
    std::vector<std::string> texts;
    std::string operation;
  };
  // The texts follow the order of alertTexts(). Section 5 is the group's leave row, and section 3
  // is the block row of a one-to-one conversation, whose title and alert depend on whether alex is
  // blocked.
  const std::vector<Case> cases = {
      {{.type = KRMConversationTypeGroup}, 5,
       {text(KRAStringId::leave_conversation_alert_title), text(KRAStringId::leave_conversation_alert_message),
        text(KRAStringId::leave_conversation_alert_cancel_button_title),
        text(KRAStringId::leave_conversation_alert_confirm_button_title)},
       "leave"},
      {{.type = KRMConversationTypeOneToOne}, -1,
       {text(KRAStringId::clear_conversation_alert_title), text(KRAStringId::clear_conversation_alert_message),
        text(KRAStringId::common_cancel), text(KRAStringId::clear_conversation_alert_confirm_button_title)},
       "clear"},
      {{.type = KRMConversationTypeOneToOne}, 3,
       {"Block alex?", text(KRAStringId::block_participant_alert_message), text(KRAStringId::common_cancel),
        text(KRAStringId::block_participant_alert_confirm_button_title)},
       "block"},
      {{.type = KRMConversationTypeOneToOne, .alexBlocked = true}, 3,
       {"Unblock alex?", text(KRAStringId::unblock_participant_alert_message), text(KRAStringId::common_cancel),
        text(KRAStringId::unblock_participant_alert_confirm_button_title)},
       "unblock"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The operation of the case before is never answered and would still be in the list.
    model->calls.clear();
    open(cases[i].options);
    // The counter is also the button index: round 0 presses cancel, round 1 confirms. Both use the
    // same page, so a cancelled confirmation must be able to open again.
    for (int confirmed = 0; confirmed < 2; ++confirmed) {
      if (cases[i].section < 0) {
        // Clear is a button inside a cell and has no row to tap.
        table()->archiveClearTableCellView()->didSelectClear();
      } else {
        tap(cases[i].section);
      }
      auto alert = table()->alertView();
      ASSERT_TRUE(alert);
      EXPECT_EQ(alertTexts(alert), cases[i].texts);
      alert->clickedButtonAtIndex(confirmed);
      if (!confirmed) {
        EXPECT_TRUE(model->calls.empty()) << "cancelled sends nothing";
      }
    }
    // One entry after both rounds: the cancelled one added nothing and the confirmed one exactly
    // one call. The root answers a dismissal at once by default, so leave and clear reach the
    // model without further help.
    EXPECT_EQ(model->operations(), std::vector<std::string>{cases[i].operation});
    EXPECT_EQ(model->calls.front().conversation, conversation);
    TearDown();
  }
}

TEST_F(SettingsPageTest, ArchiveIsBusyUntilTheModelAnswersAndASecondTapDoesNothing) {
  open({.type = KRMConversationTypeGroup});
  EXPECT_FALSE(showsSpinner());
  // The root answers within this call, so the dismissal is recorded and the model operation
  // started by the time it returns. The page then stays busy, because the model holds its answer.
  table()->archiveClearTableCellView()->didSelectArchive();
  EXPECT_EQ(root->dismissed, std::vector<std::shared_ptr<KRMConversation>>{conversation}) << "closes the chat first";
  EXPECT_EQ(model->operations(), std::vector<std::string>{"archive"});
  EXPECT_TRUE(page->isActionInProgress());
  EXPECT_TRUE(showsSpinner());
  EXPECT_FALSE(table()->tableView()->allowsSelection());
  // The button is not part of the table's selection, so turning selection off does not stop it;
  // the page has to ignore the second request while the first one is running.
  table()->archiveClearTableCellView()->didSelectArchive();
  EXPECT_EQ(model->operations(), std::vector<std::string>{"archive"});
  ASSERT_TRUE(model->answer(0));
  EXPECT_FALSE(page->isActionInProgress());
  EXPECT_FALSE(showsSpinner());
  EXPECT_TRUE(table()->tableView()->allowsSelection());
}

TEST_F(SettingsPageTest, ArchiveOnAnArchivedConversationUnarchivesAndStaysInTheConversation) {
  open({.type = KRMConversationTypeOneToOne, .group = KRMConversationsGroupArchive});
  EXPECT_EQ(table()->archiveClearTableCellView()->archiveButton()->titleForState(plat::kControlStateNormal),
            text(KRAStringId::conversation_settings_unarchive_button_title));
  table()->archiveClearTableCellView()->didSelectArchive();
  EXPECT_TRUE(root->dismissed.empty()) << "the conversation stays open";
  // Unarchiving removes only the settings page through the root, where archiving dismisses the
  // whole conversation.
  ASSERT_EQ(root->removed.size(), 1u);
  EXPECT_EQ(root->removed.front(), page);
  EXPECT_EQ(model->operations(), std::vector<std::string>{"unarchive"});
  // The page has already asked to be removed, and the answer must still end its busy state.
  ASSERT_TRUE(model->answer(0));
  EXPECT_FALSE(page->isActionInProgress());
}

TEST_F(SettingsPageTest, ArchiveClearAndLeaveCompleteWhateverTheRootAnswers) {
  struct Case {
    std::optional<int32_t> rootAnswer;  // none: the root drops its answer
    std::string operation;
  };
  const std::vector<Case> cases = {
      {0, "archive"},
      {KRMResultCodeNotFoundOrNoAccess, "archive"},  // another account is on screen
      {KRMResultCodeNotFoundOrNoAccess, "clear"},
      {KRMResultCodeNotFoundOrNoAccess, "leave"},
      {std::nullopt, "leave"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    model->calls.clear();
    // Set before the selection, because the root reads it at the moment the page asks for the
    // dismissal.
    root->dismissAnswer = cases[i].rootAnswer;
    open({.type = KRMConversationTypeGroup});
    // Calling the page directly skips the confirmation of clear and leave, which has its own test.
    if (cases[i].operation == "archive") page->conversationSettingsDidSelectArchive(*table());
    if (cases[i].operation == "clear") page->conversationSettingsDidSelectClear(*table());
    if (cases[i].operation == "leave") page->conversationSettingsDidSelectLeave(*table());
    // Something is held only in the case without a root answer. Destroying that completion makes
    // it report, so "leave" starts here, while in the other cases it has already started.
    root->heldDismissals.clear();  // a dropped answer still answers
    EXPECT_EQ(model->operations(), std::vector<std::string>{cases[i].operation});
    ASSERT_TRUE(model->answer(KRMResultCodeNetworkFailure));
    EXPECT_FALSE(page->isActionInProgress()) << "a failure ends the busy state too";
    EXPECT_FALSE(showsSpinner());
    TearDown();
  }
}

TEST_F(SettingsPageTest, TheOperationRunsEvenWhenClosingTheConversationTookThePageAway) {
  // Makes the root hold its answer, so the page can go while the dismissal is still open.
  root->dismissAnswer = std::nullopt;
  open({.type = KRMConversationTypeGroup});
  page->conversationSettingsDidSelectLeave(*table());
  EXPECT_TRUE(model->calls.empty()) << "waits for the root";
  // The page is taken off its parent, the window and the test's own pointer are dropped, and the
  // queue is emptied, so that the answer below comes when the page is no longer on screen or held
  // by the test.
  page->removeFromParentViewController();
  window.reset();
  page.reset();
  plat::pumpMainQueueUntilIdle();
  ASSERT_EQ(root->heldDismissals.size(), 1u);
  // The completion has to bring along what it needs to send the operation; it cannot count on the
  // page.
  root->heldDismissals.front()(0);
  EXPECT_EQ(model->operations(), std::vector<std::string>{"leave"});
  EXPECT_TRUE(model->answer(0)) << "its answer finds no page and does nothing";
}

TEST_F(SettingsPageTest, ABlockClosesTheConversationOnSuccessAndShowsItsAlertOnFailure) {
  open({.type = KRMConversationTypeOneToOne});
  page->conversationSettingsDidSelectBlock(*table());
  // Block works in the opposite order to archive, clear and leave: the model is asked first, and
  // the root closes the conversation only once it succeeds. A failure therefore leaves the
  // conversation open, with the alert on the page.
  ASSERT_TRUE(model->answer(KRMResultCodeGenericFailure));
  EXPECT_FALSE(page->isActionInProgress());
  EXPECT_TRUE(root->dismissed.empty());
  EXPECT_EQ(alertTexts(page->alertView()),
            (std::vector<std::string>{text(KRAStringId::block_person_failed_title),
                                      text(KRAStringId::block_person_failed_message), text(KRAStringId::common_ok)}));
  // The alert of the failed attempt has to go, or the last check could not tell whether the second
  // attempt showed one.
  page->dismissAlertView();
  page->conversationSettingsDidSelectBlock(*table());
  // A result other than 0 can be a success, so the page must not simply compare the code with 0.
  ASSERT_TRUE(model->answer(KRMResultCodeOfflineAnswerServerFollows));  // counts as success
  EXPECT_EQ(root->dismissed, std::vector<std::shared_ptr<KRMConversation>>{conversation});
  EXPECT_FALSE(page->isShowingAlert());
}

TEST_F(SettingsPageTest, UnblockKeepsTheConversationOpenAndShowsItsOwnAlertOnFailure) {
  open({.type = KRMConversationTypeOneToOne, .alexBlocked = true});
  // The same selection serves both directions; the person's blocked state picks the operation.
  page->conversationSettingsDidSelectBlock(*table());
  EXPECT_EQ(model->operations(), std::vector<std::string>{"unblock"});
  ASSERT_TRUE(model->answer(0));
  EXPECT_TRUE(root->dismissed.empty());
  EXPECT_FALSE(page->isShowingAlert());
  // The fake model changes no person, so alex is still blocked and the second selection sends
  // "unblock" again. It also needs the first answer to have ended the busy state.
  page->conversationSettingsDidSelectBlock(*table());
  ASSERT_TRUE(model->answer(KRMResultCodeGenericFailure));
  EXPECT_EQ(alertTexts(page->alertView()),
            (std::vector<std::string>{text(KRAStringId::unblock_person_failed_title),
                                      text(KRAStringId::unblock_person_failed_message), text(KRAStringId::common_ok)}));
  EXPECT_TRUE(root->dismissed.empty());
}

TEST_F(SettingsPageTest, TheSwitchesChangeTheModelOnlyWhenTheyDifferFromIt) {
  // Ring and on the record are the values for which both switches stand on.
  open({.type = KRMConversationTypeGroup, .notificationLevel = KRMNotificationLevelRing,
        .otrStatus = KRMOtrStatusOnTheRecord});
  auto card = std::dynamic_pointer_cast<KRAConversationMetadataTableViewController>(
      table()->metadataTableCellView()->tableViewController());
  ASSERT_TRUE(card);
  auto cardTable = card->tableView();
  auto notifications = std::dynamic_pointer_cast<KRAConversationSettingToggleTableCellView>(
      card->tableView_cellForRowAtIndexPath(*cardTable, plat::IndexPath{1, 0}));
  auto history = std::dynamic_pointer_cast<KRAConversationSettingToggleTableCellView>(
      card->tableView_cellForRowAtIndexPath(*cardTable, plat::IndexPath{1, 1}));
  ASSERT_TRUE(notifications && history);
  EXPECT_EQ(notifications->nameLabel()->text(), text(KRAStringId::conversation_settings_notifications_label));
  EXPECT_EQ(history->nameLabel()->text(), text(KRAStringId::conversation_settings_otr_label));
  EXPECT_TRUE(notifications->settingSwitch()->isOn());
  EXPECT_TRUE(history->settingSwitch()->isOn());
  // Already what the model holds: nothing is sent.
  notifications->settingSwitch()->sendActionsForControlEvents(plat::kControlEventValueChanged);
  // The event is sent by hand without moving the switch, so the switch and the conversation still
  // agree.
  history->settingSwitch()->sendActionsForControlEvents(plat::kControlEventValueChanged);
  EXPECT_TRUE(model->calls.empty());
  // setOn() moves the switch and the event is sent separately, as a tap would do both. Each switch
  // must then give exactly one call: off means quiet for notifications and off the record for
  // history.
  notifications->settingSwitch()->setOn(false);
  notifications->settingSwitch()->sendActionsForControlEvents(plat::kControlEventValueChanged);
  history->settingSwitch()->setOn(false);
  history->settingSwitch()->sendActionsForControlEvents(plat::kControlEventValueChanged);
  ASSERT_EQ(model->operations(), (std::vector<std::string>{"notifications", "otr"}));
  EXPECT_EQ(model->calls[0].value, KRMNotificationLevelQuiet);
  EXPECT_EQ(model->calls[1].value, KRMOtrStatusOffTheRecord);
}

TEST_F(SettingsPageTest, TheSettingsFollowTheEndOfTheMergeChain) {
  open({.type = KRMConversationTypeGroup, .name = "Old"});
  // The other row id keeps the survivor apart from the first conversation, and its name from the
  // "Old" one.
  auto survivor = conversations.make({.type = KRMConversationTypeGroup, .name = "Survivor", .rowId = 2});
  conversation->updateMergedConversation(survivor);
  // Both observers are told by hand and are given the old conversation, so each has to follow the
  // merge from there itself. The page and the table keep a conversation of their own, which is why
  // both are checked.
  page->conversationMerged(conversation);
  table()->conversationMerged(conversation);
  EXPECT_EQ(page->conversation(), survivor);
  EXPECT_EQ(table()->conversation(), survivor);
  // The table shown is the same as before the merge, yet the operation must go to the survivor.
  page->conversationSettingsDidSelectLeave(*table());
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls.front().conversation, survivor);
}

}  // namespace
