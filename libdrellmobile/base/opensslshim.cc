#include "libdrellmobile/base/opensslshim.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "libdrellmobile/base/logging.h"

namespace drell_base {
namespace openssl_shim {
namespace {

std::mutex& CAFileLock() {
  static std::mutex* lock = new std::mutex;  // used until exit
  return *lock;
}

std::string& CAFilePath() {
  static std::string* path = new std::string;
  return *path;
}

}  // namespace

SSL_CTX* NewContext(bool server, bool dtls) {
  const SSL_METHOD* method = dtls ? (server ? DTLS_server_method() : DTLS_client_method())
                                  : (server ? TLS_server_method() : TLS_client_method());
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (!ctx) return nullptr;
  // TLS 1.0 and 1.1 (and DTLS 1.0) have known breaks: nothing older than 1.2.
  SSL_CTX_set_min_proto_version(ctx, dtls ? DTLS1_2_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES");
  return ctx;
}

bool LoadTrustAnchors(SSL_CTX* ctx) {
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    LOG(LS_WARNING) << "no system certificate store";
    ERR_clear_error();
  }
  std::string ca_file = CAFile();
  if (!ca_file.empty() && SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1) {
    LOG(LS_ERROR) << "cannot load the CA file " << ca_file;
    ERR_clear_error();
    return false;
  }
  return true;
}

bool PeerMatchesHost(SSL* ssl, const std::string& host) {
  if (host.empty()) return false;
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) return false;
  bool ok = X509_check_host(certificate, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
  X509_free(certificate);
  return ok;
}

void SetCAFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(CAFileLock());
  CAFilePath() = path;
}

std::string CAFile() {
  std::lock_guard<std::mutex> guard(CAFileLock());
  return CAFilePath();
}

}  // namespace openssl_shim
}  // namespace drell_base
