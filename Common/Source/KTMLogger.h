// The toolbox's general logger. Each message passes a formatter (format and
// arguments to one line), a filter (by level, is the line written?) and a
// writer. The shared logger is a standard one unless replaced; the crash
// reporter writes its informational lines through it.
//
// Logging works from any thread: setters and the shared-logger accessors
// take a lock, and each part guards its own shared state (see
// KTMLogFormatters.h, KTMLogWriters.h).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum KTMLoggerLevel : int32_t {
  kKTMLoggerLevelUnknown = 0,
  kKTMLoggerLevelDebug = 1,
  kKTMLoggerLevelInfo = 2,
  kKTMLoggerLevelError = 3,
  kKTMLoggerLevelAssert = 4,
};

class KTMLogWriter {
 public:
  virtual ~KTMLogWriter() = default;
  virtual void logMessage_level(const std::string& message, int32_t level) = 0;
};

class KTMLogFormatter {
 public:
  virtual ~KTMLogFormatter() = default;
  // `func` may be null. Nullopt drops the message.
  virtual std::optional<std::string> stringForFunc_withFormat_valist_level(const std::string* func, const char* format,
                                                                          va_list args, int32_t level) = 0;
};

class KTMLogFilter {
 public:
  virtual ~KTMLogFilter() = default;
  virtual bool filterAllowsMessage_level(const std::string& message, int32_t level) = 0;
};

class KTMLogger : public KTMLogWriter, public std::enable_shared_from_this<KTMLogger> {
 public:
  static std::shared_ptr<KTMLogger> sharedLogger();
  static void setSharedLogger(std::shared_ptr<KTMLogger> logger);

  // Standard output, the standard formatter and the level filter.
  static std::shared_ptr<KTMLogger> standardLogger();
  static std::shared_ptr<KTMLogger> standardLoggerWithStderr();
  // Debug and info lines to standard output, error and assert lines to
  // standard error.
  static std::shared_ptr<KTMLogger> standardLoggerWithStdoutAndStderr();
  // Appends to the file (created with mode 0644); null when the path is
  // missing or cannot be opened.
  static std::shared_ptr<KTMLogger> standardLoggerWithPath(const std::optional<std::string>& path);
  static std::shared_ptr<KTMLogger> loggerWithWriter_formatter_filter(std::shared_ptr<KTMLogWriter> writer,
                                                                      std::shared_ptr<KTMLogFormatter> formatter,
                                                                      std::shared_ptr<KTMLogFilter> filter);
  static std::shared_ptr<KTMLogger> logger();
  static std::shared_ptr<KTMLogger> initWithWriter_formatter_filter(std::shared_ptr<KTMLogWriter> writer,
                                                                    std::shared_ptr<KTMLogFormatter> formatter,
                                                                    std::shared_ptr<KTMLogFilter> filter);
  static std::shared_ptr<KTMLogger> init();

  std::shared_ptr<KTMLogWriter> writer() const;
  std::shared_ptr<KTMLogFormatter> formatter() const;
  std::shared_ptr<KTMLogFilter> filter() const;
  // Null gives standard output, a basic formatter, no filter.
  void setWriter(std::shared_ptr<KTMLogWriter> writer);
  void setFormatter(std::shared_ptr<KTMLogFormatter> formatter);
  void setFilter(std::shared_ptr<KTMLogFilter> filter);

  void logDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logAssert(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logFuncDebug_msg(const char* func, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void logFuncInfo_msg(const char* func, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void logFuncError_msg(const char* func, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void logFuncAssert_msg(const char* func, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void logInternalFunc_format_valist_level(const char* func, const char* format, va_list args, int32_t level);

  // As a writer: logs the line again through this logger at its level
  // (levels outside 1...4 are dropped).
  void logMessage_level(const std::string& message, int32_t level) override;

 private:
  KTMLogger() = default;
  mutable std::mutex mutex_;
  std::shared_ptr<KTMLogWriter> writer_;
  std::shared_ptr<KTMLogFormatter> formatter_;
  std::shared_ptr<KTMLogFilter> filter_;
};

// The calling function's name goes with the line.
#define KTMLoggerDebug(...) KTMLogger::sharedLogger()->logFuncDebug_msg(__func__, __VA_ARGS__)
#define KTMLoggerInfo(...) KTMLogger::sharedLogger()->logFuncInfo_msg(__func__, __VA_ARGS__)
#define KTMLoggerError(...) KTMLogger::sharedLogger()->logFuncError_msg(__func__, __VA_ARGS__)
#define KTMLoggerAssert(...) KTMLogger::sharedLogger()->logFuncAssert_msg(__func__, __VA_ARGS__)
