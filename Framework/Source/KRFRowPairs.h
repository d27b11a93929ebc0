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

// Fills `buffer` with the pairs that turn `oldArray` into `newArray`,
// ended by (-1, -1), and returns its first pair; returns null when no row
// changed (both arrays empty leave the buffer untouched). The buffer is sized here, never
// past (old count + new count + 1) pairs: the callers' own estimate of a
// page's worth of changes is too small when rows arrive above and change in
// place at once. The list lives until the next call with the same buffer.
//
// The walk is greedy: an entry that still occurs further down the old array
// is left for that later match, and the old entry at hand is reported as
// moved. Equal entries pair up at most once each, so duplicates cannot aim
// two moves at one new row.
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
