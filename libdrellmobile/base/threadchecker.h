// Checkable thread ownership for the call stack. An object that lives on one
// drell_base::Thread keeps a ThreadChecker bound to that thread and puts
// DRELL_CHECK_THREAD(checker_) at the top of each entry point. In Debug
// builds a call from any other thread aborts with a message naming the
// thread the object belongs to and the one it was called on; Release builds
// compile the check away.
//
// Bound to a Thread, the check asks that thread whether it is current, so a
// checker may be bound before its thread starts. Unbound, it binds at its
// first check to the calling OS thread (the object's owner is whoever calls
// first). Any thread may check; binding is meant for the owner's set-up.
#pragma once

#include <atomic>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>

namespace drell_base {

class Thread;

class ThreadChecker {
 public:
  ThreadChecker() = default;
  explicit ThreadChecker(Thread* thread) : thread_(thread) {}
  // A copied object is a new object: its checker starts unbound.
  ThreadChecker(const ThreadChecker&) {}
  ThreadChecker& operator=(const ThreadChecker&) { return *this; }

  // Binds to `thread` (null: unbound, the next check binds).
  void Bind(Thread* thread);
  void Detach() { Bind(nullptr); }
  Thread* thread() const { return thread_.load(); }

  // True on the bound thread; an unbound checker binds here and answers true.
  bool IsCurrent() const;

  // Aborts naming both threads unless IsCurrent().
  void Check(const std::source_location& where = std::source_location::current()) const;

  // "thread 'Signaling Thread'", "OS thread 4711", or "nothing (unbound)".
  std::string BoundDescription() const;
  static std::string CurrentDescription();

 private:
  std::atomic<Thread*> thread_{nullptr};
  mutable std::mutex mutex_;
  mutable bool os_bound_ = false;
  mutable std::thread::id os_thread_;
};

}  // namespace drell_base

#if !defined(DRELL_THREAD_CHECKS)
#if defined(NDEBUG)
#define DRELL_THREAD_CHECKS 0
#else
#define DRELL_THREAD_CHECKS 1
#endif
#endif

#if DRELL_THREAD_CHECKS
#define DRELL_CHECK_THREAD(checker) (checker).Check(std::source_location::current())
#else
#define DRELL_CHECK_THREAD(checker) ((void)0)
#endif
