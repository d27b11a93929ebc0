// The people pages on screen-less windows: the profile page's header and
// cards from the answered profile, its buttons by person, its confirmations
// and failure alerts; the add-to-circles page's Done that keeps the page
// with an alert after a refused save; the participants page's rows and
// title count.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// Opens the profile, add-to-circles and blocked-people pages in a plain window and reads back
// their labels, buttons and alerts. The pages get their data from fake sources that either store
// the handler for the test to call or answer at once, so the test decides when an answer comes and
// with which code. A page must be opened before its stored handler is called, because opening it
// is what starts the request. The fixture holds the profile and circles pages, and its TearDown
// dismisses their alerts before releasing them. The helper below makes a person whose blocked flag
// decides which buttons the profile offers.
std::shared_ptr<KRMPerson> chatPerson(const std::string& id, bool blocked) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, "Alex Rivera", "Alex", blocked, "", false, true);
}

// Keeps the profile and block handlers until the test calls them. The requests it returns are
// null, so the page has to cope without one to cancel.
class HeldSource : public KRAProfileSource {
 public:
  std::shared_ptr<KRCAsyncRequest> fetchProfile(std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> h) override {
    profile = std::move(h);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> fetchChatPerson(std::function<void(int32_t, std::shared_ptr<KRMPerson>)> h) override {
    // Refuses at once: the tests open the page with a chat person already, so the profile has to
    // work without this lookup.
    h(KRMResultCodeRequestRejected, nullptr);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> blockPerson(const std::shared_ptr<KRMPerson>&, bool block, Handler h) override {
    // Records the wanted state, not just the call: true asks to block and false to unblock.
    blocks.push_back(block);
    blockAnswer = std::move(h);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> startChatWithPerson(const std::shared_ptr<KRMPerson>&,
                                                       std::function<void(int32_t, std::shared_ptr<KRMConversation>)>) override {
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> startVideoCallWithPerson(
      const std::shared_ptr<KRMPerson>&, std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)>) override {
    return nullptr;
  }
  // Empty until the page has asked for the profile; calling it before then throws
  // std::bad_function_call.
  std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> profile;
  std::vector<bool> blocks;
  Handler blockAnswer;
};

// Flattens an alert to title, message and then the button titles in index order, so button n sits
// at position n + 2. No alert gives an empty list, which callers must rule out before using
// front().
std::vector<std::string> alertTexts(const std::shared_ptr<KRFAlertView>& alert) {
  if (!alert) return {};
  auto platform = alert->alertView();
  std::vector<std::string> texts{platform->title(), platform->message()};
  for (int i = 0; i < platform->numberOfButtons(); ++i) texts.push_back(platform->buttonTitleAtIndex(i));
  return texts;
}

class PeoplePagesTest : public ::testing::Test {
 protected:
  // Puts the page in a window the size of a small screen, then asks for its navigation item and
  // lays it out, as showing it would. The window stays in the fixture, since sheets and alerts
  // need it after this returns.
  template <class Page>
  void show(const std::shared_ptr<Page>& page) {
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    page->navigationItem();
    page->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // Alerts are dismissed while their pages still exist. The window goes next, then the pages,
    // and the queue is pumped last so that leftover work does not reach the next test.
    if (profilePage) profilePage->dismissAlertView();
    if (circlesPage) circlesPage->dismissAlertView();
    window.reset();
    profilePage.reset();
    circlesPage.reset();
    plat::pumpMainQueueUntilIdle();
  }
  // After this returns, source->profile holds the page's handler and the page is waiting for its
  // answer.
  void openProfile(bool blocked) {
    profilePage = KRAProfileNavigationPageViewController::initWithEntity_userClient_source(
        KRAPeopleEntity::withPerson(chatPerson("alex", blocked)), nullptr, source);
    show(profilePage);
  }
  std::shared_ptr<HeldSource> source = std::make_shared<HeldSource>();
  std::shared_ptr<KRAProfileNavigationPageViewController> profilePage;
  std::shared_ptr<KRACircleMembershipNavigationPageViewController> circlesPage;
  std::shared_ptr<plat::Window> window;
};

TEST_F(PeoplePagesTest, TheProfileShowsTheNameWorkLineAndCards) {
  openProfile(false);
  auto view = profilePage->profileView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->nameLabel()->text(), "Alex Rivera");
  // Before the answer the name is known from the entity, but no card is shown.
  EXPECT_TRUE(view->cardTexts().empty());
  KRMPersonProfileFields fields;
  fields.occupation = "Designer";
  fields.tagline = "Hello";
  source->profile(KRMResultCodeSuccess, KRMPersonProfile::initWithFields(fields));
  EXPECT_EQ(view->subtextLabels()[0]->text(), "Designer");
  // Only the occupation was filled in, so the second line stays empty.
  EXPECT_EQ(view->subtextLabels()[1]->text(), "");
  const auto texts = view->cardTexts();
  // Looks for the tagline anywhere among the cards, so the test does not fix their order or
  // number.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Hello"), texts.end());
  EXPECT_TRUE(view->isBottomBarShown());
  EXPECT_TRUE(profilePage->hasSettingsButton());
  EXPECT_EQ(profilePage->title(), KRAStrings::stringForId(KRAStringId::profile_navigation_title));
}

TEST_F(PeoplePagesTest, AFailedProfileShowsTheFailureCard) {
  openProfile(false);
  source->profile(KRMResultCodeNetworkFailure, nullptr);
  const auto texts = profilePage->profileView()->cardTexts();
  // Compares the whole list: the failure card must be the only one.
  EXPECT_EQ(texts, (std::vector<std::string>{KRAStrings::stringForId(KRAStringId::profile_load_failed_title),
                                             KRAStrings::stringForId(KRAStringId::profile_load_failed_message)}));
}

TEST_F(PeoplePagesTest, ABlockedPersonsProfileOffersUnblockAndAsksFirst) {
  openProfile(true);
  source->profile(KRMResultCodeSuccess, KRMPersonProfile::initWithFields({}));
  auto view = profilePage->profileView();
  EXPECT_FALSE(view->isBottomBarShown());
  // For a blocked person this same action leads to the unblock question instead of the circles.
  profilePage->didSelectAddToCircles();
  // Nothing is sent until the person has confirmed.
  EXPECT_TRUE(source->blocks.empty());
  const auto confirm = alertTexts(profilePage->alertView());
  // Title, message and two buttons make four texts, so confirm[3] is button 1, the one clicked
  // below.
  ASSERT_EQ(confirm.size(), 4u);
  EXPECT_EQ(confirm[3], KRAStrings::stringForId(KRAStringId::unblock_participant_alert_confirm_button_title));
  profilePage->alertView()->clickedButtonAtIndex(1);
  // One request was sent, and false means unblock.
  EXPECT_EQ(source->blocks, std::vector<bool>{false});
  source->blockAnswer(KRMResultCodeNetworkFailure);
  // The page's current alert is now the failure, no longer the question it asked before.
  EXPECT_EQ(alertTexts(profilePage->alertView()).front(), KRAStrings::stringForId(KRAStringId::unblock_person_failed_title));
}

// Answers the profile at once, before the page holds its model.
class AtOnceSource : public HeldSource {
 public:
  // Calls the handler before returning, so the answer arrives while the page is still being built.
  std::shared_ptr<KRCAsyncRequest> fetchProfile(std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> h) override {
    KRMPersonProfileFields fields;
    fields.occupation = "Boat designer";
    h(KRMResultCodeSuccess, KRMPersonProfile::initWithFields(fields));
    return nullptr;
  }
};

// The answer comes before the view exists, so the page has to keep it and show it once the view is
// loaded.
TEST_F(PeoplePagesTest, AProfileAnsweredAtOnceStillShows) {
  profilePage = KRAProfileNavigationPageViewController::initWithEntity_userClient_source(
      KRAPeopleEntity::withPerson(chatPerson("alex", false)), nullptr, std::make_shared<AtOnceSource>());
  show(profilePage);
  EXPECT_EQ(profilePage->profileView()->subtextLabels()[0]->text(), "Boat designer");
  EXPECT_TRUE(profilePage->hasSettingsButton());
}

// Answers the user's circles with a failure.
class FailingCircles : public KRACircleMembershipSource {
 public:
  std::shared_ptr<KRCAsyncRequest> loadSelfCircles(std::function<void(int32_t, Circles)> handler) override {
    handler(KRMResultCodeNetworkFailure, {});
    return nullptr;
  }
  // The joined circles load without trouble, so the failure of the page's load comes from the
  // user's own circles alone.
  std::shared_ptr<KRCAsyncRequest> loadJoinedCircles(std::function<void(int32_t, Circles)> handler) override {
    handler(KRMResultCodeSuccess, {});
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> saveWithCirclesToAdd_circlesToRemove(const Circles&, const Circles&,
                                                                       std::function<void(int32_t)>) override {
    // Only counts and leaves the handler uncalled, so a save that was started would also remain in
    // progress.
    ++saves;
    return nullptr;
  }
  int saves = 0;
};

// With the user's circles unknown there is nothing to compare the choice with, so Done must
// neither save nor report an update. The page shows the change error at once and is not left in a
// saving state.
TEST_F(PeoplePagesTest, DoneAfterAFailedLoadKeepsTheAddToCirclesPageWithItsAlert) {
  auto failing = std::make_shared<FailingCircles>();
  int updates = 0;
  circlesPage = KRACircleMembershipNavigationPageViewController::initWithVexoPerson_source_didUpdateCirclesHandler(
      vexoPersonNamed("Alex"), failing, [&](const std::shared_ptr<KRMKVexoPerson>&) { ++updates; });
  show(circlesPage);
  circlesPage->didSelectDone();
  EXPECT_EQ(failing->saves, 0);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(alertTexts(circlesPage->alertView()).front(),
            KRAStrings::stringForId(KRAStringId::circle_membership_change_error_title));
  EXPECT_FALSE(circlesPage->tableViewController()->model()->isSaveInProgress());
}

// A list whose query the test answers.
class HeldList : public KRAEntityTableDataSource {
 public:
  static std::shared_ptr<HeldList> make(std::weak_ptr<KRFTableDataSourceDelegate> delegate) {
    std::shared_ptr<HeldList> list(new HeldList());
    list->setUp(nullptr, std::move(delegate), 20, nullptr);
    return list;
  }
  // Answers the oldest query. The handler is copied out and both entries are removed before it
  // runs, so a query started from inside the handler finds the two lists in step. There must be a
  // held query.
  void answer(int32_t code, const KRAPeopleEntities& entities) {
    auto handler = handlers.front();
    handlers.erase(handlers.begin());
    requests.front()->complete();
    requests.erase(requests.begin());
    handler(code, entities);
  }
  // These two run in parallel: the same index in both belongs to the same query, so they are
  // filled and emptied together.
  std::vector<QueryHandler> handlers;
  std::vector<std::shared_ptr<KRCAsyncRequest>> requests;

 protected:
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override {
    handlers.push_back(std::move(handler));
    requests.push_back(KRCAsyncRequest::offlineSupportedRequest());
    return requests.back();
  }
};

// Follows the blocked list through an empty answer, an answer with two people and a failure,
// checking the empty notice, the rows and the title after them.
TEST_F(PeoplePagesTest, TheBlockedListShowsItsRowsTheirUnblockButtonsAndTheCount) {
  auto page = KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(nullptr);
  auto table = page->queriedTableViewController();
  ASSERT_TRUE(table);
  // The table is the delegate of the new source, and the source is set before the page is shown,
  // because loading the view starts the first query.
  auto list = HeldList::make(table);
  table->setDataSource(list);
  show(page);
  ASSERT_EQ(list->handlers.size(), 1u) << "the view's load queries";
  // The empty notice waits for an answer, so that a list still loading is not taken for an empty
  // one.
  EXPECT_FALSE(table->isEmptyListShown()) << "not before the first answer";
  list->answer(KRMResultCodeSuccess, {});
  EXPECT_TRUE(table->isEmptyListShown());
  const std::string title = KRAStrings::stringForId(KRAStringId::application_settings_blocked_people_button_title);
  EXPECT_EQ(page->navigationItem()->title(), title);
  // With fewer than two people there is no count row, so the navigation item has no title view.
  EXPECT_FALSE(page->navigationItem()->titleView()) << "the plain title below two";
  table->queryData();
  list->answer(KRMResultCodeSuccess, {KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")),
                                      KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam"))});
  EXPECT_FALSE(table->isEmptyListShown());
  EXPECT_EQ(table->tableView()->numberOfRows(), 2);
  auto row = std::dynamic_pointer_cast<KRAPersonTableCellView>(
      table->tableView_cellForRowAtIndexPath(*table->tableView(), plat::IndexPath{0, 0}));
  ASSERT_TRUE(row);
  // The page itself chose the accessory provider, so this shows that its rows really come with the
  // unblock button.
  EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::Unblock);
  // From two on, the count is a second row under the title, each row
  // whole (on one line, "Blocked people (2 participants)" overran the bar).
  const auto rows = page->navigationItem()->titleView();
  ASSERT_TRUE(rows) << "the count from two on";
  ASSERT_EQ(rows->subviews().size(), 2u);
  // Frames are read below, and they hold only after a layout pass.
  rows->layoutIfNeeded();
  const auto first = std::dynamic_pointer_cast<plat::Label>(rows->subviews()[0]);
  const auto second = std::dynamic_pointer_cast<plat::Label>(rows->subviews()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text(), title);
  EXPECT_EQ(second->text(), "2 participants");
  EXPECT_GT(second->frame().origin.y, first->frame().origin.y);
  // Measures the text with a width of 1000, far more than it needs, to get its full width on one
  // line. The label must be at least that wide, with half a point allowed for rounding.
  for (const auto& label : {first, second})
    EXPECT_GE(label->frame().size.width + 0.5f, label->sizeThatFits(plat::Size{1000, 100}).width) << label->text();
  // A failure keeps the rows.
  table->queryData();
  // The failure comes with an empty list, which must not be taken as news that nobody is blocked.
  list->answer(KRMResultCodeNetworkFailure, {});
  EXPECT_EQ(table->tableView()->numberOfRows(), 2);
}

}  // namespace

namespace {

// The settings button's sheet offers Block on the page's window.
TEST_F(PeoplePagesTest, TheSettingsButtonShowsTheBlockSheet) {
  openProfile(false);
  source->profile(KRMResultCodeSuccess, KRMPersonProfile::initWithFields({}));
  ASSERT_TRUE(profilePage->hasSettingsButton());
  // Sends the action by name, as the settings button would.
  profilePage->performAction_withObject("didSelectSettings", {});
  std::shared_ptr<plat::ActionSheet> sheet;
  // The sheet is a subview of the page's window, so it is searched for there, and one that is
  // hidden does not count.
  for (const auto& v : window->subviews())
    if (auto s = std::dynamic_pointer_cast<plat::ActionSheet>(v); s && s->isVisible()) sheet = s;
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), KRAStrings::stringForId(KRAStringId::profile_block_person_button_title));
  // Closes the sheet through its cancel button, without animation, so that nobody is blocked and
  // no sheet is open at TearDown.
  sheet->dismissWithClickedButtonIndex_animated(sheet->cancelButtonIndex(), false);
}

}  // namespace
