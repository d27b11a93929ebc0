// Pollers: every period, on the worker thread a channel lives on, each takes
// a sample of it and passes a copy to the monitoring thread as a signal:
// the connection infos of a transport channel, the statistics of a media
// channel, and the audio levels of a voice channel.
//
// Polls run on the worker thread, signals on the monitoring thread (both
// the signalling thread in this system). Start and Stop may be called from
// either; one lock guards the latest sample and the running flag, and no
// signal is emitted while it is held, so that a slot may call back into its
// monitor.
#pragma once

#include <cstdint>
#include <functional>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/p2p/transportchannel.h"

namespace corvid {

class SocketMonitor : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  static constexpr uint32_t kMinPeriodMs = 250;
  enum { MSG_MONITOR_POLL = 0, MSG_MONITOR_START = 1, MSG_MONITOR_STOP = 2, MSG_MONITOR_SIGNAL = 3 };

  SocketMonitor(TransportChannel* channel, drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread);
  ~SocketMonitor() override;

  void Start(int period_ms);
  void Stop();
  drell_base::Thread* monitor_thread() const { return monitoring_thread_; }

  sigslot::signal2<SocketMonitor*, const ConnectionInfos&> SignalUpdate;

  void OnMessage(drell_base::Message* message) override;

 private:
  void PollSocket();

  ConnectionInfos connection_infos_;
  TransportChannel* channel_;
  drell_base::Thread* channel_thread_;
  drell_base::Thread* monitoring_thread_;
  drell_base::CriticalSection crit_;
  uint32_t period_ms_;
  bool monitoring_;
};

class MediaMonitor : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  static constexpr uint32_t kMinPeriodMs = 100;
  enum { MSG_MONITOR_POLL = 1, MSG_MONITOR_START = 2, MSG_MONITOR_STOP = 3, MSG_MONITOR_SIGNAL = 4 };

  MediaMonitor(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread);
  ~MediaMonitor() override;

  void Start(uint32_t period_ms);
  void Stop();
  uint32_t period_ms() const { return period_ms_; }

  void OnMessage(drell_base::Message* message) override;

 protected:
  // Takes the sample (under the lock, on the worker thread).
  virtual void GetStats() = 0;
  // Raises the copy of the sample (on the monitoring thread, lock held by
  // the caller; implementations release it around the signal).
  virtual void Update() = 0;
  drell_base::CriticalSection crit_;

 private:
  void PollMediaChannel();

  drell_base::Thread* worker_thread_;
  drell_base::Thread* monitoring_thread_;
  bool monitoring_;
  uint32_t period_ms_;
};

// The statistics of one media channel (voice with VoiceMediaInfo, video with
// VideoMediaInfo).
template <class MC, class MI>
class MediaMonitorT : public MediaMonitor {
 public:
  MediaMonitorT(MC* media_channel, drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread)
      : MediaMonitor(worker_thread, monitor_thread), media_channel_(media_channel) {}

  sigslot::signal2<MC*, const MI&> SignalUpdate;

 protected:
  void GetStats() override {
    media_info_.Clear();
    media_channel_->GetStats(&media_info_);
  }
  void Update() override {
    MI stats(media_info_);
    crit_.Leave();
    SignalUpdate(media_channel_, stats);
    crit_.Enter();
  }

 private:
  MC* media_channel_;
  MI media_info_;
};

// The audio levels of one voice channel: its input and output level and the
// received streams that are heard. The voice channel's worker thread polls.
class AudioMonitor : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  static constexpr uint32_t kMinPeriodMs = 100;
  enum { MSG_MONITOR_POLL = 1, MSG_MONITOR_START = 2, MSG_MONITOR_STOP = 3, MSG_MONITOR_SIGNAL = 4 };

  // `voice_channel` (not owned) gives GetInputLevel, GetOutputLevel,
  // GetActiveStreams and worker_thread.
  template <class VoiceChannelT>
  AudioMonitor(VoiceChannelT* voice_channel, drell_base::Thread* monitor_thread)
      : AudioMonitor(voice_channel->worker_thread(), monitor_thread, [voice_channel](AudioInfo* info) {
          info->input_level = voice_channel->GetInputLevel();
          info->output_level = voice_channel->GetOutputLevel();
          voice_channel->GetActiveStreams(&info->active_streams);
        }) {}
  ~AudioMonitor() override;

  void Start(int period_ms);
  void Stop();
  drell_base::Thread* monitor_thread() const { return monitoring_thread_; }

  sigslot::signal2<AudioMonitor*, const AudioInfo&> SignalUpdate;

  void OnMessage(drell_base::Message* message) override;

 private:
  AudioMonitor(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread,
               std::function<void(AudioInfo*)> poll);
  void PollVoiceChannel();

  AudioInfo audio_info_;
  std::function<void(AudioInfo*)> poll_;
  drell_base::Thread* worker_thread_;
  drell_base::Thread* monitoring_thread_;
  drell_base::CriticalSection crit_;
  uint32_t period_ms_;
  bool monitoring_;
};

}  // namespace corvid
