/*
 * Ties an object to a Thread or, when none is set, to the OS thread that checks first, and aborts
 * with both sides named on a call from elsewhere. The mutex guards the OS binding, which even
 * const checks may write; the Thread pointer is atomic and read without it.
 */
#include "libdrellmobile/base/threadchecker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "libdrellmobile/base/thread.h"

namespace drell_base {

namespace {

std::string DescribeThread(const Thread* thread) {
  if (!thread->name().empty()) return "thread '" + thread->name() + "'";
  std::ostringstream text;
  text << "unnamed thread " << static_cast<const void*>(thread);
  return text.str();
}

std::string DescribeOsThread(std::thread::id id) {
  std::ostringstream text;
  text << "OS thread " << id;
  return text.str();
}

}  // namespace

void ThreadChecker::Bind(Thread* thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  thread_.store(thread);
  // Forgets an earlier OS thread, so after Bind(nullptr) the next check binds afresh.
  os_bound_ = false;
}

bool ThreadChecker::IsCurrent() const {
  // The Thread is dereferenced here, so it must outlive the binding.
  if (Thread* thread = thread_.load()) return thread->IsCurrent();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!os_bound_) {
    os_bound_ = true;
    os_thread_ = std::this_thread::get_id();
    return true;
  }
  return os_thread_ == std::this_thread::get_id();
}

void ThreadChecker::Check(const std::source_location& where) const {
  if (IsCurrent()) return;
  std::fprintf(stderr, "Thread violation at %s:%u (%s): the object belongs to %s but was called on %s\n",
               where.file_name(), static_cast<unsigned>(where.line()), where.function_name(),
               BoundDescription().c_str(), CurrentDescription().c_str());
  // abort() need not flush streams.
  std::fflush(stderr);
  std::abort();
}

std::string ThreadChecker::BoundDescription() const {
  if (Thread* thread = thread_.load()) return DescribeThread(thread);
  std::lock_guard<std::mutex> lock(mutex_);
  return os_bound_ ? DescribeOsThread(os_thread_) : "nothing (unbound)";
}

std::string ThreadChecker::CurrentDescription() {
  const std::string os = DescribeOsThread(std::this_thread::get_id());
  // An OS thread without a Thread record is described by its id alone.
  if (Thread* current = ThreadManager::Instance()->CurrentThread()) return DescribeThread(current) + " (" + os + ")";
  return os;
}

}  // namespace drell_base
