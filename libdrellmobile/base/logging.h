// The base library's logging front. Lines at or above the debug threshold go
// to the debug output (standard error); the threshold is switched by the
// common runtime's diagnostics settings through LogToDebug.
//
//   LOG(LS_INFO) << "connected to " << address;
//
// Thread-safe: any thread may log or change the threshold.
#pragma once

#include <sstream>
#include <string>

namespace drell_base {

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  INFO = LS_INFO,
  WARNING = LS_WARNING,
  LERROR = LS_ERROR,
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity sev);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return print_stream_; }

  // Minimum severity written to the debug output; also the overall minimum,
  // since no other log stream exists.
  static void LogToDebug(int min_sev);
  static int GetLogToDebug();
  static int GetMinLogSeverity();
  static bool Loggable(LoggingSeverity sev) { return sev >= GetMinLogSeverity(); }

 private:
  static void UpdateMinLogSeverity();

  LoggingSeverity severity_;
  std::ostringstream print_stream_;
};

// Swallows the stream when a line is not loggable.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace drell_base

#define DRELL_LOG_SEVERITY_PRECONDITION(sev) \
  !(::drell_base::LogMessage::Loggable(sev)) ? (void)0 : ::drell_base::LogMessageVoidify() &

#ifndef LOG
#define LOG(sev)                                                 \
  DRELL_LOG_SEVERITY_PRECONDITION(::drell_base::sev)             \
  ::drell_base::LogMessage(__FILE__, __LINE__, ::drell_base::sev).stream()
#endif
#ifndef LOG_V
#define LOG_V(sev)                                   \
  DRELL_LOG_SEVERITY_PRECONDITION(sev)               \
  ::drell_base::LogMessage(__FILE__, __LINE__, sev).stream()
#endif
#ifndef LOG_F
#define LOG_F(sev) LOG(sev) << __FUNCTION__ << ": "
#endif
