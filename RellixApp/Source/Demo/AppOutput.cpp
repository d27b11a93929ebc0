#include "RellixApp/Source/Demo/AppOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The terminal's standard error once the diagnostics went to a file.
std::atomic<int> failureDescriptor{STDERR_FILENO};

void writeLine(int fd, const std::string& line) {
  std::string text = line;
  text.push_back('\n');
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void AppOutputSay(const std::string& line) {
  // Through stdio, so the lines keep their order with the printf of the
  // list; flushed at once for a reader on a pipe.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void AppOutputFail(const std::string& line) {
  std::fflush(stdout);
  writeLine(failureDescriptor.load(), line);
}

void AppOutputDiagnostic(const std::string& line) { writeLine(STDERR_FILENO, line); }

bool AppOutputSendDiagnosticsToFile(const std::string& path, std::string* why) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  const int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0 || ::dup2(file, STDERR_FILENO) < 0) {
    if (why) *why = std::strerror(errno);
    if (terminal >= 0) ::close(terminal);
    ::close(file);
    return false;
  }
  ::close(file);
  failureDescriptor = terminal;
  return true;
}
