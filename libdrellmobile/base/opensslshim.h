// What the TLS socket adapter and the TLS/DTLS stream adapter share of
// OpenSSL 3, written once: the protocol floor (TLS 1.2, DTLS 1.2) and cipher
// list, trust anchors (the system store plus the configured CA file),
// verification settings, the BIO method skeleton, the session object, the
// classification of each SSL_read/SSL_write/handshake step and the checks
// run once the handshake is done.
//
// Host check: an IP literal is matched against the certificate's IP entries
// only; a name against its DNS entries (a wildcard covers one label) and,
// only when the certificate has no DNS entry, its common name compared
// exactly (a "*" there is taken literally).
//
// Functions of no thread; the CA file setting is guarded by a lock.
#pragma once

#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace drell_base {
namespace openssl_shim {

using VerifyCallback = int (*)(int ok, X509_STORE_CTX* store);

// A new context for the role and mode, with the protocol floor and ciphers
// set; null when OpenSSL refuses.
SSL_CTX* NewContext(bool server, bool dtls);
// NewContext, then (with `trust_anchors`) LoadTrustAnchors, then peer
// verification in `verify_mode` through `callback` at depth 4. Null on any
// failure (nothing to free).
SSL_CTX* NewVerifyingContext(bool server, bool dtls, bool trust_anchors, int verify_mode, VerifyCallback callback);
// Loads the system store and the CA file. False when the CA file is set but
// unreadable, or when neither gives a single certificate: a context that can
// verify nothing must not be used.
bool LoadTrustAnchors(SSL_CTX* ctx);

// A BIO method of the given name whose puts, create and destroy are the
// plain ones; the caller's BIO keeps its transport in the data pointer.
BIO_METHOD* NewBioMethod(const char* name, int (*write)(BIO*, const char*, int), int (*read)(BIO*, char*, int),
                         long (*ctrl)(BIO*, int, long, void*));
// A session over `bio` (taken in every case) with `app_data` attached,
// partial and moving writes allowed, and `server_name` sent as SNI when it
// is a host name (never for an IP literal). Null on failure.
SSL* NewSession(SSL_CTX* ctx, BIO* bio, void* app_data, const std::string& server_name);

// One TLS step, classified once for both adapters.
struct Step {
  enum Outcome { kDone, kWantRead, kWantWrite, kClosed, kFailed };
  Outcome outcome;
  int result;     // what the OpenSSL call returned (the byte count when done)
  int ssl_error;  // SSL_get_error of that result
};
Step Read(SSL* ssl, void* data, size_t length);
Step Write(SSL* ssl, const void* data, size_t length);
Step Handshake(SSL* ssl, bool server);

// True when `host` is an IPv4 or IPv6 literal (IPv6 possibly in brackets).
bool IsIpLiteral(const std::string& host);
// True when the peer's certificate is issued for `host`.
bool PeerMatchesHost(SSL* ssl, const std::string& host);
// After the handshake: the host matches and the chain verified (or the
// custom check accepted it); any failure passes only with `ignore_bad_cert`.
bool PostConnectionCheck(SSL* ssl, const std::string& host, bool custom_verification_succeeded,
                         bool ignore_bad_cert);

void SetCAFile(const std::string& path);
std::string CAFile();

}  // namespace openssl_shim
}  // namespace drell_base
