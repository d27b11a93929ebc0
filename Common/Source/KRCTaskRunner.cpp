#include "Common/Source/KRCTaskRunner.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "libdrellmobile/base/timeutils.h"

KRCTaskRunner::KRCTaskRunner(KRCAsyncQueues* asyncQueues, std::weak_ptr<KRCAsyncQueues> weakAsyncQueues)
    : asyncQueues_(asyncQueues), weakAsyncQueues_(std::move(weakAsyncQueues)) {}

KRCTaskRunner::~KRCTaskRunner() {
  // End the tasks here, while this runner's clock and wake-up still exist:
  // a task's Stop or destructor may read the clock, and by the time the base
  // destructor aborts them those would be pure virtual. Nothing is posted:
  // the owner is going away.
  AbortAllChildren();
  RunTasks();
  // A pending deadline post is cleared with the owner's message handler.
  timeoutDispatchId_ = 0;
}

void KRCTaskRunner::WakeTasks() {
  if (!ownerAlive()) return;
  asyncQueues_->dispatchOnSignalingThread([this] { RunTasks(); });
}

int64_t KRCTaskRunner::CurrentTime() {
  // 64 bits wide, so deadlines do not wrap with the 32-bit millisecond clock.
  return drell_base::TimeNanos() / 1000000;
}

void KRCTaskRunner::OnTimeoutChange() {
  // The destructor's clean-up runs on the owner's thread, after the
  // signaling thread stopped; it returns here before the check.
  if (!ownerAlive()) return;
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  int64_t deadline = next_task_timeout();
  if (deadline == 0) {
    if (timeoutDispatchId_ != 0) asyncQueues_->cancelDispatchOnSignalingThread(timeoutDispatchId_);
    timeoutDispatchId_ = 0;
    timeoutDispatchDeadline_ = 0;
    return;
  }
  if (timeoutDispatchId_ != 0 && deadline == timeoutDispatchDeadline_) return;

  // Half a millisecond on top, so the post's truncation to whole
  // milliseconds never lands before the deadline.
  double delaySeconds = (static_cast<double>(std::max<int64_t>(0, deadline - CurrentTime())) + 0.5) / 1000.0;
  armDeadlinePost(deadline, delaySeconds);
}

void KRCTaskRunner::armDeadlinePost(int64_t deadline, double delaySeconds) {
  auto fire = [this] {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    timeoutDispatchId_ = 0;
    timeoutDispatchDeadline_ = 0;
    // A blocked task is not stepped until woken: wake the ones due.
    WakeTimedOutTasks();
    RunTasks();
    // RunTasks reports only changes; re-arm for whatever deadline is left.
    if (timeoutDispatchId_ != 0 || next_task_timeout() == 0) return;
    if (next_task_timeout() > CurrentTime()) {
      OnTimeoutChange();
    } else {
      // Still due after its task was woken and stepped: a state of its own
      // that does not check time-outs. Posting again at once would spin the
      // thread; look again later, which also serves later deadlines.
      armDeadlinePost(next_task_timeout(), kPassedDeadlineRecheckSeconds);
    }
  };
  timeoutDispatchDeadline_ = deadline;
  if (timeoutDispatchId_ != 0) {
    asyncQueues_->replaceDispatchOnSignalingThread_afterDelay_withDispatchBlock(timeoutDispatchId_, delaySeconds, fire);
  } else {
    timeoutDispatchId_ = asyncQueues_->dispatchAfterDelay_onSignalingThread(delaySeconds, fire);
  }
}
