#include "ProtocolBuffers/PBIOStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int64_t PBMemoryInputStream::read(uint8_t* buffer, size_t maxLength) {
  size_t n = std::min(maxLength, bytes_.size() - position_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

int64_t PBMemoryOutputStream::write(const uint8_t* bytes, size_t length) {
  bytes_.insert(bytes_.end(), bytes, bytes + length);
  return static_cast<int64_t>(length);
}

void PBFileInputStream::open() {
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

int64_t PBFileInputStream::read(uint8_t* buffer, size_t maxLength) {
  if (fd_ < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, maxLength);
  } while (n < 0 && errno == EINTR);
  return n;
}

void PBFileInputStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PBFileOutputStream::open() {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC), 0600);
  }
}

int64_t PBFileOutputStream::write(const uint8_t* bytes, size_t length) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd_, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

void PBFileOutputStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
