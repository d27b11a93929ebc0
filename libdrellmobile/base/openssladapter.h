// The OpenSSL implementation of SSLAdapter: TLS 1.2 or later, peer
// verification against the system trust store (plus the configured CA file;
// without any anchor the handshake does not start), and the host check of
// the OpenSSL shim (IP literals against IP entries; names against DNS
// entries, a wildcard covering one label, else the common name exactly). A
// custom BIO reads and writes the wrapped asynchronous socket.
//
// Owned and used on one thread (the signaling thread).
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/ssladapter.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace drell_base {

class OpenSSLAdapter : public SSLAdapter {
 public:
  explicit OpenSSLAdapter(AsyncSocket* socket);
  ~OpenSSLAdapter() override;

  int StartTls(const char* hostname, bool restartable) override;
  int Send(const void* pv, size_t cb) override;
  int Recv(void* pv, size_t cb) override;
  int Close() override;
  ConnState GetState() const override;

  static bool InitializeSSL(VerificationCallback callback);
  static bool CleanupSSL();
  static VerificationCallback custom_verify_callback();

  // The host check used after the handshake (the shim's PeerMatchesHost).
  static bool VerifyServerName(SSL* ssl, const char* host, bool ignore_bad_cert);

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnReadEvent(AsyncSocket* socket) override;
  void OnWriteEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;

 private:
  enum SSLState { SSL_NONE = 0, SSL_WAIT = 1, SSL_CONNECTING = 2, SSL_CONNECTED = 3, SSL_ERROR = 4 };

  int BeginSSL();
  int ContinueSSL();
  void Error(const char* context, int err, bool signal = true);
  void Cleanup();
  bool SSLPostConnectionCheck(SSL* ssl, const char* host);
  SSL_CTX* SetupSSLContext();
  static int SSLVerifyCallback(int ok, X509_STORE_CTX* store);

  SSLState state_;
  bool ssl_read_needs_write_;
  bool ssl_write_needs_read_;
  bool restartable_;
  SSL* ssl_;
  SSL_CTX* ssl_ctx_;
  std::string ssl_host_name_;
  bool custom_verification_succeeded_;
  // A receiver may delete the adapter from inside one of two signals raised
  // for one event; the second must then not be raised.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drell_base
