// A cooperative task: a small state machine the runner steps until it
// blocks. Events (a stanza, a reply, an error) wake it; it is stopped when it
// finishes and deleted by the runner's next pass.
//
// Subclasses implement ProcessStart and may add states from STATE_NEXT on
// (override Process for them). Signaling thread only.
#pragma once

#include <cstdint>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/taskparent.h"

namespace drell_base {

class Task : public TaskParent {
 public:
  explicit Task(TaskParent* parent);
  ~Task() override;

  int32_t unique_id() const { return unique_id_; }

  void Start();
  void Step();
  int GetState() const { return state_; }
  bool HasError() const { return GetState() == STATE_ERROR; }
  bool Blocked() const { return blocked_; }
  bool IsDone() const { return done_; }
  int64_t ElapsedTime();

  // Called from outside to stop the task; it ends in the error state.
  void Abort(bool nowake = false);

  bool TimedOut();
  int64_t timeout_time() const { return timeout_time_; }
  int timeout_seconds() const { return timeout_seconds_; }
  void set_timeout_seconds(int timeout_seconds);

  sigslot::signal0<> SignalTimeout;

  // Wakes a blocked task (safe to call from within the task too).
  void Wake();

 protected:
  enum {
    STATE_BLOCKED = -1,
    STATE_INIT = 0,
    STATE_START = 1,
    STATE_DONE = 2,
    STATE_ERROR = 3,
    STATE_RESPONSE = 4,
    STATE_NEXT = 5,  // first state of a subclass
  };

  // Called inside the task to raise an error; handled at its next step.
  void Error();

  int64_t CurrentTime();

  virtual std::string GetStateName(int state) const;
  virtual int Process(int state);
  virtual void Stop();
  virtual int ProcessStart() = 0;
  virtual int ProcessResponse();

  void ResetTimeout();
  void ClearTimeout();

  virtual int OnTimeout();

 private:
  void Done();

  int state_;
  bool blocked_;
  bool done_;
  bool aborted_;
  bool busy_;
  bool error_;
  int64_t start_time_;
  int64_t timeout_time_;
  int timeout_seconds_;
  int32_t unique_id_;

  static int32_t unique_id_seed_;
};

}  // namespace drell_base
