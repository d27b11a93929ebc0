// The OpenSSL implementation of MessageDigest. A name that is not supported
// gives an empty digest (Size 0) that ignores input.
//
// Not shared between threads.
#pragma once

#include <string>

#include "libdrellmobile/base/messagedigest.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace drell_base {

class OpenSSLDigest : public MessageDigest {
 public:
  explicit OpenSSLDigest(const std::string& algorithm);
  ~OpenSSLDigest() override;
  OpenSSLDigest(const OpenSSLDigest&) = delete;
  OpenSSLDigest& operator=(const OpenSSLDigest&) = delete;

  size_t Size() const override;
  void Update(const void* buf, size_t len) override;
  size_t Finish(void* buf, size_t len) override;

  // The OpenSSL digest of a name; false when it is not supported.
  static bool GetDigestEVP(const std::string& algorithm, const EVP_MD** md);
  static bool GetDigestSize(const std::string& algorithm, size_t* len);

 private:
  EVP_MD_CTX* ctx_;
  const EVP_MD* md_;
};

}  // namespace drell_base
