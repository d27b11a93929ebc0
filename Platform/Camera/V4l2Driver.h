// The calls a Video4Linux2 camera is run with, behind one interface so that
// a test can stand in for the kernel's driver. The system's forwards each
// to the kernel.
//
// Threads: the system's may be called from any thread; a stand-in says its own.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace plat {

class V4l2Driver {
 public:
  virtual ~V4l2Driver() = default;

  // As open(2), close(2), ioctl(2) (retried on EINTR), mmap(2) of a shared
  // read-write mapping, munmap(2) and poll(2); failures set errno.
  virtual int open(const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void* map(size_t length, int fd, off_t offset) = 0;
  virtual int unmap(void* address, size_t length) = 0;
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;

  static std::shared_ptr<V4l2Driver> system();
};

}  // namespace plat
