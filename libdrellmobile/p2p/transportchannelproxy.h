// The channel the session hands to the media layer before the transport has
// negotiated: it queues socket options and SRTP ciphers while detached and
// forwards everything once a real channel is attached.
//
// Used on the worker thread that was current when it was made.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/transportchannel.h"

namespace corvid {

class TransportChannelProxy : public TransportChannel, public drell_base::MessageHandler {
 public:
  TransportChannelProxy(const std::string& content_name, const std::string& name, int component);
  ~TransportChannelProxy() override;

  const std::string& name() const { return name_; }
  TransportChannelImpl* impl() { return impl_; }
  void SetImplementation(TransportChannelImpl* impl);

  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  int GetError() override;
  IceRole GetIceRole() const override;
  bool GetStats(ConnectionInfos* infos) override;
  bool IsDtlsActive() const override;
  bool SetSrtpCiphers(const std::vector<std::string>& ciphers) override;
  bool GetSrtpCipher(std::string* cipher) override;
  bool ExportKeyingMaterial(const std::string& label, const uint8_t* context, size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override;
  void OnMessage(drell_base::Message* msg) override;

 private:
  enum { MSG_UPDATE_STATE = 0 };
  void OnReadableState(TransportChannel* channel);
  void OnWritableState(TransportChannel* channel);
  void OnReadPacket(TransportChannel* channel, const char* data, size_t size, int flags);
  void OnRouteChange(TransportChannel* channel, const Candidate& candidate);
  void OnSendError(TransportChannel* channel, int error);
  void ReleaseImplementation();

  std::string name_;
  drell_base::Thread* worker_thread_;
  TransportChannelImpl* impl_;
  std::vector<std::pair<drell_base::Socket::Option, int>> pending_options_;
  std::vector<std::string> pending_srtp_ciphers_;
};

}  // namespace corvid
