// The data media channel interface (data messages over RTP) and the data
// engine that creates such channels.
//
// Owned by the data channel and used on the channel manager's worker thread.
#pragma once

#include <cstdint>
#include <vector>

#include "libdrellmobile/base/buffer.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediachannel.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

struct SendDataParams {
  uint32_t ssrc = 0;
};

struct ReceiveDataParams {
  uint32_t ssrc = 0;
  int seq_num = 0;
  uint32_t timestamp = 0;
};

class DataMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    ERROR_SEND_SRTP_ERROR = 200,
    ERROR_SEND_SRTP_AUTH_FAILED = 201,
    ERROR_RECV_SRTP_ERROR = 202,
    ERROR_RECV_SRTP_AUTH_FAILED = 203,
    ERROR_RECV_SRTP_REPLAY = 204,
  };

  DataMediaChannel() {}
  ~DataMediaChannel() override {}

  virtual bool SetSendCodecs(const std::vector<DataCodec>& codecs) = 0;
  virtual bool SetRecvCodecs(const std::vector<DataCodec>& codecs) = 0;
  virtual bool SetSend(bool send) = 0;
  virtual bool SetReceive(bool receive) = 0;
  virtual bool SendData(const SendDataParams& params, const drell_base::Buffer& payload) = 0;

  // (parameters, payload, payload length)
  sigslot::signal3<const ReceiveDataParams&, const char*, size_t> SignalDataReceived;
  sigslot::signal2<uint32_t, Error> SignalMediaError;
};

class DataEngineInterface {
 public:
  virtual ~DataEngineInterface() {}
  // A new channel, owned by the caller.
  virtual DataMediaChannel* CreateChannel() = 0;
  virtual const std::vector<DataCodec>& data_codecs() = 0;
};

}  // namespace corvid
