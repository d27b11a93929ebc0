#include "libdrellmobile/media/mediamonitor.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvid {

namespace {

// The larger of the asked period and the minimum, compared unsigned: a
// negative period is a very long one (as long as a delay can be).
uint32_t ClampPeriod(uint32_t period_ms, uint32_t min_ms) {
  return std::min<uint32_t>(std::max(period_ms, min_ms), static_cast<uint32_t>(INT32_MAX));
}

}  // namespace

SocketMonitor::SocketMonitor(TransportChannel* channel, drell_base::Thread* worker_thread,
                             drell_base::Thread* monitor_thread)
    : channel_(channel),
      channel_thread_(worker_thread),
      monitoring_thread_(monitor_thread),
      period_ms_(kMinPeriodMs),
      monitoring_(false) {}

SocketMonitor::~SocketMonitor() {
  channel_thread_->Clear(this);
  monitoring_thread_->Clear(this);
}

void SocketMonitor::Start(int period_ms) {
  drell_base::CritScope cs(&crit_);
  period_ms_ = ClampPeriod(static_cast<uint32_t>(period_ms), kMinPeriodMs);
  channel_thread_->Post(this, MSG_MONITOR_START);
}

void SocketMonitor::Stop() { channel_thread_->Post(this, MSG_MONITOR_STOP); }

void SocketMonitor::OnMessage(drell_base::Message* message) {
  drell_base::CritScope cs(&crit_);
  switch (message->message_id) {
    case MSG_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollSocket();
      }
      break;
    case MSG_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        channel_thread_->Clear(this);
      }
      break;
    case MSG_MONITOR_POLL:
      PollSocket();
      break;
    case MSG_MONITOR_SIGNAL: {
      ConnectionInfos infos(connection_infos_);
      crit_.Leave();
      SignalUpdate(this, infos);
      crit_.Enter();
      break;
    }
  }
}

void SocketMonitor::PollSocket() {
  connection_infos_.clear();
  channel_->GetStats(&connection_infos_);
  monitoring_thread_->Post(this, MSG_MONITOR_SIGNAL);
  channel_thread_->PostDelayed(static_cast<int>(period_ms_), this, MSG_MONITOR_POLL);
}

MediaMonitor::MediaMonitor(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread)
    : worker_thread_(worker_thread), monitoring_thread_(monitor_thread), monitoring_(false), period_ms_(0) {}

MediaMonitor::~MediaMonitor() {
  monitoring_ = false;
  worker_thread_->Clear(this);
  monitoring_thread_->Clear(this);
}

void MediaMonitor::Start(uint32_t period_ms) {
  drell_base::CritScope cs(&crit_);
  period_ms_ = ClampPeriod(period_ms, kMinPeriodMs);
  worker_thread_->Post(this, MSG_MONITOR_START);
}

void MediaMonitor::Stop() {
  worker_thread_->Post(this, MSG_MONITOR_STOP);
  drell_base::CritScope cs(&crit_);
  period_ms_ = 0;
}

void MediaMonitor::OnMessage(drell_base::Message* message) {
  drell_base::CritScope cs(&crit_);
  switch (message->message_id) {
    case MSG_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollMediaChannel();
      }
      break;
    case MSG_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        worker_thread_->Clear(this);
      }
      break;
    case MSG_MONITOR_POLL:
      PollMediaChannel();
      break;
    case MSG_MONITOR_SIGNAL:
      Update();
      break;
  }
}

void MediaMonitor::PollMediaChannel() {
  GetStats();
  monitoring_thread_->Post(this, MSG_MONITOR_SIGNAL);
  // A stop already asked for sets the period to 0; the stop message then
  // ends the cycle.
  worker_thread_->PostDelayed(static_cast<int>(std::max(period_ms_, kMinPeriodMs)), this, MSG_MONITOR_POLL);
}

AudioMonitor::AudioMonitor(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread,
                           std::function<void(AudioInfo*)> poll)
    : poll_(std::move(poll)),
      worker_thread_(worker_thread),
      monitoring_thread_(monitor_thread),
      period_ms_(kMinPeriodMs),
      monitoring_(false) {}

AudioMonitor::~AudioMonitor() {
  worker_thread_->Clear(this);
  monitoring_thread_->Clear(this);
}

void AudioMonitor::Start(int period_ms) {
  drell_base::CritScope cs(&crit_);
  period_ms_ = ClampPeriod(static_cast<uint32_t>(period_ms), kMinPeriodMs);
  worker_thread_->Post(this, MSG_MONITOR_START);
}

void AudioMonitor::Stop() { worker_thread_->Post(this, MSG_MONITOR_STOP); }

void AudioMonitor::OnMessage(drell_base::Message* message) {
  drell_base::CritScope cs(&crit_);
  switch (message->message_id) {
    case MSG_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollVoiceChannel();
      }
      break;
    case MSG_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        worker_thread_->Clear(this);
      }
      break;
    case MSG_MONITOR_POLL:
      PollVoiceChannel();
      break;
    case MSG_MONITOR_SIGNAL: {
      AudioInfo info(audio_info_);
      crit_.Leave();
      SignalUpdate(this, info);
      crit_.Enter();
      break;
    }
  }
}

void AudioMonitor::PollVoiceChannel() {
  audio_info_ = AudioInfo();
  poll_(&audio_info_);
  monitoring_thread_->Post(this, MSG_MONITOR_SIGNAL);
  worker_thread_->PostDelayed(static_cast<int>(period_ms_), this, MSG_MONITOR_POLL);
}

}  // namespace corvid
