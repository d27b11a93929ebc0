// Message digests by algorithm name ("md5", "sha-1", "sha-224", "sha-256",
// "sha-384", "sha-512"; exact and case-sensitive), hexadecimal digests, HMAC
// and CRC-32. They serve STUN message integrity and fingerprints, TURN
// credentials, digest proxy authentication and certificate digests.
//
// Reentrant functions; a digest object is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drell_base {

extern const char DIGEST_MD5[];
extern const char DIGEST_SHA_1[];
extern const char DIGEST_SHA_224[];
extern const char DIGEST_SHA_256[];
extern const char DIGEST_SHA_384[];
extern const char DIGEST_SHA_512[];

class MessageDigest {
 public:
  static const size_t kMaxSize = 64;
  virtual ~MessageDigest() {}
  virtual size_t Size() const = 0;
  virtual void Update(const void* buf, size_t len) = 0;
  // 0 when `len` is shorter than Size(); the digest then keeps its state.
  // Otherwise writes the digest and starts over, so the object can be reused.
  virtual size_t Finish(void* buf, size_t len) = 0;
};

class MessageDigestFactory {
 public:
  // Null for an unsupported name; the caller owns the digest.
  static MessageDigest* Create(const std::string& alg);
};

// Output length of `alg`; false for an unsupported name.
bool DigestLength(const std::string& alg, size_t* len);

size_t ComputeDigest(MessageDigest* digest, const void* input, size_t in_len, void* output, size_t out_len);
size_t ComputeDigest(const std::string& alg, const void* input, size_t in_len, void* output, size_t out_len);
// Lower-case hexadecimal digest.
std::string ComputeDigest(MessageDigest* digest, const std::string& input);
std::string ComputeDigest(const std::string& alg, const std::string& input);
bool ComputeDigest(const std::string& alg, const std::string& input, std::string* output);
inline std::string MD5(const std::string& input) { return ComputeDigest(DIGEST_MD5, input); }

// RFC 2104 with a 64-byte block; digests longer than 32 bytes are refused.
// Bytes written, 0 on any failure.
size_t ComputeHmac(MessageDigest* digest, const void* key, size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len);
size_t ComputeHmac(const std::string& alg, const void* key, size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len);
std::string ComputeHmac(const std::string& alg, const std::string& key, const std::string& input);

// CRC-32 of ISO-HDLC; a fresh computation starts from 0, a previous result
// continues it over more bytes.
uint32_t UpdateCrc32(uint32_t initial, const void* buf, size_t len);
inline uint32_t ComputeCrc32(const void* buf, size_t len) { return UpdateCrc32(0, buf, len); }
inline uint32_t ComputeCrc32(const std::string& str) { return ComputeCrc32(str.data(), str.size()); }

}  // namespace drell_base
