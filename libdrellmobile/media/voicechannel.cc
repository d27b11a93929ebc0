#include "libdrellmobile/media/voicechannel.h"

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/mediaengine.h"

namespace corvid {

namespace {

const int kDtmfDurationMs = 160;
const char kRtpChannelName[] = "rtp";
const char kRtcpChannelName[] = "rtcp";

}  // namespace

VoiceChannel::VoiceChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine,
                           VoiceMediaChannel* media_channel, BaseSession* session, const std::string& content_name,
                           bool rtcp)
    : BaseChannel(worker_thread, media_engine, media_channel, session, content_name, rtcp) {}

VoiceChannel::~VoiceChannel() {
  StopAudioMonitor();
  StopMediaMonitor();
  DisableOnDestruction();
}

void VoiceChannel::StartMediaMonitor(int period_ms) {
  DRELL_CHECK_THREAD(worker_checker());
  media_monitor_.reset(new MediaMonitorT<VoiceMediaChannel, VoiceMediaInfo>(media_channel(), worker_thread(),
                                                                            drell_base::Thread::Current()));
  media_monitor_->SignalUpdate.connect(this, &VoiceChannel::OnMediaMonitorUpdate);
  media_monitor_->Start(static_cast<uint32_t>(period_ms));
}

void VoiceChannel::StopMediaMonitor() {
  DRELL_CHECK_THREAD(worker_checker());
  if (!media_monitor_) return;
  media_monitor_->Stop();
  media_monitor_->SignalUpdate.disconnect(this);
  media_monitor_.reset();
}

void VoiceChannel::StartAudioMonitor(int period_ms) {
  DRELL_CHECK_THREAD(worker_checker());
  audio_monitor_.reset(new AudioMonitor(this, drell_base::Thread::Current()));
  audio_monitor_->SignalUpdate.connect(this, &VoiceChannel::OnAudioMonitorUpdate);
  audio_monitor_->Start(period_ms);
}

void VoiceChannel::StopAudioMonitor() {
  DRELL_CHECK_THREAD(worker_checker());
  if (!audio_monitor_) return;
  audio_monitor_->Stop();
  audio_monitor_.reset();
}

void VoiceChannel::OnConnectionMonitorUpdate(SocketMonitor*, const ConnectionInfos& infos) {
  SignalConnectionMonitor(this, infos);
}

void VoiceChannel::OnMediaMonitorUpdate(VoiceMediaChannel*, const VoiceMediaInfo& info) {
  SignalMediaMonitor(this, info);
}

void VoiceChannel::OnAudioMonitorUpdate(AudioMonitor*, const AudioInfo& info) { SignalAudioMonitor(this, info); }

bool VoiceChannel::Init() {
  TransportChannel* rtcp_channel = nullptr;
  if (rtcp()) rtcp_channel = session()->CreateChannel(content_name(), kRtcpChannelName, 2);
  TransportChannel* rtp_channel = session()->CreateChannel(content_name(), kRtpChannelName, 1);
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  media_channel()->SignalMediaError.connect(this, &VoiceChannel::OnVoiceChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &VoiceChannel::OnSrtpError);
  return true;
}

bool VoiceChannel::PressDtmf(int digit, bool playout) {
  DtmfMessageData data(0, digit, kDtmfDurationMs, playout ? (DF_PLAY | DF_SEND) : DF_SEND);
  worker_thread()->Send(this, MSG_PRESSDTMF, &data);
  return data.result;
}

int VoiceChannel::GetInputLevel() { return media_engine() ? media_engine()->GetInputLevel() : 0; }

int VoiceChannel::GetOutputLevel() { return media_channel()->GetOutputLevel(); }

void VoiceChannel::GetActiveStreams(AudioStreamLevels* actives) { media_channel()->GetActiveStreams(actives); }

void VoiceChannel::ChangeState() {
  const bool recv = IsReadyToReceive();
  if (!media_channel()->SetPlayout(recv)) SendLastMediaError();
  const bool send = IsReadyToSend();
  if (!media_channel()->SetSend(send ? SEND_MICROPHONE : SEND_NOTHING)) SendLastMediaError();
}

const ContentInfo* VoiceChannel::GetFirstContent(const SessionDescription* sdesc) {
  return GetFirstAudioContent(sdesc);
}

bool VoiceChannel::SetRecvCodecsOf(const MediaContentDescription& content) {
  return media_channel()->SetRecvCodecs(static_cast<const AudioContentDescription&>(content).codecs);
}

bool VoiceChannel::SetSendCodecsOf(const MediaContentDescription& content) {
  return media_channel()->SetSendCodecs(static_cast<const AudioContentDescription&>(content).codecs);
}

bool VoiceChannel::ApplyRemoteOptionsOf(const MediaContentDescription& content) {
  const AudioContentDescription& audio = static_cast<const AudioContentDescription&>(content);
  AudioOptions options;
  if (media_channel()->GetOptions(&options)) {
    if (audio.channel_option_flag) options.conference_mode.Set(true);
    if (audio.audio_option_flag) options.adjust_agc_delta.Set(-10);
    media_channel()->SetOptions(options);
  }
  return true;
}

void VoiceChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  ciphers->push_back(CS_AES_CM_128_HMAC_SHA1_32);
  ciphers->push_back(CS_AES_CM_128_HMAC_SHA1_80);
}

bool VoiceChannel::InsertDtmfOnWorker(uint32_t ssrc, int event, int duration, int flags) {
  DRELL_CHECK_THREAD(worker_checker());
  if (!enabled()) return false;
  return media_channel()->InsertDtmf(ssrc, event, duration, flags);
}

void VoiceChannel::SendLastMediaError() {
  uint32_t ssrc = 0;
  VoiceMediaChannel::Error error = VoiceMediaChannel::ERROR_NONE;
  media_channel()->GetLastMediaError(&ssrc, &error);
  SignalMediaError(this, ssrc, error);
}

void VoiceChannel::OnVoiceChannelError(uint32_t ssrc, VoiceMediaChannel::Error error) {
  session()->signaling_thread()->Post(this, MSG_CHANNEL_ERROR, new VoiceChannelErrorMessageData(ssrc, error));
}

void VoiceChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
  VoiceMediaChannel::Error media_error;
  switch (error) {
    case SrtpFilter::ERROR_FAIL:
      media_error = mode == SrtpFilter::PROTECT ? VoiceMediaChannel::ERROR_REC_SRTP_ERROR
                                                : VoiceMediaChannel::ERROR_PLAY_SRTP_ERROR;
      break;
    case SrtpFilter::ERROR_AUTH:
      media_error = mode == SrtpFilter::PROTECT ? VoiceMediaChannel::ERROR_REC_SRTP_AUTH_FAILED
                                                : VoiceMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED;
      break;
    case SrtpFilter::ERROR_REPLAY:
      // Only receiving sees replays; sending reports them the same way.
      media_error = VoiceMediaChannel::ERROR_PLAY_SRTP_REPLAY;
      break;
    default:
      return;
  }
  OnVoiceChannelError(ssrc, media_error);
}

void VoiceChannel::OnMessage(drell_base::Message* pmsg) {
  DRELL_CHECK_THREAD(worker_checker());
  switch (pmsg->message_id) {
    case MSG_PRESSDTMF: {
      DtmfMessageData* data = static_cast<DtmfMessageData*>(pmsg->pdata);
      data->result = InsertDtmfOnWorker(data->ssrc, data->event, data->duration, data->flags);
      break;
    }
    case MSG_CHANNEL_ERROR: {
      VoiceChannelErrorMessageData* data = static_cast<VoiceChannelErrorMessageData*>(pmsg->pdata);
      SignalMediaError(this, data->ssrc, data->error);
      delete data;
      break;
    }
    default:
      BaseChannel::OnMessage(pmsg);
  }
}

}  // namespace corvid
