// The one-query people lists: one query at a time, answers as row changes
// with the offset change, failures that keep the rows, the interim answer of
// a circle's members, and clearData that drops a running query's answer.
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"

#include <gtest/gtest.h>

#include <deque>

#include "Common/Source/KRMResultCodes.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// A list whose query waits until the test answers it.
class HeldSource : public KRAEntityTableDataSource {
 public:
  // The source exists before setUp runs, because the selection handler needs a weak pointer to it.
  // A strong pointer there would have the source keep itself alive through its own handler. Chosen
  // entities land in `chosen` in the order they are selected.
  static std::shared_ptr<HeldSource> make(std::weak_ptr<KRFTableDataSourceDelegate> delegate) {
    std::shared_ptr<HeldSource> source(new HeldSource());
    source->setUp(nullptr, std::move(delegate), 20, [source = std::weak_ptr<HeldSource>(source)](const KRAPeopleEntity& e) {
      if (auto s = source.lock()) s->chosen.push_back(e);
    });
    return source;
  }
  // Answers the oldest held query, so a query must be held: front() of an empty deque is
  // undefined. The interim code leaves the entry in place, so the same handler can be called again
  // with the final answer; other codes take the entry out and complete the request before the
  // handler runs.
  void answer(int32_t code, const KRAPeopleEntities& entities) {
    // The binding copies the pair, so request and handler stay valid after pop_front.
    auto [request, handler] = held.front();
    if (code != KRMResultCodeOfflineAnswerServerFollows) {
      held.pop_front();
      request->complete();
    }
    handler(code, entities);
  }
  std::deque<std::pair<std::shared_ptr<KRCAsyncRequest>, QueryHandler>> held;
  KRAPeopleEntities chosen;

 protected:
  // Keeps the handler without calling it, so the list stays in its loading state until answer() is
  // called. The size of `held` therefore tells how many queries the list has started and not yet
  // had finally answered.
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override {
    auto request = KRCAsyncRequest::offlineSupportedRequest();
    held.push_back({request, std::move(handler)});
    return request;
  }
};

class EntityTableDataSourceTest : public ::testing::Test {
 protected:
  // Declared before `source`, which is built from it: members are initialised in the order of
  // declaration. The source takes the recorder as a weak pointer, so the fixture is what keeps it
  // alive.
  std::shared_ptr<SourceRecorder> recorder = std::make_shared<SourceRecorder>();
  std::shared_ptr<HeldSource> source = HeldSource::make(recorder);
  KRAPeopleEntity alex = KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex"));
  KRAPeopleEntity sam = KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam"));
  KRAPeopleEntity friends = KRAPeopleEntity::withCircle(circleNamed("Friends"));
};

// Three ways to ask for data share one running query: the second and third calls add no entry to
// `held`, and the direction stays Both as queryData set it.
TEST_F(EntityTableDataSourceTest, AQueryWhileOneRunsStartsNothingNew) {
  source->queryData();
  source->queryNewestDataWithForceRefresh(true);
  source->queryOldestData();
  EXPECT_EQ(source->held.size(), 1u);
  EXPECT_EQ(source->loadingState(), KRFLoadingStateLoading);
  EXPECT_EQ(source->loadingDirection(), KRFLoadingDirectionBoth);
  source->answer(KRMResultCodeSuccess, {alex, sam});
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  EXPECT_EQ(source->loadingDirection(), KRFLoadingDirectionNone);
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 2);
  ASSERT_EQ(recorder->updates.size(), 1u);
  // Two rows came into an empty list, so the offset moves by 2 - 0 = 2 row heights.
  EXPECT_FLOAT_EQ(recorder->updates[0].offsetY, 2 * source->rowHeight());
  // Both rows are new, so the first half of each pair is -1 and the second half is the row's place
  // in the new list.
  EXPECT_EQ(recorder->updates[0].pairs, (std::vector<KRFRowPair>{{-1, 0}, {-1, 1}}));
}

// Each case loads Alex and Sam, then asks again and compares the second answer with those two
// rows. A failure is reported to the delegate like a success, but with no pairs and no offset
// change.
TEST_F(EntityTableDataSourceTest, AnswersAsRowChanges) {
  struct Case {
    const char* name;
    int32_t code;
    std::vector<KRAPeopleEntity> answer;
    size_t rowsAfter;
    // Counted in rows and multiplied by the row height in the check: three rows after two give 1,
    // none after two give -2.
    float offsetChange;
    bool hasPairs;
  };
  // Loaded first: Alex and Sam.
  const std::vector<Case> cases = {
      {"the same list", KRMResultCodeSuccess, {alex, sam}, 2, 0, false},
      {"one more", KRMResultCodeSuccess, {alex, sam, friends}, 3, 1, true},
      {"empty", KRMResultCodeSuccess, {}, 0, -2, true},
      {"a failure keeps the rows", KRMResultCodeNetworkFailure, {}, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the list back to unloaded, so that no case starts from the rows the one before it left.
    source->clearData();
    source->queryData();
    source->answer(KRMResultCodeSuccess, {alex, sam});
    // Forgets the update of the first load, so that updates[0] is the one from the answer under
    // test.
    recorder->updates.clear();
    source->queryData();
    source->answer(c.code, c.answer);
    ASSERT_EQ(recorder->updates.size(), 1u);
    EXPECT_EQ(recorder->updates[0].code, c.code);
    EXPECT_EQ(source->numberOfLoadedDataEntries(), static_cast<int32_t>(c.rowsAfter));
    EXPECT_FLOAT_EQ(recorder->updates[0].offsetY, c.offsetChange * source->rowHeight());
    EXPECT_EQ(!recorder->updates[0].pairs.empty(), c.hasPairs);
    // Holds for the failure too, since the first load had succeeded and a later failure does not
    // take that back.
    EXPECT_TRUE(source->hasLoadedNewestData());
    EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  }
}

// No rows and not loaded are different states: a successful empty answer sets both loaded flags
// while the count stays 0.
TEST_F(EntityTableDataSourceTest, AnEmptyFirstAnswerHasLoaded) {
  source->queryData();
  EXPECT_FALSE(source->hasLoadedNewestData());
  source->answer(KRMResultCodeSuccess, {});
  EXPECT_TRUE(source->hasLoadedNewestData());
  EXPECT_TRUE(source->hasLoadedOldestData());
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 0);
}

TEST_F(EntityTableDataSourceTest, AFirstFailureHasNotLoaded) {
  source->queryData();
  // The failure carries an entity on purpose: the list must go by the code and ignore what comes
  // with it.
  source->answer(KRMResultCodeNetworkFailure, {alex});
  EXPECT_FALSE(source->hasLoadedNewestData());
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 0);
  // The request was dropped: the next query starts afresh.
  source->queryData();
  // answer() had already removed the failed query, so the one entry here is the new query.
  EXPECT_EQ(source->held.size(), 1u);
}

// One query may call its handler twice. The interim answer already fills the list and counts as
// loaded, but the state leaves idle behind only until the final answer, which replaces one row
// with two.
TEST_F(EntityTableDataSourceTest, AnInterimAnswerThenTheFinalOneUpdatesTwiceAndEndsIdle) {
  source->queryData();
  source->answer(KRMResultCodeOfflineAnswerServerFollows, {alex});
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 1);
  EXPECT_TRUE(source->hasLoadedNewestData());
  EXPECT_NE(source->loadingState(), KRFLoadingStateIdle);
  source->answer(KRMResultCodeSuccess, {alex, sam});
  EXPECT_EQ(recorder->updates.size(), 2u);
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 2);
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
}

TEST_F(EntityTableDataSourceTest, ClearDataMidQueryDropsItsAnswer) {
  source->queryData();
  // Copies are taken before clearData, so that the test can still call the handler after the list
  // has let go of the query.
  auto [request, handler] = source->held.front();
  source->clearData();
  EXPECT_EQ(source->loadingState(), KRFLoadingStateIdle);
  // The request itself is cancelled as well as forgotten by the list.
  EXPECT_EQ(request->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  // An answer that comes anyway is not the list's any more.
  handler(KRMResultCodeSuccess, {alex});
  EXPECT_TRUE(recorder->updates.empty());
  EXPECT_EQ(source->numberOfLoadedDataEntries(), 0);
  EXPECT_FALSE(source->hasLoadedNewestData());
}

TEST_F(EntityTableDataSourceTest, SelectingARowHandsItsEntity) {
  source->queryData();
  source->answer(KRMResultCodeSuccess, {alex, friends});
  source->didSelectRow(1);
  // Row 5 is past the two loaded rows and must be ignored. With row 1 and the direct call below,
  // that leaves exactly two entries in `chosen`.
  source->didSelectRow(5);
  // The handler takes the bare person and wraps it again, and the result must equal the entity the
  // row was built from.
  source->rowSelectionHandler()(alex.vexoPerson);
  ASSERT_EQ(source->chosen.size(), 2u);
  EXPECT_EQ(source->chosen[0], friends);
  EXPECT_EQ(source->chosen[1], alex);
}

TEST_F(EntityTableDataSourceTest, RowsByKind) {
  source->queryData();
  source->answer(KRMResultCodeSuccess, {alex, friends});
  // The cast gives null for a row of another class, so the two ASSERT_TRUE lines below check the
  // kind of each row.
  auto personRow = std::dynamic_pointer_cast<KRAPersonTableCellView>(source->cellForRow(0));
  auto circleRow = std::dynamic_pointer_cast<KRACircleTableCellView>(source->cellForRow(1));
  ASSERT_TRUE(personRow);
  ASSERT_TRUE(circleRow);
  EXPECT_EQ(personRow->nameLabel()->text(), "Alex");
  EXPECT_EQ(circleRow->circleNameLabel()->text(), "Friends");
  // A row past the end gives null instead of a cell.
  EXPECT_EQ(source->cellForRow(7), nullptr);
  EXPECT_FLOAT_EQ(KRAEntityTableDataSource::minimumRowHeight(), 50);
}

}  // namespace
