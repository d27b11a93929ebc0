// One account's settings card: the do-not-disturb subtitle (time alone for
// an end later today, weekday and time on a later day, nothing once ended
// or never set) and its update on the model's message; the profile lines
// (occupation, current job, school; a shorter profile leaves no line of an
// earlier one); the archived row selectable only with archived
// conversations; what each row asks of the page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

using namespace rellix::test;
using Card = KRAUserAccountSettingsTableViewController;
using Profile = KRAUserAccountSettingsTableProfileCellView;

// Dates read in UTC, so that "today" is the same day on every machine.
class UtcDates {
 public:
  // The zone is set for the whole process, so an object of this class must exist before any date
  // is formatted and must not overlap another thread's use of the environment.
  UtcDates() {
    const char* tz = std::getenv("TZ");
    hadTZ_ = tz != nullptr;
    // Copied into a string, since the pointer from getenv may stop being valid once setenv changes
    // the variable. The flag keeps an unset TZ apart from an empty one.
    savedTZ_ = tz ? tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Cleared after the zone change, so nothing cached under the former zone is used for the dates
    // that follow.
    KRADateUtilities::clearCache();
  }
  ~UtcDates() {
    // A TZ that was not set is removed again rather than set to empty, as the C library treats
    // those two differently.
    if (hadTZ_)
      ::setenv("TZ", savedTZ_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    KRADateUtilities::clearCache();
  }

 private:
  bool hadTZ_ = false;
  std::string savedTZ_;
};

TEST(AccountSettingsCardText, TheDoNotDisturbSubtitleNamesTheWeekdayOnlyOnALaterDay) {
  UtcDates utc;
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  // 2021-03-10 15:00:00 UTC, a Wednesday.
  const plat::Date now = plat::Date::dateWithTimeIntervalSince1970(1615388400);
  // The clock stands at 15:00, so nine hours remain of the day. Adding 9 h less a minute gives
  // 23:59 and no weekday, exactly 9 h is already Thursday, and 26 h is Thursday at 17:00. An end
  // equal to the present moment counts as over and gives no subtitle.
  struct Case {
    const char* name;
    double expiry;
    const char* subtitle;
  };
  // The time keeps its "PM" on the same line (a narrow no-break space).
  const Case cases[] = {
      {"later today", 1615388400 + 2 * 3600, "Notifications paused until 5:00\u202fPM"},
      {"last minute of today", 1615388400 + 9 * 3600 - 60, "Notifications paused until 11:59\u202fPM"},
      {"midnight", 1615388400 + 9 * 3600, "Notifications paused until Thu 12:00\u202f" "AM"},
      {"another day", 1615388400 + 26 * 3600, "Notifications paused until Thu 5:00\u202fPM"},
      {"now", 1615388400, ""},
      {"past", 1615388400 - 60, ""},
      {"never set", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The present is passed in, so the result does not depend on the time at which the test runs.
    EXPECT_EQ(Card::doNotDisturbSubtitleForExpiration_now(plat::Date::dateWithTimeIntervalSince1970(c.expiry), now),
              c.subtitle);
  }
}

std::shared_ptr<KRMPersonProfile> profileWith(std::string occupation,
                                              std::vector<std::shared_ptr<KRMProfileEmployment>> jobs,
                                              std::vector<std::shared_ptr<KRMProfileEducation>> schools) {
  // Fields not given here keep their defaults. The order of the lists matters, as the card takes
  // the first job marked current.
  KRMPersonProfileFields fields;
  fields.occupation = std::move(occupation);
  fields.employments = std::move(jobs);
  fields.educations = std::move(schools);
  return KRMPersonProfile::initWithFields(fields);
}
std::shared_ptr<KRMProfileEmployment> job(std::string title, std::string employer, bool current) {
  // The initializer takes the employer before the title, the reverse of this helper's own order.
  // Both dates stay empty.
  return KRMProfileEmployment::initWithEmployer_title_startDate_endDate_isCurrent(std::move(employer), std::move(title), {},
                                                                                  {}, current);
}
std::shared_ptr<KRMProfileEducation> school(std::string major, std::string name) {
  // The arguments swap places here too: the school's name goes first, then the major. The school
  // is marked as not current, and the card shows it all the same.
  return KRMProfileEducation::initWithSchool_majorConcentration_startDate_endDate_isCurrent(std::move(name), std::move(major),
                                                                                            {}, {}, false);
}

TEST(AccountSettingsCardText, TheProfileLinesAreTheOccupationTheFirstCurrentJobThenASchool) {
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::shared_ptr<KRMPersonProfile> profile;
    Lines lines;
  };
  // There are at most two lines. The occupation comes first, then the first current job, and a
  // school only fills a place still free. The search stops at the first current job even if its
  // texts are empty, so "Chef at Mill" behind an empty one is not tried and the school is shown.
  // "at" appears only when both sides have text.
  const Case cases[] = {
      {"occupation and current job: no school",
       profileWith("Baker", {job("Chef", "Mill", true)}, {school("History", "Leeds")}), Lines{"Baker", "Chef at Mill"}},
      {"only a school", profileWith("", {}, {school("History", "Leeds")}), Lines{"History at Leeds"}},
      {"no current job: the school follows the occupation",
       profileWith("Baker", {job("Chef", "Mill", false)}, {school("", "Leeds")}), Lines{"Baker", "Leeds"}},
      {"the first current job only, even an empty one",
       profileWith("", {job("", "", true), job("Chef", "Mill", true)}, {school("History", "")}), Lines{"History"}},
      {"a job with only an employer", profileWith("", {job("", "Mill", true)}, {}), Lines{"Mill"}},
      {"a job with only a title", profileWith("", {job("Chef", "", true)}, {}), Lines{"Chef"}},
      {"nothing", profileWith("", {}, {}), Lines{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Profile::profileLinesForProfile(*c.profile), c.lines);
  }
}

TEST(AccountSettingsCardText, AShorterProfileLeavesNoLineOfAnEarlierOne) {
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  // One view takes three profiles in turn, as a reused table cell would, so each call must also
  // reset the labels that the new profile does not fill.
  auto card = Profile::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "profile");
  card->setProfile(profileWith("Baker", {job("Chef", "Mill", true)}, {}));
  EXPECT_EQ(card->subtextLabel1()->text(), "Baker");
  EXPECT_EQ(card->subtextLabel2()->text(), "Chef at Mill");
  card->setProfile(profileWith("", {}, {school("History", "Leeds")}));
  EXPECT_EQ(card->subtextLabel1()->text(), "History at Leeds");
  EXPECT_EQ(card->subtextLabel2()->text(), "") << "the earlier profile's second line stays";
  // A null profile is accepted and empties the first line.
  card->setProfile(nullptr);
  EXPECT_EQ(card->subtextLabel1()->text(), "");
}

// Runs the settings page through the shared harness with one account signed in. Tests call the
// card's table methods directly, then look at the rows, at the front page of the navigation and at
// opener->asked, the record of what was requested from the opener and for which account.
class AccountSettingsCardTest : public ::testing::Test, public SettingsHarness {
 protected:
  void SetUp() override {
    start();
    // The account is added before the page is shown, so that the card has an account from its
    // first layout.
    account = add("me@example.com", "t1");
    show();
  }
  void TearDown() override { stop(); }
  std::shared_ptr<Card> card() { return table()->accountSettingsTable(); }
  void selectRow(int row) {
    // This calls the delegate method itself and skips the touch handling, so a disabled row still
    // receives the call. A row that must ignore taps has to refuse them in that method too.
    card()->tableView_didSelectRowAtIndexPath(*card()->tableView(), plat::IndexPath{0, row});
    relayout();
  }
  // A group conversation in the archive with one message.
  std::shared_ptr<KRMConversation> archivedConversation() {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(1);
    record.conversationId = KRMConversationId("archived-1");
    record.group = KRFConversationsGroupArchive;
    record.sortId = 1000;
    auto made =
        KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(account, record, KRMConversationTypeGroup);
    KRMEventRecord event;
    event.rowId = KRMEventRowId(1);
    event.eventType = KRMConversationEventTypeChat;
    event.state = 201;
    // The event goes in as the one with the highest sort id, and no preview event is given.
    made->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(
        nullptr, KRMConversationEventFromEventRecord(event, made, nullptr, nullptr), 0);
    return made;
  }
  std::shared_ptr<KRMUserClient> account;
};

TEST_F(AccountSettingsCardTest, TheCardShowsTheAccountAndFollowsADoNotDisturbChangeMadeElsewhere) {
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->userProfileTableCellView()->emailLabel()->text(), "me@example.com");
  // The cell is held across the change, so the later check shows that the row on screen was
  // updated, not replaced by a new one.
  auto dnd = card()->cellForRow(Card::kDoNotDisturbRow);
  EXPECT_EQ(dnd->textLabel()->text(), KRAStrings::stringForId(KRAStringId::application_settings_notifications_off_button_title));
  EXPECT_EQ(dnd->detailTextLabel()->text(), "");
  account->userAccount()->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  // Storing the time is not what updates the row here; the observation message tells the card to
  // read the account again.
  account->raiseObservationChangedDoNotDisturbState();
  relayout();
  // rfind from position 0 tests for a prefix. The rest depends on the real time of the run: an
  // hour from now may fall on the next day and bring in a weekday.
  EXPECT_EQ(dnd->detailTextLabel()->text().rfind("Notifications paused until ", 0), 0u) << dnd->detailTextLabel()->text();
  // The two-line rows grow with their texts and never drop below 44 points.
  const float height = card()->tableView_heightForRowAtIndexPath(*card()->tableView(), plat::IndexPath{0, Card::kDoNotDisturbRow});
  EXPECT_GE(height, Card::kMinimumSubtitleRowHeight);
  EXPECT_EQ(card()->tableView_heightForRowAtIndexPath(*card()->tableView(), plat::IndexPath{0, Card::kProfileRow}),
            Profile::kFixedHeight);
}

TEST_F(AccountSettingsCardTest, TheArchivedRowIsSelectableOnlyOnceTheQueryFoundSome) {
  auto row = card()->cellForRow(Card::kArchivedConversationsRow);
  EXPECT_FALSE(card()->isArchivedConversationsRowEnabled()) << "still loading";
  // The tap arrives while the query is still unanswered, and the opener must not be asked for a
  // page.
  selectRow(Card::kArchivedConversationsRow);
  EXPECT_TRUE(opener->asked.empty());
  answerArchived("me@example.com", {});
  EXPECT_FALSE(card()->isArchivedConversationsRowEnabled()) << "none archived";
  EXPECT_FALSE(row->isUserInteractionEnabled());
  EXPECT_EQ(row->selectionStyle(), plat::TableViewCellSelectionStyle::None);

  // One archived conversation turns up: the row becomes selectable and
  // opens the archived conversations.
  card()->archivedConversationsFetcherForTesting()->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeOlder);
  // Answers the second query, which was started just above. The first one has already ended with
  // an empty list.
  answerArchived("me@example.com", {archivedConversation()});
  EXPECT_TRUE(card()->isArchivedConversationsRowEnabled());
  // Asking the data source for the cell brings the row up to date. The pointer taken at the start
  // must show the change, so the card keeps and returns the same cell.
  card()->tableView_cellForRowAtIndexPath(*card()->tableView(), plat::IndexPath{0, Card::kArchivedConversationsRow});
  EXPECT_TRUE(row->isUserInteractionEnabled());
  EXPECT_EQ(row->selectionStyle(), plat::TableViewCellSelectionStyle::Blue);
  selectRow(Card::kArchivedConversationsRow);
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"archived me@example.com"}));
  EXPECT_EQ(frontTitle(), "archived");
}

TEST_F(AccountSettingsCardTest, TheRowsOpenTheirPagesForTheCardsAccount) {
  selectRow(Card::kDoNotDisturbRow);
  EXPECT_EQ(frontTitle(), "do not disturb");
  // Back to the settings page before the next row, so that each check of the front page sees only
  // what that row pushed.
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);
  selectRow(Card::kConversationInvitesRow);
  EXPECT_EQ(frontTitle(), "invitations");
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);
  selectRow(Card::kBlockedPeopleRow);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAEntitiesNavigationPageViewController>(front())) << "the blocked people";
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);
  // The blocked people row is absent from the record, because its page does not come through the
  // opener. That is why it is recognised by its type above.
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"do not disturb me@example.com", "invitations me@example.com"}));
}

TEST_F(AccountSettingsCardTest, CircleNotificationsFirstAskForChatWithCirclesAndTheSpinnerStopsEitherWay) {
  // Not yet accepted: the chat-with-circles page first, and the row's
  // spinner stops once it is pushed.
  ASSERT_FALSE(account->isChatWithCirclesAccepted());
  // With the setting not accepted, the row leads to the access page and the circle notifications
  // are not requested yet, so the opener's record stays empty.
  selectRow(Card::kCircleNotificationsRow);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAAccountSetupChatACLPageViewController>(front()));
  EXPECT_FALSE(card()->isShowingCircleNotifications());
  EXPECT_TRUE(opener->asked.empty());
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);
  relayout();

  // Accepted: the page loads; the row takes no taps while it does.
  account->userAccount()->setIsChatWithCirclesAccepted(true);
  // The opener now keeps its answer back until heldCircles is called, which holds the row in its
  // loading state long enough to be examined.
  opener->holdCircles = true;
  selectRow(Card::kCircleNotificationsRow);
  EXPECT_TRUE(card()->isShowingCircleNotifications());
  EXPECT_FALSE(card()->cellForRow(Card::kCircleNotificationsRow)->isUserInteractionEnabled());
  // A second tap during the load. The record below still has one entry, so the card itself turns
  // the repeat away.
  selectRow(Card::kCircleNotificationsRow);
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"circle notifications me@example.com"}));
  // Code 0 with a page is a successful load: the page is pushed and the row stops loading.
  opener->heldCircles(0, NamedPage::named("circle notifications"));
  relayout();
  EXPECT_EQ(frontTitle(), "circle notifications");
  EXPECT_FALSE(card()->isShowingCircleNotifications());
  navigation->popToRootViewControllerAnimated_completion(false, nullptr);
  relayout();

  // A failed load says so and frees the row.
  opener->holdCircles = false;
  // A code other than 0 is a failed load. Nothing is pushed, the settings page stays in front with
  // an alert, and the row must take taps again so that the user can retry.
  opener->circlesCode = 3;
  selectRow(Card::kCircleNotificationsRow);
  EXPECT_EQ(front(), settings);
  ASSERT_TRUE(settings->isShowingAlert());
  EXPECT_EQ(settings->alertView()->alertView()->title(),
            KRAStrings::stringForId(KRAStringId::circle_notifications_load_circles_error_title));
  EXPECT_FALSE(card()->isShowingCircleNotifications());
  EXPECT_TRUE(card()->cellForRow(Card::kCircleNotificationsRow)->isUserInteractionEnabled());
}

}  // namespace
