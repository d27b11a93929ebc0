// Writers of the toolbox logger: a file handle (one line per message, under
// the handle's lock) and a list of writers told in order (under the list's
// lock). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KTMLogger.h"

class KTMFileHandleLogWriter : public KTMLogWriter {
 public:
  // Opens the path for appending writes only, creating it with `mode`; the
  // descriptor is closed when the handle is released. Null for no path or a
  // failed open.
  static std::shared_ptr<KTMFileHandleLogWriter> fileHandleForLoggingAtPath_mode(const std::optional<std::string>& path,
                                                                               uint16_t mode);
  static std::shared_ptr<KTMFileHandleLogWriter> fileHandleWithStandardOutput();
  static std::shared_ptr<KTMFileHandleLogWriter> fileHandleWithStandardError();
  ~KTMFileHandleLogWriter() override;

  int fileDescriptor() const { return fd_; }
  // Writes the line and a line break; failures are swallowed.
  void logMessage_level(const std::string& message, int32_t level) override;

 private:
  KTMFileHandleLogWriter(int fd, bool closeOnRelease) : fd_(fd), closeOnRelease_(closeOnRelease) {}
  std::mutex mutex_;
  int fd_;
  bool closeOnRelease_;
};

class KTMArrayCompositeLogWriter : public KTMLogWriter {
 public:
  explicit KTMArrayCompositeLogWriter(std::vector<std::shared_ptr<KTMLogWriter>> writers)
      : writers_(std::move(writers)) {}
  void logMessage_level(const std::string& message, int32_t level) override;
  const std::vector<std::shared_ptr<KTMLogWriter>>& writers() const { return writers_; }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<KTMLogWriter>> writers_;
};
