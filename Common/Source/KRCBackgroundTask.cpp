/*
 * Runs a block once after a delay while holding a background grant from the platform. start()
 * takes the grant, stores it with the timer and only then arms the timer; a finished run, an
 * expiry and the owner all end in cancel(). The grant identifier doubles as the task's liveness
 * flag, and the mutex guards it together with the timer.
 */
#include "Common/Source/KRCBackgroundTask.h"

#include <cmath>
#include <limits>

#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Dispatch/TimerSource.h"

namespace {

// For example, 1.5 becomes 1500000000. The comparisons come before the cast because converting an
// out-of-range double to an integer is undefined.
int64_t NanosForSeconds(double seconds) {
  // Truncated toward zero; clamped where a double would not fit.
  if (std::isnan(seconds)) return 0;
  double nanos = std::trunc(seconds * 1e9);
  if (nanos >= static_cast<double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  if (nanos <= static_cast<double>(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(nanos);
}

}  // namespace

KRCBackgroundTask::KRCBackgroundTask(std::string debugName)
    : backgroundTaskIdentifier_(plat::kInvalidBackgroundTaskIdentifier), debugName_(std::move(debugName)) {}

KRCBackgroundTask::~KRCBackgroundTask() = default;

std::shared_ptr<KRCBackgroundTask> KRCBackgroundTask::initWithQueue_delayTimeInterval_debugName_taskBlock(
    std::shared_ptr<plat::DispatchQueue> queue, double delayTimeInterval, std::string debugName,
    std::function<void()> taskBlock) {
  // start() has to wait until a shared_ptr owns the task, since weak_from_this() yields an empty
  // pointer inside the constructor.
  std::shared_ptr<KRCBackgroundTask> task(new KRCBackgroundTask(std::move(debugName)));
  task->start(std::move(queue), delayTimeInterval, std::move(taskBlock));
  return task;
}

void KRCBackgroundTask::start(std::shared_ptr<plat::DispatchQueue> queue, double delayTimeInterval,
                              std::function<void()> taskBlock) {
  // The task owns the timer and the timer owns its handler, so a strong reference here would form
  // a cycle that lasts until cancel().
  std::weak_ptr<KRCBackgroundTask> weakSelf = weak_from_this();
  auto block = std::make_shared<std::function<void()>>(std::move(taskBlock));

  auto timer = plat::DispatchTimerSource::timerSourceWithQueue(std::move(queue));
  timer->setTimer(NanosForSeconds(delayTimeInterval), 0, 0);
  timer->setEventHandler([block, weakSelf] {
    if (*block) (*block)();
    plat::DispatchQueue::mainQueue()->async([weakSelf] {
      if (auto self = weakSelf.lock()) self->cancel();
    });
  });

  uint32_t identifier = plat::BackgroundTasks::beginBackgroundTaskWithExpirationHandler([block, weakSelf] {
    if (auto self = weakSelf.lock()) self->cancel();
  });
  {
    // Both fields must be in place before resume(). With a zero delay the block could otherwise
    // finish first, and its cancel() would find no identifier and return with the grant still
    // held.
    std::lock_guard<std::mutex> lock(mutex_);
    backgroundTaskIdentifier_ = identifier;
    timer_ = timer;
  }
  timer->resume();
}

void KRCBackgroundTask::cancel() {
  std::shared_ptr<plat::DispatchTimerSource> timer;
  uint32_t identifier;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Whoever swaps the identifier out under the lock does the teardown; later or concurrent
    // callers return here, so the grant is ended once.
    if (backgroundTaskIdentifier_ == plat::kInvalidBackgroundTaskIdentifier) return;
    identifier = backgroundTaskIdentifier_;
    backgroundTaskIdentifier_ = plat::kInvalidBackgroundTaskIdentifier;
    timer = std::move(timer_);
  }
  // Called after the lock is released, so that nothing these calls trigger can block on the mutex.
  plat::BackgroundTasks::endBackgroundTask(identifier);
  if (timer) timer->cancel();
}

// Stays false for a moment after the block has run, until the cancel posted to the main queue gets
// its turn.
bool KRCBackgroundTask::isDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backgroundTaskIdentifier_ == plat::kInvalidBackgroundTaskIdentifier;
}

uint32_t KRCBackgroundTask::backgroundTaskIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backgroundTaskIdentifier_;
}

std::string KRCBackgroundTask::description() const {
  return "KRCBackgroundTask(" + debugName_ + ") taskId: " + std::to_string(static_cast<int32_t>(backgroundTaskIdentifier()));
}
