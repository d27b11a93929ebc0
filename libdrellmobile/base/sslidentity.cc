/*
 * Loads a certificate and private key from PEM text, installs them in an OpenSSL context and
 * computes certificate digests for fingerprints. Each SSLCertificate holds one counted reference
 * to an X509, so several objects can share one certificate. SSLIdentity takes over its key and
 * certificate instead of adding references. The factories return null on failure; otherwise the
 * caller receives a new object.
 */
#include "libdrellmobile/base/sslidentity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/openssldigest.h"

namespace drell_base {

// Adds its own reference, so the caller still has to release the one it holds; the destructor
// drops only this one.
SSLCertificate::SSLCertificate(X509* x509) : x509_(x509) { X509_up_ref(x509_); }

SSLCertificate::~SSLCertificate() { X509_free(x509_); }

SSLCertificate* SSLCertificate::FromPEMString(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(bio);
  if (!x509) return nullptr;
  SSLCertificate* certificate = new SSLCertificate(x509);
  // Gives up the reference from parsing; the one taken by the constructor keeps the X509 alive.
  X509_free(x509);
  return certificate;
}

// The new object shares the same X509 and can outlive this one.
SSLCertificate* SSLCertificate::GetReference() const { return new SSLCertificate(x509_); }

bool SSLCertificate::ComputeDigest(const std::string& algorithm, unsigned char* digest, size_t size,
                                   size_t* length) const {
  return ComputeDigest(x509_, algorithm, digest, size, length);
}

bool SSLCertificate::ComputeDigest(const X509* x509, const std::string& algorithm, unsigned char* digest,
                                   size_t size, size_t* length) {
  const EVP_MD* md;
  if (!OpenSSLDigest::GetDigestEVP(algorithm, &md)) return false;
  // X509_digest takes no buffer size, so the room is checked first: SHA-256, for instance, needs
  // 32 bytes.
  if (size < static_cast<size_t>(EVP_MD_get_size(md))) return false;
  unsigned int n;
  X509_digest(x509, md, digest, &n);
  *length = n;
  return true;
}

SSLIdentity::SSLIdentity(EVP_PKEY* key, SSLCertificate* certificate) : key_(key), certificate_(certificate) {}

SSLIdentity::~SSLIdentity() { EVP_PKEY_free(key_); }

SSLIdentity* SSLIdentity::FromPEMStrings(const std::string& private_key, const std::string& certificate) {
  // Held in a unique_ptr so the early returns below free it; release() hands it on only once the
  // key has parsed too.
  std::unique_ptr<SSLCertificate> cert(SSLCertificate::FromPEMString(certificate));
  if (!cert) return nullptr;
  BIO* bio = BIO_new_mem_buf(private_key.data(), static_cast<int>(private_key.size()));
  if (!bio) return nullptr;
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(bio);
  if (!pkey) return nullptr;
  return new SSLIdentity(pkey, cert.release());
}

bool SSLIdentity::ConfigureIdentity(SSL_CTX* ctx) {
  // The certificate goes in first, so OpenSSL can reject a private key that doesn't match it.
  if (SSL_CTX_use_certificate(ctx, certificate_->x509()) != 1 || SSL_CTX_use_PrivateKey(ctx, key_) != 1) {
    // Empty the error queue so later calls see only their own errors.
    char buf[200];
    unsigned long err;
    while ((err = ERR_get_error()) != 0) {
      ERR_error_string_n(err, buf, sizeof(buf));
      LOG(LS_ERROR) << "ConfigureIdentity: " << buf;
    }
    return false;
  }
  return true;
}

SSLFingerprint* SSLFingerprint::Create(const std::string& algorithm, const SSLIdentity* identity) {
  // 64 bytes hold a digest as long as SHA-512.
  unsigned char digest_val[64];
  size_t digest_len;
  if (!identity || !identity->certificate().ComputeDigest(algorithm, digest_val, sizeof(digest_val), &digest_len))
    return nullptr;
  return new SSLFingerprint(algorithm, digest_val, digest_len);
}

}  // namespace drell_base
