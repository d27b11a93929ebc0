// The base channel of a session's audio content: its audio transports,
// audio codecs and options from the descriptions, when the voice media
// channel plays out and sends, DTMF, and media and SRTP errors as its
// media-error signal.
//
// Lives on the worker thread like its base; PressDtmf from another thread
// waits for the worker. Media errors reach SignalMediaError on the
// session's signalling thread (the worker here).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libdrellmobile/media/basechannel.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/media/voicemediachannel.h"

namespace corvid {

struct DtmfMessageData : public drell_base::MessageData {
  DtmfMessageData(uint32_t ssrc, int event, int duration, int flags)
      : ssrc(ssrc), event(event), duration(duration), flags(flags), result(false) {}
  uint32_t ssrc;
  int event;
  int duration;
  int flags;
  bool result;
};

struct VoiceChannelErrorMessageData : public drell_base::MessageData {
  VoiceChannelErrorMessageData(uint32_t ssrc, VoiceMediaChannel::Error error) : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  VoiceMediaChannel::Error error;
};

class VoiceChannel : public BaseChannel {
 public:
  VoiceChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine,
               VoiceMediaChannel* media_channel, BaseSession* session, const std::string& content_name, bool rtcp);
  ~VoiceChannel() override;

  bool Init();
  VoiceMediaChannel* media_channel() const { return static_cast<VoiceMediaChannel*>(BaseChannel::media_channel()); }

  // Sends a 160 ms event for the default stream; with `playout` it is also
  // played locally.
  bool PressDtmf(int digit, bool playout);

  // For the audio monitor, on the worker.
  int GetInputLevel();
  int GetOutputLevel();
  void GetActiveStreams(AudioStreamLevels* actives);

  // Statistics and audio levels every `period_ms`, signalled on the calling
  // thread.
  void StartMediaMonitor(int period_ms);
  void StopMediaMonitor();
  void StartAudioMonitor(int period_ms);
  void StopAudioMonitor();

  void OnMessage(drell_base::Message* pmsg) override;

  sigslot::signal3<VoiceChannel*, uint32_t, VoiceMediaChannel::Error> SignalMediaError;
  sigslot::signal2<VoiceChannel*, const ConnectionInfos&> SignalConnectionMonitor;
  sigslot::signal2<VoiceChannel*, const VoiceMediaInfo&> SignalMediaMonitor;
  sigslot::signal2<VoiceChannel*, const AudioInfo&> SignalAudioMonitor;

 protected:
  void ChangeState() override;
  const ContentInfo* GetFirstContent(const SessionDescription* sdesc) override;
  bool SetRecvCodecsOf(const MediaContentDescription& content) override;
  bool SetSendCodecsOf(const MediaContentDescription& content) override;
  bool ApplyRemoteOptionsOf(const MediaContentDescription& content) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(SocketMonitor* monitor, const ConnectionInfos& infos) override;
  virtual void OnMediaMonitorUpdate(VoiceMediaChannel* media_channel, const VoiceMediaInfo& info);

 private:
  bool InsertDtmfOnWorker(uint32_t ssrc, int event, int duration, int flags);
  void SendLastMediaError();
  void OnVoiceChannelError(uint32_t ssrc, VoiceMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error);
  void OnAudioMonitorUpdate(AudioMonitor* monitor, const AudioInfo& info);

  std::unique_ptr<MediaMonitorT<VoiceMediaChannel, VoiceMediaInfo>> media_monitor_;
  std::unique_ptr<AudioMonitor> audio_monitor_;
};

}  // namespace corvid
