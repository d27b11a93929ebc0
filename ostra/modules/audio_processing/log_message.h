// The engine's log line: streamed text, finished and handed to the trace when
// the object goes out of scope, as "(file:line): text". The trace is stderr
// unless a host (or a test) installs its own sink. Any thread.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace ostra {

enum LogSeverity { kLogVerbose = 1, kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

using LogSink = std::function<void(int severity, const std::string& line)>;
// Replaces the trace; an empty sink restores stderr. Returns the previous one.
LogSink SetLogSink(LogSink sink);

class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return text_; }

 private:
  std::string prefix_;
  int severity_;
  std::ostringstream text_;
};

}  // namespace ostra

#define OSTRA_LOG(severity) ::ostra::LogMessage(__FILE__, __LINE__, ::ostra::severity).stream()
