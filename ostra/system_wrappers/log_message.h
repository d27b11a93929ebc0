// A stream-style log line: "(file:line): " and the streamed text, handed to
// the trace as a plain message when the object goes. One thread.
#pragma once

#include <sstream>

namespace ostra {

// Severities 0 and 1 trace as debug information, 2 as log information,
// 3 as a warning and 4 as an error.
enum LogSeverity { kLogVerbose = 1, kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  std::ostream& stream() { return print_stream_; }

 private:
  int severity_;
  std::ostringstream print_stream_;
};

}  // namespace ostra

#define OSTRA_LOG(severity) ::ostra::LogMessage(__FILE__, __LINE__, ::ostra::severity).stream()
