/*
 * String, number, write, clock and random helpers that work on the caller's buffers and keep no
 * state of their own. The append functions share one convention: `*len` counts the characters so
 * far, and text that does not fit is cut so that the terminator still has room. The write helpers
 * and safeUUID carry on after a short transfer or EINTR and answer false on other failures.
 */
#include "CrashReporter/SignalSafe.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavora_tarnwick {

size_t safeStrlen(const char* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

size_t safeStrlcpy(char* dst, const char* src, size_t cap) {
  if (cap == 0) return 0;
  size_t n = 0;
  while (src && src[n] && n + 1 < cap) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

// Looks at no more than `max` characters, so two strings that agree that far count as equal even
// if they differ later.
bool safeStrEqual(const char* a, const char* b, size_t max) {
  for (size_t i = 0; i < max; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

void safeAppend(char* buf, size_t* len, size_t cap, const char* text) {
  while (text && *text && *len + 1 < cap) buf[(*len)++] = *text++;
  if (*len < cap) buf[*len] = 0;
}

void safeAppendDecimal(char* buf, size_t* len, size_t cap, uint64_t value) {
  char digits[24];
  size_t n = 0;
  // Digits come out lowest first and are copied back in reverse: 407 is held as 7, 0, 4. The do
  // loop gives the value 0 its one digit, and the largest value needs 20.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n && *len + 1 < cap) buf[(*len)++] = digits[--n];
  if (*len < cap) buf[*len] = 0;
}

bool safeWriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool safePwriteAll(int fd, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

int32_t safeGettid() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

int64_t safeWallSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

int64_t safeMonotonicNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool safeUUID(char out[37]) {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // Marks the bytes as version 4 with the standard variant: 0xFF would become 0x4F here and 0xBF
  // in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = hex[b[i] >> 4];
    out[o++] = hex[b[i] & 15];
  }
  out[o] = 0;
  return true;
}

}  // namespace kavora_tarnwick
