// Shared fixture of the SQLite layer's tests: a fresh folder per test, the
// library set up, failure lines captured, and raw SQLite access for checks.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/URL.h"
#include "tests/Support/TemporaryHome.h"

namespace persistence_test {

// Derived fixtures that override SetUp or TearDown must call these: SetUp before opening anything,
// TearDown after closing it.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<rellix::test::TemporaryFolder>("krm-persistence");
    folder_ = scratch_->path();
    ASSERT_TRUE(KRMSqliteInitialize());
    // The sink captures this fixture, so it has to be removed before the fixture goes away.
    KRCSetLogLineSinkForTesting([this](const std::string& line) { logLines_.push_back(line); });
  }

  void TearDown() override {
    KRCSetLogLineSinkForTesting(nullptr);
    // Runs main-queue work the test left behind, so that it does not spill into the next test.
    plat::pumpMainQueueUntilIdle();
    scratch_.reset();
  }

  std::string pathFor(const std::string& name) const { return folder_ + "/" + name; }
  plat::URL urlFor(const std::string& name) const { return plat::URL::fileURLWithPath(pathFor(name)); }

  // Returns the database even if loading failed: the failure is recorded, but the test continues.
  std::shared_ptr<KRMSqliteDatabase> openDatabase(const std::string& name = "store.sqlite") {
    auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(urlFor(name), 3);
    EXPECT_TRUE(database->load());
    return database;
  }

  size_t logLinesContaining(const std::string& text) const {
    // Counts matching lines, not matches: a line holding the text twice counts once.
    return static_cast<size_t>(std::count_if(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  // One value read with raw SQLite (independent of the layer under test).
  static std::string scalar(sqlite3* db, const std::string& sql) {
    // Reads the first column of the first row as text, so numbers compare as strings such as "1".
    // The bracketed placeholders keep a failed prepare, an empty result and a NULL apart.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "<prepare failed>";
    std::string value = "<no row>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // Copied before the finalize below, which frees the text.
      value = text ? text : "<null>";
    }
    sqlite3_finalize(stmt);
    return value;
  }

  std::unique_ptr<rellix::test::TemporaryFolder> scratch_;
  std::string folder_;
  std::vector<std::string> logLines_;
};

// A delegate that counts what it is told and where.
class RecordingDelegate : public KRMSqliteDatabaseDelegate {
 public:
  void sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) override {
    ++calls;
    // Once false, it stays false, so a single call off the main thread is not hidden by later
    // ones.
    onMainThread = onMainThread && plat::isMainThread();
    lastDatabase = database;
  }
  int calls = 0;
  bool onMainThread = true;
  std::shared_ptr<KRMSqliteDatabase> lastDatabase;
};

}  // namespace persistence_test
