#include "Vyr/Sdk/VyrThread.h"

#include <pthread.h>

namespace {

// Linux keeps 15 characters of a thread's name.
constexpr size_t kThreadNameLength = 15;

void NameThread(std::thread& thread, const std::string& name) {
  pthread_setname_np(thread.native_handle(), name.substr(0, kThreadNameLength).c_str());
}

}  // namespace

VyrThread::VyrThread(const char* name, VyrThreadPriority priority, Function function, void* argument)
    : name_(name ? name : "VyrThread"), priority_(priority), function_(function), argument_(argument) {}

VyrThread::~VyrThread() { Join(); }

bool VyrThread::Start() {
  if (thread_.joinable() || function_ == nullptr) return false;
  thread_ = std::thread([this] { function_(argument_); });
  NameThread(thread_, name_);
  // Priorities need privileges this process does not have: high runs as normal.
  (void)priority_;
  return true;
}

void VyrThread::Join() {
  if (thread_.joinable() && !IsCurrent()) thread_.join();
}

VyrThreadPool::VyrThreadPool(const char* name, size_t threads, size_t queueCapacity)
    : queue_(queueCapacity), name_(name ? name : "VyrThreadPool") {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { Work(); });
    NameThread(workers_.back(), name_);
  }
}

VyrThreadPool::~VyrThreadPool() { Stop(); }

bool VyrThreadPool::Execute(std::function<void()> task) { return queue_.Push(std::move(task)); }

bool VyrThreadPool::TryExecute(std::function<void()> task) { return queue_.TryPush(std::move(task)); }

void VyrThreadPool::Stop() {
  queue_.Stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void VyrThreadPool::Work() {
  while (auto task = queue_.Pop()) (*task)();
}
