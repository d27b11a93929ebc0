// Checkable thread affinity. An object that belongs to one serial queue or
// one thread keeps an AffinityChecker and puts RELLIX_CHECK_AFFINITY(checker_)
// at the top of every entry point. In Debug builds a call from any other
// context aborts with a message naming the context the object belongs to and
// the one it was called from; Release builds compile the check away.
//
// The checker binds to the calling context at its first check, or explicitly
// (bindToCurrentContext, bindToQueue). The context is the serial queue whose
// block is running (also when it runs through a target queue), otherwise the
// thread; the main queue counts as the main thread. An object that is handed
// over for good (made on one thread, then given to its queue) calls detach()
// or binds again where it now lives.
//
// A copy of a checker starts unbound, since a copied object is a new object;
// assigning to a checker keeps its own binding.
#pragma once

#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>

namespace plat {

class DispatchQueue;

class AffinityChecker {
 public:
  AffinityChecker() = default;
  AffinityChecker(const AffinityChecker&) {}
  AffinityChecker& operator=(const AffinityChecker&) { return *this; }

  // Binds to the calling context now, whatever it was bound to.
  void bindToCurrentContext();
  // Binds to a serial queue that is not running now (an object made on one
  // queue for another). A concurrent queue has no single context: binding to
  // one is a caller bug and aborts.
  void bindToQueue(const std::shared_ptr<DispatchQueue>& queue);
  // Forgets the binding; the next check binds again.
  void detach();

  // True when the calling context is the bound one; an unbound checker binds
  // here and answers true.
  bool isOnBoundContext() const;
  bool isBound() const;

  // Aborts with both contexts named unless isOnBoundContext().
  void check(const std::source_location& where = std::source_location::current()) const;

  // "serial queue 'com.rellix.sync'", "main thread", "thread 4711 'worker'",
  // or "nothing (unbound)".
  std::string boundContextDescription() const;
  static std::string currentContextDescription();

 private:
  struct Binding {
    enum class Kind { None, Queue, Thread } kind = Kind::None;
    std::weak_ptr<DispatchQueue> queue;
    std::string queueLabel;
    std::thread::id thread;
    std::string threadName;
  };
  static Binding currentBinding();
  static bool matches(const Binding& binding);
  static std::string describe(const Binding& binding);

  mutable std::mutex mutex_;
  mutable Binding binding_;
  mutable bool mainOnly_ = false;  // bound to the main queue from another thread
};

}  // namespace plat

#if !defined(RELLIX_AFFINITY_CHECKS)
#if defined(NDEBUG)
#define RELLIX_AFFINITY_CHECKS 0
#else
#define RELLIX_AFFINITY_CHECKS 1
#endif
#endif

#if RELLIX_AFFINITY_CHECKS
#define RELLIX_CHECK_AFFINITY(checker) (checker).check(std::source_location::current())
#else
#define RELLIX_CHECK_AFFINITY(checker) ((void)0)
#endif
