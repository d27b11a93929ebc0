// The insert-or-update statements against a plain in-memory model of the
// table under random writes and patches.
#include <map>
#include <optional>
#include <random>

#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "PersistenceTestSupport.h"

using persistence_test::PersistenceTest;

namespace {

// One expected table row. An empty optional stands for SQL NULL, so a stored zero or empty text
// stays distinct from no value. The defaulted comparison includes rowId, so a row that was deleted
// and inserted again under a new id would not match.
struct ModelRow {
  int64_t rowId = 0;
  std::optional<std::string> body;
  std::optional<int64_t> count;
  std::optional<plat::Data> blob;
  bool operator==(const ModelRow&) const = default;
};

class KRMInsertOrUpdateModelTest : public PersistenceTest {};

// Applies each step to the statement and to the map, then reads the whole table back and compares.
// The fixed seed repeats the same sequence on each run, so a step number in a failure message can
// be reproduced.
TEST_F(KRMInsertOrUpdateModelTest, RandomWritesAndPatchesMatchAPlainModel) {
  auto database = openDatabase();
  ASSERT_TRUE(database->execSqlStatement(
      "CREATE TABLE rows (row_id INTEGER PRIMARY KEY, row_key TEXT UNIQUE, row_body TEXT, row_count INTEGER,"
      " row_blob BLOB)"));
  const std::vector<std::string> others = {"row_body", "row_count", "row_blob"};
  auto full = database->setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
      "rows", "row_id", {"row_key"}, {}, others);
  auto patch =
      database->setupPreparedPartiallyBoundInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
          "rows", "row_id", {"row_key"}, {}, others);
  auto all = database->setupPreparedQuerySqlStatement("SELECT row_key, row_id, row_body, row_count, row_blob FROM rows");
  ASSERT_TRUE(full && patch && all);

  std::map<std::string, ModelRow> model;
  std::mt19937 random(81);
  for (int step = 0; step < 600; ++step) {
    // With 600 steps over at most 40 keys, most steps hit an existing row, so updates are tested
    // far more than inserts.
    const std::string key = "k" + std::to_string(random() % 40);
    const bool isPatch = random() % 2 == 0;
    KRMInsertOrUpdateSqliteStatement& statement = isPatch ? *patch : *full;
    const bool existed = model.count(key) != 0;
    // A patch must leave unbound columns as they were, so the expectation starts from the stored
    // row. For a new key it starts with every column NULL.
    ModelRow expected = existed ? model[key] : ModelRow{};
    statement.startUsage();
    statement.bindString_toColumn(key, 0);
    // A full write binds every column (NULL included); a patch a random few.
    for (uint32_t column = 1; column <= 3; ++column) {
      if (isPatch && random() % 2 == 0) {
        if (!existed) {
          if (column == 1) expected.body.reset();
          if (column == 2) expected.count.reset();
          if (column == 3) expected.blob.reset();
        }
        continue;
      }
      const bool null = random() % 4 == 0;
      if (column == 1) {
        expected.body = null ? std::nullopt : std::optional<std::string>("body " + std::to_string(step));
        statement.bindString_toColumn(expected.body, 1);
      } else if (column == 2) {
        expected.count = null ? std::nullopt : std::optional<int64_t>(step * 1000003LL);
        if (expected.count) statement.bindInt64_toColumn(*expected.count, 2);
        else statement.bindNullToColumn(2);
      } else {
        expected.blob = null ? std::nullopt : std::optional<plat::Data>(plat::Data(1 + step % 5, uint8_t(step)));
        // The null case passes a default span, and the read-back below expects it to come back as
        // no value.
        statement.bindBlob_toColumn(expected.blob ? std::span<const uint8_t>(*expected.blob) : std::span<const uint8_t>(), 3);
      }
    }
    const int64_t rowId = statement.insertOrUpdate();
    ASSERT_GT(rowId, 0) << "step " << step;
    // Has to be asked before endUsage, which resets the outcome of the use.
    EXPECT_EQ(statement.wasInsert(), !existed) << "step " << step;
    statement.endUsage();
    if (existed) {
      EXPECT_EQ(rowId, expected.rowId) << "step " << step;
    }
    // For a new key SQLite picks the id, so the model adopts it here and holds later writes to it.
    expected.rowId = rowId;
    model[key] = expected;
  }

  std::map<std::string, ModelRow> stored;
  all->startUsage();
  while (all->next()) {
    ModelRow row;
    row.rowId = all->int64FromColumn(1);
    row.body = all->stringFromColumn(2);
    // int64FromColumn gives a plain integer that cannot express NULL, so the column type is
    // checked first and the optional stays empty.
    if (all->typeOfColumn(3) != SQLITE_NULL) row.count = all->int64FromColumn(3);
    row.blob = all->blobFromColumn(4);
    stored[*all->stringFromColumn(0)] = row;
  }
  all->endUsage();
  // The loop below only visits keys of the model, so the size check is what catches extra rows in
  // the table.
  EXPECT_EQ(stored.size(), model.size());
  for (const auto& [key, row] : model) {
    ASSERT_EQ(stored.count(key), 1u) << key;
    EXPECT_TRUE(stored[key] == row) << key;
  }
  full->shutdownSqlStmt();
  patch->shutdownSqlStmt();
  all->shutdownSqlStmt();
}

}  // namespace
