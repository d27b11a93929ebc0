/*
 * Runs a TLS session over an asynchronous socket and presents the result as a socket again.
 * StartTls begins the handshake at once or leaves it to OnConnectEvent; read and write events then
 * drive ContinueSSL until it is done, after which Send and Recv go through the session. OpenSSL
 * reaches the wrapped socket through the BIO callbacks, which turn a blocked socket into a retry.
 * In Send, Recv and most events, state_ decides whether data passes plainly, waits, goes through
 * TLS or is refused. A failure leaves SSL_ERROR, which lasts until Close or destruction.
 */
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

// Shared by all adapters of the process; SSLVerifyCallback reads it during each handshake.
SSLAdapter::VerificationCallback g_custom_verify_callback = nullptr;
bool g_initialized = false;

//------------------------------------------------------------------
// A BIO over the wrapped asynchronous socket.

int socket_write(BIO* b, const char* in, int inl) {
  if (!in) return -1;
  AsyncSocket* socket = static_cast<AsyncSocket*>(BIO_get_data(b));
  // A retry flag left from an earlier call would make a real failure look like a blocked socket.
  BIO_clear_retry_flags(b);
  int result = socket->Send(in, static_cast<size_t>(inl));
  if (result > 0) return result;
  // With the flag set, OpenSSL reports that it wants to write instead of failing the session.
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
    // End of stream sets no retry flag, so the read is final. socket_ctrl reports this flag when
    // OpenSSL asks for BIO_CTRL_EOF.
    BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  } else if (socket->IsBlocking()) {
    BIO_set_retry_read(b);
  }
  return -1;
}

long socket_ctrl(BIO* b, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) ? 1 : 0;
    // socket_write hands bytes straight to the socket, so nothing is left to flush. OpenSSL
    // flushes during the handshake and would take 0 as a failure.
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

BIO_METHOD* SocketBioMethod() {
  // Built once, on first use, and shared by every BIO. A null result is kept too, so later calls
  // fail in the same way.
  static BIO_METHOD* method = openssl_shim::NewBioMethod("socket", socket_write, socket_read, socket_ctrl);
  return method;
}

BIO* BIO_new_socket(AsyncSocket* socket) {
  if (!SocketBioMethod()) return nullptr;
  BIO* ret = BIO_new(SocketBioMethod());
  if (ret == nullptr) return nullptr;
  // A plain pointer without ownership: the socket must outlive the session that uses this BIO.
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
  // Its state stays until the process ends: threads of the calls and of
  // the URL loading may still be inside it while the process exits.
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT,
                       nullptr) != 1)
    return false;
  if (RAND_status() != 1) RAND_poll();
  g_custom_verify_callback = callback;
  g_initialized = true;
  return true;
}

// Resets the two globals and leaves the library itself set up. A second call in a row returns
// false.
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

// A return of 0 means started or waiting, not connected; the connect event tells of success. A
// call while a session exists or is awaited returns -1.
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
    // No close event here, as the caller gets the error as the return value. BeginSSL has reset
    // state_ to SSL_NONE by now, and Error moves it to SSL_ERROR so that Send does not pass plain
    // bytes.
    Error("BeginSSL", err, false);
    return err;
  }
  return 0;
}

SSL_CTX* OpenSSLAdapter::SetupSSLContext() {
  // With SSL_VERIFY_PEER, a 0 from SSLVerifyCallback ends the handshake.
  return openssl_shim::NewVerifyingContext(false, false, true, SSL_VERIFY_PEER, SSLVerifyCallback);
}

int OpenSSLAdapter::BeginSSL() {
  if (!ssl_ctx_) ssl_ctx_ = SetupSSLContext();
  if (ssl_ctx_) ssl_ = openssl_shim::NewSession(ssl_ctx_, BIO_new_socket(static_cast<AsyncSocket*>(socket_)), this,
                                                ssl_host_name_);
  int err = ssl_ ? ContinueSSL() : -1;
  // Cleanup leaves SSL_NONE, the pass-through state, so each caller must follow a nonzero result
  // with Error.
  if (err != 0) Cleanup();
  return err;
}

// Takes the handshake as far as the socket allows. Returns 0 when it is done or must wait for the
// next socket event, nonzero when it has failed.
int OpenSSLAdapter::ContinueSSL() {
  openssl_shim::Step step = openssl_shim::Handshake(ssl_, false);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      if (!SSLPostConnectionCheck(ssl_, ssl_host_name_.c_str())) {
        LOG(LS_ERROR) << "TLS post-connection check failed for " << ssl_host_name_;
        return -1;
      }
      // Set before the event, since a receiver may send from inside it and would get EWOULDBLOCK
      // in SSL_CONNECTING. The receiver may also delete the adapter, so no member is touched
      // afterwards.
      state_ = SSL_CONNECTED;
      AsyncSocketAdapter::OnConnectEvent(this);
      return 0;
    case openssl_shim::Step::kWantRead:
    case openssl_shim::Step::kWantWrite:
      return 0;
    default:
      // A failure with result 0 becomes -1, because callers read 0 as success.
      return (step.result != 0) ? step.result : -1;
  }
}

// State and error are set before the signal, so a receiver that calls GetState sees CS_CLOSED. The
// signal comes last because the receiver may delete the adapter.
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
  // A certificate accepted by the callback counts for one session and must not carry over to the
  // next.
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
      // Reported as a blocked socket, so the caller keeps its data and tries again after a later
      // event.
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
  openssl_shim::Step step = openssl_shim::Write(ssl_, pv, cb);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      return step.result;
    case openssl_shim::Step::kWantRead:
      // TLS can need incoming data before it can write. The flag makes OnReadEvent raise a write
      // event, without which the sender would not learn that it can try again.
      ssl_write_needs_read_ = true;
      SetError(EWOULDBLOCK);
      break;
    case openssl_shim::Step::kWantWrite:
    case openssl_shim::Step::kClosed:
      SetError(EWOULDBLOCK);
      break;
    case openssl_shim::Step::kFailed:
      Error("SSL_write", (step.result ? step.result : -1), false);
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
  openssl_shim::Step step = openssl_shim::Read(ssl_, pv, cb);
  switch (step.outcome) {
    case openssl_shim::Step::kDone:
      return step.result;
    case openssl_shim::Step::kWantWrite:
      // The reverse of the case in Send: OnWriteEvent raises a read event for this flag.
      ssl_read_needs_write_ = true;
      SetError(EWOULDBLOCK);
      break;
    case openssl_shim::Step::kWantRead:
    case openssl_shim::Step::kClosed:
      SetError(EWOULDBLOCK);
      break;
    case openssl_shim::Step::kFailed:
      Error("SSL_read", (step.result ? step.result : -1), false);
      break;
  }
  return -1;
}

int OpenSSLAdapter::Close() {
  Cleanup();
  // Must follow Cleanup, which sets SSL_NONE. In SSL_WAIT the next TCP connect starts TLS again
  // with the stored host name; otherwise the adapter is a plain socket until StartTls.
  state_ = restartable_ ? SSL_WAIT : SSL_NONE;
  return AsyncSocketAdapter::Close();
}

Socket::ConnState OpenSSLAdapter::GetState() const {
  // A failed handshake carries nothing, even while TCP is still up.
  if (state_ == SSL_ERROR) return CS_CLOSED;
  ConnState state = socket_->GetState();
  // TCP is up but the handshake is not done, so users are told to keep waiting.
  if ((state == CS_CONNECTED) && ((state_ == SSL_WAIT) || (state_ == SSL_CONNECTING))) state = CS_CONNECTING;
  return state;
}

void OpenSSLAdapter::OnConnectEvent(AsyncSocket* socket) {
  // Only a pending StartTls or a restartable Close turns the TCP connect into a handshake. Its
  // connect event is held back here and raised by ContinueSSL when TLS is up.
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
    // The event is used up by the handshake. There is no caller to return the error to, so Error
    // raises the close event.
    if (int err = ContinueSSL()) Error("ContinueSSL", err);
    return;
  }
  if (state_ != SSL_CONNECTED) return;
  // A copy, because alive_ itself goes away with the adapter; the destructor writes false into the
  // shared bool.
  std::shared_ptr<bool> alive = alive_;
  // The write that was waiting for incoming data can go on now.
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
  // Without a name there is nothing to compare, so the ignore flag alone gives the answer.
  if (!host || !*host) return ignore_bad_cert;
  return openssl_shim::PeerMatchesHost(ssl, host) || ignore_bad_cert;
}

bool OpenSSLAdapter::SSLPostConnectionCheck(SSL* ssl, const char* host) {
  // custom_verification_succeeded_ is set by SSLVerifyCallback during the handshake, so this call
  // belongs after it.
  return openssl_shim::PostConnectionCheck(ssl, host ? host : "", custom_verification_succeeded_, ignore_bad_cert());
}

// OpenSSL calls this while it checks the chain, with ok at 0 for a failed check. The custom
// callback is asked just then, so it can accept a failing certificate but not reject a passing
// one. If it accepts, the flag is set and 1 is returned; if it declines while ignore_bad_cert() is
// true, 1 is returned and the flag stays as it was.
int OpenSSLAdapter::SSLVerifyCallback(int ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  // Relies on the session's app data holding the adapter that BeginSSL passed to NewSession.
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
