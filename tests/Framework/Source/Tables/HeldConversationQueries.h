// A real user client whose conversations syncer holds every query until the
// test answers it, for the conversation fetcher and the list sources built
// on it: conversations made with a sort id, group and first event, the
// paging markers, and answering a held query from the main queue.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace rellix::test {

class FakeClientRoot : public FakeAccountRoot, public KRMUserClientRoot {
 public:
  using FakeAccountRoot::FakeAccountRoot;
  plat::Data deviceToken() const override { return {}; }
  std::vector<std::string> capabilities() const override { return {}; }
  void resetUserClient(const std::shared_ptr<KRMUserClient>&) override {}
  void raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t) override {}
  void raiseObservationReceivedUpgradeState_upgradeUrl(int32_t, const std::string&) override {}
  void raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>&,
                                                      const std::shared_ptr<KRMUserClient>&) override {}
  void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>&) override {}
  void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>&) override {}
  void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>&) override {}
  void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>&) override {}
  void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>&) override {}
  void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>&) override {}
  void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>&) override {}
  void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>&) override {}
  void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>&, int32_t) override {}
};

// Holds the conversation queries (asked on the sync queue) for the test to
// answer from the main queue.
class HeldQueriesSyncers : public FakeSyncers {
 public:
  using Handler = KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>>;
  struct Query {
    std::optional<int64_t> sortId;
    int32_t group = 0, queryType = 0;
    uint32_t maxResults = 0;
    Handler handler;
  };
  void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      Handler handler) override {
    std::lock_guard<std::mutex> lock(queriesMutex);
    queries.push_back({sortId, group, queryType, maxResults, std::move(handler)});
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(queriesMutex);
    return queries.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(queriesMutex);
    queries.clear();
  }
  Query take() {
    std::lock_guard<std::mutex> lock(queriesMutex);
    Query query = std::move(queries.front());
    queries.pop_front();
    return query;
  }
  // The oldest held query of a group (its order among the others kept).
  std::optional<Query> takeForGroup(int32_t group) {
    std::lock_guard<std::mutex> lock(queriesMutex);
    for (auto it = queries.begin(); it != queries.end(); ++it)
      if (it->group == group) {
        Query query = std::move(*it);
        queries.erase(it);
        return query;
      }
    return std::nullopt;
  }
  std::mutex queriesMutex;
  std::deque<Query> queries;
};

// The account and its client, and the conversations a test answers with.
class HeldQueriesClient {
 public:
  using Conversations = std::vector<std::shared_ptr<KRMConversation>>;
  HeldQueriesClient() {
    plat::UserDefaults::resetStandardUserDefaults();
    root = std::make_shared<FakeClientRoot>(home.path() + "/data");
    factory = std::make_shared<FakePartsFactory>();
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(makeAuthentication("a@example.com", "rt1"), root);
    factory->partsFor("a@example.com").syncers = syncers;
  }
  ~HeldQueriesClient() {
    if (client) client->goOfflineWithShutdown(true);
    drainModelQueues();
    client.reset();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  bool startClient(bool waitForInitialized = true) {
    client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
    return !waitForInitialized ||
           pumpMainQueueUntil([&] { return client->state() >= KRMUserClient::kStateInitialized; });
  }
  // A conversation of a group with a sort id; `empty` ones have no event.
  std::shared_ptr<KRMConversation> conversation(int64_t sortId, int32_t type = KRMConversationTypeGroup,
                                                int32_t group = KRFConversationsGroupInbox, bool empty = false,
                                                int32_t state = 0) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(++rowIds);
    record.conversationId = KRMConversationId("c" + std::to_string(rowIds));
    record.group = group;
    record.sortId = sortId;
    if (state) record.state = state;
    auto made = KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(client, record, type);
    if (!empty) {
      KRMEventRecord event;
      event.rowId = KRMEventRowId(rowIds);
      event.eventType = KRMConversationEventTypeChat;
      event.state = 201;
      made->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(
          nullptr, KRMConversationEventFromEventRecord(event, made, nullptr, nullptr), 0);
    }
    return made;
  }
  std::shared_ptr<KRMConversation> newestMarker() { return conversation(0, KRMConversationTypeNewestMarker); }
  std::shared_ptr<KRMConversation> oldestMarker() { return conversation(0, KRMConversationTypeOldestMarker); }
  HeldQueriesSyncers::Query nextQuery() {
    EXPECT_TRUE(pumpMainQueueUntil([&] { return syncers->count() > 0; }));
    return syncers->count() ? syncers->take() : HeldQueriesSyncers::Query{};
  }
  std::optional<HeldQueriesSyncers::Query> nextQueryForGroup(int32_t group) {
    std::optional<HeldQueriesSyncers::Query> found;
    EXPECT_TRUE(pumpMainQueueUntil([&] { return (found = syncers->takeForGroup(group)).has_value(); }))
        << "no query of group " << group;
    return found;
  }
  void answer(HeldQueriesSyncers::Query& query, int32_t code, Conversations page) {
    ASSERT_TRUE(query.handler);
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { query.handler(code, page); });
    pumpMainQueue();
  }
  // Answers a held query of a page with its end markers around it.
  // Made afresh rather than inserted at the front: g++ 12 at -O3 takes an
  // insert into a page of a list's size for a read past its end (a false
  // -Warray-bounds).
  void answerPage(HeldQueriesSyncers::Query& query, Conversations page, bool newest = true, bool oldest = false) {
    Conversations full;
    full.reserve(page.size() + 2);
    if (newest) full.push_back(newestMarker());
    for (auto& conversation : page) full.push_back(std::move(conversation));
    if (oldest) full.push_back(oldestMarker());
    answer(query, 0, std::move(full));
  }

  TemporaryHome home;
  std::shared_ptr<FakeClientRoot> root;
  std::shared_ptr<FakePartsFactory> factory;
  std::shared_ptr<HeldQueriesSyncers> syncers = std::make_shared<HeldQueriesSyncers>();
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMUserClient> client;
  int64_t rowIds = 0;
};

}  // namespace rellix::test
