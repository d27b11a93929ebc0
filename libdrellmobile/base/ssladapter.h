// A socket adapter for STARTTLS: plain bytes until StartTls; after that the
// wrapped socket carries a TLS client session whose server certificate
// (chain and host name) has been verified, and Send/Recv go through it.
// SignalConnectEvent is raised again once TLS is up, so a STARTTLS user sees
// two connect events: TCP, then TLS.
//
// Owned and used on one thread (the signaling thread). InitializeSSL must
// run before any TLS use and CleanupSSL after the last.
#pragma once

#include <string>

#include "libdrellmobile/base/asyncsocket.h"

typedef struct x509_st X509;

namespace drell_base {

class SSLAdapter : public AsyncSocketAdapter {
 public:
  explicit SSLAdapter(AsyncSocket* socket) : AsyncSocketAdapter(socket), ignore_bad_cert_(false) {}

  bool ignore_bad_cert() const { return ignore_bad_cert_; }
  void set_ignore_bad_cert(bool ignore) { ignore_bad_cert_ = ignore; }

  // 0, or an error; only once per connection (-1 when already started).
  virtual int StartTls(const char* hostname, bool restartable) = 0;

  // A new OpenSSL adapter that owns `socket`.
  static SSLAdapter* Create(AsyncSocket* socket);

  typedef bool (*VerificationCallback)(void* cert);
  static bool InitializeSSL(VerificationCallback callback);
  static bool CleanupSSL();

  // Certificates of this PEM file are trusted besides the system's store
  // (a private deployment's CA). Empty: the system store alone.
  static void SetCAFile(const std::string& path);
  static std::string CAFile();

 private:
  bool ignore_bad_cert_;
};

}  // namespace drell_base
