// The entities pages in a screen-less window under a real drag: pulled past
// its top, a one-query list asks again and its spinner turns until the
// answer; the first query of an empty list spins and a failure stops it; a
// row left selected by a pushed page is plain again on return; the count
// row of the title follows the answers; the participants page is one of
// these pages; its rows are white, highlight in the app's colour, and only
// the last casts a shadow.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;
using plat::Point;

// A list whose queries the test answers; each is at the server until then.
class ServerList : public KRAEntityTableDataSource {
 public:
  // The delegate is handed over as a weak reference, so making the list adds no owner to the table
  // it reports to.
  static std::shared_ptr<ServerList> make(std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                          EntitySelectionHandler handler) {
    std::shared_ptr<ServerList> list(new ServerList());
    list->setUp(nullptr, std::move(delegate), 20, std::move(handler));
    return list;
  }
  // Answers the oldest open query. There must be one: front() on an empty vector is undefined, so
  // a test has to start a query before each answer.
  void answer(int32_t code, const KRAPeopleEntities& entities) {
    // Taken out of the queue before it is called, because the handler may start another query,
    // which appends to these same vectors.
    auto handler = handlers.front();
    handlers.erase(handlers.begin());
    // Completed before the handler runs, so that code reacting to the answer no longer finds this
    // request open.
    requests.front()->complete();
    requests.erase(requests.begin());
    handler(code, entities);
  }
  // Runs parallel to requests: the same index in both belongs to one query. Queries add to both
  // and answer() removes from both.
  std::vector<QueryHandler> handlers;
  std::vector<std::shared_ptr<KRCAsyncRequest>> requests;
  // Counts queries ever started and is not lowered by an answer, so a test can tell a new query
  // from an old one.
  int queries = 0;

 protected:
  // The query is only noted; the returned request stays open until answer() completes it, which is
  // the state in which the spinner is expected to turn.
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override {
    ++queries;
    handlers.push_back(std::move(handler));
    requests.push_back(KRCAsyncRequest::directServerRequest());
    return requests.back();
  }
};

// Makes one row per name, in the order given, so the number of names is also the count expected in
// the title.
KRAPeopleEntities people(std::initializer_list<const char*> names) {
  KRAPeopleEntities rows;
  for (const char* name : names) rows.push_back(KRAPeopleEntity::withVexoPerson(vexoPersonNamed(name)));
  return rows;
}

// Puts a real page, table and navigation controller in a window and swaps only the data source.
// Rows, selection, pulls and titles thus run through the app's own code, while answers come when a
// test calls list->answer().
class EntitiesPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(nullptr);
    table = page->queriedTableViewController();
    // A fatal failure in SetUp keeps the test body from running with a null table.
    ASSERT_TRUE(table);
    // Held weakly: the table is given the list and the list this handler, so a strong capture here
    // could make them keep each other alive.
    std::weak_ptr<KRAQueriedEntitiesTableViewController> weakTable = table;
    list = ServerList::make(table, [weakTable](const KRAPeopleEntity& entity) {
      auto t = weakTable.lock();
      // Covers both a table that is gone and a table without a delegate. Otherwise the selection
      // goes on to the delegate, which is how a tapped row gets its page opened.
      if (auto delegate = t ? t->delegate() : nullptr) delegate->entityTable_didSelectEntity(*t, entity);
    });
    // Must come before the view is loaded below: loading it starts the first query, which has to
    // go to this list.
    table->setDataSource(list);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    navigation = KRFNavigationController::initWithRootViewController(page);
    navigation->view()->setFrame(window->bounds());
    // The begin and end calls enclose adding the view, so the pages go through an appearance as
    // they would on a screen.
    navigation->beginAppearanceTransition(true, false);
    window->addSubview(navigation->view());
    navigation->endAppearanceTransition();
    // Lays out now, so that the table has its size before a test sends a drag or wheel to a point
    // in the window.
    navigation->view()->layoutIfNeeded();
  }
  // Drops the page objects first and then runs what they left on the main queue, so that such work
  // does not spill into the next test. Animations are a process-wide setting and are switched back
  // on for the same reason.
  void TearDown() override {
    navigation.reset();
    page.reset();
    table.reset();
    plat::MainLoop::drainMainQueue();
    plat::View::setAnimationsEnabled(true);
  }
  int32_t topStyle() { return table->tableView()->topActivityIndicatorStyle(); }
  // Reads the second line of the two-line title. An empty string stands for no title view or one
  // without exactly two parts.
  std::string countRow() {
    auto rows = page->navigationItem()->titleView();
    if (!rows || rows->subviews().size() != 2) return "";
    return std::dynamic_pointer_cast<plat::Label>(rows->subviews()[1])->text();
  }

  // Declared first, so it is built before the window and pages and destroyed after them; they live
  // wholly under virtual time.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAEntitiesNavigationPageViewController> page;
  std::shared_ptr<KRAQueriedEntitiesTableViewController> table;
  std::shared_ptr<ServerList> list;
  std::shared_ptr<KRFNavigationController> navigation;
};

TEST_F(EntitiesPagesTest, APullPastTheTopAsksTheServerAgainAndTheSpinnerTurnsUntilTheAnswer) {
  // Fatal, because answer() below needs an open query to take.
  ASSERT_EQ(list->queries, 1) << "the view's load queries";
  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam"}));
  table->tableView()->layoutIfNeeded();
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh) << "at rest at the top, the pull view waits";
  EXPECT_EQ(countRow(), "2 participants");

  plat::InputScript input(window);
  // Bounced content follows half the finger: 300 points pull it 150 down,
  // past the pull view's 60.
  input.drag(Point{160, 100}, Point{160, 400}, 20, 0.6);
  EXPECT_EQ(list->queries, 2) << "let go past the top, the list is asked again";
  // Tells a query the user pulled for from one the page started itself; it is dropped again with
  // the answer.
  EXPECT_TRUE(table->isUserDrivenQuery());
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing) << "the spinner turns while the server answers";

  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam", "Kim"}));
  EXPECT_FALSE(table->isUserDrivenQuery());
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh) << "the spinner stops with the answer";
  EXPECT_EQ(table->tableView()->numberOfRows(), 3);
  EXPECT_EQ(countRow(), "3 participants");

  // Back at rest at the top exactly (a hair past it, the pull view went
  // away), the pull view waits again.
  input.advance(1);
  EXPECT_EQ(table->tableView()->contentOffset().y, table->tableView()->scrolledToTopContentOffset().y);
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh);

  // A short pull asks nothing.
  input.drag(Point{160, 100}, Point{160, 140}, 10, 0.3);
  // The finger moved 40 points, so by the same half rule the content came down about 20, short of
  // the 60 needed. The extra second lets it settle before the count is read.
  input.advance(1);
  EXPECT_EQ(list->queries, 2);
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh);
}

// A wheel has no finger to lift, so the rest after the last notch takes the place of letting go.
TEST_F(EntitiesPagesTest, TheWheelPastTheTopRefreshesAsADragDoes) {
  list->answer(KRMResultCodeSuccess, people({"Alex"}));
  table->tableView()->layoutIfNeeded();
  plat::InputScript input(window);
  // Notch after notch upwards, then the wheel rests.
  for (int notch = 0; notch < 3; ++notch) {
    ASSERT_TRUE(plat::scrollWheelInWindow_atLocation_delta(*window, Point{160, 200}, 0, -plat::kScrollWheelStepPoints));
    // The short gaps keep the notches together as one pull; the full second after the loop is the
    // rest that ends it.
    input.advance(0.05);
  }
  input.advance(1);
  EXPECT_EQ(list->queries, 2) << "the wheel's pull past the top asks again";
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing);
  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam"}));
  // Lets the list come back to rest at the top with the answer in, so the second pull starts from
  // the same state as the first.
  input.advance(1);
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh);
  // And again, once the answer is in.
  for (int notch = 0; notch < 4; ++notch) {
    ASSERT_TRUE(plat::scrollWheelInWindow_atLocation_delta(*window, Point{160, 200}, 0, -plat::kScrollWheelStepPoints));
    input.advance(0.04);
  }
  input.advance(1);
  EXPECT_EQ(list->queries, 3) << "a second wheel pull asks again";
}

// Walks one empty list through three states: query running, query failed, and answered with no
// rows. Only the last shows the empty picture, since a failure tells nothing about what the list
// holds.
TEST_F(EntitiesPagesTest, TheFirstQueryOfAnEmptyListSpinsAndAFailureStopsItWithoutAMessage) {
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefreshRefreshing) << "nothing yet and the query runs";
  EXPECT_FALSE(table->isEmptyListShown());
  list->answer(KRMResultCodeNetworkFailure, {});
  EXPECT_EQ(topStyle(), KRFActivityIndicatorStyleNone) << "no query runs and nothing was loaded";
  EXPECT_FALSE(page->alertView());
  // After the failure a new query is started directly, which gives the next answer() a handler to
  // take.
  table->queryData();
  list->answer(KRMResultCodeSuccess, {});
  EXPECT_TRUE(table->isEmptyListShown()) << "an empty answer shows the picture and placeholder";
  EXPECT_EQ(countRow(), "");
  // countRow() gives an empty string for more than one reason; this pins it to there being no
  // title view.
  EXPECT_FALSE(page->navigationItem()->titleView()) << "the plain title below two";
}

TEST_F(EntitiesPagesTest, ARowLeftSelectedByTheProfileIsPlainAgainOnReturn) {
  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam"}));
  auto rows = table->tableView();
  rows->layoutIfNeeded();
  // Marks the row as selected; the next call then tells the table controller about it, as a tap
  // would. Index {0, 1} is the second row, Sam.
  rows->selectRowAtIndexPath_animated_scrollPosition(plat::IndexPath{0, 1}, false, plat::TableViewScrollPosition::None);
  table->tableView_didSelectRowAtIndexPath(*rows, plat::IndexPath{0, 1});
  ASSERT_TRUE(std::dynamic_pointer_cast<KRAProfileNavigationPageViewController>(navigation->topViewController()))
      << "a person's row opens the profile";
  // The row must still be selected under the profile, or the check after the return would prove
  // nothing.
  ASSERT_TRUE(rows->indexPathForSelectedRow());
  navigation->popViewControllerAnimated(false);
  // Runs what the pop left on the main queue before the selection is read.
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(navigation->topViewController(), page);
  EXPECT_FALSE(rows->indexPathForSelectedRow()) << "back from the profile, no row is left selected";
}

// Rows of a list that grows: the last row, and only it, casts the light
// shadow, the row that was last loses it, and every row shows white with
// the app's highlight.
TEST_F(EntitiesPagesTest, OnlyTheLastRowCastsAShadowAndEveryRowIsWhite) {
  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam"}));
  auto rows = table->tableView();
  rows->layoutIfNeeded();
  // A row with no cell on display counts as having no shadow.
  auto shadowed = [&](int row) {
    auto cell = rows->cellForRowAtIndexPath(plat::IndexPath{0, row});
    return cell && cell->layer()->shadowOpacity() > 0;
  };
  EXPECT_FALSE(shadowed(0));
  // Fatal, because the cell of this row is used without a null check just below.
  ASSERT_TRUE(shadowed(1));
  auto last = rows->cellForRowAtIndexPath(plat::IndexPath{0, 1});
  // The shadow falls straight down: 2 points in height and none sideways.
  EXPECT_EQ(last->layer()->shadowOffset().height, 2);
  EXPECT_EQ(last->layer()->shadowOffset().width, 0);
  // Compared with a small tolerance, as 0.06 has no exact binary form.
  EXPECT_NEAR(last->layer()->shadowColor().alpha, 0.06, 1e-6);
  EXPECT_EQ(last->backgroundColor(), std::optional<plat::Color>(plat::Color{1, 1, 1, 1})) << "white on display";
  EXPECT_TRUE(last->selectedBackgroundView()) << "the app's highlight";

  ASSERT_EQ(topStyle(), KRFActivityIndicatorStylePullToRefresh);
  // Asks for the refresh directly, without a drag. It starts the second query, which the answer on
  // the next line needs.
  table->tableView_didRequestRefreshTop(*rows, true);
  list->answer(KRMResultCodeSuccess, people({"Alex", "Sam", "Robin"}));
  // Reloaded and laid out at once, so the cells checked below belong to the three-row list.
  rows->reloadData();
  rows->layoutIfNeeded();
  EXPECT_FALSE(shadowed(0));
  EXPECT_FALSE(shadowed(1)) << "the row that was last gives its shadow up";
  EXPECT_TRUE(shadowed(2));
}

// The page is made without a conversation and its participants are set by hand, so the title and
// count are tested with no store behind them.
TEST_F(EntitiesPagesTest, TheParticipantsPageIsAnEntitiesPageCountingItsParticipants) {
  auto alex = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId("alex"), 1, "Alex Rivera", "Alex", false, "", false, true);
  auto participants = KRAParticipantsNavigationPageViewController::initWithConversation_addParticipantsHandler(nullptr, nullptr);
  // The assignment compiles only while the participants page derives from the entities page, and
  // the checks below go through this base pointer.
  std::shared_ptr<KRAEntitiesNavigationPageViewController> asEntitiesPage = participants;
  auto rows = participants->tableViewController();
  EXPECT_EQ(rows->delegate(), std::static_pointer_cast<KRAEntitiesTableViewControllerDelegate>(asEntitiesPage))
      << "the entities page hears its table";
  EXPECT_EQ(asEntitiesPage->tableViewController(), std::static_pointer_cast<KRAEntitiesTableViewController>(rows));
  // Asked for before the participants are set, so that the count has to reach an item which
  // already exists, by way of updateNavigationItem().
  participants->navigationItem();
  // One row is built from a person and one from a social network person; both kinds must be
  // counted, giving 2.
  rows->list().setParticipants({KRAPeopleEntity::withPerson(alex), KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam"))});
  participants->updateNavigationItem();
  EXPECT_EQ(asEntitiesPage->entitiesCount(), 2u);
  // Two participants are enough for the title view with its count, while the plain title stays set
  // beside it.
  ASSERT_TRUE(participants->navigationItem()->titleView());
  EXPECT_EQ(participants->navigationItem()->title(),
            KRAStrings::stringForId(KRAStringId::conversation_participants_navigation_item_title));
  EXPECT_TRUE(participants->navigationItem()->rightBarButtonItem()) << "the add-people button";
  EXPECT_TRUE(participants->navigationItem()->leftBarButtonItem()) << "the back button";
}

}  // namespace
