/*
 * Opens or creates a file, grows it to the requested size, maps it shared and then drops the
 * descriptor, leaving the object with just an address and a size. A null address means closed, and
 * both flush and close test it first. Failing system calls after the open are logged with their
 * errno.
 */
#include "Common/Source/KRCMemoryMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Common/Source/KRCLogLine.h"

std::shared_ptr<KRCMemoryMappedFile> KRCMemoryMappedFile::initWithFileURL_byteSize(const std::string& path,
                                                                                    uint32_t byteSize) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  // Growing comes before mapping because touching a mapped page wholly beyond the file's end
  // raises SIGBUS.
  if (!growFileIfNeededWithDescriptor_toByteSize(fd, byteSize)) {
    ::close(fd);
    return nullptr;
  }
  void* address = ::mmap(nullptr, byteSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    // Saved at once, as later calls may overwrite errno.
    const int error = errno;
    KRCLogFailure("mmap error, errno=%d, %s", error, std::strerror(error));
    ::close(fd);
    return nullptr;
  }
  // The mapping stays valid without the descriptor.
  ::close(fd);
  return std::shared_ptr<KRCMemoryMappedFile>(new KRCMemoryMappedFile(address, byteSize));
}

std::shared_ptr<KRCMemoryMappedFile> KRCMemoryMappedFile::initWithFileURL_byteSize(const plat::URL& fileURL,
                                                                                    uint32_t byteSize) {
  if (!fileURL.isFileURL()) return nullptr;
  return initWithFileURL_byteSize(fileURL.path(), byteSize);
}

KRCMemoryMappedFile::~KRCMemoryMappedFile() { close(); }

bool KRCMemoryMappedFile::growFileIfNeededWithDescriptor_toByteSize(int fd, uint32_t byteSize) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    KRCLogFailure("fstat error, errno=%d, %s", error, std::strerror(error));
    return false;
  }
  // A byteSize of 0 always returns here, so the seek below never gets -1.
  if (info.st_size >= static_cast<off_t>(byteSize)) return true;
  // For a 100-byte file and byteSize 4096, this seeks to 4095 and the single byte written makes
  // the size 4096; the gap reads as zeros.
  if (::lseek(fd, static_cast<off_t>(byteSize) - 1, SEEK_SET) == -1) {
    const int error = errno;
    KRCLogFailure("Error calling lseek() to grow the file, errno=%d, %s", error, std::strerror(error));
    return false;
  }
  ssize_t written;
  do {
    written = ::write(fd, "", 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) {
    const int error = errno;
    KRCLogFailure("Error writing last byte, errno=%d, %s", error, std::strerror(error));
    return false;
  }
  return true;
}

void KRCMemoryMappedFile::flush(int mode) {
  void* address = mappedFile_.load();
  if (!address) return;
  if (::msync(address, byteSize_.load(), mode == 0 ? MS_SYNC : MS_ASYNC) != 0) {
    const int error = errno;
    KRCLogFailure("msync error, errno=%d, %s", error, std::strerror(error));
  }
}

void KRCMemoryMappedFile::close() {
  void* address = mappedFile_.load();
  // A repeated close ends here, so the destructor may follow an explicit close.
  if (!address) return;
  // Needs the address and size, which are therefore cleared last. Pointers taken earlier from
  // mappedFile() dangle once the unmapping succeeds.
  flush(0);
  if (::munmap(address, byteSize_.load()) != 0) {
    const int error = errno;
    KRCLogFailure("munmap error, errno=%d, %s", error, std::strerror(error));
  }
  byteSize_.store(0);
  mappedFile_.store(nullptr);
}
