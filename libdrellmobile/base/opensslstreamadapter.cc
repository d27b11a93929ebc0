/*
 * Adds TLS or DTLS to a wrapped stream, which OpenSSL reaches through a custom BIO. state_ decides
 * what each call does: data passes through in SSL_NONE, SSL_WAIT waits for the lower stream to
 * open, SSL_CONNECTING runs the handshake, and SSL_CONNECTED carries encrypted data. SSL_ERROR and
 * SSL_CLOSED are end states. Events from the lower stream, and a timer for DTLS, move the
 * handshake forward. Role, mode, identity and expected peer have to be set before the start,
 * because the context is built from them.
 */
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

// Pairs the name callers use with the one OpenSSL uses for the same SRTP profile.
struct SrtpCipherMapEntry {
  const char* external_name;
  const char* internal_name;
};

// The null entry ends the search loops, so new profiles go before it.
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
  // The retry flag makes SSL_get_error report a wanted write; without it a full stream would look
  // like a failed session.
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
  // End of stream sets no retry flag, so OpenSSL does not wait for more. The flag set here is what
  // BIO_CTRL_EOF reports.
  if (result == SR_EOS) {
    BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  } else if (result == SR_BLOCK) {
    BIO_set_retry_read(b);
  }
  return -1;
}

long stream_ctrl(BIO* b, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) ? 1 : 0;
    // Writes go straight to the stream and nothing is buffered here. The answer has to be 1, since
    // OpenSSL flushes during the handshake and takes 0 as not done.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      // The stream below carries whole datagrams of ordinary size.
      return 1200;
    default:
      return 0;
  }
}

BIO_METHOD* StreamBioMethod() {
  // Built on first use and shared by the BIOs of these adapters. A null result is kept too, so
  // later calls also return null.
  static BIO_METHOD* method = openssl_shim::NewBioMethod("stream", stream_write, stream_read, stream_ctrl);
  return method;
}

BIO* BIO_new_stream(StreamInterface* stream) {
  if (!StreamBioMethod()) return nullptr;
  BIO* ret = BIO_new(StreamBioMethod());
  if (ret == nullptr) return nullptr;
  // The BIO borrows the stream: freeing the session frees the BIO but not the stream.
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

// The adapter takes the pointer over, and Cleanup drops it on close or error.
void OpenSSLStreamAdapter::SetIdentity(SSLIdentity* identity) { identity_.reset(identity); }

void OpenSSLStreamAdapter::SetServerRole(SSLRole role) { role_ = role; }

void OpenSSLStreamAdapter::SetMode(SSLMode mode) { ssl_mode_ = mode; }

void OpenSSLStreamAdapter::SetPeerCertificate(SSLCertificate* cert) { peer_certificate_.reset(cert); }

bool OpenSSLStreamAdapter::SetPeerCertificateDigest(const std::string& digest_alg, const unsigned char* digest_val,
                                                    size_t digest_len) {
  size_t expected_len;
  if (!OpenSSLDigest::GetDigestSize(digest_alg, &expected_len)) return false;
  // The length has to fit the algorithm, 32 bytes for SHA-256 for instance. Nothing is stored on
  // failure, so an earlier value stays in force.
  if (expected_len != digest_len) return false;
  peer_certificate_digest_value_.assign(digest_val, digest_val + digest_len);
  peer_certificate_digest_algorithm_ = digest_alg;
  return true;
}

bool OpenSSLStreamAdapter::ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                                                size_t context_len, bool use_context, uint8_t* result,
                                                size_t result_len) {
  // The exported keys derive from the session's secrets, so the handshake has to be complete.
  if (!ssl_ || state_ != SSL_CONNECTED) return false;
  return SSL_export_keying_material(ssl_, result, result_len, label.c_str(), label.length(), context, context_len,
                                    use_context) == 1;
}

bool OpenSSLStreamAdapter::SetDtlsSrtpCiphers(const std::vector<std::string>& ciphers) {
  // The list is read when the context is built, so it cannot be changed once a start was
  // requested.
  if (state_ != SSL_NONE) return false;
  if (ciphers.empty()) return false;
  // Built aside and stored only if each name is known. The two profiles in table order give
  // "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32"; the caller's order is kept as the order of
  // preference.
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
  // Null means that the two sides agreed on no SRTP profile.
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
  // Stored before the start because the handshake may run within StartSSL. A client sends the name
  // as SNI, and the check after the handshake compares it with the certificate.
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
      // No data is queued during the handshake; the caller tries again on the SE_WRITE that
      // ContinueSSL signals when it completes.
      return SR_BLOCK;
    case SSL_CONNECTED:
      break;
    case SSL_ERROR:
    case SSL_CLOSED:
    default:
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
  // Answered here because a result of 0 from SSL_write means failure, not an empty success.
  if (data_len == 0) {
    if (written) *written = 0;
    return SR_SUCCESS;
  }
  ssl_write_needs_read_ = false;
  openssl_shim::Step step = openssl_shim::Write(ssl_, data, data_len);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      if (written) *written = static_cast<size_t>(step.result);
      return SR_SUCCESS;
    case openssl_shim::Step::kWantRead:
      // The session must receive before it can send. OnEvent uses this flag to turn the next
      // SE_READ into SE_WRITE, so the caller knows to repeat the write.
      ssl_write_needs_read_ = true;
      return SR_BLOCK;
    case openssl_shim::Step::kWantWrite:
      return SR_BLOCK;
    case openssl_shim::Step::kClosed:
    case openssl_shim::Step::kFailed:
    default:
      // The caller learns of the failure from the return value, so no SE_CLOSE is signalled. The
      // -1 keeps the stored code from being 0.
      Error("SSL_write", (step.ssl_error ? step.ssl_error : -1), false);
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
  openssl_shim::Step step = openssl_shim::Read(ssl_, data, data_len);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      if (read) *read = static_cast<size_t>(step.result);
      if (ssl_mode_ == SSL_MODE_DTLS) {
        // A record longer than the buffer: drop the rest, so the next read
        // starts with the next record.
        unsigned int pending = static_cast<unsigned int>(SSL_pending(ssl_));
        // With a 1500-byte record and a 1000-byte buffer, 1000 bytes are delivered, 500 are
        // pending and dropped, and the caller gets SSE_MSG_TRUNC with *read at 1000. In TLS mode
        // the remainder simply waits for the next read.
        if (pending) {
          FlushInput(pending);
          if (error) *error = SSE_MSG_TRUNC;
          return SR_ERROR;
        }
      }
      return SR_SUCCESS;
    case openssl_shim::Step::kWantRead:
      return SR_BLOCK;
    case openssl_shim::Step::kWantWrite:
      // The mirror of the write case: OnEvent reports the next SE_WRITE as SE_READ as well.
      ssl_read_needs_write_ = true;
      return SR_BLOCK;
    case openssl_shim::Step::kClosed:
      // The peer ended the session in an orderly way. Close leaves state_ at SSL_CLOSED, so later
      // reads return SR_EOS too.
      Close();
      return SR_EOS;
    case openssl_shim::Step::kFailed:
    default:
      Error("SSL_read", (step.ssl_error ? step.ssl_error : -1), false);
      if (error) *error = ssl_error_code_;
      return SR_ERROR;
  }
}

void OpenSSLStreamAdapter::FlushInput(unsigned int left) {
  unsigned char buf[2048];
  while (left) {
    // Takes at most one buffer at a time: 5000 bytes go in steps of 2048, 2048 and 904.
    int toread = (sizeof(buf) < left) ? static_cast<int>(sizeof(buf)) : static_cast<int>(left);
    openssl_shim::Step step = openssl_shim::Read(ssl_, buf, static_cast<size_t>(toread));
    if (step.outcome != openssl_shim::Step::kDone) {
      Error("SSL_read", step.ssl_error, false);
      // Error has freed the session, so the loop must not go on.
      return;
    }
    left -= static_cast<unsigned int>(step.result);
  }
}

void OpenSSLStreamAdapter::Close() {
  // The session goes first, while the stream its BIO points to is still open.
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
    // An open event is held back in SSL_WAIT: the stream is not usable for the owner until the
    // handshake completes, and ContinueSSL signals SE_OPEN then.
    if (state_ != SSL_WAIT) {
      events_to_signal |= SE_OPEN;
    } else {
      state_ = SSL_CONNECTING;
      if (int error = BeginSSL()) {
        Error("BeginSSL", error, true);
        // Error has already signalled SE_CLOSE, so the remaining events are dropped.
        return;
      }
    }
  }
  // The state is looked at afresh, since the branch above may have changed it: an event carrying
  // both SE_OPEN and SE_READ starts the handshake and then takes another step.
  if ((events & (SE_READ | SE_WRITE))) {
    if (state_ == SSL_NONE) {
      events_to_signal |= events & (SE_READ | SE_WRITE);
    } else if (state_ == SSL_CONNECTING) {
      if (int error = ContinueSSL()) {
        Error("ContinueSSL", error, true);
        return;
      }
    } else if (state_ == SSL_CONNECTED) {
      // Readiness of the lower stream does not map one to one. If a write was blocked because it
      // needed input, SE_READ is passed on as both SE_WRITE and SE_READ.
      if (((events & SE_READ) && ssl_write_needs_read_) || (events & SE_WRITE)) events_to_signal |= SE_WRITE;
      if (((events & SE_WRITE) && ssl_read_needs_write_) || (events & SE_READ)) events_to_signal |= SE_READ;
    }
  }
  if ((events & SE_CLOSE)) {
    // Torn down before the owner is told, so a handler that asks for the state already sees it
    // closed.
    Cleanup();
    events_to_signal |= SE_CLOSE;
    signal_error = err;
  }
  if (events_to_signal) StreamAdapterInterface::OnEvent(stream, events_to_signal, signal_error);
}

int OpenSSLStreamAdapter::StartSSL() {
  // A session can be started only once per adapter; nothing here sets state_ back to SSL_NONE.
  if (state_ != SSL_NONE) return -1;
  if (StreamAdapterInterface::GetState() != SS_OPEN) {
    state_ = SSL_WAIT;
    // 0 means that the start was accepted, not that the session is up. OnEvent begins the
    // handshake when the lower stream opens.
    return 0;
  }
  state_ = SSL_CONNECTING;
  if (int err = BeginSSL()) {
    // No event is signalled because the caller gets the code as the return value.
    Error("BeginSSL", err, false);
    return err;
  }
  return 0;
}

int OpenSSLStreamAdapter::BeginSSL() {
  ssl_ctx_ = SetupSSLContext();
  if (!ssl_ctx_) return -1;
  // A failed BIO arrives as null and NewSession refuses it. Whatever was created before a failure
  // stays in the members for Cleanup to free, by way of Error.
  ssl_ = openssl_shim::NewSession(ssl_ctx_, BIO_new_stream(static_cast<StreamInterface*>(stream())), this,
                                  role_ == SSL_CLIENT ? ssl_server_name_ : std::string());
  if (!ssl_) return -1;
  return ContinueSSL();
}

int OpenSSLStreamAdapter::ContinueSSL() {
  // A pending retransmission timer is replaced by the one this step asks for.
  Thread::Current()->Clear(this, MSG_TIMEOUT);
  openssl_shim::Step step = openssl_shim::Handshake(ssl_, role_ == SSL_SERVER);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      // The host check comes before SSL_CONNECTED is set, so no application data can pass on a
      // session that fails it.
      if (!SSLPostConnectionCheck()) return -1;
      state_ = SSL_CONNECTED;
      // SE_READ is included because data may have arrived along with the last handshake message,
      // and no further event would announce it. state_ is already set, so a handler can read or
      // write at once.
      StreamAdapterInterface::OnEvent(stream(), SE_OPEN | SE_READ | SE_WRITE, 0);
      return 0;
    case openssl_shim::Step::kWantRead: {
      struct timeval timeout;
      // Datagrams may be lost, so DTLS needs a timer to resend; the call returns 0 when none is
      // running. A timeout of 1 s and 500000 µs gives a delay of 1500 ms.
      if (ssl_mode_ == SSL_MODE_DTLS && DTLSv1_get_timeout(ssl_, &timeout)) {
        int delay = static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
        Thread::Current()->PostDelayed(delay, this, MSG_TIMEOUT, nullptr);
      }
      return 0;
    }
    case openssl_shim::Step::kWantWrite:
      return 0;
    default:
      // Callers treat 0 as success, so a failed step has to give a nonzero value.
      return (step.ssl_error != 0) ? step.ssl_error : -1;
  }
}

void OpenSSLStreamAdapter::Error(const char* context, int err, bool signal) {
  LOG(LS_WARNING) << "OpenSSLStreamAdapter::Error(" << context << ", " << err << ")";
  // Set before Cleanup, which would otherwise turn the state into SSL_CLOSED and reset the error
  // code to 0. The event comes last, when the session is already gone.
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
  // Pointers are nulled once freed, so Cleanup can run again, as it does when the destructor
  // follows a Close.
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
  // A pending timer must not reach an adapter that is closed or being destroyed.
  Thread::Current()->Clear(this, MSG_TIMEOUT);
}

void OpenSSLStreamAdapter::OnMessage(Message* msg) {
  if (MSG_TIMEOUT == msg->message_id) {
    if (!ssl_) return;
    // Resends the last handshake messages if the timer has run out; ContinueSSL then takes the
    // next step and sets a new timer if one is needed.
    DTLSv1_handle_timeout(ssl_);
    // A failure here shows at the next event of the stream.
    ContinueSSL();
  } else {
    StreamInterface::OnMessage(msg);
  }
}

SSL_CTX* OpenSSLStreamAdapter::SetupSSLContext() {
  // An expected peer certificate or digest replaces the public anchors.
  bool trust_anchors = !peer_certificate_ && peer_certificate_digest_value_.empty();
  // Both roles insist on a peer certificate: a server asks the client for one, and the handshake
  // fails if none is sent.
  SSL_CTX* ctx = openssl_shim::NewVerifyingContext(role_ == SSL_SERVER, ssl_mode_ == SSL_MODE_DTLS, trust_anchors,
                                                   SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                                                   SSLVerifyCallback);
  if (ctx == nullptr) return nullptr;
  if (identity_ && !identity_->ConfigureIdentity(ctx)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // The server's certificate request then lists this certificate's subject, which helps the client
  // choose the matching one.
  if (peer_certificate_ && role_ == SSL_SERVER) SSL_CTX_add_client_CA(ctx, peer_certificate_->x509());
  // Unlike most OpenSSL calls, this one returns 0 on success.
  if (!srtp_ciphers_.empty() && SSL_CTX_set_tlsext_use_srtp(ctx, srtp_ciphers_.c_str()) != 0) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// OpenSSL calls this during chain checking, possibly several times. Returning 1 overrides the
// current error and 0 ends the handshake. Errors are judged by the expected certificate if there
// is one, then by the expected digest, and otherwise by the custom callback; ignore_bad_cert
// decides what these do not accept.
int OpenSSLStreamAdapter::SSLVerifyCallback(int ok, X509_STORE_CTX* store) {
  if (ok) return ok;
  // OpenSSL keeps the session in the store context, and NewSession attached the adapter to that
  // session before the handshake began.
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  OpenSSLStreamAdapter* stream = static_cast<OpenSSLStreamAdapter*>(SSL_get_app_data(ssl));
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  int err = X509_STORE_CTX_get_error(store);
  // An expected peer (certificate or digest) is self-signed by design.
  bool self_signed = err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;

  if (stream->peer_certificate_) {
    // Only the self-signed error is excused by a match. An expected certificate that has expired,
    // for example, raises a separate error that ends up here.
    if (!self_signed) return stream->ignore_bad_cert();
    if (X509_cmp(cert, stream->peer_certificate_->x509()) == 0) return 1;
    return stream->ignore_bad_cert();
  }
  if (stream->peer_certificate_digest_value_.empty()) {
    SSLAdapter::VerificationCallback custom = OpenSSLAdapter::custom_verify_callback();
    if (custom && custom(reinterpret_cast<void*>(cert))) {
      // OpenSSL may still record the original chain error, so this flag tells the check after the
      // handshake that the certificate was accepted.
      stream->custom_verification_succeeded_ = true;
      return 1;
    }
    return stream->ignore_bad_cert();
  }
  if (!self_signed) return stream->ignore_bad_cert();
  // Large enough for SHA-512, the longest digest the lookup supports.
  unsigned char digest[64];
  size_t digest_length;
  if (!SSLCertificate::ComputeDigest(cert, stream->peer_certificate_digest_algorithm_, digest, sizeof(digest),
                                     &digest_length))
    return stream->ignore_bad_cert();
  // The lengths are compared first, which keeps memcmp within the stored value.
  if (digest_length == stream->peer_certificate_digest_value_.size() &&
      memcmp(digest, stream->peer_certificate_digest_value_.data(), digest_length) == 0)
    return 1;
  return stream->ignore_bad_cert();
}

bool OpenSSLStreamAdapter::SSLPostConnectionCheck() {
  if (ssl_server_name_.empty()) return true;  // the verification callback decided
  // The flag comes from SSLVerifyCallback, which ran during this handshake.
  return openssl_shim::PostConnectionCheck(ssl_, ssl_server_name_, custom_verification_succeeded_, ignore_bad_cert());
}

}  // namespace drell_base
