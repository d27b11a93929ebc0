// A vector over the SDK's allocator for the descriptions' plain records. Its
// callers need a failed copy to leave nothing behind, so the copy rules are
// spelled out:
// - a copy gets exactly the source's size and copies element by element;
//   when one element cannot be copied, it undoes its own work (newest
//   element first, then the storage) and reports the failure;
// - an assignment reuses the target's storage when it holds the source
//   (elements assigned in place, extras destroyed from the end, missing ones
//   copied on), else destroys everything and copies; to itself it does
//   nothing;
// - an append that finds it full grows to twice its elements, or 2.
// Elements are records with three operations found by their type:
// VyrElementCopyConstruct (into zeroed storage; false on failure),
// VyrElementAssign and VyrElementDestruct. Arithmetic elements have them here.
//
// A plain value: its owner's thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "Vyr/Sdk/VyrAllocator.h"
#include "Vyr/Sdk/VyrAssert.h"

template <class T>
  requires std::is_arithmetic_v<T>
bool VyrElementCopyConstruct(T* to, const T& from, VyrAllocator*) {
  *to = from;
  return true;
}
template <class T>
  requires std::is_arithmetic_v<T>
bool VyrElementAssign(T* to, const T& from) {
  *to = from;
  return true;
}
template <class T>
  requires std::is_arithmetic_v<T>
void VyrElementDestruct(T*) {}

template <class T>
struct VyrVector {
  VyrAllocator* allocator = nullptr;
  T* begin = nullptr;
  T* end = nullptr;
  T* endOfCapacity = nullptr;

  size_t size() const { return static_cast<size_t>(end - begin); }
  size_t capacity() const { return static_cast<size_t>(endOfCapacity - begin); }
  bool empty() const { return begin == end; }
  T& operator[](size_t i) { return begin[i]; }
  const T& operator[](size_t i) const { return begin[i]; }
};

namespace vyr_vector_detail {

template <class T>
T* AllocateZeroed(VyrAllocator* allocator, size_t count) {
  if (count == 0) return nullptr;
  void* storage = VyrAllocate(allocator, count * sizeof(T));
  if (storage != nullptr) std::memset(storage, 0, count * sizeof(T));
  return static_cast<T*>(storage);
}

template <class T>
void DestroyRange(T* first, T* last) {
  while (last != first) VyrElementDestruct(--last);
}

// Copies [from, from + count) into zeroed `to`; on failure destroys what it
// made, in reverse, and answers false.
template <class T>
bool CopyRange(T* to, const T* from, size_t count, VyrAllocator* allocator) {
  for (size_t i = 0; i < count; ++i) {
    if (!VyrElementCopyConstruct(to + i, from[i], allocator)) {
      DestroyRange(to, to + i);
      return false;
    }
  }
  return true;
}

}  // namespace vyr_vector_detail

template <class T>
void VyrVectorConstruct(VyrVector<T>* v, VyrAllocator* allocator) {
  *v = VyrVector<T>{};
  v->allocator = allocator;
}

template <class T>
void VyrVectorDestruct(VyrVector<T>* v) {
  vyr_vector_detail::DestroyRange(v->begin, v->end);
  VyrFree(v->allocator, v->begin, v->capacity() * sizeof(T));
  v->begin = v->end = v->endOfCapacity = nullptr;
}

template <class T>
bool VyrVectorConstructCopy(VyrVector<T>* v, const VyrVector<T>& other, VyrAllocator* allocator) {
  VyrVectorConstruct(v, allocator);
  const size_t count = other.size();
  if (count == 0) return true;
  T* storage = vyr_vector_detail::AllocateZeroed<T>(allocator, count);
  if (storage == nullptr) return false;
  if (!vyr_vector_detail::CopyRange(storage, other.begin, count, allocator)) {
    VyrFree(allocator, storage, count * sizeof(T));
    return false;
  }
  v->begin = storage;
  v->end = v->endOfCapacity = storage + count;
  return true;
}

template <class T>
bool VyrVectorAssign(VyrVector<T>* v, const VyrVector<T>& other) {
  if (v == &other) return true;
  const size_t count = other.size();
  if (count <= v->capacity()) {
    const size_t common = count < v->size() ? count : v->size();
    for (size_t i = 0; i < common; ++i) {
      if (!VyrElementAssign(v->begin + i, other.begin[i])) return false;
    }
    vyr_vector_detail::DestroyRange(v->begin + common, v->end);
    v->end = v->begin + common;
    for (size_t i = common; i < count; ++i) {
      std::memset(static_cast<void*>(v->begin + i), 0, sizeof(T));
      if (!VyrElementCopyConstruct(v->begin + i, other.begin[i], v->allocator)) return false;
      v->end = v->begin + i + 1;
    }
    return true;
  }
  VyrAllocator* allocator = v->allocator;
  VyrVectorDestruct(v);
  return VyrVectorConstructCopy(v, other, allocator);
}

// Makes room for one more; false (nothing changed) when storage fails.
template <class T>
bool VyrVectorReserveOneMore(VyrVector<T>* v) {
  if (v->end != v->endOfCapacity) return true;
  const size_t count = v->size();
  const size_t grown = count == 0 ? 2 : count * 2;
  T* storage = vyr_vector_detail::AllocateZeroed<T>(v->allocator, grown);
  if (storage == nullptr) return false;
  if (!vyr_vector_detail::CopyRange(storage, v->begin, count, v->allocator)) {
    VyrFree(v->allocator, storage, grown * sizeof(T));
    return false;
  }
  VyrVectorDestruct(v);
  v->begin = storage;
  v->end = storage + count;
  v->endOfCapacity = storage + grown;
  return true;
}

template <class T>
bool VyrVectorAppend(VyrVector<T>* v, const T& element) {
  if (!VyrVectorReserveOneMore(v)) return false;
  std::memset(static_cast<void*>(v->end), 0, sizeof(T));
  if (!VyrElementCopyConstruct(v->end, element, v->allocator)) return false;
  ++v->end;
  return true;
}

// Removes one element; the position must lie inside the vector.
template <class T>
void VyrVectorErase(VyrVector<T>* v, T* position) {
  T* pos = position;
  const VyrVector<T>* x = v;
  VYR_ASSERT((pos >= x->begin) && (pos < x->end));
  for (T* p = position; p + 1 < v->end; ++p) {
    VyrElementDestruct(p);
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    // A move that cannot fail: the element's bytes belong to it alone.
    std::memcpy(static_cast<void*>(p), static_cast<const void*>(p + 1), sizeof(T));
    std::memset(static_cast<void*>(p + 1), 0, sizeof(T));
  }
  VyrElementDestruct(v->end - 1);
  --v->end;
}
