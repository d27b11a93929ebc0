// The suggested people's source on a user client whose persons syncer holds
// each suggestion query until the test answers: one query of the maximum
// without people already in a one-to-one conversation, its answers as row
// changes, failures that tell nobody, one query at a time, the changes
// that ask again once suggestions arrived (and those that do not), and the
// row's layout; the rows drawn, against their goldens.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"
#include "tests/Support/GoldenImage.h"
#include "RellixApp/Source/Conversations/KRASuggestedPersonTableCellView.h"
#include "RellixApp/Source/Conversations/KRASuggestedPersonsTableDataSource.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using rellix::test::HeldQueriesClient;
using rellix::test::HeldQueriesSyncers;
using Persons = std::vector<std::shared_ptr<KRMPerson>>;

// Runs the suggestions source against a syncer that stores each query's completion handler instead
// of answering it. A test asks the source for data and then calls answer, which waits for a held
// query, takes the oldest handler and runs it on the sync queue. What the source reports lands in
// Recorder, and the people picked from its rows land in chosen. The queries cross threads, so
// handlers are added, counted and taken under queriesMutex. The golden test uses the same plumbing
// to fill a real table and compare its picture.
class HeldSuggestions : public HeldQueriesSyncers {
 public:
  void suggestedPersonsForEntityContext_maxResults_completionHandler(const std::vector<KRMEntityRef>& context,
                                                                     int32_t maxResults, PersonsHandler handler) override {
    std::lock_guard<std::mutex> lock(queriesMutex);
    asked.push_back({context.size(), maxResults});
    handlers.push_back(std::move(handler));
  }
  size_t pending() {
    std::lock_guard<std::mutex> lock(queriesMutex);
    return handlers.size();
  }
  // Never trimmed, unlike handlers, which answer shortens; its size is therefore the total number
  // of queries made so far, answered or not.
  std::vector<std::pair<size_t, int32_t>> asked;  // (context size, maximum)
  std::deque<PersonsHandler> handlers;
};

class Recorder : public KRFTableDataSourceDelegate {
 public:
  struct Update {
    int32_t code;
    float offsetY;
    std::vector<KRFRowPair> pairs;
  };
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>&, int32_t code, plat::Point change, const KRFRowPair* pairs) override {
    Update u{code, change.y, {}};
    // The array ends with the pair {-1, -1}, and a null pointer means no pairs. A single -1 is
    // real data: {-1, 2} is a row that is new at 2, and {0, -1} is old row 0 gone. The pairs are
    // copied so that a test can read them after this call has returned.
    for (const KRFRowPair* p = pairs; p && !(p->oldRow == -1 && p->newRow == -1); ++p) u.pairs.push_back(*p);
    updates.push_back(u);
  }
  std::vector<Update> updates;
};

// The source of at most 7 on the held client.
class Suggestions {
 public:
  void start() {
    // The holding syncer is put in place for the account before the client starts, so that the
    // client's queries reach it from the first one on.
    held.factory->partsFor("a@example.com").syncers = syncers;
    ASSERT_TRUE(held.startClient());
    source = KRASuggestedPersonsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
        held.client, recorder, 7, [this](const std::shared_ptr<KRMPerson>& p) { chosen.push_back(p); });
  }
  void stop() {
    // The source goes first because its selection handler captures this; the drain then lets work
    // that is already queued run while the fixture is still whole.
    source.reset();
    plat::MainLoop::drainMainQueue();
  }
  // Answers the oldest held query from the sync queue, as the syncer does.
  void answer(int32_t code, Persons persons) {
    // The query reaches the syncer only after queued work has run, hence the wait. A failed ASSERT
    // here returns from answer alone, and the calling test goes on to its next line.
    ASSERT_TRUE(rellix::test::pumpMainQueueUntil([&] { return syncers->pending() > 0; })) << "no query";
    PersonsHandler handler;
    {
      // The lock covers only the removal. Were it still held while the handler runs, a new query
      // set off by the answer would have to wait for the same mutex.
      std::lock_guard<std::mutex> lock(syncers->queriesMutex);
      handler = std::move(syncers->handlers.front());
      syncers->handlers.pop_front();
    }
    // The block refers to locals by reference, which works because the dispatch returns only after
    // the block has run. The pump afterwards delivers what the answer posted to the main queue.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { handler(code, persons); });
    rellix::test::pumpMainQueue();
  }
  using PersonsHandler = KRMPersonsClient::PersonsHandler;
  // Counts all queries so far, not those pending. The main queue is pumped first so that posted
  // changes reach the source, the empty block waits behind work already on the sync queue, and the
  // second pump runs what that work posted back. Without these steps a check that nothing was
  // asked could pass too early.
  size_t askedAfterPumping() {
    rellix::test::pumpMainQueue();
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    rellix::test::pumpMainQueue();
    return syncers->asked.size();
  }

  HeldQueriesClient held;
  std::shared_ptr<HeldSuggestions> syncers = std::make_shared<HeldSuggestions>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<KRASuggestedPersonsTableDataSource> source;
  Persons chosen;
  std::shared_ptr<KRMPerson> alex = convtest::makePerson("alex"), sam = convtest::makePerson("sam"),
                             robin = convtest::makePerson("robin"), kim = convtest::makePerson("kim");
};

// Suggestions derives from no gtest class, so this fixture and the parameterised golden one can
// both inherit it beside their own test base.
class SuggestedPersonsTest : public ::testing::Test, public Suggestions {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_F(SuggestedPersonsTest, OneQueryOfTheMaximumAndItsAnswersAsRowChanges) {
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 0);
  EXPECT_FALSE(source->hasLoadedNewestData());
  source->queryNewestDataWithForceRefresh(true);
  ASSERT_EQ(askedAfterPumping(), 1u);
  EXPECT_EQ(syncers->asked[0], (std::pair<size_t, int32_t>{0, 7})) << "no context, the maximum";
  EXPECT_NE(source->loadingState(), KRFLoadingStateIdle);
  EXPECT_EQ(source->loadingDirection(), KRFLoadingDirectionBoth);
  // One query at a time: asking again while it loads asks nothing.
  source->queryOldestData();
  source->queryDataFromRow_queryType(0, 3);
  EXPECT_EQ(askedAfterPumping(), 1u);

  answer(0, {alex, sam, robin});
  ASSERT_EQ(recorder->updates.size(), 1u);
  EXPECT_EQ(recorder->updates[0].code, 0);
  // Three rows of 76 points arrive in an empty list, so the reported offset change is 228.
  EXPECT_EQ(recorder->updates[0].offsetY, 3 * 76);
  EXPECT_EQ(recorder->updates[0].pairs, (std::vector<KRFRowPair>{{-1, 0}, {-1, 1}, {-1, 2}}));
  EXPECT_EQ(source->suggestedPersons(), (Persons{alex, sam, robin}));
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  EXPECT_EQ(source->loadingDirection(), KRFLoadingDirectionNone);
  EXPECT_TRUE(source->hasLoadedNewestData());
  EXPECT_TRUE(source->hasLoadedOldestData());
  EXPECT_EQ(source->heightForRow(2), 76);

  // The next answer: alex gone, kim new.
  source->queryNewestDataWithForceRefresh(false);
  answer(0, {sam, robin, kim});
  ASSERT_EQ(recorder->updates.size(), 2u);
  EXPECT_EQ(recorder->updates[1].offsetY, 0);
  // The rows go from alex, sam, robin to sam, robin, kim. Old row 0 has no new place and new row 2
  // has no old one; sam and robin only shift and get no pair. The list is 228 points tall before
  // and after, and the offset change is 0.
  EXPECT_EQ(recorder->updates[1].pairs, (std::vector<KRFRowPair>{{0, -1}, {-1, 2}}));
  source->didSelectRow(2);
  // Three rows are loaded, so the last one is row 2; row 3 is past the end and must choose nobody.
  source->didSelectRow(3);
  EXPECT_EQ(chosen, (Persons{kim}));
}

TEST_F(SuggestedPersonsTest, AFailedQueryTellsNobodyAndKeepsTheRows) {
  source->queryNewestDataWithForceRefresh(false);
  answer(0, {alex, sam});
  for (int32_t code : {3, 5, 11}) {
    SCOPED_TRACE(code);
    // The successful answer above already recorded an update, so the list is emptied to make the
    // check below speak of this failure alone.
    recorder->updates.clear();
    source->queryNewestDataWithForceRefresh(false);
    // Each round also depends on the one before: if a failure left the source loading, the next
    // query would never be sent and answer would report "no query".
    answer(code, {});
    EXPECT_TRUE(recorder->updates.empty());
    EXPECT_EQ(source->suggestedPersons(), (Persons{alex, sam}));
    EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle) << "a new query can go";
  }
}

TEST_F(SuggestedPersonsTest, ConversationAndBlockingChangesAskAgainOnlyWhenTheyMayChangeTheSuggestions) {
  // Nothing asks again before suggestions arrived.
  held.client->raiseObservationReceivedNewConversation(held.conversation(10));
  source->userClient_prunedConversation(held.client, held.conversation(11));
  EXPECT_EQ(askedAfterPumping(), 0u);

  source->queryNewestDataWithForceRefresh(false);
  answer(0, {alex, sam});
  // The baseline is 1, the query just answered. Four of the cases below ask again, so the count
  // ends at 5.
  size_t asked = askedAfterPumping();
  struct Case {
    const char* name;
    std::function<void()> change;
    bool asks;
  };
  const Case cases[] = {
      {"new inbox conversation with an event",
       [&] { held.client->raiseObservationReceivedNewConversation(held.conversation(20)); }, true},
      {"inbox conversation changed",
       [&] { held.client->raiseObservationConversationChangedMetadata(held.conversation(21)); }, true},
      {"new archived conversation",
       [&] {
         held.client->raiseObservationReceivedNewConversation(
             held.conversation(22, KRMConversationTypeGroup, KRFConversationsGroupArchive));
       },
       false},
      {"new conversation without events",
       [&] {
         held.client->raiseObservationReceivedNewConversation(
             held.conversation(23, KRMConversationTypeGroup, KRFConversationsGroupInbox, true));
       },
       false},
      {"pruned conversation", [&] { source->userClient_prunedConversation(held.client, held.conversation(24)); }, true},
      {"a suggested person blocked", [&] { source->userClient_locallyChangedBlockedForEntity(held.client, sam); }, true},
      {"someone else blocked", [&] { source->userClient_locallyChangedBlockedForEntity(held.client, kim); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const size_t now = askedAfterPumping();
    EXPECT_EQ(now, asked + (c.asks ? 1 : 0));
    // The answer is needed before the next case, because a source that is still loading asks
    // nothing. Giving the same two people each time keeps sam suggested and kim not, which the two
    // blocking cases rely on.
    if (now > asked) answer(0, {alex, sam});
    asked = now;
  }
  // Cleared, it stops asking until a query delivers again.
  source->clearData();
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 0);
  EXPECT_FALSE(source->hasLoadedNewestData());
  held.client->raiseObservationReceivedNewConversation(held.conversation(30));
  EXPECT_EQ(askedAfterPumping(), asked);
}

TEST_F(SuggestedPersonsTest, AnAnswerAfterTheSourceIsGoneIsDropped) {
  source->queryNewestDataWithForceRefresh(false);
  ASSERT_EQ(askedAfterPumping(), 1u);
  // The syncer still holds the handler at this point, so the answer below is really delivered. The
  // recorder outlives the source and would show an update if one came.
  source.reset();
  answer(0, {alex});
  EXPECT_TRUE(recorder->updates.empty());
}

TEST(SuggestedPersonCell, TheAvatarIsASquareAtTheLeftAndTheNameFillsTheRest) {
  auto cell = KRASuggestedPersonTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                             KRASuggestedPersonTableCellView::kReuseIdentifier);
  cell->setFrame(plat::RectMake(0, 0, 320, KRASuggestedPersonTableCellView::fixedHeight()));
  auto person = convtest::makePerson("alex");
  cell->setPerson(person);
  // The frames below are set by layout, so it has to run before they are read.
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->person(), person);
  EXPECT_EQ(cell->nameLabel()->text(), person->displayName());
  EXPECT_EQ(cell->avatarView()->frame(), plat::RectMake(10, 10, 56, 56));
  const plat::Rect name = cell->nameLabel()->frame();
  // The avatar's inset of 10, its width of 56 and a gap of 10 put the name at 76. The name's right
  // edge is measured from the content view rather than the cell, since the two need not be equally
  // wide.
  EXPECT_EQ(name.origin.x, 76);
  EXPECT_EQ(name.origin.y, 10);
  EXPECT_EQ(name.origin.x + name.size.width, cell->contentView()->bounds().size.width - 10);
  EXPECT_EQ(name.size.height, 56);
}

// The rows as a table shows them, at @2 on both phone sizes, against the
// goldens in tests/RellixApp/Source/Conversations/goldens
// (RELLIX_UPDATE_GOLDENS=1 rewrites them).
class SuggestedRows : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  // The table's calls are forwarded, so the source itself decides the number, look and height of
  // the rows; the section number is ignored.
  explicit SuggestedRows(std::shared_ptr<KRASuggestedPersonsTableDataSource> source) : source_(std::move(source)) {}
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return source_->numberOfLoadedDataEntries(); }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath p) override {
    return source_->cellForRow(p.row);
  }
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath p) override {
    return source_->heightForRow(p.row);
  }

 private:
  std::shared_ptr<KRASuggestedPersonsTableDataSource> source_;
};

class SuggestedPersonsGoldenTest : public testing::TestWithParam<plat::Size>, public Suggestions {
 protected:
  void SetUp() override {
    // The main screen is shared by the whole process, so its size is kept here and put back in
    // TearDown; otherwise later tests would run at this test's size.
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    app()->becomeActive();
    // The look is applied before the source, the table and the cells are made, so that they are
    // built with it.
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    start();
  }
  void TearDown() override {
    // The window goes before stop, so the table is let go before the source that fills it. The
    // check covers a test that ended before it made a window.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    stop();
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  plat::Size saved_;
  std::shared_ptr<plat::Window> window_;
  KRATourWorld world_;
};

TEST_P(SuggestedPersonsGoldenTest, FourSuggestedPeople) {
  // Text drawn in other fonts could not match the goldens, so the test ends here instead of
  // reporting a difference in the pictures.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  source->queryNewestDataWithForceRefresh(false);
  // The people are delivered before the table exists, so reloadData finds four rows and no row
  // change has to be played into the table.
  answer(0, {world_.alex, world_.sam, world_.robin, world_.me});
  window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  auto rows = std::make_shared<SuggestedRows>(source);
  auto table = KRFTableView::tableViewWithFrame_style(window_->bounds(), plat::TableViewStyle::Plain);
  table->setDataSource(rows);
  table->setDelegate(rows);
  source->setTableView(table);
  window_->addSubview(table);
  window_->makeKeyAndVisible();
  table->reloadData();
  window_->layoutIfNeeded();
  plat::InputScript(window_).advance(1);
  rellix::test::ExpectRenderMatchesGolden(
      [&](const std::string& path) { return window_->renderToPng(path, 2); },
      std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/RellixApp/Source/Conversations/goldens",
      "suggested-people-" + std::to_string(int(GetParam().height)) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Screens, SuggestedPersonsGoldenTest, testing::Values(plat::kScreenSize480, plat::kScreenSize568),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           // Test names in gtest may hold only letters, digits and underscores and
                           // must differ within the suite, so the height is cast to a whole
                           // number. A height of 480 gives "Height480", and the test body names
                           // its golden "suggested-people-480.png".
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
