// A sync writing persons that is killed at random points must leave a table
// with every committed batch and nothing of an unfinished one.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "PersonsTestSupport.h"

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
    if (store->personFromPersonId_cacheOnlyLookup_outPerson(personId(batch + 1, 0), false, &probe) != 0) _exit(4);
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
    if (write(ackFd, &batch, sizeof batch) != sizeof batch) _exit(8);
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
      EXPECT_EQ(store->personFromPersonId_cacheOnlyLookup_outPerson(personId(batch, kPersonsPerBatch - 1), false, &last), 0);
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
  std::mt19937 random(20261227);
  std::uniform_int_distribution<int> delayMicros(3000, 40000);
  int acknowledged = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      runWriter(databasePath(), account_, kill == 0 ? 0 : KRMDataStoreVersion, fds[1]);
    }
    ::close(fds[1]);
    // Killed at a random point after the round's first commit, so each
    // round gets somewhere however slow the machine is.
    pollfd first{fds[0], POLLIN, 0};
    if (::poll(&first, 1, 30000) == 1) {
      int batch = 0;
      if (read(fds[0], &batch, sizeof batch) == sizeof batch) acknowledged = batch;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
    int batch = 0;
    while (read(fds[0], &batch, sizeof batch) == sizeof batch) acknowledged = batch;
    ::close(fds[0]);
    acknowledged = verify(acknowledged);
  }
  EXPECT_GT(acknowledged, 0) << "the writer never committed a batch";
}

}  // namespace
}  // namespace persons_test
