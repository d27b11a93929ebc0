/*
 * Sets up and drives OpenSSL sessions for the TLS and DTLS adapters. A context is made first, with
 * trust anchors if asked for; a session is then laid over a BIO and advanced by Handshake, Read
 * and Write, which reduce OpenSSL's results to a Step. Once the handshake is done,
 * PostConnectionCheck weighs the peer's certificate against the host and the chain result. The CA
 * file path is the one setting kept between calls; it is read when anchors are loaded, so a change
 * affects only contexts built later.
 */
#include "libdrellmobile/base/opensslshim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libdrellmobile/base/logging.h"

namespace drell_base {
namespace openssl_shim {
namespace {

// Never deleted, so code that runs during static destruction can still take the lock.
std::mutex& CAFileLock() {
  static std::mutex* lock = new std::mutex;  // used until exit
  return *lock;
}

std::string& CAFilePath() {
  static std::string* path = new std::string;
  return *path;
}

int CertificatesInStore(X509_STORE* store) {
  int count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    // A store can also hold revocation lists, which are not trust anchors and are not counted.
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  return count;
}

// The default folder is read lazily, by subject hash, during verification,
// so what it holds does not show in the store: look for one hashed entry
// ("1a2b3c4d.0") that is a readable file.
bool HashedFolderHasCertificate(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    size_t length = strlen(name);
    // Eight hex digits, a dot and one digit make 10 characters. The length is tested first so that
    // name[8] and name + 9 stay within the string.
    if (length < 10 || name[8] != '.') continue;
    // The hex run has to stop exactly at the dot, and the rest has to be digits. This leaves out
    // revocation lists, which are named like "1a2b3c4d.r0".
    if (strspn(name, "0123456789abcdef") != 8 || strspn(name + 9, "0123456789") != length - 9) continue;
    struct stat info;
    std::string path = folder + "/" + name;
    // stat follows symbolic links, so a hashed link to a certificate file counts as a regular
    // file.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool DefaultFoldersHaveCertificate() {
  // secure_getenv gives null in a process running with raised privileges, and the built-in folder
  // is used then.
  const char* env = secure_getenv(X509_get_default_cert_dir_env());
  std::string folders = env ? env : X509_get_default_cert_dir();
  size_t start = 0;
  // Walks a colon-separated list and skips empty parts: "/a::/b" tries "/a" and "/b". With no
  // colon left, end becomes the size, and start then moves past it to end the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start && HashedFolderHasCertificate(folders.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool CertificateHasDnsEntry(X509* certificate) {
  GENERAL_NAMES* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  // A certificate without the extension has no DNS entry, which lets PeerMatchesHost fall back to
  // the common name.
  if (!names) return false;
  bool found = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    found = sk_GENERAL_NAME_value(names, i)->type == GEN_DNS;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// RFC 6125 keeps the common name only as a fallback, and a wildcard there
// is too loosely defined to honour: compare it as a plain name.
bool CommonNameEquals(X509* certificate, const std::string& host) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  // A subject may hold several common names; each search resumes after the previous index, and -1
  // begins at the first.
  for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the UTF-8 copy, so it is released before the result is used. A negative
    // length means no copy was made.
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) continue;
    // A NUL inside the name would make a prefix compare equal.
    bool equal = static_cast<size_t>(length) == host.size() && memchr(utf8, 0, static_cast<size_t>(length)) == nullptr &&
                 strncasecmp(reinterpret_cast<const char*>(utf8), host.c_str(), host.size()) == 0;
    OPENSSL_free(utf8);
    if (equal) return true;
  }
  return false;
}

std::string WithoutBrackets(const std::string& host) {
  // "[::1]" becomes "::1"; "[]" is returned as it is, having nothing inside.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

Step Classify(SSL* ssl, int result) {
  // Depends on the state left by the call just made on this session, so no other OpenSSL call may
  // come between the two.
  int ssl_error = SSL_get_error(ssl, result);
  Step::Outcome outcome;
  switch (ssl_error) {
    case SSL_ERROR_NONE:
      outcome = Step::kDone;
      break;
    case SSL_ERROR_WANT_READ:
      outcome = Step::kWantRead;
      break;
    case SSL_ERROR_WANT_WRITE:
      outcome = Step::kWantWrite;
      break;
    case SSL_ERROR_ZERO_RETURN:
      outcome = Step::kClosed;
      break;
    // Covers system and protocol errors as well as codes the adapters have no special handling
    // for.
    default:
      outcome = Step::kFailed;
      break;
  }
  return Step{outcome, result, ssl_error};
}

int bio_puts(BIO* b, const char* str) { return BIO_write(b, str, static_cast<int>(strlen(str))); }

int bio_create(BIO* b) {
  BIO_set_shutdown(b, 0);
  // BIO_read and BIO_write refuse a BIO that is not marked initialised; the transport pointer is
  // attached afterwards by the owner.
  BIO_set_init(b, 1);
  BIO_set_data(b, nullptr);
  return 1;
}

// The transport is only borrowed, so there is nothing to release.
int bio_destroy(BIO* b) { return b ? 1 : 0; }

}  // namespace

SSL_CTX* NewContext(bool server, bool dtls) {
  const SSL_METHOD* method = dtls ? (server ? DTLS_server_method() : DTLS_client_method())
                                  : (server ? TLS_server_method() : TLS_client_method());
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (!ctx) return nullptr;
  // TLS 1.0 and 1.1 (and DTLS 1.0) have known breaks: nothing older than 1.2.
  SSL_CTX_set_min_proto_version(ctx, dtls ? DTLS1_2_VERSION : TLS1_2_VERSION);
  // This list governs TLS 1.2 and DTLS 1.2; OpenSSL configures the TLS 1.3 suites separately.
  SSL_CTX_set_cipher_list(ctx, "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES");
  return ctx;
}

SSL_CTX* NewVerifyingContext(bool server, bool dtls, bool trust_anchors, int verify_mode, VerifyCallback callback) {
  SSL_CTX* ctx = NewContext(server, dtls);
  if (!ctx) return nullptr;
  // With trust_anchors off the store stays empty, so the callback is left to judge the peer's
  // chain.
  if (trust_anchors && !LoadTrustAnchors(ctx)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, verify_mode, callback);
  SSL_CTX_set_verify_depth(ctx, 4);
  return ctx;
}

bool LoadTrustAnchors(SSL_CTX* ctx) {
  // A missing system store is tolerated here because the CA file may still supply an anchor. The
  // error queue is cleared so that this failure is not blamed on a later call.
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
  // Certificates in the hashed folders are not counted in the store, hence the second test.
  if (CertificatesInStore(SSL_CTX_get_cert_store(ctx)) == 0 && !DefaultFoldersHaveCertificate()) {
    LOG(LS_ERROR) << "no trust anchor: neither the system store nor a CA file holds a certificate";
    return false;
  }
  return true;
}

BIO_METHOD* NewBioMethod(const char* name, int (*write)(BIO*, const char*, int), int (*read)(BIO*, char*, int),
                         long (*ctrl)(BIO*, int, long, void*)) {
  BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x13, name);
  if (!method) return nullptr;
  BIO_meth_set_write(method, write);
  BIO_meth_set_read(method, read);
  BIO_meth_set_puts(method, bio_puts);
  BIO_meth_set_ctrl(method, ctrl);
  BIO_meth_set_create(method, bio_create);
  BIO_meth_set_destroy(method, bio_destroy);
  return method;
}

SSL* NewSession(SSL_CTX* ctx, BIO* bio, void* app_data, const std::string& server_name) {
  if (!bio) return nullptr;
  SSL* ssl = SSL_new(ctx);
  // The caller has given up the BIO, so it must be freed here when no session exists to own it.
  if (!ssl) {
    BIO_free(bio);
    return nullptr;
  }
  SSL_set_app_data(ssl, app_data);
  // One BIO serves both directions; the session takes the single reference and SSL_free releases
  // it.
  SSL_set_bio(ssl, bio, bio);
  // After a blocked write the caller may retry from a different buffer address, which OpenSSL
  // rejects without the moving-buffer mode.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Servers hosting several names pick the certificate by SNI, which may
  // carry a host name only.
  if (!server_name.empty() && !IsIpLiteral(server_name)) SSL_set_tlsext_host_name(ssl, server_name.c_str());
  return ssl;
}

// SSL_get_error reads the thread's error queue, which must hold nothing
// older than the call it classifies.
Step Read(SSL* ssl, void* data, size_t length) {
  ERR_clear_error();
  return Classify(ssl, SSL_read(ssl, data, static_cast<int>(length)));
}

Step Write(SSL* ssl, const void* data, size_t length) {
  ERR_clear_error();
  return Classify(ssl, SSL_write(ssl, data, static_cast<int>(length)));
}

Step Handshake(SSL* ssl, bool server) {
  ERR_clear_error();
  return Classify(ssl, server ? SSL_accept(ssl) : SSL_connect(ssl));
}

bool IsIpLiteral(const std::string& host) {
  std::string bare = WithoutBrackets(host);
  // Sixteen bytes hold an IPv6 address; IPv4 fills only four.
  unsigned char address[16];
  return inet_pton(AF_INET, bare.c_str(), address) == 1 || inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

bool PeerMatchesHost(SSL* ssl, const std::string& host) {
  if (host.empty()) return false;
  // This call adds a reference, which X509_free below gives back.
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) return false;
  bool ok;
  if (IsIpLiteral(host)) {
    // An address is matched by IP entries alone, never by a name that
    // happens to spell it.
    ok = X509_check_ip_asc(certificate, WithoutBrackets(host).c_str(), 0) == 1;
  } else {
    // OpenSSL is kept from looking at the subject so that the common name is compared only under
    // the rules of CommonNameEquals. The other flag refuses wildcards within a label, such as
    // "w*.example.com".
    ok = X509_check_host(certificate, host.data(), host.size(),
                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr) == 1;
    if (!ok && !CertificateHasDnsEntry(certificate)) ok = CommonNameEquals(certificate, host);
  }
  X509_free(certificate);
  return ok;
}

bool PostConnectionCheck(SSL* ssl, const std::string& host, bool custom_verification_succeeded,
                         bool ignore_bad_cert) {
  // Custom acceptance stands in for the chain result only; the host has to match in either case.
  bool ok = PeerMatchesHost(ssl, host) && (SSL_get_verify_result(ssl) == X509_V_OK || custom_verification_succeeded);
  return ok || ignore_bad_cert;
}

void SetCAFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(CAFileLock());
  CAFilePath() = path;
}

std::string CAFile() {
  std::lock_guard<std::mutex> guard(CAFileLock());
  // The copy is made while the lock is held, so a later SetCAFile cannot change what the caller
  // received.
  return CAFilePath();
}

}  // namespace openssl_shim
}  // namespace drell_base
