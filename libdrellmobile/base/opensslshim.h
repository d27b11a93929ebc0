// The one place where the base library's TLS and DTLS adapters meet OpenSSL
// 3's policy: protocol floor (TLS 1.2, DTLS 1.2), cipher list, trust anchors
// (the system store plus the configured CA file) and the host-name check
// (OpenSSL's X509_check_host: a wildcard covers one label, subject
// alternative names win over the common name).
//
// Functions of no thread; the CA file setting is guarded by a lock.
#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace drell_base {
namespace openssl_shim {

// A new context for the role and mode, with the protocol floor and ciphers
// set; null when OpenSSL refuses.
SSL_CTX* NewContext(bool server, bool dtls);
// Loads the system store and the CA file; false when the CA file is set but
// unreadable.
bool LoadTrustAnchors(SSL_CTX* ctx);
// True when the peer's certificate is issued for `host`.
bool PeerMatchesHost(SSL* ssl, const std::string& host);

void SetCAFile(const std::string& path);
std::string CAFile();

}  // namespace openssl_shim
}  // namespace drell_base
