// The OpenSSL implementation of SSLStreamAdapter: TLS 1.2 or later, DTLS 1.2
// or later, with a custom BIO over the wrapped stream and the DTLS
// retransmission timer on the current thread's queue.
//
// Runs on the thread of its wrapped stream's events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sslstreamadapter.h"

// Repeating OpenSSL's own typedefs keeps its headers out of the includers. The struct tags must
// stay equal to OpenSSL's, or a source that includes both won't compile.
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace drell_base {

class OpenSSLStreamAdapter : public SSLStreamAdapter {
 public:
  explicit OpenSSLStreamAdapter(StreamInterface* stream);
  ~OpenSSLStreamAdapter() override;

  void SetIdentity(SSLIdentity* identity) override;
  // A default argument comes from the static type of the pointer, not from the override that runs,
  // so this value has to match the one in the base class.
  void SetServerRole(SSLRole role = SSL_SERVER) override;
  void SetMode(SSLMode mode) override;
  int StartSSLWithServer(const char* server_name) override;
  int StartSSLWithPeer() override;
  void SetPeerCertificate(SSLCertificate* cert) override;
  bool SetPeerCertificateDigest(const std::string& digest_alg, const unsigned char* digest_val,
                                size_t digest_len) override;
  // In TLS 1.2 an absent context and an empty one yield different keys, so a context_len of 0
  // can't stand in for use_context being false.
  bool ExportKeyingMaterial(const std::string& label, const uint8_t* context, size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override;
  bool SetDtlsSrtpCiphers(const std::vector<std::string>& ciphers) override;
  bool GetDtlsSrtpCipher(std::string* cipher) override;

  StreamResult Read(void* data, size_t data_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  StreamState GetState() const override;

  // The OpenSSL profile text handed over (tests).
  const std::string& srtp_ciphers() const { return srtp_ciphers_; }

 protected:
  void OnEvent(StreamInterface* stream, int events, int err) override;
  void OnMessage(Message* msg) override;

 private:
  enum SSLState { SSL_NONE, SSL_WAIT, SSL_CONNECTING, SSL_CONNECTED, SSL_ERROR, SSL_CLOSED };
  enum { MSG_TIMEOUT = 0xF1F2 };

  int StartSSL();
  int BeginSSL();
  int ContinueSSL();
  void FlushInput(unsigned int left);
  void Error(const char* context, int err, bool signal);
  void Cleanup();
  SSL_CTX* SetupSSLContext();
  bool SSLPostConnectionCheck();
  // Static because OpenSSL takes a plain function pointer: there is no "this", and the adapter has
  // to be reached by way of the store.
  static int SSLVerifyCallback(int ok, X509_STORE_CTX* store);

  SSLState state_;
  SSLRole role_;
  int ssl_error_code_;
  // OpenSSL may have to send before a read can go on, or receive before a write can, so readiness
  // in one direction can concern the operation in the other.
  bool ssl_read_needs_write_;
  bool ssl_write_needs_read_;
  // Unlike the unique_ptr members, these two plain pointers aren't released with the object and
  // need explicit OpenSSL calls.
  SSL* ssl_;
  SSL_CTX* ssl_ctx_;
  std::unique_ptr<SSLIdentity> identity_;
  std::string ssl_server_name_;
  std::unique_ptr<SSLCertificate> peer_certificate_;
  std::vector<unsigned char> peer_certificate_digest_value_;
  std::string peer_certificate_digest_algorithm_;
  bool custom_verification_succeeded_;
  std::string srtp_ciphers_;
  SSLMode ssl_mode_;
};

}  // namespace drell_base
