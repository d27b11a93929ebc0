// The SDK's threads: a named thread running one function, and a pool of
// them over a bounded queue of tasks.
//
// VyrThread: made, started and joined by one owner thread. VyrThreadPool:
// any thread may execute tasks on it; its destructor (or Stop) must not run
// on one of its own threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Vyr/Sdk/VyrQueue.h"

enum VyrThreadPriority { VYR_THREAD_PRIORITY_NORMAL = 0, VYR_THREAD_PRIORITY_HIGH = 1 };

class VyrThread {
 public:
  using Function = void (*)(void* argument);
  VyrThread(const char* name, VyrThreadPriority priority, Function function, void* argument);
  ~VyrThread();  // joins a thread still running
  VyrThread(const VyrThread&) = delete;
  VyrThread& operator=(const VyrThread&) = delete;

  // False when already started.
  bool Start();
  void Join();
  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  VyrThreadPriority priority_;
  Function function_;
  void* argument_;
  std::thread thread_;
};

class VyrThreadPool {
 public:
  // `threads` workers (at least 1) share a queue of at most `queueCapacity` tasks.
  VyrThreadPool(const char* name, size_t threads, size_t queueCapacity);
  ~VyrThreadPool();
  VyrThreadPool(const VyrThreadPool&) = delete;
  VyrThreadPool& operator=(const VyrThreadPool&) = delete;

  // Waits while the queue is full; false once the pool is stopped.
  bool Execute(std::function<void()> task);
  // Refuses (false) when the queue is full or the pool stopped.
  bool TryExecute(std::function<void()> task);
  // Runs the tasks already queued, then ends the workers.
  void Stop();

 private:
  void Work();

  VyrQueue<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::string name_;
};
