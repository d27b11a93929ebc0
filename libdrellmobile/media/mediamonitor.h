// Pollers: every period, on the worker thread a channel lives on, each takes
// a sample of it and passes a copy to the monitoring thread as a signal:
// the connection infos of a transport channel, the statistics of a media
// channel, and the audio levels of a voice channel. Each runs the cycle of
// MonitorBase (its threads and its lock are described there).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/media/monitorbase.h"
#include "libdrellmobile/p2p/transportchannel.h"

namespace corvid {

// The connection infos of one transport channel.
class SocketMonitor : public SampledMonitor<ConnectionInfos> {
 public:
  static constexpr uint32_t kMinPeriodMs = 250;

  SocketMonitor(TransportChannel* channel, drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread)
      : SampledMonitor(worker_thread, monitor_thread, kMinPeriodMs), channel_(channel) {}
  ~SocketMonitor() override { ClearMessages(); }

  sigslot::signal2<SocketMonitor*, const ConnectionInfos&> SignalUpdate;

 private:
  void TakeSampleInto(ConnectionInfos* infos) override { channel_->GetStats(infos); }
  void Raise(const ConnectionInfos& infos) override { SignalUpdate(this, infos); }

  TransportChannel* channel_;
};

// The statistics of one media channel (voice with VoiceMediaInfo, video with
// VideoMediaInfo).
template <class MC, class MI>
class MediaMonitorT : public SampledMonitor<MI> {
 public:
  static constexpr uint32_t kMinPeriodMs = 100;

  MediaMonitorT(MC* media_channel, drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread)
      : SampledMonitor<MI>(worker_thread, monitor_thread, kMinPeriodMs), media_channel_(media_channel) {}
  ~MediaMonitorT() override { this->ClearMessages(); }

  sigslot::signal2<MC*, const MI&> SignalUpdate;

 private:
  void TakeSampleInto(MI* info) override { media_channel_->GetStats(info); }
  void Raise(const MI& info) override { SignalUpdate(media_channel_, info); }

  MC* media_channel_;
};

// The audio levels of one voice channel: its input and output level and the
// received streams that are heard. The voice channel's worker thread polls.
class AudioMonitor : public SampledMonitor<AudioInfo> {
 public:
  static constexpr uint32_t kMinPeriodMs = 100;

  // `voice_channel` (not owned) gives GetInputLevel, GetOutputLevel,
  // GetActiveStreams and worker_thread.
  template <class VoiceChannelT>
  AudioMonitor(VoiceChannelT* voice_channel, drell_base::Thread* monitor_thread)
      : AudioMonitor(voice_channel->worker_thread(), monitor_thread, [voice_channel](AudioInfo* info) {
          info->input_level = voice_channel->GetInputLevel();
          info->output_level = voice_channel->GetOutputLevel();
          voice_channel->GetActiveStreams(&info->active_streams);
        }) {}
  ~AudioMonitor() override { ClearMessages(); }

  sigslot::signal2<AudioMonitor*, const AudioInfo&> SignalUpdate;

 private:
  AudioMonitor(drell_base::Thread* worker_thread, drell_base::Thread* monitor_thread,
               std::function<void(AudioInfo*)> poll)
      : SampledMonitor(worker_thread, monitor_thread, kMinPeriodMs), poll_(std::move(poll)) {}
  void TakeSampleInto(AudioInfo* info) override { poll_(info); }
  void Raise(const AudioInfo& info) override { SignalUpdate(this, info); }

  std::function<void(AudioInfo*)> poll_;
};

}  // namespace corvid
