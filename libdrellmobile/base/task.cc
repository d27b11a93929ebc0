/*
 * Drives one task as a state machine: Start hands it to the runner, which calls Step until the
 * task blocks, and a Step feeds the current state to Process and stores the state it returns. Wake
 * makes a blocked task steppable again, while Error and an Abort from inside Process set flags
 * that Step acts on. Ending goes through Stop, which aborts the children and leaves the parent's
 * set; the runner deletes the task afterwards.
 */
#include "libdrellmobile/base/task.h"

#include "libdrellmobile/base/taskrunner.h"

namespace drell_base {

int32_t Task::unique_id_seed_ = 0;

Task::Task(TaskParent* parent)
    : TaskParent(this, parent),
      state_(STATE_INIT),
      blocked_(false),
      done_(false),
      aborted_(false),
      busy_(false),
      error_(false),
      start_time_(0),
      timeout_time_(0),
      timeout_seconds_(0) {
  unique_id_ = unique_id_seed_++;
}

Task::~Task() {
  // A task deleted before it finished still leaves the tree properly.
  if (!done_) Task::Stop();
}

int64_t Task::CurrentTime() { return GetRunner()->CurrentTime(); }

int64_t Task::ElapsedTime() { return CurrentTime() - start_time_; }

void Task::Start() {
  if (state_ != STATE_INIT) return;
  start_time_ = CurrentTime();
  GetRunner()->StartTask(this);
}

void Task::Step() {
  if (done_) {
    blocked_ = true;
    return;
  }

  if (error_) {
    done_ = true;
    // Stored before Stop, because the parent's OnStopped reads the state to record a child error.
    state_ = STATE_ERROR;
    blocked_ = true;
    Stop();
    return;
  }

  busy_ = true;
  int new_state = Process(state_);
  busy_ = false;

  if (aborted_) {
    Abort(true);  // no need to wake: we are running right now
    return;
  }

  // Blocking keeps the state and the deadline, so a woken task runs the same state again. Another
  // result, even the same state, restarts the deadline; the state is stored first because
  // ResetTimeout reads it.
  if (new_state == STATE_BLOCKED) {
    blocked_ = true;
  } else {
    state_ = new_state;
    blocked_ = false;
    ResetTimeout();
  }

  if (new_state == STATE_DONE) {
    done_ = true;
  } else if (new_state == STATE_ERROR) {
    done_ = true;
    error_ = true;
  }

  if (done_) {
    Stop();
    blocked_ = true;
  }
}

void Task::Abort(bool nowake) {
  if (done_) return;
  aborted_ = true;
  // Inside our own Process: the step in progress finishes the abort.
  if (busy_) return;
  done_ = true;
  blocked_ = true;
  error_ = true;
  Stop();
  if (!nowake) GetRunner()->WakeTasks();  // so the runner deletes us
}

void Task::Wake() {
  if (done_) return;
  if (blocked_) {
    blocked_ = false;
    GetRunner()->WakeTasks();
  }
}

void Task::Error() {
  if (error_ || done_) return;
  error_ = true;
  Wake();
}

std::string Task::GetStateName(int state) const {
  switch (state) {
    case STATE_BLOCKED:
      return "BLOCKED";
    case STATE_INIT:
      return "INIT";
    case STATE_START:
      return "START";
    case STATE_DONE:
      return "DONE";
    case STATE_ERROR:
      return "ERROR";
    case STATE_RESPONSE:
      return "RESPONSE";
  }
  return "??";
}

int Task::Process(int state) {
  if (TimedOut()) {
    // Cleared first, or a task whose OnTimeout returns STATE_BLOCKED would keep the expired
    // deadline and time out again at its next step.
    ClearTimeout();
    int new_state = OnTimeout();
    SignalTimeout();
    return new_state;
  }
  switch (state) {
    case STATE_INIT:
      return STATE_START;
    case STATE_START:
      return ProcessStart();
    case STATE_RESPONSE:
      return ProcessResponse();
    case STATE_DONE:
    case STATE_ERROR:
      return STATE_BLOCKED;
  }
  return STATE_ERROR;
}

void Task::Stop() {
  AbortAllChildren();
  GetParent()->OnStopped(this);
}

int Task::ProcessResponse() { return STATE_DONE; }

int Task::OnTimeout() { return STATE_DONE; }

void Task::set_timeout_seconds(int timeout_seconds) {
  timeout_seconds_ = timeout_seconds;
  ResetTimeout();
}

bool Task::TimedOut() { return timeout_seconds_ && timeout_time_ && CurrentTime() >= timeout_time_; }

void Task::ResetTimeout() {
  // The runner may hold this task as its earliest, so it needs the old deadline, which is lost
  // once timeout_time_ is overwritten.
  int64_t previous_timeout_time = timeout_time_;
  bool timeout_allowed = state_ != STATE_INIT && state_ != STATE_DONE && state_ != STATE_ERROR;
  if (timeout_seconds_ && timeout_allowed) {
    // With 30 seconds set and the clock at 5000, the deadline is 35000. In STATE_INIT it stays 0
    // until a step moves the task on.
    timeout_time_ = CurrentTime() + static_cast<int64_t>(timeout_seconds_) * 1000;
  } else {
    timeout_time_ = 0;
  }
  GetRunner()->UpdateTaskTimeout(this, previous_timeout_time);
}

void Task::ClearTimeout() {
  int64_t previous_timeout_time = timeout_time_;
  timeout_time_ = 0;
  GetRunner()->UpdateTaskTimeout(this, previous_timeout_time);
}

}  // namespace drell_base
