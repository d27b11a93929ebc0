#include "Vyr/Sdk/VyrTimer.h"

#include <pthread.h>

#include <string>

#include "Platform/Clock/Clock.h"
#include "Platform/Clock/ClockWait.h"

VyrTimerLoop::VyrTimerLoop(const char* name) {
  // Virtual time moves without touching our condition variable: recheck.
  clockListener_ = plat::Clock::addListener([this] {
    std::lock_guard<std::mutex> g(lock_);
    wake_.notify_all();
  });
  thread_ = std::thread([this] { Run(); });
  std::string shortName = std::string(name ? name : "VyrTimerLoop").substr(0, 15);
  pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

VyrTimerLoop::~VyrTimerLoop() {
  plat::Clock::removeListener(clockListener_);
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
    wake_.notify_all();
  }
  thread_.join();
}

uint64_t VyrTimerLoop::CreateTimer(std::function<void()> fire) {
  std::lock_guard<std::mutex> g(lock_);
  uint64_t id = nextId_++;
  timers_[id].fire = std::move(fire);
  return id;
}

void VyrTimerLoop::SetTimer(uint64_t id, int64_t expiryNanos) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.expiry = expiryNanos < 0 ? 0 : expiryNanos;
  wake_.notify_all();
}

void VyrTimerLoop::StopTimer(uint64_t id) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second.expiry = -1;
}

void VyrTimerLoop::DestroyTimer(uint64_t id) {
  std::unique_lock<std::mutex> g(lock_);
  timers_.erase(id);
  if (IsCurrent()) return;
  while (running_ == id) wake_.wait(g);
}

void VyrTimerLoop::Run() {
  std::unique_lock<std::mutex> g(lock_);
  while (!quit_) {
    int64_t now = plat::Clock::monotonicNanos();
    uint64_t due = 0;
    int64_t next = plat::Clock::kForever;
    for (auto& [id, timer] : timers_) {
      if (timer.expiry < 0) continue;
      if (timer.expiry <= now) {
        due = id;
        break;
      }
      if (timer.expiry < next) next = timer.expiry;
    }
    if (due != 0) {
      Timer& timer = timers_[due];
      timer.expiry = -1;
      std::function<void()> fire = timer.fire;
      running_ = due;
      g.unlock();
      fire();
      g.lock();
      running_ = 0;
      wake_.notify_all();
      continue;
    }
    plat::ClockWait::waitUntil(wake_, g, next, [&] {
      if (quit_) return true;
      int64_t t = plat::Clock::monotonicNanos();
      for (auto& [id, timer] : timers_) {
        if (timer.expiry >= 0 && (timer.expiry <= t || timer.expiry < next)) return true;
      }
      return false;
    });
  }
}
