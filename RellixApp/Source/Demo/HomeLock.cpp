/*
 * Makes and checks the home folder, takes an exclusive lock on a file in it and returns an object
 * that owns the open descriptor. The lock lasts as long as that descriptor; a failure at any step
 * gives null and a reason.
 */
#include "RellixApp/Source/Demo/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Foundation/Files.h"

std::unique_ptr<HomeLock> HomeLock::lockHome(const std::string& home, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return nullptr;
  };
  if (!plat::files::createFolder(home)) {
    return fail("cannot make the home folder " + home + ": " + std::strerror(errno));
  }
  // A home we cannot write in fails here, not later inside the stores.
  if (::access(home.c_str(), W_OK) != 0) {
    return fail("cannot write in the home folder " + home + ": " + std::strerror(errno));
  }
  const std::string path = home + "/" + kFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot write in the home folder " + home + ": " + std::strerror(errno));
  // LOCK_NB turns a lock held elsewhere into EWOULDBLOCK at once, where a plain flock would wait
  // for the holder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept now, because pread and close may overwrite errno.
    const int error = errno;
    char holder[32] = {0};
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    if (error != EWOULDBLOCK) return fail("cannot lock the home folder " + home + ": " + std::strerror(error));
    // "4711\n" becomes "4711"; an empty file leaves the process out of the message.
    std::string pid = n > 0 ? std::string(holder, static_cast<size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return fail("another rellix" + (pid.empty() ? std::string() : " (process " + pid + ")") + " is using the home " +
                home + "; only one may run on a home at a time");
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Written after the lock is ours, or a refused process would erase the holder's id. Truncating
  // first matters too: "99\n" over "12345\n" would leave "99\n45\n".
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const int error = errno;
    ::close(fd);
    return fail("cannot write in the home folder " + home + ": " + std::strerror(error));
  }
  return std::unique_ptr<HomeLock>(new HomeLock(fd));
}

HomeLock::~HomeLock() {
  if (fd_ >= 0) ::close(fd_);
}
