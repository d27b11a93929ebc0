/*
 * Runs a function repeatedly on a detached pthread. CreateThread builds the object, Start launches
 * the thread and waits for its start event, and Run loops until the function returns false or
 * alive_ is cleared. As nobody joins the thread, the dead_ flag that Run sets at its end is what
 * Stop polls for. Both sides share the flags under critsect_, and the object must stay in place
 * until Stop has returned true.
 */
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/thread_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio,
                                           const char* threadName) {
  auto* thread = new ThreadPosix(func, obj, prio, threadName);
  if (thread->Construct() != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

unsigned int ThreadWrapper::GetThreadId() { return static_cast<unsigned int>(syscall(SYS_gettid)); }

ThreadPosix::ThreadPosix(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* threadName)
    : runFunction_(func),
      obj_(obj),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()),
      prio_(prio),
      event_(EventWrapper::Create()) {
  name_[0] = '\0';
  if (threadName != nullptr) {
    setThreadName_ = true;
    // strncpy leaves a long name unterminated, so the last byte is set by hand; 63 characters are
    // kept.
    strncpy(name_, threadName, kThreadMaxNameLength - 1);
    name_[kThreadMaxNameLength - 1] = '\0';
  }
}

int ThreadPosix::Construct() {
  if (event_ == nullptr) return -1;
  attrInitialized_ = pthread_attr_init(&attr_) == 0;
  return attrInitialized_ ? 0 : -1;
}

ThreadPosix::~ThreadPosix() {
  if (attrInitialized_) pthread_attr_destroy(&attr_);
  delete event_;
  delete critsect_;
}

void* ThreadPosix::StartThread(void* self) {
  static_cast<ThreadPosix*>(self)->Run();
  return nullptr;
}

bool ThreadPosix::Start(unsigned int& /*id*/) {
  if (!attrInitialized_) return false;
  // Errors are or-ed together, so a failure of either attribute keeps pthread_create from being
  // called.
  int result = pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED);
  result |= pthread_attr_setstacksize(&attr_, 1024 * 1024);
  // Clears a signal left from an earlier start, which would end the wait below at once.
  event_->Reset();
  {
    // Dead goes false before the body can set it true again at its end.
    CriticalSectionScoped cs(critsect_);
    dead_ = false;
    startFailed_ = false;
  }
  if (result == 0) result = pthread_create(&thread_, &attr_, &StartThread, this);
  if (result != 0) {
    CriticalSectionScoped cs(critsect_);
    dead_ = true;
    return false;
  }
  if (event_->Wait(10000) != kEventSignaled) {
    // Success means the body runs: a thread that never signalled its start
    // is told to end as soon as it does run, and the start fails.
    Trace::Add(kTraceError, kTraceUtility, -1, "posix thread event never triggered");
    // A thread still to run sees startFailed_ and quits; one already past that check finds alive_
    // false after its current call.
    CriticalSectionScoped cs(critsect_);
    startFailed_ = true;
    alive_ = false;
    return false;
  }
  const int minPrio = sched_get_priority_min(SCHED_RR);
  const int maxPrio = sched_get_priority_max(SCHED_RR);
  if (minPrio == -EINVAL || maxPrio == -EINVAL || minPrio == -1 || maxPrio == -1) {
    Trace::Add(kTraceError, kTraceUtility, -1, "unable to retreive min or max priority for threads");
    return true;
  }
  if (maxPrio - minPrio <= 2) return true;
  // Keeps clear of both ends of the range. With 1 to 99, low is 2 and top 98, so normal gives 49,
  // high 96, highest 97 and realtime 98.
  const int low = minPrio + 1;
  const int top = maxPrio - 1;
  sched_param param;
  switch (prio_) {
    case kNormalPriority: param.sched_priority = (low + top - 1) / 2; break;
    case kHighPriority: param.sched_priority = top - 2 > low ? top - 2 : low; break;
    case kHighestPriority: param.sched_priority = top - 1 > low ? top - 1 : low; break;
    case kRealtimePriority: param.sched_priority = top; break;
    default: param.sched_priority = low; break;
  }
  // Without the right to real-time scheduling the thread keeps its default
  // policy, which only EINVAL reports as a fault.
  if (pthread_setschedparam(thread_, SCHED_RR, &param) == EINVAL) {
    Trace::Add(kTraceError, kTraceUtility, -1, "unable to set thread priority");
  }
  return true;
}

bool ThreadPosix::SetAffinity(const int*, unsigned int) { return false; }

void ThreadPosix::SetNotAlive() {
  CriticalSectionScoped cs(critsect_);
  alive_ = false;
}

bool ThreadPosix::Stop() {
  bool dead = false;
  {
    CriticalSectionScoped cs(critsect_);
    alive_ = false;
    dead = dead_;
  }
  // Up to 1000 polls of 10 ms; the lock is free during the sleep, so Run can set dead_.
  for (int i = 0; i < 1000 && !dead; ++i) {
    SleepMs(10);
    CriticalSectionScoped cs(critsect_);
    dead = dead_;
  }
  return dead;
}

void ThreadPosix::Run() {
  {
    CriticalSectionScoped cs(critsect_);
    if (startFailed_) {
      // Start gave up on this thread already.
      dead_ = true;
      return;
    }
    alive_ = true;
  }
  // Set before any tracing: CreateTrace holds the instance lock while it starts the trace's own
  // thread, so a Trace::Add placed first could block until Start timed out.
  event_->Set();
  const bool isTrace = setThreadName_ && strcmp(name_, "Trace") == 0;
  if (setThreadName_) {
    char shortName[16];
    // Linux rejects thread names over 15 characters, so a shortened copy is used.
    strncpy(shortName, name_, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
    Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Thread with name:%s started ", name_);
  } else {
    Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Thread without name started");
  }
  bool alive = true;
  while (alive) {
    // Called without the lock, so SetNotAlive and Stop get through meanwhile.
    const bool again = runFunction_(obj_);
    CriticalSectionScoped cs(critsect_);
    if (!again) alive_ = false;
    alive = alive_;
  }
  if (!isTrace) {
    if (setThreadName_) {
      Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Thread with name:%s stopped", name_);
    } else {
      Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Thread without name stopped");
    }
  }
  CriticalSectionScoped cs(critsect_);
  dead_ = true;
}

}  // namespace ostra
