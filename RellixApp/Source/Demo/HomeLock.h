// One process per home. Two processes writing one home's stores and
// defaults at once break it for good (both make the account's folder, both
// create its tables), so the second refuses at once: an advisory lock
// (flock) on a file in the home, held for the lock object's life (the
// process's, in the main job) and let go by the kernel however the process
// ends. The file holds the holder's process id, for the refusal's message.
//
// Main thread.
#pragma once

#include <memory>
#include <string>

class HomeLock {
 public:
  // Locks `home` (made when missing). Null, with one plain line saying why
  // in `why`, when another process holds it or the home cannot be written.
  static std::unique_ptr<HomeLock> lockHome(const std::string& home, std::string* why);
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  static constexpr const char* kFileName = "rellix.lock";

 private:
  explicit HomeLock(int fd) : fd_(fd) {}
  int fd_;
};
