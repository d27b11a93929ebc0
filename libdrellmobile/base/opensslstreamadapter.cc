#include "libdrellmobile/base/opensslstreamadapter.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/openssladapter.h"
#include "libdrellmobile/base/openssldigest.h"
#include "libdrellmobile/base/opensslshim.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

struct SrtpCipherMapEntry {
  const char* external_name;
  const char* internal_name;
};

const SrtpCipherMapEntry kSrtpCipherMap[] = {{"AES_CM_128_HMAC_SHA1_80", "SRTP_AES128_CM_SHA1_80"},
                                              {"AES_CM_128_HMAC_SHA1_32", "SRTP_AES128_CM_SHA1_32"},
                                              {nullptr, nullptr}};

//------------------------------------------------------------------
// A BIO over the wrapped stream.

int stream_write(BIO* b, const char* in, int inl) {
  if (!in) return -1;
  StreamInterface* stream = static_cast<StreamInterface*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  size_t written;
  int error;
  StreamResult result = stream->Write(in, static_cast<size_t>(inl), &written, &error);
  if (result == SR_SUCCESS) return static_cast<int>(written);
  if (result == SR_BLOCK) BIO_set_retry_write(b);
  return -1;
}

int stream_read(BIO* b, char* out, int outl) {
  if (!out) return -1;
  StreamInterface* stream = static_cast<StreamInterface*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  size_t read;
  int error;
  StreamResult result = stream->Read(out, static_cast<size_t>(outl), &read, &error);
  if (result == SR_SUCCESS) return static_cast<int>(read);
  if (result == SR_EOS) {
    BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  } else if (result == SR_BLOCK) {
    BIO_set_retry_read(b);
  }
  return -1;
}

int stream_puts(BIO* b, const char* str) { return stream_write(b, str, static_cast<int>(strlen(str))); }

long stream_ctrl(BIO* b, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      // The stream below carries whole datagrams of ordinary size.
      return 1200;
    default:
      return 0;
  }
}

int stream_new(BIO* b) {
  BIO_set_shutdown(b, 0);
  BIO_set_init(b, 1);
  BIO_set_data(b, nullptr);
  return 1;
}

int stream_free(BIO* b) { return b ? 1 : 0; }

BIO_METHOD* StreamBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x13, "stream");
    BIO_meth_set_write(m, stream_write);
    BIO_meth_set_read(m, stream_read);
    BIO_meth_set_puts(m, stream_puts);
    BIO_meth_set_ctrl(m, stream_ctrl);
    BIO_meth_set_create(m, stream_new);
    BIO_meth_set_destroy(m, stream_free);
    return m;
  }();
  return method;
}

BIO* BIO_new_stream(StreamInterface* stream) {
  BIO* ret = BIO_new(StreamBioMethod());
  if (ret == nullptr) return nullptr;
  BIO_set_data(ret, stream);
  return ret;
}

}  // namespace

SSLStreamAdapter* SSLStreamAdapter::Create(StreamInterface* stream) { return new OpenSSLStreamAdapter(stream); }

OpenSSLStreamAdapter::OpenSSLStreamAdapter(StreamInterface* stream)
    : SSLStreamAdapter(stream), state_(SSL_NONE), role_(SSL_CLIENT), ssl_error_code_(0),
      ssl_read_needs_write_(false), ssl_write_needs_read_(false), ssl_(nullptr), ssl_ctx_(nullptr),
      custom_verification_succeeded_(false), ssl_mode_(SSL_MODE_TLS) {}

OpenSSLStreamAdapter::~OpenSSLStreamAdapter() { Cleanup(); }

void OpenSSLStreamAdapter::SetIdentity(SSLIdentity* identity) { identity_.reset(identity); }

void OpenSSLStreamAdapter::SetServerRole(SSLRole role) { role_ = role; }

void OpenSSLStreamAdapter::SetMode(SSLMode mode) { ssl_mode_ = mode; }

void OpenSSLStreamAdapter::SetPeerCertificate(SSLCertificate* cert) { peer_certificate_.reset(cert); }

bool OpenSSLStreamAdapter::SetPeerCertificateDigest(const std::string& digest_alg, const unsigned char* digest_val,
                                                    size_t digest_len) {
  size_t expected_len;
  if (!OpenSSLDigest::GetDigestSize(digest_alg, &expected_len)) return false;
  if (expected_len != digest_len) return false;
  peer_certificate_digest_value_.assign(digest_val, digest_val + digest_len);
  peer_certificate_digest_algorithm_ = digest_alg;
  return true;
}

bool OpenSSLStreamAdapter::ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                                                size_t context_len, bool use_context, uint8_t* result,
                                                size_t result_len) {
  if (!ssl_ || state_ != SSL_CONNECTED) return false;
  return SSL_export_keying_material(ssl_, result, result_len, label.c_str(), label.length(), context, context_len,
                                    use_context) == 1;
}

bool OpenSSLStreamAdapter::SetDtlsSrtpCiphers(const std::vector<std::string>& ciphers) {
  if (state_ != SSL_NONE) return false;
  if (ciphers.empty()) return false;
  std::string internal_ciphers;
  for (const std::string& cipher : ciphers) {
    bool found = false;
    for (const SrtpCipherMapEntry* entry = kSrtpCipherMap; entry->internal_name; ++entry) {
      if (cipher == entry->external_name) {
        if (!internal_ciphers.empty()) internal_ciphers += ":";
        internal_ciphers += entry->internal_name;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  srtp_ciphers_ = internal_ciphers;
  return true;
}

bool OpenSSLStreamAdapter::GetDtlsSrtpCipher(std::string* cipher) {
  if (state_ != SSL_CONNECTED) return false;
  SRTP_PROTECTION_PROFILE* srtp_profile = SSL_get_selected_srtp_profile(ssl_);
  if (!srtp_profile) return false;
  for (const SrtpCipherMapEntry* entry = kSrtpCipherMap; entry->internal_name; ++entry) {
    if (!strcmp(entry->internal_name, srtp_profile->name)) {
      *cipher = entry->external_name;
      return true;
    }
  }
  return false;
}

int OpenSSLStreamAdapter::StartSSLWithServer(const char* server_name) {
  ssl_server_name_ = server_name ? server_name : "";
  return StartSSL();
}

int OpenSSLStreamAdapter::StartSSLWithPeer() { return StartSSL(); }

StreamResult OpenSSLStreamAdapter::Write(const void* data, size_t data_len, size_t* written, int* error) {
  switch (state_) {
    case SSL_NONE:
      return StreamAdapterInterface::Write(data, data_len, written, error);
    case SSL_WAIT:
    case SSL_CONNECTING:
      return SR_BLOCK;
    case SSL_CONNECTED:
      break;
    case SSL_ERROR:
    case SSL_CLOSED:
    default:
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
  if (data_len == 0) {
    if (written) *written = 0;
    return SR_SUCCESS;
  }
  ssl_write_needs_read_ = false;
  int code = SSL_write(ssl_, data, static_cast<int>(data_len));
  int ssl_error = SSL_get_error(ssl_, code);
  switch (ssl_error) {
    case SSL_ERROR_NONE:
      if (written) *written = static_cast<size_t>(code);
      return SR_SUCCESS;
    case SSL_ERROR_WANT_READ:
      ssl_write_needs_read_ = true;
      return SR_BLOCK;
    case SSL_ERROR_WANT_WRITE:
      return SR_BLOCK;
    case SSL_ERROR_ZERO_RETURN:
    default:
      Error("SSL_write", (ssl_error ? ssl_error : -1), false);
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
}

StreamResult OpenSSLStreamAdapter::Read(void* data, size_t data_len, size_t* read, int* error) {
  switch (state_) {
    case SSL_NONE:
      return StreamAdapterInterface::Read(data, data_len, read, error);
    case SSL_WAIT:
    case SSL_CONNECTING:
      return SR_BLOCK;
    case SSL_CONNECTED:
      break;
    case SSL_CLOSED:
      return SR_EOS;
    case SSL_ERROR:
    default:
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
  if (data_len == 0) {
    if (read) *read = 0;
    return SR_SUCCESS;
  }
  ssl_read_needs_write_ = false;
  int code = SSL_read(ssl_, data, static_cast<int>(data_len));
  int ssl_error = SSL_get_error(ssl_, code);
  switch (ssl_error) {
    case SSL_ERROR_NONE:
      if (read) *read = static_cast<size_t>(code);
      if (ssl_mode_ == SSL_MODE_DTLS) {
        // A record longer than the buffer: drop the rest, so the next read
        // starts with the next record.
        unsigned int pending = static_cast<unsigned int>(SSL_pending(ssl_));
        if (pending) {
          FlushInput(pending);
          if (error) *error = SSE_MSG_TRUNC;
          return SR_ERROR;
        }
      }
      return SR_SUCCESS;
    case SSL_ERROR_WANT_READ:
      return SR_BLOCK;
    case SSL_ERROR_WANT_WRITE:
      ssl_read_needs_write_ = true;
      return SR_BLOCK;
    case SSL_ERROR_ZERO_RETURN:
      Close();
      return SR_EOS;
    default:
      Error("SSL_read", (ssl_error ? ssl_error : -1), false);
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
}

void OpenSSLStreamAdapter::FlushInput(unsigned int left) {
  unsigned char buf[2048];
  while (left) {
    int toread = (sizeof(buf) < left) ? static_cast<int>(sizeof(buf)) : static_cast<int>(left);
    int code = SSL_read(ssl_, buf, toread);
    int ssl_error = SSL_get_error(ssl_, code);
    if (ssl_error != SSL_ERROR_NONE) {
      Error("SSL_read", ssl_error, false);
      return;
    }
    left -= static_cast<unsigned int>(code);
  }
}

void OpenSSLStreamAdapter::Close() {
  Cleanup();
  StreamAdapterInterface::Close();
}

StreamState OpenSSLStreamAdapter::GetState() const {
  switch (state_) {
    case SSL_WAIT:
    case SSL_CONNECTING:
      return SS_OPENING;
    case SSL_CONNECTED:
      return SS_OPEN;
    default:
      return SS_CLOSED;
  }
}

void OpenSSLStreamAdapter::OnEvent(StreamInterface* stream, int events, int err) {
  int events_to_signal = 0;
  int signal_error = 0;
  if ((events & SE_OPEN)) {
    if (state_ != SSL_WAIT) {
      events_to_signal |= SE_OPEN;
    } else {
      state_ = SSL_CONNECTING;
      if (int error = BeginSSL()) {
        Error("BeginSSL", error, true);
        return;
      }
    }
  }
  if ((events & (SE_READ | SE_WRITE))) {
    if (state_ == SSL_NONE) {
      events_to_signal |= events & (SE_READ | SE_WRITE);
    } else if (state_ == SSL_CONNECTING) {
      if (int error = ContinueSSL()) {
        Error("ContinueSSL", error, true);
        return;
      }
    } else if (state_ == SSL_CONNECTED) {
      if (((events & SE_READ) && ssl_write_needs_read_) || (events & SE_WRITE)) events_to_signal |= SE_WRITE;
      if (((events & SE_WRITE) && ssl_read_needs_write_) || (events & SE_READ)) events_to_signal |= SE_READ;
    }
  }
  if ((events & SE_CLOSE)) {
    Cleanup();
    events_to_signal |= SE_CLOSE;
    signal_error = err;
  }
  if (events_to_signal) StreamAdapterInterface::OnEvent(stream, events_to_signal, signal_error);
}

int OpenSSLStreamAdapter::StartSSL() {
  if (state_ != SSL_NONE) return -1;
  if (StreamAdapterInterface::GetState() != SS_OPEN) {
    state_ = SSL_WAIT;
    return 0;
  }
  state_ = SSL_CONNECTING;
  if (int err = BeginSSL()) {
    Error("BeginSSL", err, false);
    return err;
  }
  return 0;
}

int OpenSSLStreamAdapter::BeginSSL() {
  ssl_ctx_ = SetupSSLContext();
  if (!ssl_ctx_) return -1;
  BIO* bio = BIO_new_stream(static_cast<StreamInterface*>(stream()));
  if (!bio) return -1;
  ssl_ = SSL_new(ssl_ctx_);
  if (!ssl_) {
    BIO_free(bio);
    return -1;
  }
  SSL_set_app_data(ssl_, this);
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!ssl_server_name_.empty() && role_ == SSL_CLIENT) SSL_set_tlsext_host_name(ssl_, ssl_server_name_.c_str());
  return ContinueSSL();
}

int OpenSSLStreamAdapter::ContinueSSL() {
  // A pending retransmission timer is replaced by the one this step asks for.
  Thread::Current()->Clear(this, MSG_TIMEOUT);
  int code = (role_ == SSL_CLIENT) ? SSL_connect(ssl_) : SSL_accept(ssl_);
  int ssl_error = SSL_get_error(ssl_, code);
  switch (ssl_error) {
    case SSL_ERROR_NONE:
      if (!SSLPostConnectionCheck()) return -1;
      state_ = SSL_CONNECTED;
      StreamAdapterInterface::OnEvent(stream(), SE_OPEN | SE_READ | SE_WRITE, 0);
      break;
    case SSL_ERROR_WANT_READ: {
      struct timeval timeout;
      if (ssl_mode_ == SSL_MODE_DTLS && DTLSv1_get_timeout(ssl_, &timeout)) {
        int delay = static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
        Thread::Current()->PostDelayed(delay, this, MSG_TIMEOUT, nullptr);
      }
      break;
    }
    case SSL_ERROR_WANT_WRITE:
      break;
    case SSL_ERROR_ZERO_RETURN:
    default:
      return (ssl_error != 0) ? ssl_error : -1;
  }
  return 0;
}

void OpenSSLStreamAdapter::Error(const char* context, int err, bool signal) {
  LOG(LS_WARNING) << "OpenSSLStreamAdapter::Error(" << context << ", " << err << ")";
  state_ = SSL_ERROR;
  ssl_error_code_ = err;
  Cleanup();
  if (signal) StreamAdapterInterface::OnEvent(stream(), SE_CLOSE, err);
}

void OpenSSLStreamAdapter::Cleanup() {
  if (state_ != SSL_ERROR) {
    state_ = SSL_CLOSED;
    ssl_error_code_ = 0;
  }
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ssl_ctx_) {
    SSL_CTX_free(ssl_ctx_);
    ssl_ctx_ = nullptr;
  }
  identity_.reset();
  peer_certificate_.reset();
  Thread::Current()->Clear(this, MSG_TIMEOUT);
}

void OpenSSLStreamAdapter::OnMessage(Message* msg) {
  if (MSG_TIMEOUT == msg->message_id) {
    if (!ssl_) return;
    DTLSv1_handle_timeout(ssl_);
    // A failure here shows at the next event of the stream.
    ContinueSSL();
  } else {
    StreamInterface::OnMessage(msg);
  }
}

SSL_CTX* OpenSSLStreamAdapter::SetupSSLContext() {
  SSL_CTX* ctx = openssl_shim::NewContext(role_ == SSL_SERVER, ssl_mode_ == SSL_MODE_DTLS);
  if (ctx == nullptr) return nullptr;

  if (identity_ && !identity_->ConfigureIdentity(ctx)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (!peer_certificate_ && peer_certificate_digest_value_.empty()) {
    if (!openssl_shim::LoadTrustAnchors(ctx)) {
      SSL_CTX_free(ctx);
      return nullptr;
    }
  } else if (peer_certificate_ && role_ == SSL_SERVER) {
    SSL_CTX_add_client_CA(ctx, peer_certificate_->x509());
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, SSLVerifyCallback);
  SSL_CTX_set_verify_depth(ctx, 4);
  if (!srtp_ciphers_.empty() && SSL_CTX_set_tlsext_use_srtp(ctx, srtp_ciphers_.c_str()) != 0) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

int OpenSSLStreamAdapter::SSLVerifyCallback(int ok, X509_STORE_CTX* store) {
  if (ok) return ok;
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  OpenSSLStreamAdapter* stream = static_cast<OpenSSLStreamAdapter*>(SSL_get_app_data(ssl));
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  int err = X509_STORE_CTX_get_error(store);
  // An expected peer (certificate or digest) is self-signed by design.
  bool self_signed = err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;

  if (stream->peer_certificate_) {
    if (!self_signed) return stream->ignore_bad_cert();
    if (X509_cmp(cert, stream->peer_certificate_->x509()) == 0) return 1;
    return stream->ignore_bad_cert();
  }
  if (stream->peer_certificate_digest_value_.empty()) {
    SSLAdapter::VerificationCallback custom = OpenSSLAdapter::custom_verify_callback();
    if (custom && custom(reinterpret_cast<void*>(cert))) {
      stream->custom_verification_succeeded_ = true;
      return 1;
    }
    return stream->ignore_bad_cert();
  }
  if (!self_signed) return stream->ignore_bad_cert();
  unsigned char digest[64];
  size_t digest_length;
  if (!SSLCertificate::ComputeDigest(cert, stream->peer_certificate_digest_algorithm_, digest, sizeof(digest),
                                     &digest_length))
    return stream->ignore_bad_cert();
  if (digest_length == stream->peer_certificate_digest_value_.size() &&
      memcmp(digest, stream->peer_certificate_digest_value_.data(), digest_length) == 0)
    return 1;
  return stream->ignore_bad_cert();
}

bool OpenSSLStreamAdapter::SSLPostConnectionCheck() {
  if (ssl_server_name_.empty()) return true;  // the verification callback decided
  bool ok = OpenSSLAdapter::VerifyServerName(ssl_, ssl_server_name_.c_str(), ignore_bad_cert());
  if (ok) ok = (SSL_get_verify_result(ssl_) == X509_V_OK || custom_verification_succeeded_);
  if (!ok && ignore_bad_cert()) ok = true;
  return ok;
}

}  // namespace drell_base
