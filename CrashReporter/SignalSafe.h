// Small helpers usable inside a signal handler: raw system calls only, no
// allocation, no locks, no stdio. Any thread may call them at any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavora_tarnwick {

size_t safeStrlen(const char* s);
// Copies at most `cap - 1` bytes and terminates; answers the bytes copied.
size_t safeStrlcpy(char* dst, const char* src, size_t cap);
bool safeStrEqual(const char* a, const char* b, size_t max);
// Appends the decimal of `value` to `buf` at `*len` (capacity `cap`).
void safeAppendDecimal(char* buf, size_t* len, size_t cap, uint64_t value);
void safeAppend(char* buf, size_t* len, size_t cap, const char* text);
// write() until all bytes went or an error; true when all were written.
bool safeWriteAll(int fd, const void* data, size_t size);
bool safePwriteAll(int fd, const void* data, size_t size, uint64_t offset);
// The calling thread's kernel id.
int32_t safeGettid();
// Seconds since 1970 (the kernel's clock).
int64_t safeWallSeconds();
// Nanoseconds of the monotonic clock, for time-outs.
int64_t safeMonotonicNanos();
// A fresh random version-4 UUID in upper case with dashes (36 characters and
// a terminator) from the kernel's random source.
bool safeUUID(char out[37]);

}  // namespace kavora_tarnwick
