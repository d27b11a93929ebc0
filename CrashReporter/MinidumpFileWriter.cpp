/*
 * Hands out positions in a new file and writes data at them, so that a record can be reserved
 * first and filled in once its contents are known. used_ marks the end of the blocks given out and
 * allocated_ the file's extended length, with used_ never above allocated_. A failed allocate()
 * gives UINT32_MAX, which write() refuses, so a caller may check just the write. close() cuts off
 * the unused tail.
 */
#include "CrashReporter/MinidumpFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavora_tarnwick {

bool MinidumpFileWriter::open(const char* path) {
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  fd_ = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  used_ = 0;
  allocated_ = 0;
  return fd_ >= 0;
}

bool MinidumpFileWriter::close() {
  if (fd_ < 0) return false;
  // Without this the file would keep up to a page or so of zeros reserved past the last block.
  const bool ok = ::ftruncate(fd_, used_) == 0;
  ::syscall(SYS_close, fd_);
  fd_ = -1;
  return ok;
}

uint32_t MinidumpFileWriter::allocate(size_t size) {
  if (fd_ < 0) return UINT32_MAX;
  // Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16. The sum is 64-bit so that the
  // limit test below cannot wrap.
  const uint64_t rounded = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
  if (used_ + rounded > UINT32_MAX - 8) return UINT32_MAX;
  if (used_ + rounded > allocated_) {
    // Grows by at least 4096 to save system calls. With 4096 allocated and 4000 used, a request
    // for 200 extends the file to 8192.
    const uint64_t grow = rounded > 4096 ? rounded : 4096;
    if (::ftruncate(fd_, static_cast<off_t>(allocated_ + grow)) != 0) return UINT32_MAX;
    allocated_ += grow;
  }
  const uint32_t position = used_;
  used_ += static_cast<uint32_t>(rounded);
  return position;
}

bool MinidumpFileWriter::write(uint32_t position, const void* data, size_t size) {
  if (fd_ < 0 || position == UINT32_MAX || position + static_cast<uint64_t>(size) > allocated_) return false;
  const char* p = static_cast<const char*>(data);
  uint64_t offset = position;
  while (size) {
    // A short write continues where it stopped, and an interrupted one is repeated.
    const long n = ::syscall(SYS_pwrite64, fd_, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

uint32_t MinidumpFileWriter::writeString(const char* text) {
  // Count the UTF-16 units first, then convert in small chunks.
  size_t units = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; s[i];) {
    const unsigned char c = s[i];
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len) return UINT32_MAX;
    for (int k = 1; k < len; ++k) {
      // The terminating zero is no continuation byte, so a sequence cut off at the end fails here
      // before the loop can run past it.
      if ((s[i + k] & 0xC0) != 0x80) return UINT32_MAX;
    }
    units += len == 4 ? 2 : 1;
    i += static_cast<size_t>(len);
  }
  const uint32_t position = allocate(4 + units * 2 + 2);
  if (position == UINT32_MAX) return UINT32_MAX;
  // The length prefix counts the text's bytes without the terminator: "abc" gives 6, in a block of
  // 12 bytes rounded to 16.
  const uint32_t bytes = static_cast<uint32_t>(units * 2);
  if (!write(position, &bytes, 4)) return UINT32_MAX;
  uint16_t chunk[64];
  size_t n = 0;
  uint32_t at = position + 4;
  auto flush = [&] {
    const bool ok = write(at, chunk, n * 2);
    at += static_cast<uint32_t>(n * 2);
    n = 0;
    return ok;
  };
  for (size_t i = 0; s[i];) {
    const unsigned char c = s[i];
    uint32_t cp;
    int len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F, len = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F, len = 3;
    } else {
      cp = c & 0x07, len = 4;
    }
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += static_cast<size_t>(len);
    if (n + 2 > 64 && !flush()) return UINT32_MAX;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and then 0xDE00.
      cp -= 0x10000;
      chunk[n++] = static_cast<uint16_t>(0xD800 | (cp >> 10));
      chunk[n++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      chunk[n++] = static_cast<uint16_t>(cp);
    }
  }
  chunk[n++] = 0;
  return flush() ? position : UINT32_MAX;
}

}  // namespace kavora_tarnwick
