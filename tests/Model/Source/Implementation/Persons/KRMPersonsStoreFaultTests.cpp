// The persons store under failing I/O: for every n, the n-th read, write
// or sync of a batch fails (an I/O error or a full disk). The failure is
// answered as a failure, never as success; once the disk is back the store
// opens with every committed batch whole and nothing of a failed one.
#include <gtest/gtest.h>

#include "PersonsTestSupport.h"
#include "tests/Model/Source/Implementation/Persistence/OpenedStore.h"
#include "tests/Support/FailingSqliteIo.h"

namespace persons_test {
namespace {

using rellix::test::FailingSqliteIo;

constexpr int kPersons = 25;

std::string personId(int batch, int i) { return std::to_string(batch * 1000 + i); }

std::vector<std::shared_ptr<CPBClientEntity>> batchOf(int batch) {
  std::vector<std::shared_ptr<CPBClientEntity>> entities;
  for (int i = 0; i < kPersons; ++i) {
    entities.push_back(entity(personId(batch, i), "Person " + personId(batch, i) + std::string(300, 'x')));
  }
  return entities;
}

class PersonsStoreFaultTest : public PersonsTest {
 protected:
  using Opened = rellix::test::OpenedStore<KRMPersonsStore>;
  // `version` 0 makes the tables of a new file.
  Opened open(const std::string& path, uint32_t version = KRMDataStoreVersion) {
    return rellix::test::openStore<KRMPersonsStore>(path, 3, version, [this](const auto& database) {
      return KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
          {}, account_, database);
    });
  }
  // Persons of `batch` in the file, read with SQLite itself.
  int64_t stored(const std::string& path, int batch) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const int64_t n = count(db, "SELECT COUNT(*) FROM persons WHERE persons_person_id >= '" + personId(batch, 0) +
                                    "' AND persons_person_id <= '" + personId(batch, kPersons - 1) + "'");
    sqlite3_close(db);
    return n;
  }
};

TEST_F(PersonsStoreFaultTest, EveryFailedCallOfABatchIsReportedAndLeavesTheStoreWhole) {
  const struct {
    FailingSqliteIo::Call call;
    FailingSqliteIo::Failure failure;
  } cases[] = {
      {FailingSqliteIo::Call::Write, FailingSqliteIo::Failure::DiskFull},
      {FailingSqliteIo::Call::Write, FailingSqliteIo::Failure::IoError},
      {FailingSqliteIo::Call::Sync, FailingSqliteIo::Failure::IoError},
      {FailingSqliteIo::Call::Read, FailingSqliteIo::Failure::IoError},
  };
  FailingSqliteIo io;
  int runs = 0;
  for (const auto& c : cases) {
    int failingRuns = 0;
    for (int64_t n = 1; n < 500; ++n) {
      SCOPED_TRACE(std::string(FailingSqliteIo::name(c.call)) + " " + std::to_string(n) +
                   (c.failure == FailingSqliteIo::Failure::DiskFull ? " full" : " ioerr"));
      const std::string path = home_.path() + "/fault-" + std::to_string(++runs) + ".sqlite";
      io.disarm();
      Opened first = open(path, 0);
      ASSERT_TRUE(first.store);
      ASSERT_TRUE(first.store->beginTransaction());
      ASSERT_EQ(first.store->insertOrReplaceEntitiesProto_suggestedType(batchOf(1), KRMSuggestedTypeNone), 0);
      ASSERT_TRUE(first.store->endTransaction());
      first.close();

      // The next run: open, write batch 2, read it back, with the n-th call failing.
      io.onlyFilesContaining(path);
      io.arm(c.call, n, c.failure);
      bool reportedSuccess = false;
      Opened second = open(path);
      if (second.store && second.store->beginTransaction()) {
        const int32_t rc = second.store->insertOrReplaceEntitiesProto_suggestedType(batchOf(2), KRMSuggestedTypeNone);
        const bool committed = second.store->endTransaction();
        KRMPersonsStore::PersonRef probe;
        const int32_t read = second.store->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId(personId(2, 7)), false, &probe);
        reportedSuccess = rc == 0 && committed;
        if (reportedSuccess && read == 0) {
          EXPECT_TRUE(probe) << "a read after a stored batch finds it";
        }
      }
      const int64_t failed = io.failures();
      second.close();
      io.disarm();

      // The disk is back: the file opens, batch 1 whole, batch 2 whole or absent.
      EXPECT_FALSE(second.database->inFatalErrorState()) << "a passing I/O error is no damage to the file";
      Opened after = open(path);
      ASSERT_TRUE(after.store) << "the store opens once the disk is back";
      after.close();
      EXPECT_EQ(stored(path, 1), kPersons) << "a committed batch was lost";
      const int64_t second_batch = stored(path, 2);
      EXPECT_TRUE(second_batch == 0 || second_batch == kPersons) << "half a batch: " << second_batch;
      if (reportedSuccess) {
        EXPECT_EQ(second_batch, kPersons) << "reported as stored but not there";
      }
      if (failed == 0) {
        EXPECT_TRUE(reportedSuccess) << "nothing failed, yet a failure was answered";
        break;  // n is past the calls the run makes
      }
      ++failingRuns;
    }
    EXPECT_GT(failingRuns, 0) << FailingSqliteIo::name(c.call) << ": no call was ever failed";
  }
}

}  // namespace
}  // namespace persons_test
