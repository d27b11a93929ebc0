// The model's timer: a one-shot delayed block on a queue that, from its
// creation until it has run or is cancelled, holds a background-execution
// grant, so that the work it waits for still happens when the app goes to
// the background. The platform's expiration of the grant cancels the task.
//
// The block runs on the task's queue; the cancel that follows a run (and the
// one at expiry) runs on the main queue; the owner cancels on the queue that
// owns the task. Releasing a task does not cancel it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
class DispatchQueue;
class DispatchTimerSource;
}  // namespace plat

class KRCBackgroundTask : public std::enable_shared_from_this<KRCBackgroundTask> {
 public:
  // Starts at once: the grant is taken and the timer armed `delayTimeInterval`
  // seconds ahead.
  static std::shared_ptr<KRCBackgroundTask> initWithQueue_delayTimeInterval_debugName_taskBlock(
      std::shared_ptr<plat::DispatchQueue> queue, double delayTimeInterval, std::string debugName,
      std::function<void()> taskBlock);
  ~KRCBackgroundTask();
  KRCBackgroundTask(const KRCBackgroundTask&) = delete;
  KRCBackgroundTask& operator=(const KRCBackgroundTask&) = delete;

  // Ends the grant and disarms the timer (a block that has not run will not
  // run); nothing when no grant is held.
  void cancel();
  bool isDone() const;
  // "KRCBackgroundTask(<debug name>) taskId: <grant identifier>"
  std::string description() const;

  uint32_t backgroundTaskIdentifier() const;
  const std::string& debugName() const { return debugName_; }

 private:
  explicit KRCBackgroundTask(std::string debugName);
  void start(std::shared_ptr<plat::DispatchQueue> queue, double delayTimeInterval, std::function<void()> taskBlock);

  mutable std::mutex mutex_;
  uint32_t backgroundTaskIdentifier_;
  std::shared_ptr<plat::DispatchTimerSource> timer_;
  const std::string debugName_;
};
