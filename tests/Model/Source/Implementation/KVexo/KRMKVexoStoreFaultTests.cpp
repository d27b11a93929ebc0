// The social-network store under failing I/O, written as its syncer writes
// it: a page of people in one transaction, then the whole circle list in
// another. For every n the n-th read, write or sync of that run fails; the
// failure is answered as one, and once the disk is back the store opens with
// the people and circles stored before whole, and the new ones whole or
// absent: never a circle list half replaced.
#include <gtest/gtest.h>

#include "KVexoTestSupport.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Dispatch/MainLoop.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Model/Source/Implementation/Persistence/OpenedStore.h"
#include "tests/Support/FailingSqliteSweep.h"
#include "tests/Support/TemporaryHome.h"

namespace kvexo_test {
namespace {

using rellix::test::FailingSqliteIo;

// Repeats one store write with a different SQLite read, write or sync failing each time, then
// checks what the file holds. The sweep's setUp stores batch 1 (12 people, circles f1 and f2), run
// adds batch 2 (12 more people, circles f1 to f3) while a call fails, and check reopens the file
// and counts. The ids of the two batches differ in their first digit, which is how check tells old
// rows from new. The write helper answers true only if each of its steps succeeded, and check
// holds the file to that answer.
constexpr int kPeople = 12;

using Opened = rellix::test::OpenedStore<KRMKVexoStore>;

class KVexoStoreFaultTest : public ::testing::Test {
 protected:
  // SQLite must be initialised before the test body builds its FailingSqliteIo: initialising puts
  // SQLite's own file system back in front, and the failing one would then be bypassed.
  void SetUp() override { ASSERT_TRUE(KRMSqliteInitialize()); }
  void TearDown() override { plat::MainLoop::drainMainQueue(); }

  // Version 0 is passed for a new file; the default serves the later opens of a file the store has
  // already set up.
  Opened open(const std::string& path, uint32_t version = KRMDataStoreVersion) {
    return rellix::test::openStore<KRMKVexoStore>(path, 4, version, [this](const auto& database) {
      return KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(owner_, {}, {}, database);
    });
  }

  std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>> page(int batch) {
    const std::vector<std::string> circles = {"f" + std::to_string(batch)};
    std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>> people;
    for (int i = 0; i < kPeople; ++i) {
      // Batch 1 gets the ids 1000 to 1011 and batch 2 gets 2000 to 2011. Compared as text, the
      // first group sorts before '2' and the second after it, and the queries in check rely on
      // that.
      const std::string oid = std::to_string(batch * 1000 + i);
      people.push_back(personData(oid, oid + "@example.com", "Person " + oid + std::string(200, 'x'), &circles));
    }
    return people;
  }

  // Circles "f1".."f<count>", each holding a member of its own.
  std::vector<std::shared_ptr<KRMKVexoCircle>> circles(int count) {
    std::vector<std::shared_ptr<KRMKVexoCircle>> list;
    for (int i = 1; i <= count; ++i) {
      auto circle = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
          owner_, {}, "f" + std::to_string(i), "Circle " + std::to_string(i) + std::string(300, 'y'),
          KRMKVexoCircleTypeUserCircle, 0);
      auto member = KRPBMemberId::message();
      member->setObfuscatedTerrelId(std::to_string(i * 1000));
      circle->updateMemberIds({member});
      list.push_back(circle);
    }
    return list;
  }

  // Both writes as the syncer makes them; true when each step answered success.
  bool write(Opened& o, int batch, int circleCount) {
    std::vector<std::shared_ptr<KRMKVexoPerson>> written;
    bool ok = o.store->beginTransaction();
    ok = o.store->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(page(batch), &written) == 0 && ok;
    // The call stands before `&& ok` so that it runs even after a failed insert; with the operands
    // swapped, the transaction would be left open. An earlier failure still keeps the answer
    // false.
    ok = o.store->endTransaction() && ok;
    ok = o.store->beginTransaction() && ok;
    ok = o.store->writeAllCircles(circles(circleCount)) == 0 && ok;
    ok = o.store->endTransaction() && ok;
    return ok;
  }

  static int64_t count(const std::shared_ptr<KRMSqliteDatabase>& database, const std::string& sql) {
    auto query = database->setupPreparedQuerySqlStatement(sql);
    query->startUsage();
    // No COUNT(*) yields -1, so a query that gives no row fails the comparisons with 0 and 12
    // instead of passing as an empty table.
    const int64_t n = query->next() ? query->int64FromColumn(0) : -1;
    query->endUsage();
    query->shutdownSqlStmt();
    return n;
  }

  rellix::test::TemporaryFolder folder_{"kvexo-store-fault"};
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
};

TEST_F(KVexoStoreFaultTest, EveryFailedCallOfASyncWriteIsReportedAndLeavesPeopleAndCirclesWhole) {
  FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  sweep.setUp = [&](const std::string& path) {
    Opened first = open(path, 0);
    ASSERT_TRUE(first.store);
    ASSERT_TRUE(write(first, 1, 2));
    first.close();
  };
  sweep.run = [&](const std::string& path) {
    Opened second = open(path);
    // Opening is under the sweep as well: if it yields no store, the run reports failure and write
    // is not called.
    bool ok = second.store && write(second, 2, 3);
    if (ok) {
      std::shared_ptr<KRMKVexoPerson> found;
      std::vector<std::shared_ptr<KRMKVexoCircle>> loaded;
      // A failure in these read-backs turns the answer false after both transactions have ended,
      // so check must accept the new data even when failure was reported.
      ok = second.store->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson("2005", false, &found) == 0 &&
           second.store->loadAllCircles(&loaded) == 0;
    }
    second.close();
    return ok;
  };
  sweep.check = [&](const std::string& path, bool reportedSuccess) {
    Opened after = open(path);
    ASSERT_TRUE(after.store) << "the store opens once the disk is back";
    EXPECT_EQ(count(after.database, "SELECT COUNT(*) FROM kvexo_persons WHERE kvexo_person_obfuscated_terrel_id < '2'"),
              kPeople)
        << "stored people were lost";
    const int64_t people =
        count(after.database, "SELECT COUNT(*) FROM kvexo_persons WHERE kvexo_person_obfuscated_terrel_id >= '2'");
    EXPECT_TRUE(people == 0 || people == kPeople) << "half a page of people: " << people;
    std::vector<std::shared_ptr<KRMKVexoCircle>> loaded;
    EXPECT_EQ(after.store->loadAllCircles(&loaded), 0);
    // People and circles are judged apart because they were written in separate transactions: 12
    // new people beside the 2 old circles is a valid outcome.
    EXPECT_TRUE(loaded.size() == 2 || loaded.size() == 3) << "a circle list half replaced: " << loaded.size();
    for (const auto& circle : loaded) {
      EXPECT_EQ(circle->memberIds().size(), 1u) << circle->focusId();
    }
    if (reportedSuccess) {
      EXPECT_EQ(people, kPeople) << "reported as stored but not there";
      EXPECT_EQ(loaded.size(), 3u) << "reported as stored but not there";
    }
    after.close();
  };
  rellix::test::sweepFailingIo(io, folder_.path(), sweep);
}

}  // namespace
}  // namespace kvexo_test
