#include "libdrellmobile/base/logging.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace drell_base {
namespace {

// Warnings and above until the diagnostics settings say otherwise.
std::atomic<int> g_dbg_sev{LS_WARNING};
std::atomic<int> g_min_sev{LS_WARNING};

std::mutex& LogLock() {
  static std::mutex* lock = new std::mutex;  // used until exit
  return *lock;
}

const char* SeverityName(LoggingSeverity sev) {
  switch (sev) {
    case LS_SENSITIVE:
      return "Sensitive";
    case LS_VERBOSE:
      return "Verbose";
    case LS_INFO:
      return "Info";
    case LS_WARNING:
      return "Warning";
    case LS_ERROR:
      return "Error";
  }
  return "";
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity sev) : severity_(sev) {
  const char* base = std::strrchr(file, '/');
  print_stream_ << "(" << (base ? base + 1 : file) << ":" << line << "): ";
}

LogMessage::~LogMessage() {
  if (severity_ < g_dbg_sev.load()) return;
  std::string text = print_stream_.str();
  std::lock_guard<std::mutex> guard(LogLock());
  std::fprintf(stderr, "%s %s\n", SeverityName(severity_), text.c_str());
}

void LogMessage::LogToDebug(int min_sev) {
  std::lock_guard<std::mutex> guard(LogLock());
  g_dbg_sev = min_sev;
  UpdateMinLogSeverity();
}

int LogMessage::GetLogToDebug() { return g_dbg_sev.load(); }

int LogMessage::GetMinLogSeverity() { return g_min_sev.load(); }

void LogMessage::UpdateMinLogSeverity() {
  // The debug output is the only log stream in this build.
  g_min_sev = g_dbg_sev.load();
}

}  // namespace drell_base
