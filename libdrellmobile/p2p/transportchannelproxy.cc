#include "libdrellmobile/p2p/transportchannelproxy.h"

#include <cerrno>

#include "libdrellmobile/p2p/transport.h"

namespace corvid {

TransportChannelProxy::TransportChannelProxy(const std::string& content_name, const std::string& name,
                                             int component)
    : TransportChannel(content_name, component),
      name_(name),
      worker_thread_(drell_base::Thread::Current()),
      impl_(nullptr) {}

TransportChannelProxy::~TransportChannelProxy() {
  if (worker_thread_) worker_thread_->Clear(this);
  ReleaseImplementation();
}

void TransportChannelProxy::ReleaseImplementation() {
  if (!impl_) return;
  TransportChannelImpl* old = impl_;
  impl_ = nullptr;
  old->SignalReadableState.disconnect(this);
  old->SignalWritableState.disconnect(this);
  old->SignalReadPacket.disconnect(this);
  old->SignalRouteChange.disconnect(this);
  old->SignalSendError.disconnect(this);
  // The transport counts references per component: this drops ours.
  if (old->GetTransport()) old->GetTransport()->DestroyChannel(old->component());
}

void TransportChannelProxy::SetImplementation(TransportChannelImpl* impl) {
  ReleaseImplementation();
  impl_ = impl;
  if (!impl_) return;
  impl_->SignalReadableState.connect(this, &TransportChannelProxy::OnReadableState);
  impl_->SignalWritableState.connect(this, &TransportChannelProxy::OnWritableState);
  impl_->SignalReadPacket.connect(this, &TransportChannelProxy::OnReadPacket);
  impl_->SignalRouteChange.connect(this, &TransportChannelProxy::OnRouteChange);
  impl_->SignalSendError.connect(this, &TransportChannelProxy::OnSendError);
  for (const auto& option : pending_options_) impl_->SetOption(option.first, option.second);
  if (!pending_srtp_ciphers_.empty()) impl_->SetSrtpCiphers(pending_srtp_ciphers_);
  pending_options_.clear();
  // States follow after this call returns, never from inside it.
  if (worker_thread_) worker_thread_->Post(this, MSG_UPDATE_STATE);
}

int TransportChannelProxy::SendPacket(const char* data, size_t len, int flags) {
  if (impl_) return impl_->SendPacket(data, len, flags);
  SignalSendError(this, ENOTCONN);
  return -1;
}

void TransportChannelProxy::OnSendError(TransportChannel* channel, int error) {
  (void)channel;
  SignalSendError(this, error);
}

int TransportChannelProxy::SetOption(drell_base::Socket::Option opt, int value) {
  if (impl_) return impl_->SetOption(opt, value);
  pending_options_.emplace_back(opt, value);
  return 0;
}

int TransportChannelProxy::GetError() { return impl_ ? impl_->GetError() : 0; }

IceRole TransportChannelProxy::GetIceRole() const { return impl_ ? impl_->GetIceRole() : ICEROLE_UNKNOWN; }

bool TransportChannelProxy::GetStats(ConnectionInfos* infos) { return impl_ ? impl_->GetStats(infos) : false; }

bool TransportChannelProxy::IsDtlsActive() const { return impl_ ? impl_->IsDtlsActive() : false; }

bool TransportChannelProxy::SetSrtpCiphers(const std::vector<std::string>& ciphers) {
  pending_srtp_ciphers_ = ciphers;
  return impl_ ? impl_->SetSrtpCiphers(ciphers) : true;
}

bool TransportChannelProxy::GetSrtpCipher(std::string* cipher) { return impl_ ? impl_->GetSrtpCipher(cipher) : false; }

bool TransportChannelProxy::ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                                                 size_t context_len, bool use_context, uint8_t* result,
                                                 size_t result_len) {
  return impl_ ? impl_->ExportKeyingMaterial(label, context, context_len, use_context, result, result_len) : false;
}

void TransportChannelProxy::OnMessage(drell_base::Message* msg) {
  if (msg->message_id == MSG_UPDATE_STATE && impl_) {
    set_readable(impl_->readable());
    set_writable(impl_->writable());
  }
}

void TransportChannelProxy::OnReadableState(TransportChannel*) { set_readable(impl_->readable()); }
void TransportChannelProxy::OnWritableState(TransportChannel*) { set_writable(impl_->writable()); }
void TransportChannelProxy::OnReadPacket(TransportChannel*, const char* data, size_t size, int flags) {
  SignalReadPacket(this, data, size, flags);
}
void TransportChannelProxy::OnRouteChange(TransportChannel*, const Candidate& candidate) {
  SignalRouteChange(this, candidate);
}

}  // namespace corvid
