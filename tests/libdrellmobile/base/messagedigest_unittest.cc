/*
 * Checks the HMAC, digest and CRC-32 helpers against known answers, with algorithms chosen by
 * name. Each result is compared as lowercase hex or as a number, and a refused request shows up as
 * an empty string, a zero length, false or null. The incremental forms are also run in pieces, to
 * show that split input gives the same result as whole input.
 */
#include "libdrellmobile/base/messagedigest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libdrellmobile/base/stringencode.h"

namespace drell_base {
namespace {

// A zero length from ComputeHmac encodes to an empty string, so callers can test for a refused
// algorithm by comparing with "". A 16-byte MD5 result becomes 32 hex characters.
std::string Hmac(const std::string& alg, const std::string& key, const std::string& data) {
  unsigned char out[64];
  size_t len = ComputeHmac(alg, key.data(), key.size(), data.data(), data.size(), out, sizeof(out));
  return HexEncode(reinterpret_cast<const char*>(out), len);
}

TEST(MessageDigestTest, Rfc2202HmacVectors) {
  struct Case {
    const char* alg;
    // Owns its bytes, because several cases build the key from a temporary string of repeated
    // bytes.
    std::string key;
    std::string data;
    const char* hmac;
  } cases[] = {
      {"md5", std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"md5", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {"md5", std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {"md5", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"sha-1", std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"sha-1", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"sha-1", std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"sha-1", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"sha-1", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hmac, Hmac(c.alg, c.key, c.data)) << c.alg << " " << c.data;

  // A long key behaves as its digest.
  std::string long_key(100, 'k');
  unsigned char key_digest[20];
  // HMAC first hashes a key longer than the block: 100 bytes exceed 64, so the 20-byte digest
  // stands in for it. The assert stops the test before an unfilled key_digest is read.
  ASSERT_EQ(20u, ComputeDigest("sha-1", long_key.data(), long_key.size(), key_digest, sizeof(key_digest)));
  EXPECT_EQ(Hmac("sha-1", long_key, "msg"), Hmac("sha-1", std::string(reinterpret_cast<char*>(key_digest), 20), "msg"));

  // RFC 4231 case 2 for SHA-256; the 64-byte block rules out SHA-384/512.
  EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
            Hmac("sha-256", "Jefe", "what do ya want for nothing?"));
  EXPECT_EQ("", Hmac("sha-384", "Jefe", "x"));
  EXPECT_EQ("", Hmac("sha-512", "Jefe", "x"));
  // Names match by exact case.
  EXPECT_EQ("", Hmac("SHA-1", "Jefe", "x"));
}

TEST(MessageDigestTest, DigestsByNameAndReuse) {
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", ComputeDigest("md5", "abc"));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", ComputeDigest("sha-1", "abc"));
  EXPECT_EQ("", ComputeDigest("SHA-1", "abc"));
  size_t len = 0;
  EXPECT_TRUE(DigestLength("sha-512", &len));
  EXPECT_EQ(64u, len);
  // The hyphen is part of the name, so "sha1" is unknown.
  EXPECT_FALSE(DigestLength("sha1", &len));
  EXPECT_EQ(nullptr, MessageDigestFactory::Create("whirlpool"));

  std::unique_ptr<MessageDigest> digest(MessageDigestFactory::Create("sha-1"));
  digest->Update("ab", 2);
  char out[20];
  // One byte short of the 20 needed, so nothing is finished and "ab" stays absorbed; adding "c"
  // below then completes "abc".
  EXPECT_EQ(0u, digest->Finish(out, 19));  // too short: state kept
  digest->Update("c", 1);
  EXPECT_EQ(20u, digest->Finish(out, 20));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", HexEncode(out, 20));
  // Finish started over.
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", ComputeDigest(digest.get(), "abc"));
}

TEST(MessageDigestTest, Crc32) {
  EXPECT_EQ(0xCBF43926u, ComputeCrc32("123456789"));
  EXPECT_EQ(0u, ComputeCrc32(""));
  // Zero starts a new checksum, and each result seeds the next call, so 5 then 4 bytes match all 9
  // at once.
  uint32_t first = UpdateCrc32(0, "12345", 5);
  EXPECT_EQ(0xCBF43926u, UpdateCrc32(first, "6789", 4));
}

}  // namespace
}  // namespace drell_base
