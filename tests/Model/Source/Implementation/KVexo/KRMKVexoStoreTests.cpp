// The social-network store on a real SQLite file: person rows and their one
// live object, circles written whole, the sync info in the user defaults,
// and a writer killed in the middle of a sync.
#include <gtest/gtest.h>
#include <unistd.h>

#include "KVexoTestSupport.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Support/KilledWriter.h"
#include "tests/Support/TemporaryHome.h"

namespace kvexo_test {
namespace {

// Exercises the store against a real database file, mostly by writing through it and then reading
// back through the store or with plain SQL counts. The fixture opens the file, hands the database
// to a store and initialises it; tests that need to see what was really stored close both and open
// them again. The sync info test uses the user defaults and no database. The last test lets a
// separate process commit pages until it is killed, then reopens the file and compares its rows
// with the pages acknowledged. A database that fails to load comes back as null, which callers
// check before use.
std::shared_ptr<KRMSqliteDatabase> openDatabase(const std::string& path) {
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 4);
  return database->load() ? database : nullptr;
}

// Answers the first column of the first row, or -1 when the query yields no row, which cannot be
// mistaken for a real count of 0.
int64_t count(const std::shared_ptr<KRMSqliteDatabase>& database, const std::string& sql) {
  auto query = database->setupPreparedQuerySqlStatement(sql);
  query->startUsage();
  const int64_t n = query->next() ? query->int64FromColumn(0) : -1;
  query->endUsage();
  query->shutdownSqlStmt();
  return n;
}

class KVexoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { open(0); }
  void TearDown() override { close(); }
  // SetUp passes 0 for the new file, and the reopening tests pass 81 for a file already set up.
  // The store must be initialised before a test uses it, so both steps stay together here.
  void open(uint32_t version) {
    database_ = openDatabase(path());
    ASSERT_TRUE(database_);
    store_ = KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(owner_, {}, {}, database_);
    ASSERT_TRUE(store_->initializeDataStoreFromVersion(version));
  }
  // The store goes first because it uses the database that is shut down next. The null check lets
  // this run again after an earlier close or after an open that failed, as TearDown may do.
  void close() {
    store_.reset();
    if (database_) database_->shutdownSqlDB();
    database_.reset();
  }
  std::string path() const { return folder_.path() + "/KRMKVexoDataStore.sqllite"; }

  rellix::test::TemporaryFolder folder_{"kvexo-store"};
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMKVexoStore> store_;
};

TEST_F(KVexoStoreTest, WritingAPersonTwiceKeepsOneRowAndOneObjectUpdatedInPlace) {
  const std::vector<std::string> friends = {"f1"};
  const std::vector<std::string> both = {"f1", "f2"};
  std::shared_ptr<KRMKVexoPerson> first, second;
  ASSERT_EQ(store_->insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
                personData("7", "bo@example.com", "Bo", &friends), &first),
            0);
  ASSERT_EQ(store_->insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
                personData("7", "bo@example.com", "Bob", &both, "https://img.example/bob2.jpg"), &second),
            0);
  // This compares pointers: the second write must hand back the very object of the first, changed
  // in place, so holders of the old pointer see the new name.
  EXPECT_EQ(first, second);
  // The sync-side name changes at once, while displayName is checked only after the main queue has
  // been drained.
  EXPECT_EQ(second->syncDisplayName(), "Bob");
  EXPECT_EQ(count(database_, "SELECT COUNT(*) FROM kvexo_persons"), 1);
  // The screens' copy follows on the main queue.
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(second->displayName(), "Bob");
  EXPECT_EQ(second->circleFocusIds(), both);
  EXPECT_EQ(second->avatar()->avatarUrlSuffix(), "//img.example/bob2.jpg") << "the avatar follows the new photo";

  // Found by its obfuscated id from the cache, and from the row once the
  // object is gone.
  std::shared_ptr<KRMKVexoPerson> found;
  EXPECT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson("7", true, &found), 0);
  EXPECT_EQ(found, first);
  // All three references must go, since any one of them would keep the object alive and the
  // cache-only lookup below would still find it. That it then misses shows that the cache does not
  // own its persons.
  first.reset();
  second.reset();
  found.reset();
  // A miss is not an error: the code is still 0 and only the empty result tells the caller that
  // nothing was found.
  EXPECT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson("7", true, &found), 0);
  EXPECT_FALSE(found) << "a cache-only lookup reads no row";
  EXPECT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson("7", false, &found), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->syncDisplayName(), "Bob");
  EXPECT_EQ(found->circleFocusIds(), both);
}

TEST_F(KVexoStoreTest, MembershipsAndPhotoUrlsAsStored) {
  const std::vector<std::string> none;
  struct Case {
    const char* oid;
    const std::vector<std::string>* memberships;
    const char* photoUrl;
    const char* storedSuffix;
  } cases[] = {
      {"1", nullptr, "https://img.example/a.jpg", "//img.example/a.jpg"},
      {"2", &none, "http://img.example/b.jpg", "//img.example/b.jpg"},
      {"3", nullptr, "//img.example/c.jpg", "//img.example/c.jpg"},
      {"4", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    std::shared_ptr<KRMKVexoPerson> person;
    ASSERT_EQ(store_->insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
                  personData(c.oid, "", "P", c.memberships, c.photoUrl), &person),
              0);
  }
  // Reopening gives a new store with no live persons, so the lookups below have to build each
  // person from its row.
  close();
  open(81);
  for (const auto& c : cases) {
    std::shared_ptr<KRMKVexoPerson> person;
    ASSERT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(c.oid, false, &person), 0);
    ASSERT_TRUE(person) << c.oid;
    EXPECT_EQ(person->avatarUrlSuffix(), c.storedSuffix) << c.oid;
    ASSERT_TRUE(person->avatar());
    EXPECT_EQ(person->avatar()->avatarUrlSuffix(), c.storedSuffix) << c.oid;
    EXPECT_TRUE(person->circleFocusIds().empty()) << c.oid;
  }
  EXPECT_EQ(count(database_, "SELECT COUNT(*) FROM kvexo_persons WHERE kvexo_person_circle_focus_ids IS NULL"), 4);
}

TEST_F(KVexoStoreTest, AnEmailOnlyPersonIsNotFoundByObfuscatedIdInTheCache) {
  std::shared_ptr<KRMKVexoPerson> person, found;
  ASSERT_EQ(store_->insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
                personData("", "cy@example.com", "Cy", nullptr), &person),
            0);
  ASSERT_TRUE(person);
  EXPECT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson("cy@example.com", true, &found), 0);
  EXPECT_FALSE(found);
}

TEST_F(KVexoStoreTest, CirclesAreWrittenWholeAndHiddenMembersStayEmpty) {
  auto member = KRPBMemberId::message();
  member->setObfuscatedTerrelId("9");
  auto friends = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, {}, "f1", "Friends", KRMKVexoCircleTypeUserCircle, 0);
  friends->updateMemberIds({member});
  auto blocked = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, {}, "BLOCKED", "Blocked", KRMKVexoCircleTypeBlocked, KRMKVexoCirclePolicyCannotViewMembership);
  // Both circles are given the same member, so the difference after loading can come only from the
  // policy that hides the membership.
  blocked->updateMemberIds({member});
  ASSERT_EQ(store_->writeAllCircles({friends, blocked}), 0);
  // The second identical write must replace the first: appending would leave 4 rows instead of 2.
  ASSERT_EQ(store_->writeAllCircles({friends, blocked}), 0);
  EXPECT_EQ(count(database_, "SELECT COUNT(*) FROM kvexo_circles"), 2);

  std::vector<std::shared_ptr<KRMKVexoCircle>> loaded;
  ASSERT_EQ(store_->loadAllCircles(&loaded), 0);
  ASSERT_EQ(loaded.size(), 2u);
  // Circles are told apart by focus id, so the test does not depend on the order in which they
  // load.
  for (const auto& circle : loaded) {
    if (circle->focusId() == "f1") {
      EXPECT_EQ(circle->syncKVexoDisplayName(), "Friends");
      ASSERT_EQ(circle->memberIds().size(), 1u);
      EXPECT_EQ(circle->memberIds()[0]->obfuscatedTerrelId(), "9");
      EXPECT_EQ(circle->circleType(), KRMKVexoCircleTypeUserCircle);
    } else {
      EXPECT_EQ(circle->focusId(), "BLOCKED");
      EXPECT_TRUE(circle->memberIds().empty());
      EXPECT_EQ(circle->circlePolicies(), KRMKVexoCirclePolicyCannotViewMembership);
    }
  }
  // An empty list is a valid whole list and clears the table; it is not treated as nothing to do.
  ASSERT_EQ(store_->writeAllCircles({}), 0);
  EXPECT_EQ(count(database_, "SELECT COUNT(*) FROM kvexo_circles"), 0);
}

TEST(KVexoSyncInfo, KeepsItsFourValuesAcrossARestart) {
  rellix::test::TemporaryHome home;
  // The standard defaults are reset once the temporary home exists, so that values cached earlier
  // in the process do not leak into this test.
  plat::UserDefaults::resetStandardUserDefaults();
  const std::string key = "KRMKVexoSyncInfo[acct]";
  {
    auto info = KRMKVexoSyncInfo::initWithUserDefaultsKey(key);
    EXPECT_FALSE(info->syncStateToken());
    // With no token at all the sync counts as incomplete, unlike the empty token that is loaded
    // after a reset at the end of this test.
    EXPECT_FALSE(info->isSyncCompete());
    auto token = KTLVexoiDataSyncStateToken::object();
    token->setVersionKey(std::string("1"));
    token->setLastUpdateTimeMs(KTLNumber(12345LL));
    token->setSessionLastUpdateTimeMs(KTLNumber(67890LL));
    auto continuation = KTLVexoiDataContinuationToken::object();
    continuation->setPersonListStartIndex(KTLNumber(50));
    continuation->setXvxStartToken(std::string("memory only"));
    token->setContinuationToken(continuation);
    // The order matters: startNewSync marks a new sync, and storing a token with updateSyncInfo
    // clears that mark again.
    info->startNewSync();
    info->updateSyncInfo(token);
    EXPECT_FALSE(info->isNewSync());
    EXPECT_FALSE(info->isSyncCompete()) << "a continuation is a sync in progress";
  }
  // Plays the restart: the stored values survive it, so the next info object has to load them
  // instead of sharing memory with the first.
  plat::UserDefaults::resetStandardUserDefaults();
  {
    auto info = KRMKVexoSyncInfo::initWithUserDefaultsKey(key);
    auto token = info->syncStateToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->versionKey().value_or(""), "1");
    EXPECT_EQ(token->lastUpdateTimeMs()->longLongValue(), 12345);
    EXPECT_EQ(token->sessionLastUpdateTimeMs()->longLongValue(), 67890);
    ASSERT_TRUE(token->continuationToken());
    EXPECT_EQ(token->continuationToken()->personListStartIndex()->longLongValue(), 50);
    // Of the continuation only the start index is kept; the start token set above lives in memory
    // and is gone after the restart.
    EXPECT_FALSE(token->continuationToken()->xvxStartToken());
    // Completion follows the continuation: once it is removed and the token stored, the sync is
    // complete, until startNewSync makes it incomplete again without any change to the token here.
    token->setContinuationToken(nullptr);
    info->updateSyncInfo(token);
    EXPECT_TRUE(info->isSyncCompete());
    info->startNewSync();
    EXPECT_FALSE(info->isSyncCompete());
    info->reset();
  }
  plat::UserDefaults::resetStandardUserDefaults();
  {
    // After a reset the empty record loads as an empty token, not none.
    auto info = KRMKVexoSyncInfo::initWithUserDefaultsKey(key);
    ASSERT_TRUE(info->syncStateToken());
    EXPECT_FALSE(info->syncStateToken()->versionKey());
    EXPECT_TRUE(info->isSyncCompete());
  }
  plat::UserDefaults::resetStandardUserDefaults();
}

// ---- A writer killed mid-sync ----------------------------------------------

constexpr int kPersonsPerPage = 50;
constexpr int kKills = 8;

// Writes pages as the sync does (one transaction each), telling the parent
// each page it committed, until it is killed.
[[noreturn]] void runSyncWriter(const std::string& path, int ackFd) {
  auto database = openDatabase(path);
  if (!database) _exit(2);
  auto owner = std::make_shared<FakeOwner>();
  auto store = KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(owner, {}, {}, database);
  if (!store->initializeDataStoreFromVersion(81)) _exit(3);
  // Resumes after the pages already in the file: 150 rows give page 3, so the loop writes page 4
  // next. The division is exact only because pages are stored whole.
  int page = static_cast<int>(count(database, "SELECT COUNT(*) FROM kvexo_persons")) / kPersonsPerPage;
  const std::vector<std::string> circles = {"f1", "f2"};
  for (;;) {
    ++page;
    std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>> data;
    for (int i = 0; i < kPersonsPerPage; ++i) {
      // Ids run from page * 1000 to page * 1000 + 49, so page 4 holds 4000 to 4049 and no two
      // pages share an id that would replace a row.
      const std::string oid = std::to_string(page * 1000 + i);
      data.push_back(personData(oid, oid + "@example.com", std::string(200, 'n'), &circles, "https://img/" + oid));
    }
    std::vector<std::shared_ptr<KRMKVexoPerson>> persons;
    store->beginTransaction();
    const int32_t code = store->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(data, &persons);
    // endTransaction is evaluated first, so it runs even when the insert failed. _exit leaves
    // without running destructors or exit handlers, and codes 2, 3 and 4 tell which step failed.
    if (!store->endTransaction() || code != 0) _exit(4);
    // Must come after the commit: a page acknowledged earlier could be lost to the kill and would
    // look like a broken promise of the store.
    rellix::test::acknowledgeCommit(ackFd, page);
  }
}

TEST_F(KVexoStoreTest, AWriterKilledMidSyncKeepsEveryCommittedPage) {
  // SQLite connections must not be carried into another process, so the fixture's own is closed
  // before any writer starts.
  close();
  rellix::test::KilledWriterRounds rounds;
  rounds.rounds = kKills;
  rounds.minDelayMicros = 2000;
  rounds.maxDelayMicros = 40000;
  const int acknowledged = rellix::test::runKilledWriterRounds(
      rounds, [&](int, int ackFd) { runSyncWriter(path(), ackFd); },
      [&](int acknowledgedSoFar) {
        open(81);
        const int64_t rows = count(database_, "SELECT COUNT(*) FROM kvexo_persons");
        // Each page is one transaction, so a remainder means a torn one: 130 rows would be two
        // pages and 30 stray persons.
        EXPECT_EQ(rows % kPersonsPerPage, 0) << "part of a page";
        const int stored = static_cast<int>(rows / kPersonsPerPage);
        EXPECT_GE(stored, acknowledgedSoFar) << "a committed page was lost";
        // One page more than acknowledged is allowed, because the kill can fall between the commit
        // and its acknowledgement. With 2 acknowledged, 2 or 3 stored pages pass.
        EXPECT_LE(stored, acknowledgedSoFar + 1);
        for (int p = 1; p <= stored; ++p) {
          std::shared_ptr<KRMKVexoPerson> last;
          // Looks up the last person of each page, 1049 for page 1, and reads the row if no live
          // object exists. Together with the row count this shows that the pages present are the
          // expected ones.
          EXPECT_EQ(store_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(
                        std::to_string(p * 1000 + kPersonsPerPage - 1), false, &last),
                    0);
          EXPECT_TRUE(last) << "page " << p;
          if (!last) break;
          EXPECT_EQ(last->circleFocusIds().size(), 2u);
        }
        // Releases the file before the next round's writer opens it.
        close();
        return stored;
      });
  // Without this the test could pass on nothing: if every writer died before its first commit,
  // zero rows would satisfy all the checks above.
  EXPECT_GT(acknowledged, 0) << "the writer never committed a page";
  // Opens the file once more after the last kill, which also gives TearDown a store and database
  // to close.
  open(81);
}

}  // namespace
}  // namespace kvexo_test
