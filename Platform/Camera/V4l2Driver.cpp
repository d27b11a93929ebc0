/*
 * Hands camera calls to the kernel through one stateless object shared by the whole process; only
 * ioctl adds logic, a retry.
 */
#include "Platform/Camera/V4l2Driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

class SystemV4l2Driver : public V4l2Driver {
 public:
  int open(const char* path, int flags) override { return ::open(path, flags); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* argument) override {
    int result;
    do {
      result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
  }
  void* map(size_t length, int fd, off_t offset) override {
    // Failure comes back as MAP_FAILED, not null, so callers must compare against that.
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int unmap(void* address, size_t length) override { return ::munmap(address, length); }
  // Not retried, unlike ioctl: a signal surfaces as -1 with EINTR, and repeating here would
  // restart the full timeout.
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
};

}  // namespace

std::shared_ptr<V4l2Driver> V4l2Driver::system() {
  static const std::shared_ptr<V4l2Driver> driver = std::make_shared<SystemV4l2Driver>();
  return driver;
}

}  // namespace plat
