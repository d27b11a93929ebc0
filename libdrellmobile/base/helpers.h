// Random strings and ids from the process-wide secure generator (OpenSSL's
// pool): ICE credentials, session and port ids, SSRCs.
//
// Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drell_base {

class RandomGenerator {
 public:
  virtual ~RandomGenerator() {}
  virtual bool Init(const void* seed, size_t len) = 0;
  virtual bool Generate(void* buf, size_t len) = 0;
};

// The only generator: OpenSSL's random pool.
class SecureRandomGenerator : public RandomGenerator {
 public:
  SecureRandomGenerator() : inited_(false) {}
  bool Init(const void* seed, size_t len) override;
  bool Generate(void* buf, size_t len) override;

 private:
  bool inited_;
};

// Seeds the process-wide generator (optional: it initialises itself).
bool InitRandom(const char* seed, size_t len);

// `len` characters of the base64 alphabet; false (and an empty text) when
// the generator fails.
bool CreateRandomString(size_t len, std::string* str);
std::string CreateRandomString(size_t len);

uint32_t CreateRandomId();
uint64_t CreateRandomId64();
uint32_t CreateRandomNonZeroId();

}  // namespace drell_base
