// A closure that takes nothing and returns nothing: the unit of work of the
// dispatch layer. Move-only, so a block may own what it captures (a
// unique_ptr, a socket); built implicitly from any callable, std::function
// included. An empty std::function or a null function pointer gives an
// empty block, which the queues drop.
//
// Not thread-safe by itself: a block is owned by one party at a time (the
// caller, then the queue, then the thread that runs it).
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

class Block {
 public:
  Block() noexcept = default;
  Block(std::nullptr_t) noexcept {}  // NOLINT: implicit, like std::function

  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, Block> && std::is_invocable_v<D&>>>
  Block(F&& f) {  // NOLINT: implicit so that lambdas pass straight in
    if constexpr (isNullable<D>::value) {
      if (f == nullptr) return;
    }
    if constexpr (fitsInline<D>()) {
      ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
      ops_ = &inlineOps<D>;
    } else {
      D* heap = new D(std::forward<F>(f));
      ::new (static_cast<void*>(storage_)) D*(heap);
      ops_ = &heapOps<D>;
    }
  }

  Block(Block&& other) noexcept : ops_(other.ops_) {
    if (ops_) {
      relocate(ops_, storage_, other.storage_);
      other.ops_ = nullptr;
    }
  }

  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.ops_) {
        ops_ = other.ops_;
        relocate(ops_, storage_, other.storage_);
        other.ops_ = nullptr;
      }
    }
    return *this;
  }

  Block& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  ~Block() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  // Runs the closure; an empty block does nothing. May run more than once
  // (timer sources call their handler block at every firing).
  void operator()() {
    if (ops_) ops_->invoke(storage_);
  }

  // Destroys the closure and what it captured now, rather than at the end of
  // the block's own lifetime.
  void reset() noexcept {
    if (ops_) {
      const Ops* ops = ops_;
      ops_ = nullptr;
      if (!ops->plain) ops->destroy(storage_);
    }
  }

  // The stored form, for a container that keeps closures in memory of its
  // own rather than in whole blocks (the call stack's message lists, which
  // carry a small closure in half a cache line): the closure's bytes, in
  // storedRoom(storedSize()) bytes aligned to kStoredAlign, and a kind that
  // says how to move, run and destroy them. A kind is the address of constant
  // data of this program, so it can also be kept as an even 32-bit distance
  // from kindOrigin() where that distance fits.
  class Kind;
  static constexpr std::size_t kStoredAlign = alignof(std::max_align_t);
  static constexpr std::size_t kStoredMax = 4 * sizeof(void*);
  // Null for an empty block.
  const Kind* kind() const noexcept { return reinterpret_cast<const Kind*>(ops_); }
  // 0 for an empty block.
  std::size_t storedSize() const noexcept { return ops_ ? ops_->size : 0; }
  static std::size_t storedSize(const Kind* kind) noexcept { return kind ? asOps(kind)->size : 0; }
  // The room a stored closure is given: its size, rounded up to half or all
  // of kStoredMax, since a closure that moves as bytes is copied in one of
  // those two sizes (a few moves rather than a call).
  static constexpr std::size_t storedRoom(std::size_t size) noexcept {
    return size == 0 ? 0 : size <= kStoredMax / 2 ? kStoredMax / 2 : kStoredMax;
  }
  // Moves the closure into `dst` (storedRoom(storedSize()) bytes) and returns
  // its kind (null for an empty block); the block is left empty.
  const Kind* storeInto(void* dst) noexcept {
    const Ops* ops = ops_;
    if (ops) {
      relocate(ops, dst, storage_);
      ops_ = nullptr;
    }
    return reinterpret_cast<const Kind*>(ops);
  }
  // Takes back a closure stored at `src` with `kind` (null: none), leaving
  // `src` raw. What the block held before is released first.
  void loadFrom(const Kind* kind, void* src) noexcept {
    reset();
    if (kind) {
      ops_ = asOps(kind);
      relocate(ops_, storage_, src);
    }
  }
  // Moves a stored closure between two stores that do not overlap.
  static void relocateStored(const Kind* kind, void* dst, void* src) noexcept {
    if (kind) relocate(asOps(kind), dst, src);
  }
  // Releases a stored closure unrun.
  static void destroyStored(const Kind* kind, void* src) noexcept {
    if (kind && !asOps(kind)->plain) asOps(kind)->destroy(src);
  }
  static const Kind* kindOrigin() noexcept { return reinterpret_cast<const Kind*>(&originOps); }

 private:
  static constexpr std::size_t kInlineSize = kStoredMax;

  struct Ops {
    void (*invoke)(void*);
    void (*move)(void* dst, void* src) noexcept;
    void (*destroy)(void*) noexcept;
    // Bytes of the stored closure (the pointer, for one held on the heap).
    std::size_t size;
    // Moved as bytes and left without a destructor to run: a closure that is
    // trivially copyable, or the pointer to one on the heap (whose move only
    // hands the pointer over; destroy still frees it, so that is not plain).
    bool relocatable;
    bool plain;
  };
  static_assert(alignof(Ops) >= 2, "a kind's distance from the origin is even");

  static const Ops* asOps(const Kind* kind) noexcept { return reinterpret_cast<const Ops*>(kind); }

  // Moves a closure of `ops` between two stores of storedRoom(ops->size)
  // bytes or more.
  static void relocate(const Ops* ops, void* dst, void* src) noexcept {
    if (!ops->relocatable) {
      ops->move(dst, src);
    } else if (ops->size <= kStoredMax / 2) {
      std::memcpy(dst, src, kStoredMax / 2);
    } else {
      std::memcpy(dst, src, kStoredMax);
    }
  }

  template <class T>
  struct isNullable : std::bool_constant<std::is_pointer_v<T> || std::is_member_pointer_v<T>> {};
  template <class R, class... A>
  struct isNullable<std::function<R(A...)>> : std::true_type {};

  template <class D>
  static constexpr bool fitsInline() {
    return sizeof(D) <= kInlineSize && alignof(D) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<D>;
  }

  template <class D>
  static constexpr Ops inlineOps = {
      [](void* p) { (*static_cast<D*>(p))(); },
      [](void* dst, void* src) noexcept {
        ::new (dst) D(std::move(*static_cast<D*>(src)));
        static_cast<D*>(src)->~D();
      },
      [](void* p) noexcept { static_cast<D*>(p)->~D(); },
      sizeof(D),
      std::is_trivially_copyable_v<D>,
      std::is_trivially_copyable_v<D>,
  };

  template <class D>
  static constexpr Ops heapOps = {
      [](void* p) { (**static_cast<D**>(p))(); },
      [](void* dst, void* src) noexcept { ::new (dst) D*(*static_cast<D**>(src)); },
      [](void* p) noexcept { delete *static_cast<D**>(p); },
      sizeof(D*),
      true,
      false,
  };

  // Never a closure's: the fixed point kinds are measured from.
  static constexpr Ops originOps = {nullptr, nullptr, nullptr, 0, true, true};

  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
  const Ops* ops_ = nullptr;
};

}  // namespace plat
