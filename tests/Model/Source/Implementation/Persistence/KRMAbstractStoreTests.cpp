/*
 * Checks how a store starts from its stored version and how its row and object caches let go of
 * what they hold. NotesStore logs which hook the base class ran, and StoreOwner plays the caller
 * that deletes an outdated file, opens the database, initializes the store and then keeps the new
 * version. One test takes a single file through a first start, a current, a newer and an older
 * version, so each of its steps builds on the one before. The remaining tests call the base class
 * directly.
 */
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;

namespace {

TEST(KRMAbstractStoreVersionTest, MigrateActionByStoredVersion) {
  const struct {
    uint32_t stored;
    // Lists both neighbours of the current version, 80 and 82, and the extremes. 0 means nothing
    // is stored yet and needs no action, just like 81 itself.
    int32_t action;
  } cases[] = {{0, 0}, {81, 0}, {1, 1}, {40, 1}, {80, 1}, {82, 2}, {1000, 2}, {UINT32_MAX, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(KRMAbstractStore::migrateActionForCurrentVersion(c.stored), c.action) << c.stored;
  }
  // Pins the number that the table above is built around. When the version is raised, the boundary
  // cases have to move with it.
  EXPECT_EQ(KRMDataStoreVersion, 81u);
}

// A store with one table that records which hook ran.
class NotesStore : public KRMAbstractStore {
 public:
  static std::shared_ptr<NotesStore> make(std::shared_ptr<KRMSqliteDatabase> database) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    return std::shared_ptr<NotesStore>(new NotesStore(std::move(database)));
  }
  bool createDataStore() override {
    hooks += "create;";
    return sqliteDatabase()->execSqlStatement("CREATE TABLE notes (note_row_id INTEGER PRIMARY KEY, note_text TEXT)");
  }
  bool migrateDataStoreFromVersion(uint32_t version) override {
    hooks += "migrate " + std::to_string(version) + ";";
    return migrateSucceeds;
  }
  bool initializeDataStoreFromVersion(uint32_t version) override {
    // The base class has to go first: for version 0 it runs createDataStore, and SQLite cannot
    // prepare the count below before the notes table exists.
    if (!KRMAbstractStore::initializeDataStoreFromVersion(version)) return false;
    count_ = sqliteDatabase()->setupPreparedQuerySqlStatement("SELECT count(*) FROM notes");
    return count_ != nullptr;
  }
  void shutdownStore() override {
    if (count_) count_->shutdownSqlStmt();
  }
  int64_t noteCount() {
    count_->startUsage();
    // -1 stands for a query that gave no row, so a failed read is not taken for an empty table.
    const int64_t n = count_->next() ? count_->int64FromColumn(0) : -1;
    count_->endUsage();
    return n;
  }
  std::string hooks;
  bool migrateSucceeds = true;

 private:
  // The same affinity, 5, that StoreOwner gives the database.
  explicit NotesStore(std::shared_ptr<KRMSqliteDatabase> database) : KRMAbstractStore(std::move(database), 5) {}
  std::shared_ptr<KRMQuerySqliteStatement> count_;
};

// The owner's side of a store's start (the model root and the accounts
// do this): act on the stored version, open, initialize, keep 81.
class StoreOwner {
 public:
  explicit StoreOwner(std::string path) : path_(std::move(path)) {}
  std::shared_ptr<NotesStore> start() {
    if (KRMAbstractStore::migrateActionForCurrentVersion(storedVersion) == KRMMigrateActionRecreate) {
      auto old = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path_), 5);
      old->destroy();
      // Without this the store would be told the old version, 40 for example, and would not create
      // its table in the new file.
      storedVersion = 0;
    }
    auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path_), 5);
    if (!database->load()) return nullptr;
    auto store = NotesStore::make(database);
    if (!store->initializeDataStoreFromVersion(storedVersion)) return nullptr;
    // Reached only when every step has worked, so a failed start leaves the version as it was, or
    // at 0 once the old file is gone.
    storedVersion = KRMDataStoreVersion;
    return store;
  }
  static void stop(const std::shared_ptr<NotesStore>& store) {
    // The prepared statement goes before the connection, since SQLite cannot fully close a
    // connection that still has open statements.
    store->shutdownStore();
    store->sqliteDatabase()->shutdownSqlDB();
  }
  uint32_t storedVersion = 0;

 private:
  std::string path_;
};

class KRMAbstractStoreTest : public PersistenceTest {};

TEST_F(KRMAbstractStoreTest, StartsByStoredVersionStepByStep) {
  StoreOwner owner(pathFor("notes.sqlite"));
  // Nothing stored yet: created.
  auto store = owner.start();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->hooks, "create;");
  EXPECT_EQ(owner.storedVersion, 81u);
  // This row is the marker for the steps below: a count of 1 means the file was kept, 0 that it
  // was made anew.
  ASSERT_TRUE(store->sqliteDatabase()->execSqlStatement("INSERT INTO notes (note_text) VALUES ('kept')"));
  StoreOwner::stop(store);

  // Current: the file is used as it is, no hook runs.
  store = owner.start();
  ASSERT_NE(store, nullptr);
  // Each start makes a new store with an empty log, so the "create;" of the first start is not
  // carried over.
  EXPECT_EQ(store->hooks, "");
  EXPECT_EQ(store->noteCount(), 1);
  StoreOwner::stop(store);

  // Written by a newer release: the migration hook gets the version.
  owner.storedVersion = 82;
  store = owner.start();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->hooks, "migrate 82;");
  EXPECT_EQ(store->noteCount(), 1);
  StoreOwner::stop(store);

  // Older: deleted and created anew.
  owner.storedVersion = 40;
  store = owner.start();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->hooks, "create;");
  EXPECT_EQ(store->noteCount(), 0);
  EXPECT_EQ(owner.storedVersion, 81u);
  StoreOwner::stop(store);
}

TEST_F(KRMAbstractStoreTest, BaseHooksFailAndAffinityDefaultsToTheSyncQueue) {
  auto database = openDatabase();
  auto store = KRMAbstractStore::initWithSqliteDatabase(database);
  EXPECT_EQ(store->threadAffinity(), 3);
  EXPECT_EQ(store->sqliteDatabase(), database);
  // Version 81 needs no hook, so the bare base class succeeds. 0 calls for creating and 90 for
  // migrating, and the base versions of both hooks answer false.
  EXPECT_TRUE(store->initializeDataStoreFromVersion(81));
  EXPECT_FALSE(store->initializeDataStoreFromVersion(0));
  EXPECT_FALSE(store->initializeDataStoreFromVersion(90));
  EXPECT_EQ(KRMAbstractStore::initWithSqliteDatabase_threadAffinity(database, 4)->threadAffinity(), 4);
  EXPECT_TRUE(store->beginTransaction());
  EXPECT_TRUE(store->endTransaction());
}

TEST_F(KRMAbstractStoreTest, CachesHoldTheirObjectsWeakly) {
  auto store = KRMAbstractStore::initWithSqliteDatabase(openDatabase());
  auto row = std::make_shared<std::string>("row data");
  auto object = std::make_shared<std::string>("model object");
  store->cacheUpdateForRowId_rowData(-7, row);
  store->cacheUpdateForObjectId_object("obj", object);
  EXPECT_EQ(store->cacheReadForRowIdAs<std::string>(-7), row);
  EXPECT_EQ(store->cacheReadForObjectIdAs<std::string>("obj"), object);
  EXPECT_EQ(store->cacheReadForRowId(8), nullptr);

  // The test held the only strong reference, so the cache entry alone does not keep the object
  // alive.
  object.reset();
  EXPECT_EQ(store->cacheReadForObjectId("obj"), nullptr) << "a released object reads back as nil";
  // The test still holds row, so the null that follows comes from the delete and not from an
  // expired entry. The same goes for clearCache below.
  store->cacheDeleteForRowId(-7);
  EXPECT_EQ(store->cacheReadForRowId(-7), nullptr);
  store->cacheUpdateForRowId_rowData(1, row);
  store->clearCache();
  EXPECT_EQ(store->cacheReadForRowId(1), nullptr);
}

// A conditional delete leaves an entry that another object has taken over
// (a record replaced by a fresh one for the same row) and drops its own.
TEST_F(KRMAbstractStoreTest, ConditionalDeleteDropsOnlyItsOwnObject) {
  auto store = KRMAbstractStore::initWithSqliteDatabase(openDatabase());
  auto old = std::make_shared<std::string>("old record");
  auto fresh = std::make_shared<std::string>("fresh record");
  store->cacheUpdateForRowId_rowData(3, old);
  store->cacheUpdateForRowId_rowData(3, fresh);
  store->cacheUpdateForObjectId_object("c", fresh);
  // Both entries now hold fresh, so deletes that name old must leave them alone.
  store->cacheDeleteForRowId_ifRowData(3, old);
  store->cacheDeleteForObjectId_ifObject("c", old);
  EXPECT_EQ(store->cacheReadForRowIdAs<std::string>(3), fresh);
  EXPECT_EQ(store->cacheReadForObjectIdAs<std::string>("c"), fresh);
  store->cacheDeleteForRowId_ifRowData(3, fresh);
  store->cacheDeleteForObjectId_ifObject("c", fresh);
  store->cacheDeleteForObjectId_ifObject("missing", fresh);
  // The emptied slot takes a new entry, and that one is held weakly again: it is gone once old is
  // released.
  store->cacheUpdateForRowId_rowData(3, old);
  old.reset();
  EXPECT_EQ(store->cacheReadForRowId(3), nullptr);
  // fresh is still alive here, so only the conditional delete can have removed this entry.
  EXPECT_EQ(store->cacheReadForObjectId("c"), nullptr);
}

}  // namespace
