// Memory for fetchers. A fetcher and its reference count take one block of
// about 1.4 KB, past the largest size glibc keeps in its per-thread cache,
// so every fetcher made and let go took the arena's lock and walked its
// bins. Each thread keeps a few freed blocks of that size and hands them
// out again (KTMHTTPFetcherBlockAllocator, used by fetcherWithRequest).
//
// KTMHTTPFetcherBlockList is one such list: blocks of one size (set by the
// first one taken), at most `capacity` kept, the rest given back at once
// and the kept ones when the list goes. Not thread-safe: the allocator
// keeps one per thread, and a block freed on another thread than the one
// that made it joins the freeing thread's list.
//
// Under AddressSanitizer the allocator keeps nothing (a recycled block
// would hide a use after free from its quarantine); a list on its own, as
// the tests use it, behaves the same in every build.
#pragma once

#include <cstddef>
#include <new>

class KTMHTTPFetcherBlockList {
 public:
  explicit KTMHTTPFetcherBlockList(size_t capacity) : capacity_(capacity) {}
  ~KTMHTTPFetcherBlockList();
  KTMHTTPFetcherBlockList(const KTMHTTPFetcherBlockList&) = delete;
  KTMHTTPFetcherBlockList& operator=(const KTMHTTPFetcherBlockList&) = delete;

  void* take(size_t size);
  void give(void* block, size_t size) noexcept;
  size_t kept() const { return count_; }

  // The calling thread's list (none under AddressSanitizer: null).
  static KTMHTTPFetcherBlockList* forThisThread();

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  size_t capacity_;
  size_t size_ = 0;
  size_t count_ = 0;
  FreeBlock* head_ = nullptr;
};

// For std::allocate_shared: single objects come from the thread's list.
template <class T>
struct KTMHTTPFetcherBlockAllocator {
  using value_type = T;
  KTMHTTPFetcherBlockAllocator() = default;
  template <class U>
  KTMHTTPFetcherBlockAllocator(const KTMHTTPFetcherBlockAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n == 1) {
      if (auto* list = KTMHTTPFetcherBlockList::forThisThread()) return static_cast<T*>(list->take(sizeof(T)));
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* block, size_t n) noexcept {
    if (n == 1) {
      if (auto* list = KTMHTTPFetcherBlockList::forThisThread()) return list->give(block, sizeof(T));
    }
    ::operator delete(block, n * sizeof(T));
  }
  template <class U>
  bool operator==(const KTMHTTPFetcherBlockAllocator<U>&) const {
    return true;
  }
};
