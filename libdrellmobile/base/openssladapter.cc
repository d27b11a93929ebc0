#include "libdrellmobile/base/openssladapter.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/opensslshim.h"

namespace drell_base {
namespace {

SSLAdapter::VerificationCallback g_custom_verify_callback = nullptr;
bool g_initialized = false;

//------------------------------------------------------------------
// A BIO over the wrapped asynchronous socket.

int socket_write(BIO* b, const char* in, int inl) {
  if (!in) return -1;
  AsyncSocket* socket = static_cast<AsyncSocket*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  int result = socket->Send(in, static_cast<size_t>(inl));
  if (result > 0) return result;
  if (socket->IsBlocking()) BIO_set_retry_write(b);
  return -1;
}

int socket_read(BIO* b, char* out, int outl) {
  if (!out) return -1;
  AsyncSocket* socket = static_cast<AsyncSocket*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  int result = socket->Recv(out, static_cast<size_t>(outl));
  if (result > 0) return result;
  if (result == 0) {
    BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  } else if (socket->IsBlocking()) {
    BIO_set_retry_read(b);
  }
  return -1;
}

int socket_puts(BIO* b, const char* str) { return socket_write(b, str, static_cast<int>(strlen(str))); }

long socket_ctrl(BIO* b, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_RESET:
      return 0;
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) ? 1 : 0;
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING:
      return 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int socket_new(BIO* b) {
  BIO_set_shutdown(b, 0);
  BIO_set_init(b, 1);
  BIO_set_data(b, nullptr);
  return 1;
}

int socket_free(BIO* b) { return b ? 1 : 0; }

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x13, "socket");
    BIO_meth_set_write(m, socket_write);
    BIO_meth_set_read(m, socket_read);
    BIO_meth_set_puts(m, socket_puts);
    BIO_meth_set_ctrl(m, socket_ctrl);
    BIO_meth_set_create(m, socket_new);
    BIO_meth_set_destroy(m, socket_free);
    return m;
  }();
  return method;
}

BIO* BIO_new_socket(AsyncSocket* socket) {
  BIO* ret = BIO_new(SocketBioMethod());
  if (ret == nullptr) return nullptr;
  BIO_set_data(ret, socket);
  return ret;
}

}  // namespace

//------------------------------------------------------------------
// SSLAdapter statics

SSLAdapter* SSLAdapter::Create(AsyncSocket* socket) { return new OpenSSLAdapter(socket); }

bool SSLAdapter::InitializeSSL(VerificationCallback callback) { return OpenSSLAdapter::InitializeSSL(callback); }

bool SSLAdapter::CleanupSSL() { return OpenSSLAdapter::CleanupSSL(); }

void SSLAdapter::SetCAFile(const std::string& path) { openssl_shim::SetCAFile(path); }

std::string SSLAdapter::CAFile() { return openssl_shim::CAFile(); }

//------------------------------------------------------------------
// OpenSSLAdapter

bool OpenSSLAdapter::InitializeSSL(VerificationCallback callback) {
  // OpenSSL 3 locks for itself; only the library and its randomness need
  // setting up.
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) return false;
  if (RAND_status() != 1) RAND_poll();
  g_custom_verify_callback = callback;
  g_initialized = true;
  return true;
}

bool OpenSSLAdapter::CleanupSSL() {
  if (!g_initialized) return false;
  g_initialized = false;
  g_custom_verify_callback = nullptr;
  return true;
}

SSLAdapter::VerificationCallback OpenSSLAdapter::custom_verify_callback() { return g_custom_verify_callback; }

OpenSSLAdapter::OpenSSLAdapter(AsyncSocket* socket)
    : SSLAdapter(socket), state_(SSL_NONE), ssl_read_needs_write_(false), ssl_write_needs_read_(false),
      restartable_(false), ssl_(nullptr), ssl_ctx_(nullptr), custom_verification_succeeded_(false) {}

OpenSSLAdapter::~OpenSSLAdapter() {
  *alive_ = false;
  Cleanup();
}

int OpenSSLAdapter::StartTls(const char* hostname, bool restartable) {
  if (state_ != SSL_NONE) return -1;
  ssl_host_name_ = hostname ? hostname : "";
  restartable_ = restartable;
  if (socket_->GetState() != Socket::CS_CONNECTED) {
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

SSL_CTX* OpenSSLAdapter::SetupSSLContext() {
  SSL_CTX* ctx = openssl_shim::NewContext(false, false);
  if (ctx == nullptr) return nullptr;
  if (!openssl_shim::LoadTrustAnchors(ctx)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, SSLVerifyCallback);
  SSL_CTX_set_verify_depth(ctx, 4);
  return ctx;
}

int OpenSSLAdapter::BeginSSL() {
  int err = 0;
  BIO* bio = nullptr;
  if (!ssl_ctx_) ssl_ctx_ = SetupSSLContext();
  if (!ssl_ctx_) {
    err = -1;
    goto ssl_error;
  }
  bio = BIO_new_socket(static_cast<AsyncSocket*>(socket_));
  if (!bio) {
    err = -1;
    goto ssl_error;
  }
  ssl_ = SSL_new(ssl_ctx_);
  if (!ssl_) {
    err = -1;
    goto ssl_error;
  }
  SSL_set_app_data(ssl_, this);
  SSL_set_bio(ssl_, bio, bio);
  bio = nullptr;  // the SSL object owns it now
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Servers hosting several names pick the certificate by SNI.
  if (!ssl_host_name_.empty()) SSL_set_tlsext_host_name(ssl_, ssl_host_name_.c_str());

  err = ContinueSSL();
  if (err != 0) goto ssl_error;
  return err;

ssl_error:
  Cleanup();
  if (bio) BIO_free(bio);
  return err;
}

int OpenSSLAdapter::ContinueSSL() {
  int code = SSL_connect(ssl_);
  switch (SSL_get_error(ssl_, code)) {
    case SSL_ERROR_NONE:
      if (!SSLPostConnectionCheck(ssl_, ssl_host_name_.c_str())) {
        LOG(LS_ERROR) << "TLS post-connection check failed for " << ssl_host_name_;
        return -1;
      }
      state_ = SSL_CONNECTED;
      AsyncSocketAdapter::OnConnectEvent(this);
      break;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      break;
    case SSL_ERROR_ZERO_RETURN:
    default:
      return (code != 0) ? code : -1;
  }
  return 0;
}

void OpenSSLAdapter::Error(const char* context, int err, bool signal) {
  LOG(LS_WARNING) << "OpenSSLAdapter::Error(" << context << ", " << err << ")";
  state_ = SSL_ERROR;
  SetError(err);
  if (signal) AsyncSocketAdapter::OnCloseEvent(this, err);
}

void OpenSSLAdapter::Cleanup() {
  state_ = SSL_NONE;
  ssl_read_needs_write_ = false;
  ssl_write_needs_read_ = false;
  custom_verification_succeeded_ = false;
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ssl_ctx_) {
    SSL_CTX_free(ssl_ctx_);
    ssl_ctx_ = nullptr;
  }
}

int OpenSSLAdapter::Send(const void* pv, size_t cb) {
  switch (state_) {
    case SSL_NONE:
      return AsyncSocketAdapter::Send(pv, cb);
    case SSL_WAIT:
    case SSL_CONNECTING:
      SetError(EWOULDBLOCK);
      return -1;
    case SSL_CONNECTED:
      break;
    case SSL_ERROR:
    default:
      return -1;
  }
  if (cb == 0) return 0;
  ssl_write_needs_read_ = false;
  int code = SSL_write(ssl_, pv, static_cast<int>(cb));
  switch (SSL_get_error(ssl_, code)) {
    case SSL_ERROR_NONE:
      return code;
    case SSL_ERROR_WANT_READ:
      ssl_write_needs_read_ = true;
      SetError(EWOULDBLOCK);
      break;
    case SSL_ERROR_WANT_WRITE:
      SetError(EWOULDBLOCK);
      break;
    case SSL_ERROR_ZERO_RETURN:
      SetError(EWOULDBLOCK);
      break;
    default:
      Error("SSL_write", (code ? code : -1), false);
      break;
  }
  return -1;
}

int OpenSSLAdapter::Recv(void* pv, size_t cb) {
  switch (state_) {
    case SSL_NONE:
      return AsyncSocketAdapter::Recv(pv, cb);
    case SSL_WAIT:
    case SSL_CONNECTING:
      SetError(EWOULDBLOCK);
      return -1;
    case SSL_CONNECTED:
      break;
    case SSL_ERROR:
    default:
      return -1;
  }
  if (cb == 0) return 0;
  ssl_read_needs_write_ = false;
  int code = SSL_read(ssl_, pv, static_cast<int>(cb));
  switch (SSL_get_error(ssl_, code)) {
    case SSL_ERROR_NONE:
      return code;
    case SSL_ERROR_WANT_READ:
      SetError(EWOULDBLOCK);
      break;
    case SSL_ERROR_WANT_WRITE:
      ssl_read_needs_write_ = true;
      SetError(EWOULDBLOCK);
      break;
    case SSL_ERROR_ZERO_RETURN:
      SetError(EWOULDBLOCK);
      break;
    default:
      Error("SSL_read", (code ? code : -1), false);
      break;
  }
  return -1;
}

int OpenSSLAdapter::Close() {
  Cleanup();
  state_ = restartable_ ? SSL_WAIT : SSL_NONE;
  return AsyncSocketAdapter::Close();
}

Socket::ConnState OpenSSLAdapter::GetState() const {
  // A failed handshake carries nothing, even while TCP is still up.
  if (state_ == SSL_ERROR) return CS_CLOSED;
  ConnState state = socket_->GetState();
  if ((state == CS_CONNECTED) && ((state_ == SSL_WAIT) || (state_ == SSL_CONNECTING))) state = CS_CONNECTING;
  return state;
}

void OpenSSLAdapter::OnConnectEvent(AsyncSocket* socket) {
  if (state_ != SSL_WAIT) {
    AsyncSocketAdapter::OnConnectEvent(socket);
    return;
  }
  state_ = SSL_CONNECTING;
  // A failed start leaves the adapter failed, never passing plain bytes.
  if (int err = BeginSSL()) Error("BeginSSL", err);
}

void OpenSSLAdapter::OnReadEvent(AsyncSocket* socket) {
  if (state_ == SSL_NONE) {
    AsyncSocketAdapter::OnReadEvent(socket);
    return;
  }
  if (state_ == SSL_CONNECTING) {
    if (int err = ContinueSSL()) Error("ContinueSSL", err);
    return;
  }
  if (state_ != SSL_CONNECTED) return;
  std::shared_ptr<bool> alive = alive_;
  if (ssl_write_needs_read_) AsyncSocketAdapter::OnWriteEvent(socket);
  if (*alive) AsyncSocketAdapter::OnReadEvent(socket);
}

void OpenSSLAdapter::OnWriteEvent(AsyncSocket* socket) {
  if (state_ == SSL_NONE) {
    AsyncSocketAdapter::OnWriteEvent(socket);
    return;
  }
  if (state_ == SSL_CONNECTING) {
    if (int err = ContinueSSL()) Error("ContinueSSL", err);
    return;
  }
  if (state_ != SSL_CONNECTED) return;
  std::shared_ptr<bool> alive = alive_;
  if (ssl_read_needs_write_) AsyncSocketAdapter::OnReadEvent(socket);
  if (*alive) AsyncSocketAdapter::OnWriteEvent(socket);
}

void OpenSSLAdapter::OnCloseEvent(AsyncSocket* socket, int err) { AsyncSocketAdapter::OnCloseEvent(socket, err); }

bool OpenSSLAdapter::VerifyServerName(SSL* ssl, const char* host, bool ignore_bad_cert) {
  if (!host || !*host) return ignore_bad_cert;
  return openssl_shim::PeerMatchesHost(ssl, host) || ignore_bad_cert;
}

bool OpenSSLAdapter::SSLPostConnectionCheck(SSL* ssl, const char* host) {
  bool ok = VerifyServerName(ssl, host, ignore_bad_cert());
  if (ok) ok = (SSL_get_verify_result(ssl) == X509_V_OK || custom_verification_succeeded_);
  if (!ok && ignore_bad_cert()) ok = true;
  return ok;
}

int OpenSSLAdapter::SSLVerifyCallback(int ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  OpenSSLAdapter* stream = static_cast<OpenSSLAdapter*>(SSL_get_app_data(ssl));
  if (!ok && g_custom_verify_callback) {
    void* cert = reinterpret_cast<void*>(X509_STORE_CTX_get_current_cert(store));
    if (g_custom_verify_callback(cert)) {
      stream->custom_verification_succeeded_ = true;
      ok = 1;
    }
  }
  if (!ok && stream->ignore_bad_cert()) ok = 1;
  return ok;
}

}  // namespace drell_base
