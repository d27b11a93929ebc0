#include "libdrellmobile/media/monitorbase.h"

#include <algorithm>
#include <cstdint>

namespace corvid {

namespace {

// The larger of the asked period and the minimum, no longer than a delay
// can be.
uint32_t ClampPeriod(uint32_t period_ms, uint32_t min_ms) {
  return std::min<uint32_t>(std::max(period_ms, min_ms), static_cast<uint32_t>(INT32_MAX));
}

}  // namespace

MonitorBase::MonitorBase(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread,
                         uint32_t min_period_ms)
    : worker_thread_(worker_thread), monitoring_thread_(monitor_thread), min_period_ms_(min_period_ms) {}

MonitorBase::~MonitorBase() { ClearMessages(); }

void MonitorBase::ClearMessages() {
  worker_thread_->Clear(this);
  monitoring_thread_->Clear(this);
}

void MonitorBase::Start(uint32_t period_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  period_ms_ = ClampPeriod(period_ms, min_period_ms_);
  worker_thread_->Post(this, MSG_MONITOR_START);
}

void MonitorBase::Stop() {
  worker_thread_->Post(this, MSG_MONITOR_STOP);
  std::lock_guard<std::mutex> lock(mutex_);
  period_ms_ = 0;
}

uint32_t MonitorBase::period_ms() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return period_ms_;
}

void MonitorBase::OnMessage(drell_base::Message* message) {
  if (message->message_id == MSG_MONITOR_SIGNAL) {
    RaiseSample();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  switch (message->message_id) {
    case MSG_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollLocked();
      }
      break;
    case MSG_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        worker_thread_->Clear(this);
      }
      break;
    case MSG_MONITOR_POLL:
      PollLocked();
      break;
  }
}

void MonitorBase::PollLocked() {
  TakeSample();
  monitoring_thread_->Post(this, MSG_MONITOR_SIGNAL);
  // A stop already asked for has set the period to 0: the minimum until the
  // stop message ends the cycle.
  worker_thread_->PostDelayed(static_cast<int>(std::max(period_ms_, min_period_ms_)), this, MSG_MONITOR_POLL);
}

}  // namespace corvid
