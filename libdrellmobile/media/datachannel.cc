#include "libdrellmobile/media/datachannel.h"

#include "libdrellmobile/base/logging.h"

namespace corvid {

namespace {

const char kRtpChannelName[] = "data_rtp";
const char kRtcpChannelName[] = "data_rtcp";

}  // namespace

DataChannel::DataChannel(drell_base::Thread* worker_thread, DataMediaChannel* media_channel, BaseSession* session,
                         const std::string& content_name, bool rtcp)
    : BaseChannel(worker_thread, nullptr, media_channel, session, content_name, rtcp) {}

DataChannel::~DataChannel() { DisableOnDestruction(); }

bool DataChannel::Init() {
  TransportChannel* rtcp_channel = nullptr;
  if (rtcp()) rtcp_channel = session()->CreateChannel(content_name(), kRtcpChannelName, 2);
  TransportChannel* rtp_channel = session()->CreateChannel(content_name(), kRtpChannelName, 1);
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  media_channel()->SignalDataReceived.connect(this, &DataChannel::OnDataReceived);
  media_channel()->SignalMediaError.connect(this, &DataChannel::OnDataChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &DataChannel::OnSrtpError);
  return true;
}

void DataChannel::ChangeState() {
  media_channel()->SetReceive(IsReadyToReceive());
  const bool ready_to_send = IsReadyToSend();
  media_channel()->SetSend(ready_to_send);
  session()->signaling_thread()->Post(this, MSG_READYTOSENDDATA,
                                      new drell_base::TypedMessageData<bool>(ready_to_send));
}

const ContentInfo* DataChannel::GetFirstContent(const SessionDescription* sdesc) {
  return GetFirstDataContent(sdesc);
}

bool DataChannel::SetRecvCodecsOf(const MediaContentDescription& content) {
  return media_channel()->SetRecvCodecs(static_cast<const DataContentDescription&>(content).codecs);
}

bool DataChannel::SetSendCodecsOf(const MediaContentDescription& content) {
  return media_channel()->SetSendCodecs(static_cast<const DataContentDescription&>(content).codecs);
}

bool DataChannel::ApplyRemoteOptionsOf(const MediaContentDescription& content) {
  const DataContentDescription& data = static_cast<const DataContentDescription&>(content);
  return media_channel()->SetSendBandwidth(data.bandwidth == kAutoBandwidth, data.bandwidth);
}

bool DataChannel::SetMaxSendBandwidthOnWorker(int max_bandwidth) {
  DRELL_CHECK_THREAD(worker_checker());
  return media_channel()->SetSendBandwidth(false, max_bandwidth);
}

void DataChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  ciphers->push_back(CS_AES_CM_128_HMAC_SHA1_80);
}

void DataChannel::OnConnectionMonitorUpdate(SocketMonitor*, const ConnectionInfos& infos) {
  SignalConnectionMonitor(this, infos);
}

void DataChannel::OnDataReceived(const ReceiveDataParams& params, const char* data, size_t len) {
  session()->signaling_thread()->Post(this, MSG_DATARECEIVED, new DataReceivedMessageData(params, data, len));
}

void DataChannel::OnDataChannelError(uint32_t ssrc, DataMediaChannel::Error error) {
  session()->signaling_thread()->Post(this, MSG_CHANNEL_ERROR, new DataChannelErrorMessageData(ssrc, error));
}

void DataChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
  switch (error) {
    case SrtpFilter::ERROR_FAIL:
      OnDataChannelError(ssrc, mode == SrtpFilter::PROTECT ? DataMediaChannel::ERROR_SEND_SRTP_ERROR
                                                           : DataMediaChannel::ERROR_RECV_SRTP_ERROR);
      break;
    case SrtpFilter::ERROR_AUTH:
      OnDataChannelError(ssrc, mode == SrtpFilter::PROTECT ? DataMediaChannel::ERROR_SEND_SRTP_AUTH_FAILED
                                                           : DataMediaChannel::ERROR_RECV_SRTP_AUTH_FAILED);
      break;
    case SrtpFilter::ERROR_REPLAY:
      OnDataChannelError(ssrc, DataMediaChannel::ERROR_RECV_SRTP_REPLAY);
      break;
    default:
      break;
  }
}

void DataChannel::OnMessage(drell_base::Message* pmsg) {
  DRELL_CHECK_THREAD(worker_checker());
  switch (pmsg->message_id) {
    case MSG_READYTOSENDDATA: {
      auto* data = static_cast<drell_base::TypedMessageData<bool>*>(pmsg->pdata);
      SignalReadyToSendData(data->data());
      delete data;
      break;
    }
    case MSG_DATARECEIVED: {
      auto* data = static_cast<DataReceivedMessageData*>(pmsg->pdata);
      SignalDataReceived(this, data->params, data->payload);
      delete data;
      break;
    }
    case MSG_CHANNEL_ERROR: {
      auto* data = static_cast<DataChannelErrorMessageData*>(pmsg->pdata);
      SignalMediaError(this, data->ssrc, data->error);
      delete data;
      break;
    }
    default:
      BaseChannel::OnMessage(pmsg);
  }
}

}  // namespace corvid
