// The SQLite layer's own store under failing I/O: a store made at version
// 0, then a batch of notes in one transaction through a prepared statement.
// For every n the n-th read, write or sync of the reopen and the batch
// fails; the failure is answered as one, the same connection stores the next
// batch once the disk is back, and the store opens with the batches around
// the failure whole and the failed one whole or absent.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "PersistenceTestSupport.h"
#include "tests/Model/Source/Implementation/Persistence/OpenedStore.h"
#include "tests/Support/FailingSqliteSweep.h"

namespace persistence_test {
namespace {

constexpr int kNotes = 40;

class NotesStore : public KRMAbstractStore {
 public:
  static std::shared_ptr<NotesStore> make(std::shared_ptr<KRMSqliteDatabase> database) {
    return std::shared_ptr<NotesStore>(new NotesStore(std::move(database)));
  }
  bool createDataStore() override {
    return sqliteDatabase()->execSqlStatement("CREATE TABLE notes (note_batch INTEGER, note_text TEXT)");
  }
  bool initializeDataStoreFromVersion(uint32_t version) override {
    if (!KRMAbstractStore::initializeDataStoreFromVersion(version)) return false;
    insert_ = sqliteDatabase()->setupPreparedInsertSqlStatement("INSERT INTO notes (note_batch, note_text) VALUES (?, ?)");
    return insert_ != nullptr;
  }
  void shutdownStore() override {
    if (insert_) insert_->shutdownSqlStmt();
    insert_.reset();
  }
  // The whole batch in one transaction; true when every step succeeded.
  bool writeBatch(int batch) {
    bool ok = beginTransaction();
    for (int i = 0; i < kNotes && ok; ++i) {
      insert_->startUsage();
      insert_->bindInt_toColumn(batch, 0);
      insert_->bindString_toColumn(std::string(500, static_cast<char>('a' + i % 26)), 1);
      ok = insert_->insert() != -1;
      insert_->endUsage();
    }
    return endTransaction() && ok;
  }

 private:
  explicit NotesStore(std::shared_ptr<KRMSqliteDatabase> database) : KRMAbstractStore(std::move(database), 3) {}
  std::shared_ptr<KRMInsertSqliteStatement> insert_;
};

using Opened = rellix::test::OpenedStore<NotesStore>;

Opened open(const std::string& path, uint32_t version = KRMDataStoreVersion) {
  return rellix::test::openStore<NotesStore>(path, 3, version,
                                             [](const auto& database) { return NotesStore::make(database); });
}

class KRMAbstractStoreFaultTest : public PersistenceTest {
 protected:
  static int64_t notesOf(const std::string& path, int batch) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string value = scalar(db, "SELECT COUNT(*) FROM notes WHERE note_batch = " + std::to_string(batch));
    sqlite3_close(db);
    return std::atoll(value.c_str());
  }
};

TEST_F(KRMAbstractStoreFaultTest, EveryFailedCallOfABatchIsReportedAndLeavesTheStoreWhole) {
  rellix::test::FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  sweep.setUp = [](const std::string& path) {
    Opened first = open(path, 0);
    ASSERT_TRUE(first.store);
    ASSERT_TRUE(first.store->writeBatch(1));
    first.close();
  };
  sweep.run = [&io](const std::string& path) {
    Opened second = open(path);
    const bool ok = second.store && second.store->writeBatch(2);
    EXPECT_FALSE(second.database->inFatalErrorState()) << "a passing I/O error is no damage to the file";
    // The disk is back: the same connection stores the next batch, and
    // nothing of a failed one rides along with it.
    io.disarm();
    if (!second.store) {
      // The open itself failed: the retry opens again.
      second.close();
      second = open(path);
    }
    EXPECT_TRUE(second.store && second.store->writeBatch(3)) << "a batch after the failure was refused";
    second.close();
    return ok;
  };
  sweep.check = [](const std::string& path, bool reportedSuccess) {
    Opened after = open(path);
    ASSERT_TRUE(after.store) << "the store opens once the disk is back";
    after.close();
    EXPECT_EQ(notesOf(path, 1), kNotes) << "a committed batch was lost";
    EXPECT_EQ(notesOf(path, 3), kNotes) << "the batch after the failure was lost";
    const int64_t second = notesOf(path, 2);
    EXPECT_TRUE(second == 0 || second == kNotes) << "half a batch: " << second;
    if (reportedSuccess) {
      EXPECT_EQ(second, kNotes) << "reported as stored but not there";
    }
  };
  rellix::test::sweepFailingIo(io, folder_, sweep);
}

}  // namespace
}  // namespace persistence_test
