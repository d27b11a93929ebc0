// The row-pair diff: the listed shapes, a model of a table's batch update
// over random arrays with duplicates, and a buffer the callers could not
// have sized.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Framework/Source/Tables/KRFRowPairs.h"

namespace {

using Rows = std::vector<std::string>;
using Pairs = std::vector<KRFRowPair>;

// The pairs up to and with the terminator, or empty for a null list.
Pairs listOf(const KRFRowPair* list) {
  Pairs out;
  if (!list) return out;
  for (;; ++list) {
    out.push_back(*list);
    if (list->oldRow == -1 && list->newRow == -1) return out;
  }
}

Pairs diff(const Rows& oldRows, const Rows& newRows) {
  std::vector<KRFRowPair> buffer;
  return listOf(KRFChangeInRowPairsForArrays(oldRows, newRows, &buffer));
}

Rows split(const std::string& letters) {
  Rows rows;
  for (char c : letters) rows.emplace_back(1, c);
  return rows;
}

TEST(RowPairsTest, ListedShapes) {
  const KRFRowPair end{-1, -1};
  struct Case {
    const char* oldRows;
    const char* newRows;
    Pairs expected;  // empty: a null list
  } cases[] = {
      {"", "", {}},
      {"ABC", "ABC", {}},
      {"", "AB", {{-1, 0}, {-1, 1}, end}},
      {"AB", "", {{0, -1}, {1, -1}, end}},
      {"AB", "XAB", {{-1, 0}, end}},
      {"ABC", "BC", {{0, -1}, end}},
      {"AB", "BA", {{0, 1}, end}},
      {"ABC", "CAB", {{0, 1}, {1, 2}, end}},
      {"AB", "CD", {{0, -1}, {1, -1}, {-1, 0}, {-1, 1}, end}},
      {"ABC", "ACB", {{1, 2}, end}},
      {"ABCD", "ABXD", {{2, -1}, {-1, 2}, end}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.oldRows) + " -> " + c.newRows);
    EXPECT_EQ(diff(split(c.oldRows), split(c.newRows)), c.expected);
  }
}

TEST(RowPairsTest, BothEmptyLeaveTheBufferAlone) {
  std::vector<KRFRowPair> buffer{{3, 4}};
  EXPECT_EQ(KRFChangeInRowPairsForArrays(Rows{}, Rows{}, &buffer), nullptr);
  ASSERT_EQ(buffer.size(), 1u);
  EXPECT_EQ(buffer[0], (KRFRowPair{3, 4}));
}

// A page of three rows gets a new row on top and all three change in place:
// seven pairs and the terminator, one more than the data sources' buffer of
// 2 x page + 1 could hold.
TEST(RowPairsTest, ABufferTooSmallForThePageIsGrown) {
  std::vector<KRFRowPair> buffer(7);
  const KRFRowPair* list = KRFChangeInRowPairsForArrays(split("ABC"), split("WXYZ"), &buffer);
  ASSERT_NE(list, nullptr);
  const Pairs pairs = listOf(list);
  EXPECT_EQ(pairs.size(), 8u);
  EXPECT_LE(buffer.size(), 8u);
  EXPECT_EQ(list, buffer.data());
  EXPECT_EQ(pairs, (Pairs{{0, -1}, {1, -1}, {2, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, -1}}));
}

// Plays a list the way a table applies a batch: old rows that are deleted
// or moved leave, moves and insertions take their new rows, and the rows
// without a pair keep their order in the places left over. Returns the
// failure, or empty when the batch turns old into new.
std::string applyBatch(const std::vector<int>& oldRows, const std::vector<int>& newRows, const Pairs& pairs) {
  if (pairs.empty()) return oldRows == newRows ? "" : "a null list for arrays that differ";
  if (pairs.size() > oldRows.size() + newRows.size() + 1) return "more than old + new + 1 pairs";
  if (!(pairs.back() == KRFRowPair{-1, -1})) return "no terminator";
  std::vector<bool> oldUsed(oldRows.size()), newUsed(newRows.size());
  std::vector<std::optional<int>> result(newRows.size());
  for (size_t p = 0; p + 1 < pairs.size(); ++p) {
    const auto [o, n] = pairs[p];
    if (o == -1 && n == -1) return "a terminator inside the list";
    if (o >= static_cast<int>(oldRows.size()) || n >= static_cast<int>(newRows.size())) return "a row out of range";
    if (o >= 0) {
      if (oldUsed[o]) return "old row " + std::to_string(o) + " twice";
      oldUsed[o] = true;
    }
    if (n >= 0) {
      if (newUsed[n]) return "new row " + std::to_string(n) + " twice";
      newUsed[n] = true;
      result[n] = o >= 0 ? oldRows[o] : newRows[n];
    }
  }
  size_t slot = 0;
  for (size_t o = 0; o < oldRows.size(); ++o) {
    if (oldUsed[o]) continue;
    while (slot < result.size() && result[slot]) ++slot;
    if (slot == result.size()) return "more kept rows than free places";
    result[slot] = oldRows[o];
  }
  for (size_t n = 0; n < result.size(); ++n) {
    if (!result[n]) return "new row " + std::to_string(n) + " left empty";
    if (*result[n] != newRows[n]) return "new row " + std::to_string(n) + " holds the wrong entry";
  }
  return "";
}

TEST(RowPairsTest, RandomArraysWithDuplicatesTurnOldIntoNew) {
  std::mt19937 random(20261227);
  for (int round = 0; round < 20000; ++round) {
    // Few distinct values, so that duplicates are common.
    const int values = 1 + static_cast<int>(random() % 6);
    std::vector<int> oldRows(random() % 9), newRows;
    for (int& v : oldRows) v = static_cast<int>(random() % values);
    switch (random() % 3) {
      case 0:  // unrelated
        newRows.resize(random() % 9);
        for (int& v : newRows) v = static_cast<int>(random() % values);
        break;
      default:  // edits of the old array: inserts, deletes, swaps
        newRows = oldRows;
        for (int e = static_cast<int>(random() % 4); e > 0; --e) {
          const int kind = static_cast<int>(random() % 3);
          if (kind == 0 || newRows.empty()) {
            newRows.insert(newRows.begin() + random() % (newRows.size() + 1), static_cast<int>(random() % values));
          } else if (kind == 1) {
            newRows.erase(newRows.begin() + random() % newRows.size());
          } else {
            std::swap(newRows[random() % newRows.size()], newRows[random() % newRows.size()]);
          }
        }
    }
    std::vector<KRFRowPair> buffer;
    const Pairs pairs = listOf(KRFChangeInRowPairsForArrays(oldRows, newRows, &buffer));
    const std::string failure = applyBatch(oldRows, newRows, pairs);
    if (!failure.empty()) {
      std::string shown;
      for (int v : oldRows) shown += std::to_string(v);
      shown += " -> ";
      for (int v : newRows) shown += std::to_string(v);
      FAIL() << shown << ": " << failure;
    }
  }
}

}  // namespace
