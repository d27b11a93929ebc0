/*
 * Computes message digests, HMACs and CRC-32 checksums, leaving the hashing itself to OpenSSL. An
 * algorithm name is mapped to an OpenSSL digest by one lookup; an unknown name leaves an object of
 * size 0, which the factory turns into null. The one-shot helpers that take a name create a digest
 * and hand it to the ones that take a digest object, which call Update and then Finish. Finish
 * restarts the context, so one object can hash several messages in turn, and the HMAC code depends
 * on that. The CRC code stands apart and uses no OpenSSL.
 */
#include "libdrellmobile/base/openssldigest.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace drell_base {

// The lookup compares these names exactly, so "SHA-1" or "sha1" is not recognised.
const char DIGEST_MD5[] = "md5";
const char DIGEST_SHA_1[] = "sha-1";
const char DIGEST_SHA_224[] = "sha-224";
const char DIGEST_SHA_256[] = "sha-256";
const char DIGEST_SHA_384[] = "sha-384";
const char DIGEST_SHA_512[] = "sha-512";

// A null md_ marks the object as unsupported; Size, Update and Finish test it before they touch
// the context.
OpenSSLDigest::OpenSSLDigest(const std::string& algorithm) : ctx_(EVP_MD_CTX_new()), md_(nullptr) {
  if (GetDigestEVP(algorithm, &md_)) {
    EVP_DigestInit_ex(ctx_, md_, nullptr);
  } else {
    md_ = nullptr;
  }
}

OpenSSLDigest::~OpenSSLDigest() { EVP_MD_CTX_free(ctx_); }

size_t OpenSSLDigest::Size() const {
  if (!md_) return 0;
  return static_cast<size_t>(EVP_MD_get_size(md_));
}

void OpenSSLDigest::Update(const void* buf, size_t len) {
  if (!md_) return;
  EVP_DigestUpdate(ctx_, buf, len);
}

size_t OpenSSLDigest::Finish(void* buf, size_t len) {
  // A buffer that is too small leaves the running hash as it was, so the caller can call Finish
  // again with a larger one. SHA-256 needs 32 bytes.
  if (!md_ || len < Size()) return 0;
  unsigned int md_len;
  EVP_DigestFinal_ex(ctx_, static_cast<unsigned char*>(buf), &md_len);
  // A finalised context takes no more data until it is initialised again, so the next message is
  // prepared here.
  EVP_DigestInit_ex(ctx_, md_, nullptr);
  return md_len;
}

bool OpenSSLDigest::GetDigestEVP(const std::string& algorithm, const EVP_MD** mdp) {
  const EVP_MD* md;
  if (algorithm == DIGEST_MD5) {
    md = EVP_md5();
  } else if (algorithm == DIGEST_SHA_1) {
    md = EVP_sha1();
  } else if (algorithm == DIGEST_SHA_224) {
    md = EVP_sha224();
  } else if (algorithm == DIGEST_SHA_256) {
    md = EVP_sha256();
  } else if (algorithm == DIGEST_SHA_384) {
    md = EVP_sha384();
  } else if (algorithm == DIGEST_SHA_512) {
    md = EVP_sha512();
  } else {
    return false;
  }
  *mdp = md;
  return true;
}

bool OpenSSLDigest::GetDigestSize(const std::string& algorithm, size_t* length) {
  const EVP_MD* md;
  // *length is written only on success.
  if (!GetDigestEVP(algorithm, &md)) return false;
  *length = static_cast<size_t>(EVP_MD_get_size(md));
  return true;
}

//------------------------------------------------------------------
// Convenience functions

MessageDigest* MessageDigestFactory::Create(const std::string& alg) {
  MessageDigest* digest = new OpenSSLDigest(alg);
  if (digest->Size() == 0) {
    delete digest;
    digest = nullptr;
  }
  return digest;
}

bool DigestLength(const std::string& alg, size_t* length) { return OpenSSLDigest::GetDigestSize(alg, length); }

size_t ComputeDigest(MessageDigest* digest, const void* input, size_t in_len, void* output, size_t out_len) {
  // Nothing resets the digest first: bytes fed to it earlier become part of the result, so pass an
  // object that is new or just finished.
  digest->Update(input, in_len);
  return digest->Finish(output, out_len);
}

size_t ComputeDigest(const std::string& alg, const void* input, size_t in_len, void* output, size_t out_len) {
  std::unique_ptr<MessageDigest> digest(MessageDigestFactory::Create(alg));
  return digest ? ComputeDigest(digest.get(), input, in_len, output, out_len) : 0;
}

namespace {
std::string ToHex(const unsigned char* bytes, size_t len) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    // High nibble first: the byte 0xA5 becomes "a5".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}
}  // namespace

std::string ComputeDigest(MessageDigest* digest, const std::string& input) {
  // Sized to the digest so that the length check in Finish passes.
  std::vector<unsigned char> output(digest->Size());
  ComputeDigest(digest, input.data(), input.size(), output.data(), output.size());
  return ToHex(output.data(), output.size());
}

bool ComputeDigest(const std::string& alg, const std::string& input, std::string* output) {
  std::unique_ptr<MessageDigest> digest(MessageDigestFactory::Create(alg));
  if (!digest) return false;
  *output = ComputeDigest(digest.get(), input);
  return true;
}

std::string ComputeDigest(const std::string& alg, const std::string& input) {
  std::string output;
  // On an unsupported name the output is not touched, so the caller gets an empty string.
  ComputeDigest(alg, input, &output);
  return output;
}

size_t ComputeHmac(MessageDigest* digest, const void* key, size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len) {
  // HMAC with a 64-byte block is only defined here for digests up to 32 bytes.
  const size_t block_len = 64;
  // SHA-384 (48 bytes) and SHA-512 (64 bytes) stop here with 0.
  if (digest->Size() > 32) return 0;
  std::unique_ptr<uint8_t[]> new_key(new uint8_t[block_len]);
  // A key longer than the block is replaced by its digest and padded with zeros: a 100-byte key
  // under SHA-1 becomes 20 digest bytes and 44 zeros. A key of exactly 64 bytes is copied whole
  // and gets no padding.
  if (key_len > block_len) {
    ComputeDigest(digest, key, key_len, new_key.get(), block_len);
    std::memset(new_key.get() + digest->Size(), 0, block_len - digest->Size());
  } else {
    std::memcpy(new_key.get(), key, key_len);
    std::memset(new_key.get() + key_len, 0, block_len - key_len);
  }
  std::unique_ptr<uint8_t[]> o_pad(new uint8_t[block_len]), i_pad(new uint8_t[block_len]);
  for (size_t i = 0; i < block_len; ++i) {
    o_pad[i] = 0x5c ^ new_key[i];
    i_pad[i] = 0x36 ^ new_key[i];
  }
  std::unique_ptr<uint8_t[]> inner(new uint8_t[digest->Size()]);
  digest->Update(i_pad.get(), block_len);
  digest->Update(input, in_len);
  // Ends the inner hash and restarts the digest, so the outer hash below begins with o_pad and
  // nothing before it.
  digest->Finish(inner.get(), digest->Size());
  digest->Update(o_pad.get(), block_len);
  digest->Update(inner.get(), digest->Size());
  return digest->Finish(output, out_len);
}

size_t ComputeHmac(const std::string& alg, const void* key, size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len) {
  std::unique_ptr<MessageDigest> digest(MessageDigestFactory::Create(alg));
  if (!digest) return 0;
  return ComputeHmac(digest.get(), key, key_len, input, in_len, output, out_len);
}

std::string ComputeHmac(const std::string& alg, const std::string& key, const std::string& input) {
  unsigned char out[MessageDigest::kMaxSize];
  size_t len = ComputeHmac(alg, key.data(), key.size(), input.data(), input.size(), out, sizeof(out));
  // A failed computation has length 0 and so gives an empty string.
  return ToHex(out, len);
}

//------------------------------------------------------------------
// CRC-32

namespace {

struct Crc32Table {
  uint32_t v[256];
  Crc32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Eight steps, one for each bit of the index, lowest first. Index 128 is shifted seven times
      // down to 1, and the eighth step then yields 0xEDB88320.
      for (int j = 0; j < 8; ++j) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      v[i] = c;
    }
  }
};

}  // namespace

uint32_t UpdateCrc32(uint32_t start, const void* buf, size_t len) {
  // A function-local static: built once, thread-safe.
  static const Crc32Table table;
  // The inversion here undoes the one at the return, so a long buffer can be processed in pieces:
  // pass 0 first, then each result as the next start. A length of 0 returns start unchanged.
  uint32_t c = start ^ 0xFFFFFFFFu;
  const uint8_t* u = static_cast<const uint8_t*>(buf);
  for (size_t i = 0; i < len; ++i) c = table.v[(c ^ u[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace drell_base
