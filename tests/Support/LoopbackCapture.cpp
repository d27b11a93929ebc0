#include "tests/Support/LoopbackCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/Support/RequirePeer.h"

namespace rellix::test {

bool LoopbackCapture::Start(const std::string& file, const std::string& filter) {
  Stop();
  said_.clear();
  const std::string dumpcap = findProgram("dumpcap");
  if (dumpcap.empty()) {
    said_ = "dumpcap is not installed";
    return false;
  }
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 2);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(dumpcap.c_str(), dumpcap.c_str(), "-i", "lo", "-f", filter.c_str(), "-w", file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // dumpcap says "Capturing on ..." once the capture runs.
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (said_.find("Capturing on") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&p, 1, 100) == 1) {
      char c[512];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      said_.append(c, static_cast<size_t>(n));
    }
  }
  // Kept open until dumpcap ends: it reports on standard error up to the
  // end, and a closed pipe would kill it before it writes out the file.
  err_fd_ = fds[0];
  if (said_.find("Capturing on") != std::string::npos) return true;
  Stop();
  return false;
}

void LoopbackCapture::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGINT);
  char drain[512];
  while (::read(err_fd_, drain, sizeof drain) > 0) {
  }
  ::waitpid(pid_, nullptr, 0);
  ::close(err_fd_);
  pid_ = -1;
  err_fd_ = -1;
}

}  // namespace rellix::test
