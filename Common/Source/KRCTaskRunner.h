// The system's one task runner: the root of the XMPP and call-signalling task
// tree, stepped on the signaling thread. Wake-ups become signaling-thread
// posts; the earliest task deadline is armed as a delayed signaling-thread
// post, so a task's time-out fires on time even when nothing else wakes the
// runner.
//
// Owned by KRCAsyncQueues; used on the signaling thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Dispatch/Affinity.h"
#include "libdrellmobile/base/taskrunner.h"

class KRCAsyncQueues;

class KRCTaskRunner : public drell_base::TaskRunner {
 public:
  // `asyncQueues` owns the runner and outlives it.
  KRCTaskRunner(KRCAsyncQueues* asyncQueues, std::weak_ptr<KRCAsyncQueues> weakAsyncQueues);
  ~KRCTaskRunner() override;

  // Posts one RunTasks to the signaling thread (nothing once the owner is
  // going away).
  void WakeTasks() override;
  // The monotonic millisecond clock, the unit task time-outs are added in.
  int64_t CurrentTime() override;

  // The id of the armed deadline post, 0 for none (for tests and logs).
  uint32_t timeoutDispatchId() const { return timeoutDispatchId_; }

 protected:
  void OnTimeoutChange() override;

 private:
  bool ownerAlive() const { return !weakAsyncQueues_.expired(); }
  // Posts (or moves) the one deadline post: after `delaySeconds` it wakes
  // the tasks due, runs them and arms the next deadline.
  void armDeadlinePost(int64_t deadline, double delaySeconds);

  // How soon a deadline that is still due after its task was stepped is
  // looked at again.
  static constexpr double kPassedDeadlineRecheckSeconds = 1.0;

  // Raw pointer for the calls: the owner outlives the runner, and its
  // destructor stops the signaling thread before it deletes the runner. The
  // weak reference tells when the owner is being torn down.
  KRCAsyncQueues* asyncQueues_;
  std::weak_ptr<KRCAsyncQueues> weakAsyncQueues_;
  uint32_t timeoutDispatchId_ = 0;
  int64_t timeoutDispatchDeadline_ = 0;
  // The signaling thread, bound by the first deadline change (Debug checks).
  plat::AffinityChecker affinityChecker_;
};
