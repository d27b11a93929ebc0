// A certificate, a key pair with its certificate, and a certificate digest
// as transport descriptions carry it ("fingerprint"). Nothing in the system
// creates an identity yet; the DTLS stream adapter accepts one when given.
//
// Plain values used on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;

namespace drell_base {

class SSLCertificate {
 public:
  // Takes a reference of `x509`.
  explicit SSLCertificate(X509* x509);
  ~SSLCertificate();
  SSLCertificate(const SSLCertificate&) = delete;
  SSLCertificate& operator=(const SSLCertificate&) = delete;

  static SSLCertificate* FromPEMString(const std::string& pem);
  SSLCertificate* GetReference() const;
  X509* x509() const { return x509_; }

  // Digest of the DER form with a named algorithm ("sha-256", ...); false for
  // an unsupported name or a short buffer.
  bool ComputeDigest(const std::string& algorithm, unsigned char* digest, size_t size, size_t* length) const;
  static bool ComputeDigest(const X509* x509, const std::string& algorithm, unsigned char* digest, size_t size,
                            size_t* length);

 private:
  X509* x509_;
};

class SSLIdentity {
 public:
  ~SSLIdentity();
  SSLIdentity(const SSLIdentity&) = delete;
  SSLIdentity& operator=(const SSLIdentity&) = delete;

  static SSLIdentity* FromPEMStrings(const std::string& private_key, const std::string& certificate);
  const SSLCertificate& certificate() const { return *certificate_; }
  // Puts the certificate and private key into an OpenSSL context.
  bool ConfigureIdentity(SSL_CTX* ctx);

 private:
  SSLIdentity(EVP_PKEY* key, SSLCertificate* certificate);
  EVP_PKEY* key_;
  std::unique_ptr<SSLCertificate> certificate_;
};

struct SSLFingerprint {
  SSLFingerprint(const std::string& algorithm, const unsigned char* digest_in, size_t digest_len)
      : algorithm(algorithm), digest(digest_in, digest_in + digest_len) {}
  // Null when the digest cannot be computed.
  static SSLFingerprint* Create(const std::string& algorithm, const SSLIdentity* identity);
  bool operator==(const SSLFingerprint& other) const {
    return algorithm == other.algorithm && digest == other.digest;
  }

  std::string algorithm;
  std::vector<unsigned char> digest;
};

}  // namespace drell_base
