#include "libdrellmobile/p2p/dtlstransportchannel.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "libdrellmobile/base/logging.h"

namespace corvid {

namespace {

constexpr size_t kFifoSize = 8192;
constexpr size_t kDtlsRecordHeaderLen = 13;
constexpr size_t kMinRtpPacketLen = 12;
constexpr size_t kMaxDtlsPacketLen = 2048;

bool IsDtlsPacket(const char* data, size_t len) {
  const uint8_t* u = reinterpret_cast<const uint8_t*>(data);
  return len >= kDtlsRecordHeaderLen && u[0] > 19 && u[0] < 64;
}

bool IsRtpPacket(const char* data, size_t len) {
  const uint8_t* u = reinterpret_cast<const uint8_t*>(data);
  return len >= kMinRtpPacketLen && (u[0] & 0xC0) == 0x80;
}

// The adapter takes its identity; ours stays the caller's. The identity
// type has no copy of its own, so it goes through PEM.
drell_base::SSLIdentity* CopyIdentity(drell_base::SSLIdentity* identity) {
  SSL_CTX* ctx = SSL_CTX_new(DTLS_method());
  if (!ctx) return nullptr;
  drell_base::SSLIdentity* copy = nullptr;
  if (identity->ConfigureIdentity(ctx)) {
    EVP_PKEY* key = SSL_CTX_get0_privatekey(ctx);
    X509* cert = SSL_CTX_get0_certificate(ctx);
    BIO* key_bio = BIO_new(BIO_s_mem());
    BIO* cert_bio = BIO_new(BIO_s_mem());
    if (key && cert && key_bio && cert_bio &&
        PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr) &&
        PEM_write_bio_X509(cert_bio, cert)) {
      char* p = nullptr;
      long n = BIO_get_mem_data(key_bio, &p);
      std::string key_pem(p, static_cast<size_t>(n));
      n = BIO_get_mem_data(cert_bio, &p);
      std::string cert_pem(p, static_cast<size_t>(n));
      copy = drell_base::SSLIdentity::FromPEMStrings(key_pem, cert_pem);
      OPENSSL_cleanse(key_pem.data(), key_pem.size());
    }
    BIO_free(key_bio);
    BIO_free(cert_bio);
  }
  SSL_CTX_free(ctx);
  return copy;
}

}  // namespace

StreamInterfaceChannel::StreamInterfaceChannel(drell_base::Thread* owner, TransportChannel* channel)
    : channel_(channel), state_(drell_base::SS_OPEN), fifo_(kFifoSize, owner) {
  fifo_.SignalEvent.connect(this, &StreamInterfaceChannel::OnEvent);
}

drell_base::StreamResult StreamInterfaceChannel::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (state_ == drell_base::SS_CLOSED) return drell_base::SR_EOS;
  if (state_ == drell_base::SS_OPENING) return drell_base::SR_BLOCK;
  return fifo_.Read(buffer, buffer_len, read, error);
}

drell_base::StreamResult StreamInterfaceChannel::Write(const void* data, size_t data_len, size_t* written,
                                                       int* error) {
  channel_->SendPacket(static_cast<const char*>(data), data_len, 0);
  if (written) *written = data_len;
  if (error) *error = 0;
  return drell_base::SR_SUCCESS;
}

bool StreamInterfaceChannel::OnPacketReceived(const char* data, size_t size) {
  if (fifo_.WriteAll(data, size, nullptr, nullptr) != drell_base::SR_SUCCESS) return false;
  SignalEvent(this, drell_base::SE_READ, 0);
  return true;
}

void StreamInterfaceChannel::OnEvent(drell_base::StreamInterface*, int sig, int err) { SignalEvent(this, sig, err); }

DtlsTransportChannelWrapper::DtlsTransportChannelWrapper(Transport* transport, TransportChannelImpl* channel)
    : TransportChannelImpl(channel->content_name(), channel->component()),
      transport_(transport),
      worker_thread_(drell_base::Thread::Current()),
      channel_(channel),
      downward_(nullptr),
      dtls_state_(STATE_NONE),
      local_identity_(nullptr),
      dtls_role_(drell_base::SSL_CLIENT) {
  channel_->SignalReadableState.connect(this, &DtlsTransportChannelWrapper::OnReadableState);
  channel_->SignalWritableState.connect(this, &DtlsTransportChannelWrapper::OnWritableState);
  channel_->SignalReadPacket.connect(this, &DtlsTransportChannelWrapper::OnReadPacket);
  channel_->SignalRouteChange.connect(this, &DtlsTransportChannelWrapper::OnRouteChange);
  channel_->SignalSendError.connect(this, &DtlsTransportChannelWrapper::OnSendError);
  channel_->SignalRequestSignaling.connect(this, &DtlsTransportChannelWrapper::OnRequestSignaling);
  channel_->SignalCandidateReady.connect(this, &DtlsTransportChannelWrapper::OnCandidateReady);
  channel_->SignalCandidatesAllocationDone.connect(this, &DtlsTransportChannelWrapper::OnCandidatesAllocationDone);
  channel_->SignalRoleConflict.connect(this, &DtlsTransportChannelWrapper::OnRoleConflict);
}

DtlsTransportChannelWrapper::~DtlsTransportChannelWrapper() {}

bool DtlsTransportChannelWrapper::SetLocalIdentity(drell_base::SSLIdentity* identity) {
  if (dtls_state_ != STATE_NONE) return false;
  if (identity) {
    local_identity_ = identity;
    dtls_state_ = STATE_OFFERED;
  }
  return true;
}

bool DtlsTransportChannelWrapper::SetRemoteFingerprint(const std::string& digest_alg, const uint8_t* digest,
                                                       size_t digest_len) {
  if (dtls_state_ >= STATE_ACCEPTED) return false;
  if (digest_alg.empty()) {
    dtls_state_ = STATE_NONE;
    return true;
  }
  if (dtls_state_ == STATE_NONE) return false;
  remote_fingerprint_value_.assign(digest, digest + digest_len);
  remote_fingerprint_algorithm_ = digest_alg;
  if (!SetupDtls()) {
    dtls_state_ = STATE_CLOSED;
    return false;
  }
  dtls_state_ = STATE_ACCEPTED;
  return true;
}

bool DtlsTransportChannelWrapper::SetupDtls() {
  downward_ = nullptr;
  StreamInterfaceChannel* downward = new StreamInterfaceChannel(worker_thread_, channel_);
  dtls_.reset(drell_base::SSLStreamAdapter::Create(downward));
  if (!dtls_) {
    delete downward;
    return false;
  }
  downward_ = downward;
  drell_base::SSLIdentity* copy = CopyIdentity(local_identity_);
  if (!copy) return false;
  dtls_->SetIdentity(copy);
  dtls_->SetMode(drell_base::SSL_MODE_DTLS);
  dtls_->SetServerRole(dtls_role_);
  dtls_->SignalEvent.connect(this, &DtlsTransportChannelWrapper::OnDtlsEvent);
  if (!dtls_->SetPeerCertificateDigest(remote_fingerprint_algorithm_, remote_fingerprint_value_.data(),
                                       remote_fingerprint_value_.size())) {
    return false;
  }
  if (!srtp_ciphers_.empty() && !dtls_->SetDtlsSrtpCiphers(srtp_ciphers_)) return false;
  return true;
}

bool DtlsTransportChannelWrapper::SetSrtpCiphers(const std::vector<std::string>& ciphers) {
  if (dtls_state_ >= STATE_STARTED) return false;
  srtp_ciphers_ = ciphers;
  return true;
}

bool DtlsTransportChannelWrapper::GetSrtpCipher(std::string* cipher) {
  if (dtls_state_ != STATE_OPEN) return false;
  return dtls_->GetDtlsSrtpCipher(cipher);
}

bool DtlsTransportChannelWrapper::ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                                                       size_t context_len, bool use_context, uint8_t* result,
                                                       size_t result_len) {
  if (!dtls_) return false;
  return dtls_->ExportKeyingMaterial(label, context, context_len, use_context, result, result_len);
}

void DtlsTransportChannelWrapper::SetIceRole(IceRole role) {
  dtls_role_ = role == ICEROLE_CONTROLLING ? drell_base::SSL_SERVER : drell_base::SSL_CLIENT;
  channel_->SetIceRole(role);
}

void DtlsTransportChannelWrapper::Reset() {
  channel_->Reset();
  set_writable(false);
  set_readable(false);
  if (!local_identity_) return;
  dtls_state_ = SetupDtls() ? STATE_ACCEPTED : STATE_CLOSED;
}

int DtlsTransportChannelWrapper::SendPacket(const char* data, size_t len, int flags) {
  switch (dtls_state_) {
    case STATE_NONE:
      return channel_->SendPacket(data, len, 0);
    case STATE_OPEN:
      if (flags & PF_SRTP_BYPASS) {
        if (!IsRtpPacket(data, len)) return 0;
        return channel_->SendPacket(data, len, 0);
      }
      return dtls_->WriteAll(data, len, nullptr, nullptr) == drell_base::SR_SUCCESS ? static_cast<int>(len) : -1;
    default:
      return -1;
  }
}

void DtlsTransportChannelWrapper::OnReadableState(TransportChannel*) {
  if (dtls_state_ == STATE_NONE || dtls_state_ == STATE_OPEN) set_readable(channel_->readable());
}

void DtlsTransportChannelWrapper::OnWritableState(TransportChannel*) {
  if (dtls_state_ == STATE_NONE || dtls_state_ == STATE_OPEN) {
    set_writable(channel_->writable());
  } else if (dtls_state_ == STATE_ACCEPTED) {
    MaybeStartDtls();
  }
}

void DtlsTransportChannelWrapper::MaybeStartDtls() {
  if (!channel_->writable()) return;
  if (dtls_->StartSSLWithPeer() != 0) {
    LOG(LS_WARNING) << "DTLS could not start";
    dtls_state_ = STATE_CLOSED;
    return;
  }
  dtls_state_ = STATE_STARTED;
}

void DtlsTransportChannelWrapper::OnReadPacket(TransportChannel*, const char* data, size_t size, int) {
  switch (dtls_state_) {
    case STATE_NONE:
      SignalReadPacket(this, data, size, 0);
      break;
    case STATE_STARTED:
    case STATE_OPEN:
      if (IsDtlsPacket(data, size)) {
        HandleDtlsPacket(data, size);
      } else if (dtls_state_ == STATE_OPEN && IsRtpPacket(data, size)) {
        SignalReadPacket(this, data, size, PF_SRTP_BYPASS);
      }
      break;
    default:
      break;
  }
}

bool DtlsTransportChannelWrapper::HandleDtlsPacket(const char* data, size_t size) {
  const uint8_t* tmp = reinterpret_cast<const uint8_t*>(data);
  size_t left = size;
  while (left) {
    if (left < kDtlsRecordHeaderLen) return false;
    size_t record_len = (static_cast<size_t>(tmp[11]) << 8) | tmp[12];
    if (record_len + kDtlsRecordHeaderLen > left) return false;
    tmp += record_len + kDtlsRecordHeaderLen;
    left -= record_len + kDtlsRecordHeaderLen;
  }
  return downward_->OnPacketReceived(data, size);
}

void DtlsTransportChannelWrapper::OnDtlsEvent(drell_base::StreamInterface*, int sig, int err) {
  if (sig & drell_base::SE_OPEN) {
    dtls_state_ = STATE_OPEN;
    set_readable(true);
    set_writable(true);
  }
  if (sig & drell_base::SE_READ) {
    char buf[kMaxDtlsPacketLen];
    size_t read = 0;
    if (dtls_->Read(buf, sizeof(buf), &read, nullptr) == drell_base::SR_SUCCESS) {
      SignalReadPacket(this, buf, read, 0);
    }
  }
  if (sig & drell_base::SE_CLOSE) {
    LOG(LS_INFO) << "DTLS channel closed, error " << err;
    set_readable(false);
    set_writable(false);
    dtls_state_ = STATE_CLOSED;
  }
}

void DtlsTransportChannelWrapper::OnSendError(TransportChannel*, int error) { SignalSendError(this, error); }

void DtlsTransportChannelWrapper::OnRouteChange(TransportChannel*, const Candidate& candidate) {
  SignalRouteChange(this, candidate);
}
void DtlsTransportChannelWrapper::OnRequestSignaling(TransportChannelImpl*) { SignalRequestSignaling(this); }
void DtlsTransportChannelWrapper::OnCandidateReady(TransportChannelImpl*, const Candidate& candidate) {
  SignalCandidateReady(this, candidate);
}
void DtlsTransportChannelWrapper::OnCandidatesAllocationDone(TransportChannelImpl*) {
  SignalCandidatesAllocationDone(this);
}
void DtlsTransportChannelWrapper::OnRoleConflict(TransportChannelImpl*) { SignalRoleConflict(this); }

}  // namespace corvid
