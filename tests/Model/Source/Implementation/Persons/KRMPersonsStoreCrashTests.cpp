// A sync writing persons that is killed at random points must leave a table
// with every committed batch and nothing of an unfinished one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "PersonsTestSupport.h"
#include "tests/Support/KilledWriter.h"

namespace persons_test {
namespace {

constexpr int kPersonsPerBatch = 25;
constexpr int kKills = 10;

std::string personId(int batch, int i) { return std::to_string(batch * 1000 + i); }

// The writer: opens the store, goes on after the last batch it finds, and
// writes batch after batch in one transaction each, as a sync answer is
// written, telling the parent each batch it committed.
[[noreturn]] void runWriter(const std::string& path, const std::shared_ptr<KRMUserAccount>& account, uint32_t version,
                            int ackFd) {
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 3);
  if (!database->load()) _exit(2);
  auto store = KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
      {}, account, database);
  if (!store->initializeDataStoreFromVersion(version)) _exit(3);
  int batch = 0;
  for (;;) {
    KRMPersonsStore::PersonRef probe;
    if (store->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId(personId(batch + 1, 0)), false, &probe) != 0) _exit(4);
    if (!probe) break;
    ++batch;
  }
  for (;;) {
    ++batch;
    std::vector<std::shared_ptr<CPBClientEntity>> entities;
    for (int i = 0; i < kPersonsPerBatch; ++i) {
      entities.push_back(entity(personId(batch, i), "Person " + personId(batch, i) + std::string(200, 'x')));
    }
    if (!store->beginTransaction()) _exit(5);
    if (store->insertOrReplaceEntitiesProto_suggestedType(entities, KRMSuggestedTypeNone) != 0) _exit(6);
    if (!store->endTransaction()) _exit(7);
    rellix::test::acknowledgeCommit(ackFd, batch);
  }
}

class PersonsStoreCrashTest : public PersonsTest {
 protected:
  // Opens the table as the next start would: whole batches only.
  int verify(int acknowledged) {
    auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 3);
    EXPECT_TRUE(database->load());
    auto store = KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
        {}, account_, database);
    EXPECT_TRUE(store->initializeDataStoreFromVersion(KRMDataStoreVersion));
    const int64_t persons = count(database->database(), "SELECT COUNT(*) FROM persons WHERE persons_person_id != '100'");
    EXPECT_EQ(persons % kPersonsPerBatch, 0) << "part of a batch";
    const int stored = static_cast<int>(persons / kPersonsPerBatch);
    for (int batch = 1; batch <= stored; ++batch) {
      KRMPersonsStore::PersonRef last;
      EXPECT_EQ(store->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId(personId(batch, kPersonsPerBatch - 1)), false, &last), 0);
      EXPECT_TRUE(last) << "batch " << batch << " is not whole";
    }
    EXPECT_GE(stored, acknowledged) << "a committed batch was lost";
    EXPECT_LE(stored, acknowledged + 1);
    store->shutdownStore();
    database->shutdownSqlDB();
    return stored;
  }
};

TEST_F(PersonsStoreCrashTest, KilledSyncKeepsEveryCommittedBatchAndNothingElse) {
  rellix::test::KilledWriterRounds rounds;
  rounds.rounds = kKills;
  rounds.minDelayMicros = 3000;
  rounds.maxDelayMicros = 40000;
  // The first round makes the table from nothing; later ones reopen it.
  const int acknowledged = rellix::test::runKilledWriterRounds(
      rounds,
      [&](int round, int ackFd) { runWriter(databasePath(), account_, round == 0 ? 0 : KRMDataStoreVersion, ackFd); },
      [&](int acknowledgedSoFar) { return verify(acknowledgedSoFar); });
  EXPECT_GT(acknowledged, 0) << "the writer never committed a batch";
}

}  // namespace
}  // namespace persons_test
