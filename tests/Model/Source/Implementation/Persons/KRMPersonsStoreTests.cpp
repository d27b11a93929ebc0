// The persons store against its table: what each kind of write keeps, the
// suggestion order, the one live person per id, and the batched reads.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "PersonsTestSupport.h"
#include "Platform/Clock/Clock.h"

namespace persons_test {
namespace {

// Runs the persons store against a real SQLite file and checks both sides of it: the rows through
// plain SQL, and the live persons through the store's own calls. Every test starts with newly made
// tables that already hold the self person, id 100, so some statements leave that id out. Store
// calls answer 0 for success and hand results back through out parameters, where an empty result
// is a normal miss. Live persons are compared by pointer, since the store must give out one object
// per id for as long as somebody holds it.
class PersonsStoreTest : public PersonsTest {
 protected:
  // The base goes first because the path and the account come from it. The database must be loaded
  // before the store is built on it, and version 0 makes the store create its tables.
  void SetUp() override {
    PersonsTest::SetUp();
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 3);
    ASSERT_TRUE(database_->load());
    store_ = KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
        {}, account_, database_);
    ASSERT_TRUE(store_->initializeDataStoreFromVersion(0));
  }
  // Undoes SetUp in reverse: the store is shut down and released while its database is still open,
  // and the base goes last.
  void TearDown() override {
    store_->shutdownStore();
    store_.reset();
    database_->shutdownSqlDB();
    PersonsTest::TearDown();
  }
  // Hides the base class's count, which also takes a connection, so the call inside has to name
  // PersonsTest to reach it.
  int64_t count(const std::string& sql) { return PersonsTest::count(database_->database(), sql); }
  // Indexes start at 1. The tests read 0 for a person who is no longer suggested.
  int64_t suggestedIndex(const std::string& personId) {
    return count("SELECT persons_suggested_index FROM persons WHERE persons_person_id = '" + personId + "'");
  }
  int32_t write(const std::vector<std::shared_ptr<CPBClientEntity>>& entities, int32_t type) {
    return store_->insertOrReplaceEntitiesProto_suggestedType(entities, type);
  }

  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMPersonsStore> store_;
};

TEST_F(PersonsStoreTest, OpeningWritesTheSelfPersonAndCachesTheVeryObject) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM persons WHERE persons_person_id = '100' AND persons_person_type = 1"), 1);
  KRMPersonsStore::PersonRef person;
  // With the cache-only flag set, the answer has to come from memory, so equal pointers show that
  // the store cached its own self object and not a copy read from the row.
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("100"), true, &person), 0);
  EXPECT_EQ(person, store_->selfPerson());
  EXPECT_EQ(store_->selfPerson()->syncAvatarUrlSuffix(), "//photos.example/a/100/1/photo.jpg");
  // The unknown person: no id, an ordinary user, never stored.
  EXPECT_EQ(store_->unknownPerson()->personId().value(), "");
  EXPECT_EQ(store_->unknownPerson()->personType(), KRMPersonTypeOtherUser);
  EXPECT_FALSE(store_->unknownPerson()->syncIsPersisted());
}

TEST_F(PersonsStoreTest, EntityWritesKeepTheOneToOneFlagAndTheSuggestedIndex) {
  // An own-suggestions write numbers the entities by their place in the list, so Ann gets 1 and
  // Bob gets 2.
  ASSERT_EQ(write({entity("g1", "Ann One"), entity("2", "Bob Two")}, KRMSuggestedTypeOwn), 0);
  ASSERT_EQ(store_->updateHasOneToOneConversationWithPersonIds({KRMPersonId("1")}), 0);
  // The chat id's one leading "g" is not part of the person id.
  EXPECT_EQ(count("SELECT persons_has_one_to_one_conversation FROM persons WHERE persons_person_id = '1'"), 1);
  // Writes the same person again with no suggestion type. Replacing the whole row would lose the
  // flag and the index, so both are read again and must still be 1.
  ASSERT_EQ(write({entity("1", "Ann Renamed")}, KRMSuggestedTypeNone), 0);
  EXPECT_EQ(count("SELECT persons_has_one_to_one_conversation FROM persons WHERE persons_person_id = '1'"), 1);
  EXPECT_EQ(suggestedIndex("1"), 1);
  EXPECT_EQ(suggestedIndex("2"), 2);
  ASSERT_EQ(store_->prunedOneToOneConversationWithPersonId(KRMPersonId("1")), 0);
  EXPECT_EQ(count("SELECT persons_has_one_to_one_conversation FROM persons WHERE persons_person_id = '1'"), 0);
}

TEST_F(PersonsStoreTest, ANewSuggestionsListSkipsUnnamedEntitiesAndClearsOlderIndexes) {
  // Gives person 7 a place in an older list, so that the next list has something to clear.
  ASSERT_EQ(write({entity("7", "Old Suggestion")}, KRMSuggestedTypeOwn), 0);
  auto invalid = entity("9", "Invalid One");
  invalid->setInvalid(true);
  // Of the five entities only 1 and 3 are kept: 2 has an empty name, 9 is marked invalid and 4 has
  // no properties. Skipped ones use up no index, so 3 gets 2 and not 3.
  ASSERT_EQ(write({entity("1", "Ann"), entity("2", ""), entity("3", "Cid"), invalid, entityWithoutProperties("4")},
                  KRMSuggestedTypeOwn),
            0);
  EXPECT_EQ(suggestedIndex("1"), 1);
  EXPECT_EQ(suggestedIndex("3"), 2);
  EXPECT_EQ(suggestedIndex("7"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM persons WHERE persons_person_id IN ('2', '4', '9')"), 0);

  // Blocked persons are not suggested; suggestions for given persons keep the order.
  ASSERT_EQ(store_->updateIsBlocked_forPersonId(true, KRMPersonId("1")), 0);
  // Unlike an own-suggestions write, this type leaves the existing indexes alone, so person 3
  // keeps its place, and Eve does not join the list.
  ASSERT_EQ(write({entity("5", "Eve")}, KRMSuggestedTypeForPersons), 0);
  std::vector<KRMPersonsStore::PersonRef> suggested;
  ASSERT_EQ(store_->querySuggestedPersons(&suggested), 0);
  // Only person 3 is left: 1 is blocked, 7 lost its index to the newer list, and 5 was written
  // without a place in it.
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0]->personId().value(), "3");
}

TEST_F(PersonsStoreTest, OneLivePersonPerIdAndARowReadAgainOnceNobodyHoldsIt) {
  ASSERT_EQ(write({entity("1", "Ann")}, KRMSuggestedTypeNone), 0);
  KRMPersonsStore::PersonRef first, second;
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), false, &first), 0);
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), false, &second), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  const KRMPerson* old = first.get();
  // Both references must go, since either one alone would keep the person alive and the cache
  // would still find it.
  first.reset();
  second.reset();
  // A cache miss still answers 0 and leaves the out parameter empty, so the code alone does not
  // tell whether a person was found.
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), true, &first), 0);
  EXPECT_FALSE(first) << "nobody held it, so the cache let it go";
  // Without the cache-only flag the row is read and a new person is made from it. The second call
  // must then return that same object.
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), false, &first), 0);
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), false, &second), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  (void)old;
  EXPECT_TRUE(first->syncIsPersisted());
  EXPECT_EQ(first->syncDisplayName(), "Ann");

  // A partial person that arrives later is updated in place.
  KRMPersonsStore::PersonRef partial;
  // Makes a person for an id that has no row yet. The test keeps holding it, so the write below
  // has a live object to update.
  ASSERT_EQ(store_->partialPersonForPersonId_outPerson(KRMPersonId("8"), &partial), 0);
  EXPECT_FALSE(partial->syncIsPersisted());
  ASSERT_EQ(write({entity("8", "Hal Late")}, KRMSuggestedTypeNone), 0);
  KRMPersonsStore::PersonRef again;
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("8"), false, &again), 0);
  EXPECT_EQ(again, partial);
  // The sync values are right as soon as the write returns. Only the main-queue getter needs
  // settle().
  EXPECT_TRUE(partial->syncIsPersisted());
  EXPECT_EQ(partial->syncDisplayName(), "Hal Late");
  settle();
  EXPECT_EQ(partial->displayName(), "Hal Late");  // the main-queue copy follows
}

int countInQueries(void* counter, const char*) {
  ++*static_cast<int*>(counter);
  return 0;
}

TEST_F(PersonsStoreTest, BatchedLookUpsReadTenIdsAtATime) {
  std::vector<std::shared_ptr<CPBClientEntity>> entities;
  std::set<KRMPersonId> ids;
  for (int i = 1; i <= 23; ++i) {
    // Only odd ids get a row: 12 of the 23. The 11 even ones must come back as not found.
    if (i % 2) entities.push_back(entity(std::to_string(i), "P" + std::to_string(i)));
    ids.insert(KRMPersonId(std::to_string(i)));
  }
  ASSERT_EQ(write(entities, KRMSuggestedTypeNone), 0);
  int statements = 0;
  // SQLite calls this as each statement starts to run. The lambda captures nothing because the C
  // interface takes a plain function pointer, so the counter travels through the context argument.
  sqlite3_trace_v2(
      database_->database(), SQLITE_TRACE_STMT,
      [](unsigned, void* counter, void* statement, void*) -> int {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // Counts only the batched reads, so other statements on this connection do not change the
        // result.
        if (sql && std::string(sql).find("persons_person_id IN") != std::string::npos) {
          return countInQueries(counter, sql);
        }
        return 0;
      },
      &statements);
  std::set<KRMPersonId> notFound;
  std::map<KRMPersonId, KRMPersonsStore::PersonRef> found;
  ASSERT_EQ(store_->personsForPersonIds_outNotFoundPersonIds_outPersons(ids, &notFound, &found), 0);
  EXPECT_EQ(statements, 3);  // 10, 10 and 3
  EXPECT_EQ(found.size(), 12u);
  EXPECT_EQ(notFound.size(), 11u);
  EXPECT_EQ(notFound.count(KRMPersonId("2")), 1u);
  EXPECT_EQ(found.count(KRMPersonId("23")), 1u);
  // The row test ignores the memory cache: a live partial person still counts as missing.
  KRMPersonsStore::PersonRef partial;
  // Person 2 now lives in memory but still has no row.
  store_->partialPersonForPersonId_outPerson(KRMPersonId("2"), &partial);
  ASSERT_EQ(store_->findNonCachedPersonIds_outNotFoundPersonIds({KRMPersonId("1"), KRMPersonId("2")}, &notFound), 0);
  // The set still held 11 ids from the look-up before. Exactly one is left, so the call replaces
  // what it is given and does not add to it.
  EXPECT_EQ(notFound, (std::set<KRMPersonId>{KRMPersonId("2")}));
  // The trace points at a local counter, and TearDown goes on using the connection, so it has to
  // be removed before the test ends.
  sqlite3_trace_v2(database_->database(), 0, nullptr, nullptr);
}

TEST_F(PersonsStoreTest, StaleIdsAreThoseWrittenAtOrBeforeTheTimeAtMostAHundred) {
  std::vector<std::shared_ptr<CPBClientEntity>> entities;
  // The loop also passes id 100, the self person. The update below leaves that row out, so it
  // keeps the time of its real write.
  for (int i = 1; i <= 130; ++i) entities.push_back(entity(std::to_string(i), "P"));
  ASSERT_EQ(write(entities, KRMSuggestedTypeNone), 0);
  ASSERT_TRUE(exec(database_->database(),
                   "UPDATE persons SET persons_update_local_timestamp = 5 WHERE persons_person_id != '100'"));
  // Must follow the broad update, which would otherwise set this row back to 5.
  ASSERT_TRUE(exec(database_->database(),
                   "UPDATE persons SET persons_update_local_timestamp = 6 WHERE persons_person_id = '1'"));
  std::set<KRMPersonId> stale;
  ASSERT_EQ(store_->findStalePersonIdsForTimestamp_outStalePersonIds(5, &stale), 0);
  // Of 130 persons, number 1 is at 6 and number 100 kept its own time, so 128 qualify at 5 and the
  // limit cuts them to 100. The two missing ids are left out by their time, not by the limit.
  EXPECT_EQ(stale.size(), 100u);
  EXPECT_EQ(stale.count(KRMPersonId("1")), 0u);
  EXPECT_EQ(stale.count(KRMPersonId("100")), 0u);
  ASSERT_EQ(store_->findStalePersonIdsForTimestamp_outStalePersonIds(4, &stale), 0);
  // Asking for 4 finds nothing, as the other rows are at 5 or later, and the 100 ids from the call
  // before are gone from the set.
  EXPECT_TRUE(stale.empty());
}

TEST_F(PersonsStoreTest, SearchResultsAndPhoneParticipantsAreNeverStored) {
  auto transient = store_->transientPersonForEntityProto(entity("30", "Sam Search", 2));
  EXPECT_FALSE(transient->syncIsPersisted());
  EXPECT_EQ(transient->personType(), KRMPersonTypeOtherUser);
  KRMPersonsStore::PersonRef pstn, again;
  ASSERT_EQ(store_->pstnPersonFromJid_displayName_outPerson("room/phone1", "+1 555", &pstn), 0);
  // The same jid with another display name still gives the person already held: the jid alone
  // decides.
  ASSERT_EQ(store_->pstnPersonFromJid_displayName_outPerson("room/phone1", "other", &again), 0);
  EXPECT_EQ(pstn, again);
  EXPECT_EQ(pstn->personType(), KRMPersonTypePstn);
  EXPECT_FALSE(pstn->isKavoraUser());
  EXPECT_EQ(count("SELECT COUNT(*) FROM persons WHERE persons_person_id IN ('30', 'room/phone1')"), 0);
  std::set<KRMPersonId> notFound;
  std::map<KRMPersonId, KRMPersonsStore::PersonRef> found;
  ASSERT_EQ(store_->personsForPersonIds_outNotFoundPersonIds_outPersons({KRMPersonId("30")}, &notFound, &found), 0);
  // The search result is still alive here, yet the look-up does not find it, so transient persons
  // stay out of the shared cache as well as the table.
  EXPECT_TRUE(found.empty());
}

TEST_F(PersonsStoreTest, ABlockChangeReachesTheRowAndTheLivePerson) {
  ASSERT_EQ(write({entity("1", "Ann")}, KRMSuggestedTypeNone), 0);
  KRMPersonsStore::PersonRef person;
  // Held before the change, so the block has a live object to reach as well as the row.
  ASSERT_EQ(store_->personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonId("1"), false, &person), 0);
  ASSERT_EQ(store_->updateIsBlocked_forPersonId(true, KRMPersonId("1")), 0);
  EXPECT_EQ(count("SELECT persons_is_blocked FROM persons WHERE persons_person_id = '1'"), 1);
  settle();
  EXPECT_TRUE(person->isBlocked());
  // The block change touches only its own value; the name stays as it was.
  EXPECT_EQ(person->displayName(), "Ann");
}

TEST_F(PersonsStoreTest, SyncInfoMeasuresSecondsAndANewAccountIsDueAtOnce) {
  // Time moves only as the test tells it to, so the interval below can be checked to a hundredth
  // of a second.
  plat::ScopedVirtualClock clock;
  auto info = KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey());
  // Never fetched: the whole time since 1970.
  EXPECT_GT(info->timeIntervalSinceLastSuggestedContactsSync(), 1.5e9);
  info->didSyncSuggestedContacts();
  // Eight hours, 8 * 3600 seconds, pass without waiting.
  plat::VirtualClock::advanceSeconds(28800);
  EXPECT_NEAR(info->timeIntervalSinceLastSuggestedContactsSync(), 28800, 0.01);
  // Kept under the account's key and read back.
  auto reread = KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey());
  // A second object with the same key sees the new time, so didSyncSuggestedContacts() had already
  // stored it and did not just change its own field.
  EXPECT_EQ(reread->lastSuggestedContactsSyncTimestamp(), info->lastSuggestedContactsSyncTimestamp());
  EXPECT_EQ(reread->description(), "lastSuggSync: " + std::to_string(info->lastSuggestedContactsSyncTimestamp()));
  reread->reset();
  // Read through a third object, which shows that reset() clears the stored value and not only the
  // one in memory.
  EXPECT_EQ(KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey())->lastSuggestedContactsSyncTimestamp(), 0);
}

}  // namespace
}  // namespace persons_test
