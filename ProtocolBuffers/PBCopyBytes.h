// Copying a string's bytes: out of the input buffer when parsed, into the
// output when written. Nothing is read or written past either end, and an
// empty copy touches neither pointer.
// Thread context: pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Most parsed strings are short: two overlapping moves of 4, 8 or 16 bytes
// (or up to three single bytes), which stay inside the source, instead of
// the call.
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
  } else if (length >= 4 && length < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + length - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + length - 4, &tail, 4);
  } else if (length > 32) {
    std::memcpy(to, from, length);
  } else if (length != 0) {
    // One, two or three bytes: the first, the middle and the last.
    to[0] = static_cast<char>(from[0]);
    to[length / 2] = static_cast<char>(from[length / 2]);
    to[length - 1] = static_cast<char>(from[length - 1]);
  }
}
