// TLS or DTLS, as client or server, over any stream. The peer is
// authenticated by host name and trust store, by an expected certificate, or
// by an expected certificate digest; keying material can be exported and
// SRTP protection profiles negotiated (DTLS-SRTP). SignalEvent carries open
// (with read and write) once the handshake and checks passed, or close with
// the error.
//
// Runs on the thread of its wrapped stream's events.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/base/stream.h"

namespace drell_base {

enum SSLRole { SSL_CLIENT = 0, SSL_SERVER = 1 };
enum SSLMode { SSL_MODE_TLS = 0, SSL_MODE_DTLS = 1 };

// A DTLS record was longer than the caller's buffer; the rest was dropped.
const int SSE_MSG_TRUNC = 0xff0001;

class SSLStreamAdapter : public StreamAdapterInterface {
 public:
  explicit SSLStreamAdapter(StreamInterface* stream) : StreamAdapterInterface(stream), ignore_bad_cert_(false) {}

  static SSLStreamAdapter* Create(StreamInterface* stream);

  void set_ignore_bad_cert(bool ignore) { ignore_bad_cert_ = ignore; }
  bool ignore_bad_cert() const { return ignore_bad_cert_; }

  // Ownership passes.
  virtual void SetIdentity(SSLIdentity* identity) = 0;
  virtual void SetServerRole(SSLRole role = SSL_SERVER) = 0;
  virtual void SetMode(SSLMode mode) = 0;
  virtual int StartSSLWithServer(const char* server_name) = 0;
  virtual int StartSSLWithPeer() = 0;
  // Ownership passes.
  virtual void SetPeerCertificate(SSLCertificate* cert) = 0;
  virtual bool SetPeerCertificateDigest(const std::string& digest_alg, const unsigned char* digest_val,
                                        size_t digest_len) = 0;
  virtual bool ExportKeyingMaterial(const std::string& label, const uint8_t* context, size_t context_len,
                                    bool use_context, uint8_t* result, size_t result_len) = 0;
  // Names of SRTP profiles (the 80- and 32-bit tag forms of AES_CM_128_HMAC_SHA1);
  // only before the start.
  virtual bool SetDtlsSrtpCiphers(const std::vector<std::string>& ciphers) = 0;
  virtual bool GetDtlsSrtpCipher(std::string* cipher) = 0;

 private:
  bool ignore_bad_cert_;
};

}  // namespace drell_base
