// The completion of a query that may answer twice: first with code 1 and
// what the store holds, when the server's answer follows, then once with
// the final code. Answers after the final one do nothing. Dropped before
// its final answer (destroyed, or assigned over) it answers its drop code
// once, like plat::Completion, and Debug builds say where it was made; a
// page already shown with code 1 is then followed by that failure instead
// of waiting for good.
//
// Move-only, one owner at a time, like plat::Completion: hand it over
// rather than share it between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Completion.h"

// The code of the first of a query's two answers: the server's follows.
inline constexpr int32_t kQueryServerAnswerFollowsCode = 1;

template <typename... Args>
class KRMQueryCompletion {
 public:
  // Empty: answers nothing, neither when called nor when dropped.
  KRMQueryCompletion() = default;
  KRMQueryCompletion(std::nullptr_t) {}  // NOLINT: implicit, like std::function

  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, KRMQueryCompletion> &&
             std::is_invocable_v<std::decay_t<F>&, int32_t, Args...>)
  KRMQueryCompletion(F&& fn, int dropCode = plat::kCompletionDroppedCode,  // NOLINT: converts from any closure
                     std::source_location where = std::source_location::current()) {
    using Fn = std::decay_t<F>;
    if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn> ||
                  std::is_same_v<Fn, std::function<void(int32_t, Args...)>>) {
      if (fn == nullptr) return;
    }
    // Both answers reach the one closure; only the final one is guarded
    // against loss.
    auto shared = std::make_shared<Fn>(std::forward<F>(fn));
    provisional_ = [shared](int32_t code, Args... args) { (*shared)(code, std::forward<Args>(args)...); };
    final_ = plat::Completion<Args...>(
        [shared](int32_t code, Args... args) { (*shared)(code, std::forward<Args>(args)...); }, dropCode, where);
  }

  // Code 1 answers and keeps waiting for the final answer; any other code
  // is the final answer.
  void operator()(int32_t code, Args... args) {
    if (code == kQueryServerAnswerFollowsCode) {
      if (final_) provisional_(code, args...);
      return;
    }
    provisional_ = nullptr;
    final_(code, std::forward<Args>(args)...);
  }

  // Answers the drop code now, as destruction would.
  void drop() {
    provisional_ = nullptr;
    final_.drop();
  }
  // Lets go without answering: for a cancelled request only.
  void dismiss() {
    provisional_ = nullptr;
    final_.dismiss();
  }
  // True until the final answer.
  explicit operator bool() const { return static_cast<bool>(final_); }

 private:
  std::function<void(int32_t, Args...)> provisional_;
  plat::Completion<Args...> final_;
};
