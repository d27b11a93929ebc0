// Freed blocks kept per thread for objects made and let go by the hundred
// (fetchers, the conversations store's records). glibc's per-thread cache
// holds at most seven blocks of a size and none above about 1 KB, so a
// burst of such objects let go together, or one larger block, goes through
// the arena's lock and bins each time. Each thread keeps up to `Capacity`
// freed blocks of one object type and hands them out again.
//
// KeptBlockList is one such list: blocks of one size (set by the first one
// given back), at most `capacity` kept, the rest given back at once and
// the kept ones when the list goes. Not thread-safe: the allocator keeps
// one per thread and object type, and a block freed on another thread than
// the one that made it joins the freeing thread's list.
//
// Under AddressSanitizer the allocator keeps nothing (a recycled block
// would hide a use after free from its quarantine); a list on its own, as
// the tests use it, behaves the same in every build.
#pragma once

#include <cstddef>
#include <new>

namespace plat {

class KeptBlockList {
 public:
  explicit KeptBlockList(size_t capacity) : capacity_(capacity) {}
  ~KeptBlockList();
  KeptBlockList(const KeptBlockList&) = delete;
  KeptBlockList& operator=(const KeptBlockList&) = delete;

  void* take(size_t size);
  void give(void* block, size_t size) noexcept;
  size_t kept() const { return count_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  size_t capacity_;
  size_t size_ = 0;
  size_t count_ = 0;
  FreeBlock* head_ = nullptr;
};

// For std::allocate_shared: single objects come from the calling thread's
// list for their block type.
template <class T, size_t Capacity>
struct KeptBlockAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = KeptBlockAllocator<U, Capacity>;
  };
  KeptBlockAllocator() = default;
  template <class U>
  KeptBlockAllocator(const KeptBlockAllocator<U, Capacity>&) {}

  T* allocate(size_t n) {
    if (n == 1) {
      if (KeptBlockList* list = forThisThread()) return static_cast<T*>(list->take(sizeof(T)));
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* block, size_t n) noexcept {
    if (n == 1) {
      if (KeptBlockList* list = forThisThread()) return list->give(block, sizeof(T));
    }
    ::operator delete(block, n * sizeof(T));
  }
  template <class U>
  bool operator==(const KeptBlockAllocator<U, Capacity>&) const {
    return true;
  }

  // The calling thread's list for blocks of T (null under AddressSanitizer,
  // and once the thread's list has gone as the thread ends).
  static KeptBlockList* forThisThread() {
#if defined(__SANITIZE_ADDRESS__)
    return nullptr;
#else
    if (t_closed) return nullptr;
    static thread_local ThreadList holder;
    return &holder.list;
#endif
  }

 private:
  // Set as the thread's list goes: a block freed after that on the thread
  // (from another thread-local's destructor) goes to the allocator.
  static constinit inline thread_local bool t_closed = false;
  struct ThreadList {
    KeptBlockList list{Capacity};
    ~ThreadList() { t_closed = true; }
  };
};

}  // namespace plat
