/*
 * Remembers one serial queue or one thread as an object's home and aborts the process when a check
 * runs anywhere else. A snapshot of the calling context is stored by an explicit bind or by the
 * first check, and later checks compare the caller with it. The stored binding and mainOnly_ are
 * guarded by mutex_, which is not recursive, so code that holds it must not call a method that
 * locks it again.
 */
#include "Platform/Dispatch/Affinity.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {
namespace {

std::string currentThreadName() {
  char name[32] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace

// Only a serial queue other than the main one is bound as a queue. A block on a concurrent queue
// gets the thread it happens to run on, so a later block of that queue may fail the check on
// another thread.
AffinityChecker::Binding AffinityChecker::currentBinding() {
  Binding binding;
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::currentQueue();
  if (queue && queue->isSerial() && !queue->isMainQueue()) {
    binding.kind = Binding::Kind::Queue;
    binding.queue = queue;
    // The queue is held weakly, so the label is copied for describe() to name it after its
    // release.
    binding.queueLabel = queue->label();
    return binding;
  }
  binding.kind = Binding::Kind::Thread;
  binding.thread = std::this_thread::get_id();
  binding.threadName = isMainThread() ? std::string("main thread")
                                      : "thread " + std::to_string(syscall(SYS_gettid)) + " '" +
                                            currentThreadName() + "'";
  return binding;
}

bool AffinityChecker::matches(const Binding& binding) {
  switch (binding.kind) {
    case Binding::Kind::None:
      return true;
    case Binding::Kind::Queue: {
      std::shared_ptr<DispatchQueue> queue = binding.queue.lock();
      // Once the queue is released, lock() gives null and the binding matches no context until it
      // is replaced or detached.
      return queue && queue->isCurrent();
    }
    case Binding::Kind::Thread:
      return binding.thread == std::this_thread::get_id();
  }
  return false;
}

std::string AffinityChecker::describe(const Binding& binding) {
  switch (binding.kind) {
    case Binding::Kind::None:
      return "nothing (unbound)";
    case Binding::Kind::Queue:
      return "serial queue '" + binding.queueLabel + "'" + (binding.queue.expired() ? " (released)" : "");
    case Binding::Kind::Thread:
      return binding.threadName;
  }
  return {};
}

void AffinityChecker::bindToCurrentContext() {
  Binding binding = currentBinding();
  std::lock_guard<std::mutex> lock(mutex_);
  binding_ = std::move(binding);
}

void AffinityChecker::bindToQueue(const std::shared_ptr<DispatchQueue>& queue) {
  if (!queue) {
    detach();
    return;
  }
  Binding binding;
  if (queue->isMainQueue()) {
    binding.kind = Binding::Kind::Thread;
    binding.threadName = "main thread";
    // The main thread's id is only known on it; the first check there fills it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (isMainThread()) {
      binding.thread = std::this_thread::get_id();
      binding_ = std::move(binding);
    } else {
      // Kind None with mainOnly_ set is a pending state: a check off the main thread fails and
      // changes nothing, and the first one on it stores a real binding.
      binding_ = Binding{};
      mainOnly_ = true;
    }
    return;
  }
  if (!queue->isSerial()) {
    std::fprintf(stderr, "plat::AffinityChecker: cannot bind to the concurrent queue '%s'\n",
                 queue->label().c_str());
    std::abort();
  }
  binding.kind = Binding::Kind::Queue;
  binding.queue = queue;
  binding.queueLabel = queue->label();
  std::lock_guard<std::mutex> lock(mutex_);
  binding_ = std::move(binding);
  mainOnly_ = false;
}

void AffinityChecker::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  binding_ = Binding{};
  mainOnly_ = false;
}

bool AffinityChecker::isBound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return binding_.kind != Binding::Kind::None || mainOnly_;
}

bool AffinityChecker::isOnBoundContext() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (binding_.kind == Binding::Kind::None) {
    if (mainOnly_ && !isMainThread()) return false;
    // Asking also binds: if thread A asks first outside any queue, A becomes the home and a later
    // call from thread B gets false.
    binding_ = currentBinding();
    mainOnly_ = false;
    return true;
  }
  return matches(binding_);
}

std::string AffinityChecker::boundContextDescription() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (binding_.kind == Binding::Kind::None && mainOnly_) return "main thread";
  return describe(binding_);
}

std::string AffinityChecker::currentContextDescription() { return describe(currentBinding()); }

void AffinityChecker::check(const std::source_location& where) const {
  // The lock taken here is released on return, which lets boundContextDescription() take it again
  // below.
  if (isOnBoundContext()) return;
  std::fprintf(stderr, "Affinity violation at %s:%u (%s): the object belongs to %s but was called on %s\n",
               where.file_name(), static_cast<unsigned>(where.line()), where.function_name(),
               boundContextDescription().c_str(), currentContextDescription().c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace plat
