// The conversations store under failing I/O: for every n, the n-th read,
// write or sync of a sync answer's import fails. The failure is answered as
// one; once the disk is back the store opens with the committed answer whole
// and the failed one, which spans two conversations, wholly there or absent.
#include <gtest/gtest.h>

#include "ConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/Persistence/OpenedStore.h"
#include "tests/Support/FailingSqliteSweep.h"

namespace conversations_test {
namespace {

using rellix::test::FailingSqliteIo;

constexpr int kEvents = 10;

KRMConversationPage page(const std::string& id, int64_t sortId, const std::string& eventPrefix, int events) {
  KRMConversationPage p;
  p.conversation = ConversationsStoreTest::serverConversation(id, sortId);
  for (int i = 0; i < events; ++i) {
    auto event = ConversationsStoreTest::serverEvent(eventPrefix + std::to_string(i), sortId + i);
    event.eventData = plat::Data(200, static_cast<uint8_t>(i));
    p.events.push_back(event);
  }
  return p;
}

using Opened = rellix::test::OpenedStore<KRMConversationsStore>;

Opened open(const std::string& path, uint32_t version = KRMDataStoreVersion) {
  return rellix::test::openStore<KRMConversationsStore>(path, 3, version, [](const auto& database) {
    return KRMConversationsStore::initWithSqliteDatabase(database);
  });
}

// What each import sweep starts from: a new store holding c1 with the
// events "a0" and on.
void storeFirstImport(const std::string& path) {
  Opened first = open(path, 0);
  ASSERT_TRUE(first.store);
  ASSERT_EQ(first.store->importConversationPages({page("c1", 1000, "a", kEvents)}), 0);
  first.close();
}

// Events of `conversationId` whose id starts with `prefix`, read with SQLite
// itself (-1 for a failed read).
int64_t eventsIn(const std::string& path, const std::string& conversationId, const std::string& prefix) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db,
                         "SELECT COUNT(*) FROM events JOIN conversations ON events_conversation_row_id = "
                         "conversations_row_id WHERE conversations_conversation_id = ? AND events_event_id LIKE ?",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, conversationId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, (prefix + "%").c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

class ConversationsStoreFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KRMSqliteInitialize()); }
  void TearDown() override { plat::pumpMainQueueUntilIdle(); }
  rellix::test::TemporaryFolder folder_{"krm-conversations-fault"};
};

TEST_F(ConversationsStoreFaultTest, EveryFailedCallOfAnImportIsReportedAndLeavesTheStoreWhole) {
  FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  sweep.setUp = storeFirstImport;
  sweep.run = [](const std::string& path) {
    Opened second = open(path);
    bool reportedSuccess = false;
    if (second.store) {
      // One answer with more of c1 and all of a new c2.
      const int32_t rc =
          second.store->importConversationPages({page("c1", 2000, "b", 5), page("c2", 3000, "c", kEvents)});
      KRMConversationsStore::ConversationRef c2;
      const int32_t read = second.store->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("c2"), false, &c2);
      reportedSuccess = rc == 0;
      if (reportedSuccess && read == 0) {
        EXPECT_TRUE(c2) << "a read after a stored import finds it";
      }
    }
    EXPECT_FALSE(second.database->inFatalErrorState()) << "a passing I/O error is no damage to the file";
    second.close();
    return reportedSuccess;
  };
  sweep.check = [](const std::string& path, bool reportedSuccess) {
    Opened after = open(path);
    ASSERT_TRUE(after.store) << "the store opens once the disk is back";
    after.close();
    EXPECT_EQ(eventsIn(path, "c1", "a"), kEvents) << "a committed import was lost";
    const int64_t more = eventsIn(path, "c1", "b");
    const int64_t fresh = eventsIn(path, "c2", "c");
    const bool whole = more == 5 && fresh == kEvents;
    const bool absent = more == 0 && fresh == 0;
    EXPECT_TRUE(whole || absent) << "half an import: " << more << " of c1, " << fresh << " of c2";
    if (reportedSuccess) {
      EXPECT_TRUE(whole) << "reported as stored but not there";
    }
  };
  rellix::test::sweepFailingIo(io, folder_.path(), sweep);
}

// Counts what the store tells its observer.
struct CountingObserver : KRMConversationsStoreObserver {
  void conversationsStore_changedEventRow(KRMConversationRowId, KRMEventRowId) override { ++changedEventRows; }
  int changedEventRows = 0;
};

// The import's first page echoes an event already stored, so a change is
// noted before the rest of the import fails: a failed import must tell the
// observer nothing of it (the row went back to what the observer knows),
// a stored one must tell it once.
TEST_F(ConversationsStoreFaultTest, AFailedImportTellsTheObserverNothingOfTheEchoItRolledBack) {
  FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  sweep.setUp = storeFirstImport;
  sweep.run = [](const std::string& path) {
    Opened second = open(path);
    bool reportedSuccess = false;
    if (second.store) {
      auto observer = std::make_shared<CountingObserver>();
      second.store->setStoreObserver(observer);
      // "a0" again (an echo of the stored row), then more of c1 and all of c2.
      KRMConversationPage echo = page("c1", 2000, "b", 5);
      echo.events.insert(echo.events.begin(), ConversationsStoreTest::serverEvent("a0", 1000));
      const int32_t rc = second.store->importConversationPages({echo, page("c2", 3000, "c", kEvents)});
      reportedSuccess = rc == 0;
      EXPECT_EQ(observer->changedEventRows, reportedSuccess ? 1 : 0)
          << (reportedSuccess ? "a stored echo was not told" : "a rolled-back echo was told");
    }
    second.close();
    return reportedSuccess;
  };
  sweep.check = [](const std::string& path, bool reportedSuccess) {
    EXPECT_EQ(eventsIn(path, "c1", "a"), kEvents);
    if (reportedSuccess) {
      EXPECT_EQ(eventsIn(path, "c2", "c"), kEvents);
    }
  };
  rellix::test::sweepFailingIo(io, folder_.path(), sweep);
}

}  // namespace
}  // namespace conversations_test
