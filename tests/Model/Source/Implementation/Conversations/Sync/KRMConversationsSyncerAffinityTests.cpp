// The syncer belongs to the sync queue like its store: an entry point
// called from anywhere else stops in Debug builds before it touches the
// store or the live objects, naming both contexts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationSyncInfo.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Foundation/URL.h"
#include "tests/Support/TemporaryHome.h"

namespace syncer_test {
namespace {

#if RELLIX_AFFINITY_CHECKS
// A syncer over its own store, made and opened on the sync queue, with no
// chat API behind it (it never goes online here).
class ConversationsSyncerAffinityDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    onSync([&] {
      database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home_.path() + "/affinity.sqlite"), 3);
      ASSERT_TRUE(database_->load());
      syncer_ = KRMConversationsSyncer::
          initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
              {}, database_, nullptr, nullptr, nullptr, nullptr,
              KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[affinity]"));
      ASSERT_TRUE(syncer_->initializeSyncerWithDataStoreFromVersion(0));
    });
    ASSERT_NE(syncer_, nullptr);
  }
  void TearDown() override {
    onSync([&] {
      syncer_.reset();
      if (database_) database_->shutdownSqlDB();
      database_.reset();
    });
  }
  static void onSync(const std::function<void()>& block) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { block(); });
  }

  rellix::test::TemporaryHome home_;
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMConversationsSyncer> syncer_;
};

TEST_F(ConversationsSyncerAffinityDeathTest, EntryPointsOffTheSyncQueueAbort) {
  const rellix::test::ChildFoldersInside children(home_.path());
  struct Case {
    std::string entry;
    std::function<void(KRMConversationsSyncer&)> call;
  };
  const std::vector<Case> cases = {
      {"performLocalEventsSync", [](KRMConversationsSyncer& s) { s.performLocalEventsSync(); }},
      {"pushedHistoryDeleted", [](KRMConversationsSyncer& s) { s.pushedHistoryDeleted(KRMConversationRowId(1)); }},
      {"localEventCreated",
       [](KRMConversationsSyncer& s) { s.localEventCreated(KRMConversationRowId(1), KRMEventRowId(1)); }},
      {"pruneConversationsIfEmpty", [](KRMConversationsSyncer& s) { s.pruneConversationsIfEmpty({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // From the test's own thread, and from a thread of no queue at all.
    EXPECT_DEATH(c.call(*syncer_), "KRMConversationsSyncer::" + c.entry +
                                       ".*belongs to serial queue 'syncQueue' but was called on main thread");
    EXPECT_DEATH(std::thread([&] { c.call(*syncer_); }).join(),
                 "KRMConversationsSyncer::" + c.entry + ".*belongs to serial queue 'syncQueue' but was called on thread");
  }
  // On its queue the same calls go through.
  onSync([&] {
    syncer_->pruneConversationsIfEmpty({});
    syncer_->performLocalEventsSync();
  });
}
#endif

}  // namespace
}  // namespace syncer_test
