// A completion closure that always answers: plat::Completion<Args...> is
// called as void(int code, Args...), result code first. It answers at most
// once; a second call does nothing. Dropped without being called (destroyed,
// or overwritten by assignment) it answers once with its drop code and
// value-initialised arguments, so a forgotten failure path still reaches the
// caller instead of leaving it waiting. Debug builds also log where the
// dropped completion was made, which is where to look for the missing call.
//
// Move-only, single owner: whoever holds it calls it, moves it on, or lets it
// drop. It is not safe to call it on one thread while another destroys it;
// hand it over (move it into the closure posted to the other context) instead
// of sharing it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <tuple>
#include <type_traits>
#include <utility>

namespace plat {

// The code a dropped completion answers unless it was given another one: a
// generic failure, distinct from 0 (success).
inline constexpr int kCompletionDroppedCode = -1;

// Debug builds report each drop through this hook; the default writes one
// line naming the file, line and function that made the completion to
// stderr. Null restores the default. Tests set it to see the report.
using CompletionDropReporter = void (*)(const std::source_location& where, int dropCode);
void setCompletionDropReporter(CompletionDropReporter reporter);

namespace detail {
void reportDroppedCompletion(const std::source_location& where, int dropCode);
}  // namespace detail

template <typename... Args>
class Completion {
  static_assert(((!std::is_reference_v<Args> || std::is_const_v<std::remove_reference_t<Args>>) && ...),
                "a dropped completion passes value-initialised arguments; use values or const references");

 public:
  // Empty: answers nothing, neither when called nor when dropped.
  Completion() = default;
  Completion(std::nullptr_t) {}  // NOLINT: implicit, like std::function

  // An empty std::function or a null function pointer gives an empty
  // completion: there is nobody to answer, so neither is a drop reported.

  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Completion> &&
             std::is_invocable_v<std::decay_t<F>&, int, Args...>)
  Completion(F&& fn, int dropCode = kCompletionDroppedCode,  // NOLINT: converts from any closure
             std::source_location where = std::source_location::current())
      : dropCode_(dropCode), where_(where) {
    if constexpr (isNullable<std::decay_t<F>>::value) {
      if (fn == nullptr) return;
    }
    callable_ = std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(fn));
  }

  Completion(Completion&& other) noexcept
      : callable_(std::move(other.callable_)), dropCode_(other.dropCode_), where_(other.where_) {}

  // The completion assigned over answers its drop code first.
  Completion& operator=(Completion&& other) noexcept {
    if (this != &other) {
      drop();
      callable_ = std::move(other.callable_);
      dropCode_ = other.dropCode_;
      where_ = other.where_;
    }
    return *this;
  }

  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  ~Completion() { drop(); }

  // Answers `code`; later calls, and the drop, do nothing. The closure is
  // released before this returns, after it ran. It may destroy or reassign
  // this completion from inside.
  void operator()(int code, Args... args) {
    std::unique_ptr<Callable> callable = std::move(callable_);
    if (callable) callable->invoke(code, std::forward<Args>(args)...);
  }

  // Answers the drop code now, as destruction would.
  void drop() {
    if (!callable_) return;
#ifndef NDEBUG
    detail::reportDroppedCompletion(where_, dropCode_);
#endif
    std::apply([this](auto&&... args) { (*this)(dropCode_, std::forward<decltype(args)>(args)...); },
               droppedArguments());
  }

  // Lets go of the closure without answering and without a report: for the
  // one holder whose caller withdrew the question (a cancelled request). A
  // completion the closure captured still answers its own drop when it goes;
  // dismiss that one where it is held.
  void dismiss() { callable_.reset(); }

  // True while it has not answered yet.
  explicit operator bool() const { return callable_ != nullptr; }
  int dropCode() const { return dropCode_; }
  const std::source_location& where() const { return where_; }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual void invoke(int code, Args... args) = 0;
  };
  template <typename T>
  struct isNullable : std::bool_constant<std::is_pointer_v<T> || std::is_member_pointer_v<T>> {};
  template <typename R, typename... A>
  struct isNullable<std::function<R(A...)>> : std::true_type {};

  template <typename F>
  struct Holder final : Callable {
    template <typename G>
    explicit Holder(G&& g) : fn(std::forward<G>(g)) {}
    void invoke(int code, Args... args) override { fn(code, std::forward<Args>(args)...); }
    F fn;
  };

  // Made out of sight of the optimiser: traced into the closure, empty
  // arguments (a disengaged optional<string>) make g++ 12 warn that their
  // contents may be read uninitialised, on a path that cannot run.
  [[gnu::noipa]] static std::tuple<std::remove_cvref_t<Args>...> droppedArguments() { return {}; }

  std::unique_ptr<Callable> callable_;
  int dropCode_ = kCompletionDroppedCode;
  std::source_location where_;
};

}  // namespace plat
