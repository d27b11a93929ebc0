// The row-pair list: how the rows of a table move from one array of entries
// to the next, as one batch of deletions (old rows), insertions (new rows)
// and moves (old row to new row). Rows whose entry keeps its place get no
// pair; the others keep their order, as a table's batch update expects.
//
// Main queue, like the tables that apply the lists; the function itself
// touches nothing but its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct KRFRowPair {
  int32_t oldRow = -1;  // -1: an insertion of newRow
  int32_t newRow = -1;  // -1: a deletion of oldRow; both -1 ends the list
  friend bool operator==(const KRFRowPair&, const KRFRowPair&) = default;
};

// Writes into `buffer` the pairs that take `oldArray` to `newArray`,
// terminated by (-1, -1), and returns a pointer to the first pair, or null
// if no row changed (two empty arrays leave the buffer as it was). Sizing
// is done here, at most (old count + new count + 1) pairs: the estimate
// callers used to make for one page of changes falls short when rows are
// added above while others change in place. The result stays valid until
// the buffer is passed to another call.
//
// Matching is greedy: when a new entry ahead of the current old entry's
// match still appears lower in the old array, it is saved for that later
// match and the current old entry is reported as a move instead. Each
// entry is paired at most once, so duplicates never send two moves to the
// same new row.
template <class T, class Equal = std::equal_to<T>>
const KRFRowPair* KRFChangeInRowPairsForArrays(const std::vector<T>& oldArray, const std::vector<T>& newArray,
                                               std::vector<KRFRowPair>* buffer, Equal equal = Equal()) {
  const size_t oldCount = oldArray.size(), newCount = newArray.size();
  if (oldCount == 0 && newCount == 0) return nullptr;
  std::vector<KRFRowPair>& pairs = *buffer;
  pairs.clear();
  pairs.reserve(oldCount + newCount + 1);
  std::vector<bool> claimed(newCount, false);  // new rows a move already targets
  auto write = [&](size_t oldRow, size_t newRow) {
    pairs.push_back(KRFRowPair{oldRow == SIZE_MAX ? -1 : static_cast<int32_t>(oldRow),
                               newRow == SIZE_MAX ? -1 : static_cast<int32_t>(newRow)});
  };
  auto skipClaimed = [&](size_t j) {
    while (j < newCount && claimed[j]) ++j;
    return j;
  };
  auto occursInOldFrom = [&](const T& value, size_t from) {
    for (size_t k = from; k < oldCount; ++k)
      if (equal(oldArray[k], value)) return true;
    return false;
  };

  size_t i = 0, j = 0;
  while (i < oldCount) {
    if (j == newCount) {
      for (size_t k = i; k < oldCount; ++k) write(k, SIZE_MAX);
      i = oldCount;
      break;
    }
    const T& o = oldArray[i];
    if (equal(o, newArray[j])) {
      j = skipClaimed(j + 1);
      ++i;
      continue;
    }
    size_t k = j + 1;
    while (k < newCount && (claimed[k] || !equal(o, newArray[k]))) ++k;
    if (k == newCount) {
      write(i, SIZE_MAX);
      ++i;
      continue;
    }
    size_t t = j;
    bool stopped = false;
    for (; t < k; ++t) {
      if (claimed[t]) continue;
      if (occursInOldFrom(newArray[t], i + 1)) {
        stopped = true;
        break;
      }
      write(SIZE_MAX, t);
    }
    if (!stopped) {
      j = skipClaimed(k + 1);
    } else {
      write(i, k);
      claimed[k] = true;
      j = t;
    }
    ++i;
  }
  for (size_t t = j; t < newCount; ++t)
    if (!claimed[t]) write(SIZE_MAX, t);
  if (pairs.empty()) return nullptr;
  write(SIZE_MAX, SIZE_MAX);
  return pairs.data();
}
