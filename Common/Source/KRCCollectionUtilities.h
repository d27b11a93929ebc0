// Small collection operations: reversing arrays, and indexed access to
// ordered sets (kept as vectors of unique elements). Plain functions on the
// caller's values; no shared state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Reverses in place by exchanging i and count - 1 - i.
template <class T>
void KRCReverse(std::vector<T>& array) {
  const size_t count = array.size();
  for (size_t i = 0; i < count / 2; ++i) std::swap(array[i], array[count - 1 - i]);
}

// A new array with the elements in reverse order.
template <class T>
std::vector<T> KRCReversedArray(const std::vector<T>& array) {
  return std::vector<T>(array.rbegin(), array.rend());
}

template <class T>
const T& KRCOrderedSetObjectAtIndexedSubscript(const std::vector<T>& orderedSet, size_t index) {
  return orderedSet.at(index);
}

// Inserts at the index, shifting the later elements (it never replaces); an
// element already in the set stays where it is, as in any ordered set.
template <class T>
void KRCOrderedSetSetObjectAtIndexedSubscript(std::vector<T>& orderedSet, T object, size_t index) {
  if (std::find(orderedSet.begin(), orderedSet.end(), object) != orderedSet.end()) return;
  index = std::min(index, orderedSet.size());
  orderedSet.insert(orderedSet.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
}
