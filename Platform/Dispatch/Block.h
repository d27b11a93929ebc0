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
      ops_->move(storage_, other.storage_);
      other.ops_ = nullptr;
    }
  }

  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.ops_) {
        ops_ = other.ops_;
        ops_->move(storage_, other.storage_);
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
      ops->destroy(storage_);
    }
  }

 private:
  static constexpr std::size_t kInlineSize = 4 * sizeof(void*);

  struct Ops {
    void (*invoke)(void*);
    void (*move)(void* dst, void* src) noexcept;
    void (*destroy)(void*) noexcept;
  };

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
  };

  template <class D>
  static constexpr Ops heapOps = {
      [](void* p) { (**static_cast<D**>(p))(); },
      [](void* dst, void* src) noexcept { ::new (dst) D*(*static_cast<D**>(src)); },
      [](void* p) noexcept { delete *static_cast<D**>(p); },
  };

  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
  const Ops* ops_ = nullptr;
};

}  // namespace plat
