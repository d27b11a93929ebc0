// The minidump file: blocks allocated at the used size (8-byte aligned),
// file space reserved by extending the file, positioned writes by raw
// system call (so that copying this process's own stacks is never checked
// by an instrumented libc). Used on a crash path only; async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavora_tarnwick {

class MinidumpFileWriter {
 public:
  MinidumpFileWriter() = default;
  ~MinidumpFileWriter() { close(); }
  MinidumpFileWriter(const MinidumpFileWriter&) = delete;
  MinidumpFileWriter& operator=(const MinidumpFileWriter&) = delete;

  // Creates the file new, owner read and write only.
  bool open(const char* path);
  // Truncates to the used size and closes.
  bool close();
  // Reserves `size` bytes; answers the position or UINT32_MAX on failure.
  uint32_t allocate(size_t size);
  // Writes inside what was allocated; `data` may be any address of this
  // process (an unreadable one fails the write, it does not fault).
  bool write(uint32_t position, const void* data, size_t size);
  // Writes `text` (UTF-8) as a length-prefixed UTF-16 string; answers its
  // position or UINT32_MAX.
  uint32_t writeString(const char* text);
  uint32_t usedSize() const { return used_; }

 private:
  int fd_ = -1;
  uint32_t used_ = 0;
  uint64_t allocated_ = 0;
};

}  // namespace kavora_tarnwick
