// The cycle every monitor of the media library runs: started, it polls once
// on the worker thread, then once per period (no shorter than the monitor's
// minimum) until stopped, and after each poll raises a copy of its sample on
// the monitoring thread.
//
// Threads: polls on the worker thread, signals on the monitoring thread
// (both the signalling thread in this system); Start and Stop may be called
// from either. One plain mutex guards the period, the running flag and the
// sample: the sample is taken under it and raised as a copy without it, so
// that a slot may call back into its monitor. A monitor's destructor takes
// its pending messages off both threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"

namespace corvid {

class MonitorBase : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum { MSG_MONITOR_POLL = 1, MSG_MONITOR_START = 2, MSG_MONITOR_STOP = 3, MSG_MONITOR_SIGNAL = 4 };

  ~MonitorBase() override;
  MonitorBase(const MonitorBase&) = delete;
  MonitorBase& operator=(const MonitorBase&) = delete;

  // The period is compared unsigned: a negative one passed as an int is a
  // very long one (as long as a delay can be).
  void Start(uint32_t period_ms);
  // The period goes at once (0); the stop message then ends the cycle.
  void Stop();
  uint32_t period_ms() const;
  drell_base::Thread* worker_thread() const { return worker_thread_; }
  drell_base::Thread* monitor_thread() const { return monitoring_thread_; }

  void OnMessage(drell_base::Message* message) override;

 protected:
  MonitorBase(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread, uint32_t min_period_ms);

  // Takes a fresh sample (worker thread, the mutex held).
  virtual void TakeSample() = 0;
  // Raises a copy of the latest sample (monitoring thread, the mutex not
  // held; the copy is made under it).
  virtual void RaiseSample() = 0;
  // Takes this monitor's pending messages off both threads; the most derived
  // destructor calls it first, so that no message reaches a half-destroyed
  // monitor.
  void ClearMessages();

  mutable std::mutex mutex_;

 private:
  // The poll, its signal and the next poll (the mutex held).
  void PollLocked();

  drell_base::Thread* worker_thread_;
  drell_base::Thread* monitoring_thread_;
  const uint32_t min_period_ms_;
  uint32_t period_ms_ = 0;
  bool monitoring_ = false;
};

// A monitor over one kind of sample: `TakeSampleInto` fills a fresh sample
// on the worker thread, `Raise` signals a copy on the monitoring thread.
template <class Sample>
class SampledMonitor : public MonitorBase {
 protected:
  using MonitorBase::MonitorBase;

  virtual void TakeSampleInto(Sample* sample) = 0;
  virtual void Raise(const Sample& sample) = 0;

 private:
  void TakeSample() final {
    sample_ = Sample();
    TakeSampleInto(&sample_);
  }
  void RaiseSample() final {
    Sample copy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copy = sample_;
    }
    Raise(copy);
  }

  Sample sample_;
};

}  // namespace corvid
