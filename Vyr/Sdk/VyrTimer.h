// Timers on the monotonic clock (plat::Clock, so a virtual clock drives them
// too), set to an absolute expiry. VyrTimerLoop runs its timers on one thread
// of its own, the SDK's timer-loop thread; a manager never runs two callbacks
// of one timer at the same time.
//
// Thread-safe: any thread may create, set, stop and destroy timers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class VyrTimerManager {
 public:
  virtual ~VyrTimerManager() = default;
  // A stopped timer that calls `fire` on the manager's thread when it expires.
  virtual uint64_t CreateTimer(std::function<void()> fire) = 0;
  // Arms the timer once for the absolute monotonic time `expiryNanos`.
  virtual void SetTimer(uint64_t id, int64_t expiryNanos) = 0;
  virtual void StopTimer(uint64_t id) = 0;
  // After it returns the callback is not running (unless called from inside
  // that callback) and never runs again.
  virtual void DestroyTimer(uint64_t id) = 0;
};

class VyrTimerLoop : public VyrTimerManager {
 public:
  explicit VyrTimerLoop(const char* name);
  ~VyrTimerLoop() override;

  uint64_t CreateTimer(std::function<void()> fire) override;
  void SetTimer(uint64_t id, int64_t expiryNanos) override;
  void StopTimer(uint64_t id) override;
  void DestroyTimer(uint64_t id) override;

  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Timer {
    std::function<void()> fire;
    int64_t expiry = -1;  // -1: stopped
  };
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::map<uint64_t, Timer> timers_;
  uint64_t nextId_ = 1;
  uint64_t running_ = 0;  // timer whose callback runs now
  bool quit_ = false;
  uint64_t clockListener_ = 0;
  std::thread thread_;
};
