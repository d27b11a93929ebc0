// The conversation fetcher on a user client whose conversations syncer is a
// fake that holds every query until the test answers it: pages with their
// markers, inserts while the newest page is loaded, changes outside the
// page that only mark the data dirty, and a query the not-yet-initialized
// client refuses with code 11.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"

namespace {

using namespace rellix::test;
using Conversations = KRFConversationFetcher::Conversations;

// Both callbacks read the fetcher while the call is still running, so each record holds what a
// delegate would see at that moment and not what the fetcher looks like once the test has pumped
// on.
class Recorder : public KRFConversationFetcherDelegate {
 public:
  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher, const Conversations& oldConversations,
      const std::vector<int64_t>&, int32_t resultCode) override {
    // `before` is the list handed over, while `after` is read back from the fetcher.
    updates.push_back({oldConversations, fetcher->conversations(), resultCode});
  }
  void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>& fetcher,
                                                      int32_t resultCode) override {
    failures.push_back({fetcher->queryState(), resultCode});
  }
  struct Failure {
    int32_t stateWhenTold, code;
  };
  std::vector<Failure> failures;
  struct Update {
    Conversations before, after;
    int32_t code;
  };
  std::vector<Update> updates;
};

// The held-queries client of the list tests, with a fetcher of three
// conversations of the inbox on it.
class ConversationFetcherTest : public ::testing::Test, public HeldQueriesClient {
 protected:
  // Releases the test's reference to the fetcher while the client is still up; the client is shut
  // down later, in the HeldQueriesClient destructor.
  void TearDown() override { fetcher.reset(); }
  // Has to come first in a test, because the client and the fetcher do not exist before it.
  // Passing false skips the wait for the initialized state, which the refusal test relies on.
  void startClient(bool waitForInitialized = true) {
    ASSERT_TRUE(HeldQueriesClient::startClient(waitForInitialized));
    fetcher = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
        client, KRFConversationsGroupInbox, 3, recorder);
  }
  // Queries the newest page and answers it with the newest marker first.
  void loadNewestPage(Conversations page, bool oldestToo = false) {
    fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
    auto query = nextQuery();
    // answerPage replies with code 0 and pumps the main queue, so the list and the end flags can
    // be checked as soon as this returns. With oldestToo the page carries both markers.
    answerPage(query, std::move(page), true, oldestToo);
  }

  std::shared_ptr<KRFConversationFetcher> fetcher;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ConversationFetcherTest, APageDropsItsMarkersAndEmptyConversationsAndSetsTheEndFlags) {
  startClient();
  // `hollow` has no event and `archived` belongs to another group, so neither may reach the list.
  auto a = conversation(90), b = conversation(70), hollow = conversation(60, KRMConversationTypeGroup,
                                                                        KRFConversationsGroupInbox, true);
  auto archived = conversation(50, KRMConversationTypeGroup, KRFConversationsGroupArchive);
  fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
  // State 1 is expected straight after the call, before the held query has been taken or answered.
  EXPECT_EQ(fetcher->queryState(), 1);
  EXPECT_TRUE(fetcher->isLatestQueryNewer());
  auto query = nextQuery();
  EXPECT_EQ(query.sortId, std::nullopt);
  EXPECT_EQ(query.group, KRFConversationsGroupInbox);
  EXPECT_EQ(query.maxResults, 3u);
  // Five entries go in and two come out: the marker only sets the newest flag, 60 is empty and 50
  // is archived, which leaves 90 and 70.
  answer(query, 0, {newestMarker(), a, b, hollow, archived});
  EXPECT_EQ(fetcher->conversations(), (Conversations{a, b}));
  EXPECT_EQ(fetcher->conversationSortIds(), (std::vector<int64_t>{90, 70}));
  EXPECT_TRUE(fetcher->hasNewestConversation());
  // Two conversations are fewer than the three asked for, yet that alone does not mean the end of
  // the group; only the oldest marker sets this flag.
  EXPECT_FALSE(fetcher->hasOldestConversation());
  EXPECT_EQ(fetcher->queryState(), 0);
  ASSERT_EQ(recorder->updates.size(), 1u);
  EXPECT_TRUE(recorder->updates[0].before.empty());
  EXPECT_EQ(recorder->updates[0].code, 0);

  // Markers alone: an empty group, both ends in view.
  fetcher->queryConversationsFromSortId_queryType(std::nullopt, 2);
  auto refresh = nextQuery();
  // A page with nothing but markers still replaces the list, so the two conversations from before
  // must go.
  answer(refresh, 0, {newestMarker(), oldestMarker()});
  EXPECT_TRUE(fetcher->conversations().empty());
  EXPECT_TRUE(fetcher->hasNewestConversation());
  EXPECT_TRUE(fetcher->hasOldestConversation());
}

TEST_F(ConversationFetcherTest, IdenticalQueriesStartOneRequestAndAnotherAnchorReplacesIt) {
  startClient();
  fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
  fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
  auto first = nextQuery();
  // nextQuery took the first query out of the holder, so a count above 0 after this pump could
  // only come from a second request.
  pumpMainQueue();
  EXPECT_EQ(syncers->count(), 0u) << "the same query while one runs starts nothing";
  fetcher->queryConversationsFromSortId_queryType(40, 0);
  auto second = nextQuery();
  EXPECT_EQ(second.sortId, std::optional<int64_t>(40));
  EXPECT_FALSE(fetcher->isLatestQueryNewer());
  // The replaced query's answer changes nothing.
  answer(first, 0, {newestMarker(), conversation(99)});
  // The first handler was really called with code 0 and a conversation, so this shows that the
  // fetcher tells a replaced query's answer from the current one and drops it without calling the
  // delegate.
  EXPECT_TRUE(fetcher->conversations().empty());
  EXPECT_TRUE(recorder->updates.empty());
  auto c = conversation(30);
  answer(second, 0, {c, oldestMarker()});
  EXPECT_EQ(fetcher->conversations(), (Conversations{c}));
  EXPECT_TRUE(fetcher->hasOldestConversation());
}

TEST_F(ConversationFetcherTest, ANewConversationGoesOnTopAtOnceWhileTheNewestPageIsLoaded) {
  startClient();
  auto a = conversation(90), b = conversation(70);
  loadNewestPage({a, b});
  auto fresh = conversation(120);
  // Calls the fetcher's observer method directly, with no event going through the client. The
  // newest marker came with the page, so 120 can go above 90 without leaving an unseen gap between
  // them.
  fetcher->userClient_receivedNewConversation(client, fresh);
  EXPECT_EQ(fetcher->conversations(), (Conversations{fresh, a, b}));
  EXPECT_EQ(fetcher->conversationSortIds(), (std::vector<int64_t>{120, 90, 70}));
  ASSERT_EQ(recorder->updates.size(), 2u);
  // Update 0 is the loaded page and update 1 the insert, whose old list must not contain the new
  // conversation yet.
  EXPECT_EQ(recorder->updates[1].before, (Conversations{a, b}));
  // Auto re-query is off: the insert only marked the data dirty.
  EXPECT_TRUE(fetcher->isDataDirty());
  EXPECT_EQ(syncers->count(), 0u);
  // An empty conversation is not shown, nor one of another group.
  fetcher->userClient_receivedNewConversation(
      client, conversation(130, KRMConversationTypeGroup, KRFConversationsGroupInbox, true));
  fetcher->userClient_receivedNewConversation(
      client, conversation(140, KRMConversationTypeGroup, KRFConversationsGroupArchive));
  EXPECT_EQ(fetcher->conversations().size(), 3u);
}

TEST_F(ConversationFetcherTest, ChangesOutsideThePageMarkDirtyOnceAndAutoRequeryRunsOneUpdate) {
  startClient();
  auto a = conversation(90), b = conversation(70), c = conversation(50);
  // An older page: neither end of the group is loaded.
  fetcher->queryConversationsFromSortId_queryType(100, 0);
  auto query = nextQuery();
  // No markers in this answer, so the fetcher has to assume that more conversations exist above 90
  // and below 50.
  answer(query, 0, {a, b, c});
  ASSERT_FALSE(fetcher->hasNewestConversation());
  ASSERT_EQ(recorder->updates.size(), 1u);

  // Above the page and below it: not inserted, the data is dirty.
  fetcher->userClient_conversationChangedMetadata(client, conversation(150));
  EXPECT_TRUE(fetcher->isDataDirty());
  // 10 is below the last loaded sort id, 50, and the oldest end is not loaded, so other
  // conversations could lie between them.
  fetcher->userClient_conversationChangedMetadata(client, conversation(10));
  fetcher->userClient_receivedNewConversation(client, conversation(160));
  EXPECT_EQ(fetcher->conversations(), (Conversations{a, b, c}));
  EXPECT_EQ(recorder->updates.size(), 1u);
  // Inside the page it is inserted at its place.
  auto inside = conversation(60);
  // 60 falls between the loaded 70 and 50, where the page is known to be complete, so its place is
  // certain: index 2.
  fetcher->userClient_conversationChangedMetadata(client, inside);
  EXPECT_EQ(fetcher->conversations(), (Conversations{a, b, inside, c}));

  // Gives a re-query the chance to start, to prove that dirty data alone starts none while the
  // setting is off.
  pumpMainQueue();
  EXPECT_EQ(syncers->count(), 0u);
  // The data is already dirty here, so switching the setting on is enough to start the query; no
  // further change is needed.
  fetcher->setShouldAutoRequeryOnDataChanges(true);
  auto requery = nextQuery();
  EXPECT_EQ(requery.sortId, std::optional<int64_t>(100)) << "the latest query again";
  pumpMainQueue();
  EXPECT_EQ(syncers->count(), 0u) << "one update for the whole burst";
  // The flag is cleared when the re-query starts: its answer is still being held at this point.
  EXPECT_FALSE(fetcher->isDataDirty());
}

TEST_F(ConversationFetcherTest, ConversationsThatLeaveTheGroupOrTheAccountAreRemoved) {
  startClient();
  auto a = conversation(90), b = conversation(70), c = conversation(50);
  loadNewestPage({a, b, c}, true);
  fetcher->userClient_leftConversation(client, b);
  EXPECT_EQ(fetcher->conversations(), (Conversations{a, c}));
  // 80 would fit between 90 and 50, but a merge only takes conversations out, so it must not be
  // inserted either.
  fetcher->userClient_mergedConversation(client, conversation(80));
  EXPECT_EQ(fetcher->conversations(), (Conversations{a, c})) << "one not in the list changes nothing";
  fetcher->userClient_prunedConversation(client, c);
  EXPECT_EQ(fetcher->conversations(), (Conversations{a}));
  // One update for the page and one for each of the two removals; the merge that matched nothing
  // told the delegate nothing.
  EXPECT_EQ(recorder->updates.size(), 3u);
}

TEST_F(ConversationFetcherTest, AClientNotYetInitializedRefusesWithCode11AndTheListStays) {
  // Both switches must be off before startClient makes the client from this factory, so that it
  // stays at or below the initializing state, as checked below.
  factory->startSucceeds = false;
  syncers->startSucceeds = false;
  startClient(false);
  ASSERT_LE(client->state(), KRMUserClient::kStateInitializing);
  fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
  // Marked dirty while the query is running, to check that its failure also clears the flag.
  fetcher->setIsDataDirty(true);
  // The refusal arrives through the main queue, so the state is polled rather than read right
  // after the call.
  EXPECT_TRUE(pumpMainQueueUntil([&] { return fetcher->queryState() == 0; }));
  EXPECT_TRUE(recorder->updates.empty()) << "a failed query is no update";
  ASSERT_EQ(recorder->failures.size(), 1u) << "but its end is told";
  EXPECT_EQ(recorder->failures[0].code, KRMPublicResultCode(11)) << "the refusal's public code";
  EXPECT_EQ(recorder->failures[0].stateWhenTold, 0) << "told once the query is over";
  EXPECT_FALSE(fetcher->isDataDirty());
  // The query was refused before it reached the syncer, so nothing was ever held.
  EXPECT_EQ(syncers->count(), 0u);
}

// The store's page comes first (code 1) while the server is asked; what
// the server says then ends the query, a failure as well as an answer.
TEST_F(ConversationFetcherTest, TheServersAnswerAfterTheStoresPageEndsTheQuery) {
  startClient();
  auto a = conversation(90), b = conversation(70);
  struct Case {
    const char* name;
    int32_t finalCode;
    Conversations finalPage, listAfter;
    size_t updates, failures;
  };
  // Both cases get one update from the store's page. An answer adds a second update and replaces
  // {a} with {a, b}; a failure adds none, keeps {a} on show and is counted under failures.
  const Case cases[] = {
      {"answered", 0, {newestMarker(), a, b}, {a, b}, 2, 0},
      {"failed", 3, {}, {a}, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one fetcher and one recorder, so both are emptied to keep the first case's
    // list and counts out of the second.
    fetcher->reset();
    recorder->updates.clear();
    recorder->failures.clear();
    fetcher->queryConversationsFromSortId_queryType(std::nullopt, 0);
    auto query = nextQuery();
    // The handler stays in `query` after this call, which is what allows the same query to be
    // answered a second time below.
    answer(query, 1, {newestMarker(), a});
    EXPECT_EQ(fetcher->conversations(), (Conversations{a})) << "the store's page is shown";
    EXPECT_EQ(fetcher->queryState(), 2) << "and the server is still asked";
    answer(query, k.finalCode, k.finalPage);
    EXPECT_EQ(fetcher->queryState(), 0);
    EXPECT_EQ(fetcher->conversations(), k.listAfter);
    EXPECT_EQ(recorder->updates.size(), k.updates);
    EXPECT_EQ(recorder->failures.size(), k.failures);
  }
}

TEST(ConversationFetcherPairTest, SimilarIndexPairs) {
  // Stand-in conversations: only the sort ids are read.
  auto make = [](std::vector<int64_t> sortIds) {
    Conversations list;
    for (int64_t sortId : sortIds) {
      KRMConversationRecord record;
      record.sortId = sortId;
      list.push_back(KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(
          {}, record, KRMConversationTypeGroup));
    }
    return list;
  };
  struct Case {
    std::vector<int64_t> oldIds, newIds;
    // The old list's index comes first, then the new one's: with old {9, 7, 5} and new {3} the
    // result is {2, 0}, pairing 5 with 3. An equal id is not required, and in the fourth case 8
    // pairs with the old 7 although 7 is in both lists.
    KRFIndexPair expected;
  } cases[] = {
      {{9, 7, 5}, {12, 9, 7}, {0, 1}},
      {{9, 7, 5}, {9, 7, 5}, {0, 0}},
      {{9, 7, 5}, {14, 13, 12}, {0, 2}},
      {{9, 7, 5}, {8, 7, 5}, {1, 0}},
      {{9, 7, 5}, {3}, {2, 0}},
      {{9}, {4}, {0, 0}},
  };
  for (const auto& c : cases) {
    // The call takes the new list before the old one, the reverse of the order in Case.
    auto pair = KRFConversationFetcher::
        latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
            make(c.newIds), make(c.oldIds), c.oldIds);
    EXPECT_EQ(pair, c.expected) << "case " << (&c - cases);
  }
  // An empty new list has nothing to pair with, which is reported as not found rather than as {0,
  // 0}.
  EXPECT_TRUE(KRFIndexPairIsNotFound(
      KRFConversationFetcher::
          latestSimilarConversationIndexPairWithNewConversations_andOldConversations_withOriginalSortIds(
              {}, make({1}), {1})));
}

}  // namespace
