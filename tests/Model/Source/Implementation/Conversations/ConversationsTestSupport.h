// A fresh chat database per test with the conversations store on it, and
// raw SQLite reads for checks that do not go through the store.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/URL.h"
#include "tests/Support/TemporaryHome.h"

namespace conversations_test {

// Each test gets its own database file in its own folder, opened as new. A test can call close()
// and then open() with another version to run the store again on the same file.
class ConversationsStoreTest : public ::testing::Test {
 protected:
  // SQLite has to be initialized before the first database is opened, and the folder has to exist
  // before path() is used. Version 0 is passed for the new, still empty file.
  void SetUp() override {
    scratch_ = std::make_unique<rellix::test::TemporaryFolder>("krm-conversations");
    ASSERT_TRUE(KRMSqliteInitialize());
    open(0);
  }

  // The store and database are closed first, then blocks still waiting on the main queue run, and
  // the folder is deleted last, when nothing holds the file open.
  void TearDown() override {
    close();
    plat::pumpMainQueueUntilIdle();
    scratch_.reset();
  }

  std::string path() const { return scratch_->path() + "/chat.sqlite"; }

  // The database must be loaded before the store is built on it, and the store then prepares its
  // data starting from the stored version it is given.
  void open(uint32_t storedVersion) {
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path()), 3);
    ASSERT_TRUE(database_->load());
    store_ = KRMConversationsStore::initWithSqliteDatabase(database_);
    ASSERT_TRUE(store_->initializeDataStoreFromVersion(storedVersion));
  }

  // The store goes first because it works on the database. The null checks allow a second call, or
  // a call after SetUp stopped halfway.
  void close() {
    if (store_) store_->shutdownStore();
    store_.reset();
    if (database_) database_->shutdownSqlDB();
    database_.reset();
  }

  // Reads the first column of the first row. A statement that does not compile gives -1 and one
  // without a row gives -2, so neither can be taken for a real count of zero.
  int64_t count(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(database_->database(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
    int64_t value = -2;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }

  bool exec(const std::string& sql) const {
    return sqlite3_exec(database_->database(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 public:
  // A server conversation "id" with the given sort id, in the inbox.
  static KRMServerConversationValues serverConversation(const std::string& id, int64_t sortId, int32_t group = 0) {
    KRMServerConversationValues values;
    values.conversationId = KRMConversationId(id);
    values.conversationType = KRMConversationTypeGroup;
    values.state = 101;
    values.group = group;
    values.sortId = sortId;
    values.participantPersonIds = {"self", "other"};
    return values;
  }

  static KRMServerEventValues serverEvent(const std::string& id, int64_t timestamp, int32_t type = 1) {
    KRMServerEventValues values;
    values.eventId = id;
    values.timestamp = timestamp;
    values.eventType = type;
    values.advancesSortTimestamp = true;
    values.eventData = {0x0a, 0x01, 0x78};
    return values;
  }


 protected:
  // Expects the store to answer 0. On any other answer the failure is recorded and the test goes
  // on with whatever row id was filled in.
  KRMConversationRowId importConversation(const KRMServerConversationValues& values) {
    KRMConversationRowId rowId;
    bool isNew = false;
    EXPECT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(values, &rowId,
                                                                                                     &isNew),
              0);
    return rowId;
  }

  // Reads backwards from the largest possible sort id, so no event can lie beyond the starting
  // point, whatever bits its sort id carries. The limit of 100000 stands for "all" in these tests.
  std::vector<KRMEventRecord> allEvents(KRMConversationRowId conversationRowId) {
    std::vector<KRMEventRecord> events;
    EXPECT_EQ(store_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
                  conversationRowId, false, INT64_MAX, 100000, &events),
              0);
    return events;
  }

  std::unique_ptr<rellix::test::TemporaryFolder> scratch_;
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMConversationsStore> store_;
};

}  // namespace conversations_test
