// A file mapped shared, readable and writable, from offset 0 for a fixed
// number of bytes (the analytics counters live in such files). The file is
// created (mode 0644) and grown as needed; a file already larger keeps its
// size. Either mapped (size and address set) or closed (0 and null).
//
// The size and address are atomic, so any thread may read them; the mapped
// bytes are the caller's to guard. Releasing the object closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/URL.h"

class KRCMemoryMappedFile {
 public:
  // Null on failure (with an error line for a failing system call after
  // the open); a URL that is not a file URL fails too.
  static std::shared_ptr<KRCMemoryMappedFile> initWithFileURL_byteSize(const plat::URL& fileURL, uint32_t byteSize);
  // The same for the file URL's path.
  static std::shared_ptr<KRCMemoryMappedFile> initWithFileURL_byteSize(const std::string& path, uint32_t byteSize);
  ~KRCMemoryMappedFile();
  KRCMemoryMappedFile(const KRCMemoryMappedFile&) = delete;
  KRCMemoryMappedFile& operator=(const KRCMemoryMappedFile&) = delete;

  // Grows the open file to at least `byteSize` by writing one zero byte at
  // its end; a file that is large enough is left alone.
  static bool growFileIfNeededWithDescriptor_toByteSize(int fd, uint32_t byteSize);

  // Mode 0 writes the mapping back synchronously, any other mode schedules it.
  void flush(int mode);
  // Flushes synchronously and unmaps; the state is cleared even if that fails.
  void close();

  uint32_t byteSize() const { return byteSize_.load(); }
  void* mappedFile() const { return mappedFile_.load(); }

 private:
  KRCMemoryMappedFile(void* address, uint32_t byteSize) : byteSize_(byteSize), mappedFile_(address) {}
  std::atomic<uint32_t> byteSize_;
  std::atomic<void*> mappedFile_;
};
