#include "libdrellmobile/base/helpers.h"

#include <openssl/rand.h>

#include <mutex>

namespace drell_base {
namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One generator for the process, never freed. OpenSSL 3 locks its own pool;
// the mutex covers our initialised flag.
std::mutex& RngLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

RandomGenerator& Rng() {
  static RandomGenerator* rng = new SecureRandomGenerator;
  return *rng;
}

}  // namespace

bool SecureRandomGenerator::Init(const void* seed, size_t len) {
  if (!inited_) {
    if (RAND_status() <= 0) return false;
    inited_ = true;
  }
  if (seed && len > 0) RAND_seed(seed, static_cast<int>(len));
  return true;
}

bool SecureRandomGenerator::Generate(void* buf, size_t len) {
  if (!inited_ && !Init(nullptr, 0)) return false;
  return RAND_bytes(static_cast<unsigned char*>(buf), static_cast<int>(len)) > 0;
}

bool InitRandom(const char* seed, size_t len) {
  std::lock_guard<std::mutex> lock(RngLock());
  return Rng().Init(seed, len);
}

bool CreateRandomString(size_t len, std::string* str) {
  str->clear();
  if (len == 0) return true;
  std::string bytes(len, '\0');
  {
    std::lock_guard<std::mutex> lock(RngLock());
    if (!Rng().Generate(&bytes[0], len)) return false;
  }
  str->reserve(len);
  for (size_t i = 0; i < len; ++i) str->push_back(kBase64[static_cast<unsigned char>(bytes[i]) % 64]);
  return true;
}

std::string CreateRandomString(size_t len) {
  std::string str;
  CreateRandomString(len, &str);
  return str;
}

uint32_t CreateRandomId() {
  uint32_t id = 0;
  std::lock_guard<std::mutex> lock(RngLock());
  Rng().Generate(&id, sizeof(id));
  return id;
}

uint64_t CreateRandomId64() {
  uint64_t high = CreateRandomId();
  return (high << 32) | CreateRandomId();
}

uint32_t CreateRandomNonZeroId() {
  uint32_t id;
  do {
    id = CreateRandomId();
  } while (id == 0);
  return id;
}

}  // namespace drell_base
