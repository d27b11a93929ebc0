// The base channel of a session's data content, over the RTP data media
// channel and without a media engine: data codecs and the remote bandwidth
// from the descriptions, sending and receiving switched with the state,
// readiness to send data told to the call, and received data and errors
// relayed to the signalling thread.
//
// Lives on the worker thread like its base; its signals are raised on the
// session's signalling thread from posted messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/media/basechannel.h"
#include "libdrellmobile/media/datamediachannel.h"

namespace corvid {

struct DataChannelErrorMessageData : public drell_base::MessageData {
  DataChannelErrorMessageData(uint32_t ssrc, DataMediaChannel::Error error) : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  DataMediaChannel::Error error;
};

class DataChannel : public BaseChannel {
 public:
  struct DataReceivedMessageData : public drell_base::MessageData {
    DataReceivedMessageData(const ReceiveDataParams& params, const char* data, size_t len)
        : params(params), payload(data, len) {}
    ReceiveDataParams params;
    std::string payload;
  };

  DataChannel(drell_base::Thread* worker_thread, DataMediaChannel* media_channel, BaseSession* session,
              const std::string& content_name, bool rtcp);
  ~DataChannel() override;

  bool Init();
  DataMediaChannel* media_channel() const { return static_cast<DataMediaChannel*>(BaseChannel::media_channel()); }

  void OnMessage(drell_base::Message* pmsg) override;

  sigslot::signal3<DataChannel*, const ReceiveDataParams&, const std::string&> SignalDataReceived;
  sigslot::signal1<bool> SignalReadyToSendData;
  sigslot::signal3<DataChannel*, uint32_t, DataMediaChannel::Error> SignalMediaError;
  sigslot::signal2<DataChannel*, const ConnectionInfos&> SignalConnectionMonitor;

 protected:
  void ChangeState() override;
  const ContentInfo* GetFirstContent(const SessionDescription* sdesc) override;
  bool SetRecvCodecsOf(const MediaContentDescription& content) override;
  bool SetSendCodecsOf(const MediaContentDescription& content) override;
  bool ApplyRemoteOptionsOf(const MediaContentDescription& content) override;
  // Without codecs the remote side offers no data.
  bool RemoteContentIsItsCodecs() const override { return true; }
  bool SetMaxSendBandwidthOnWorker(int max_bandwidth) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(SocketMonitor* monitor, const ConnectionInfos& infos) override;

 private:
  void OnDataReceived(const ReceiveDataParams& params, const char* data, size_t len);
  void OnDataChannelError(uint32_t ssrc, DataMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error);
};

}  // namespace corvid
