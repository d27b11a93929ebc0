#include "Common/Source/KTMLogWriters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::shared_ptr<KTMFileHandleLogWriter> KTMFileHandleLogWriter::fileHandleForLoggingAtPath_mode(
    const std::optional<std::string>& path, uint16_t mode) {
  if (!path) return nullptr;
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  return std::shared_ptr<KTMFileHandleLogWriter>(new KTMFileHandleLogWriter(fd, true));
}

std::shared_ptr<KTMFileHandleLogWriter> KTMFileHandleLogWriter::fileHandleWithStandardOutput() {
  return std::shared_ptr<KTMFileHandleLogWriter>(new KTMFileHandleLogWriter(STDOUT_FILENO, false));
}

std::shared_ptr<KTMFileHandleLogWriter> KTMFileHandleLogWriter::fileHandleWithStandardError() {
  return std::shared_ptr<KTMFileHandleLogWriter>(new KTMFileHandleLogWriter(STDERR_FILENO, false));
}

KTMFileHandleLogWriter::~KTMFileHandleLogWriter() {
  if (closeOnRelease_) ::close(fd_);
}

void KTMFileHandleLogWriter::logMessage_level(const std::string& message, int32_t) {
  const std::string line = message + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void KTMArrayCompositeLogWriter::logMessage_level(const std::string& message, int32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& writer : writers_) {
    if (writer) writer->logMessage_level(message, level);
  }
}
