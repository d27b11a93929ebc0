// Copying a parsed string's bytes out of the input buffer.
// Thread context: pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Most parsed strings are short: two overlapping moves of 8 or 16 bytes,
// which stay inside the source, instead of the call.
inline void PBCopyBytes(char* to, const uint8_t* from, size_t length) {
  if (length >= 8 && length <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + length - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + length - 8, &tail, 8);
  } else if (length > 16 && length <= 32) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + length - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + length - 16, tail, 16);
  } else {
    std::memcpy(to, from, length);
  }
}
