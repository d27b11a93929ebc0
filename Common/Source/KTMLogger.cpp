#include "Common/Source/KTMLogger.h"

#include "Common/Source/KTMLogFormatters.h"
#include "Common/Source/KTMLogWriters.h"

namespace {

std::mutex& sharedLoggerMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<KTMLogger>& sharedLoggerSlot() {
  static std::shared_ptr<KTMLogger> logger;
  return logger;
}

}  // namespace

std::shared_ptr<KTMLogger> KTMLogger::sharedLogger() {
  std::lock_guard<std::mutex> lock(sharedLoggerMutex());
  if (!sharedLoggerSlot()) sharedLoggerSlot() = standardLogger();
  return sharedLoggerSlot();
}

void KTMLogger::setSharedLogger(std::shared_ptr<KTMLogger> logger) {
  std::lock_guard<std::mutex> lock(sharedLoggerMutex());
  sharedLoggerSlot() = std::move(logger);
}

std::shared_ptr<KTMLogger> KTMLogger::initWithWriter_formatter_filter(std::shared_ptr<KTMLogWriter> writer,
                                                                      std::shared_ptr<KTMLogFormatter> formatter,
                                                                      std::shared_ptr<KTMLogFilter> filter) {
  auto logger = std::shared_ptr<KTMLogger>(new KTMLogger());
  logger->setWriter(std::move(writer));
  logger->setFormatter(std::move(formatter));
  logger->setFilter(std::move(filter));
  return logger;
}

std::shared_ptr<KTMLogger> KTMLogger::init() { return initWithWriter_formatter_filter(nullptr, nullptr, nullptr); }
std::shared_ptr<KTMLogger> KTMLogger::logger() { return init(); }

std::shared_ptr<KTMLogger> KTMLogger::loggerWithWriter_formatter_filter(std::shared_ptr<KTMLogWriter> writer,
                                                                        std::shared_ptr<KTMLogFormatter> formatter,
                                                                        std::shared_ptr<KTMLogFilter> filter) {
  return initWithWriter_formatter_filter(std::move(writer), std::move(formatter), std::move(filter));
}

std::shared_ptr<KTMLogger> KTMLogger::standardLogger() {
  auto formatter = KTMLogStandardFormatter::init();
  if (!formatter) return nullptr;
  return loggerWithWriter_formatter_filter(KTMFileHandleLogWriter::fileHandleWithStandardOutput(), formatter,
                                           std::make_shared<KTMLogLevelFilter>());
}

std::shared_ptr<KTMLogger> KTMLogger::standardLoggerWithStderr() {
  auto logger = standardLogger();
  if (!logger) return nullptr;
  logger->setWriter(KTMFileHandleLogWriter::fileHandleWithStandardError());
  return logger;
}

std::shared_ptr<KTMLogger> KTMLogger::standardLoggerWithStdoutAndStderr() {
  auto logger = standardLogger();
  auto basic = std::make_shared<KTMLogBasicFormatter>();
  auto toStdout = loggerWithWriter_formatter_filter(KTMFileHandleLogWriter::fileHandleWithStandardOutput(), basic,
                                                    KTMLogMaximumLevelFilter::initWithMaximumLevel(kKTMLoggerLevelInfo));
  auto toStderr = loggerWithWriter_formatter_filter(KTMFileHandleLogWriter::fileHandleWithStandardError(), basic,
                                                    KTMLogMininumLevelFilter::initWithMinimumLevel(kKTMLoggerLevelError));
  if (!logger || !toStdout || !toStderr) return nullptr;
  auto fanOut = std::make_shared<KTMArrayCompositeLogWriter>(std::vector<std::shared_ptr<KTMLogWriter>>{toStdout, toStderr});
  auto composite = loggerWithWriter_formatter_filter(fanOut, basic, std::make_shared<KTMLogNoFilter>());
  logger->setWriter(composite);
  return logger;
}

std::shared_ptr<KTMLogger> KTMLogger::standardLoggerWithPath(const std::optional<std::string>& path) {
  auto file = KTMFileHandleLogWriter::fileHandleForLoggingAtPath_mode(path, 0644);
  if (!file) return nullptr;
  auto logger = standardLogger();
  if (!logger) return nullptr;
  logger->setWriter(file);
  return logger;
}

std::shared_ptr<KTMLogWriter> KTMLogger::writer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_;
}
std::shared_ptr<KTMLogFormatter> KTMLogger::formatter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formatter_;
}
std::shared_ptr<KTMLogFilter> KTMLogger::filter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

void KTMLogger::setWriter(std::shared_ptr<KTMLogWriter> writer) {
  if (!writer) writer = KTMFileHandleLogWriter::fileHandleWithStandardOutput();
  std::lock_guard<std::mutex> lock(mutex_);
  writer_ = std::move(writer);
}
void KTMLogger::setFormatter(std::shared_ptr<KTMLogFormatter> formatter) {
  if (!formatter) formatter = std::make_shared<KTMLogBasicFormatter>();
  std::lock_guard<std::mutex> lock(mutex_);
  formatter_ = std::move(formatter);
}
void KTMLogger::setFilter(std::shared_ptr<KTMLogFilter> filter) {
  if (!filter) filter = std::make_shared<KTMLogNoFilter>();
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = std::move(filter);
}

void KTMLogger::logInternalFunc_format_valist_level(const char* func, const char* format, va_list args,
                                                    int32_t level) {
  std::shared_ptr<KTMLogWriter> writer;
  std::shared_ptr<KTMLogFormatter> formatter;
  std::shared_ptr<KTMLogFilter> filter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writer = writer_;
    formatter = formatter_;
    filter = filter_;
  }
  // A logger that is itself a writer of this logger would recurse forever.
  if (writer.get() == static_cast<KTMLogWriter*>(this)) return;
  try {
    std::optional<std::string> name;
    if (func) name = std::string(func);
    auto line = formatter->stringForFunc_withFormat_valist_level(name ? &*name : nullptr, format, args, level);
    if (!line) return;
    if (filter->filterAllowsMessage_level(*line, level)) writer->logMessage_level(*line, level);
  } catch (...) {
    // A failing part must never take the caller down.
  }
}

#define KTM_LOG_VA(func, level)                                         \
  do {                                                                  \
    va_list args;                                                       \
    va_start(args, format);                                             \
    logInternalFunc_format_valist_level((func), format, args, (level)); \
    va_end(args);                                                       \
  } while (0)

void KTMLogger::logDebug(const char* format, ...) { KTM_LOG_VA(nullptr, kKTMLoggerLevelDebug); }
void KTMLogger::logInfo(const char* format, ...) { KTM_LOG_VA(nullptr, kKTMLoggerLevelInfo); }
void KTMLogger::logError(const char* format, ...) { KTM_LOG_VA(nullptr, kKTMLoggerLevelError); }
void KTMLogger::logAssert(const char* format, ...) { KTM_LOG_VA(nullptr, kKTMLoggerLevelAssert); }
void KTMLogger::logFuncDebug_msg(const char* func, const char* format, ...) { KTM_LOG_VA(func, kKTMLoggerLevelDebug); }
void KTMLogger::logFuncInfo_msg(const char* func, const char* format, ...) { KTM_LOG_VA(func, kKTMLoggerLevelInfo); }
void KTMLogger::logFuncError_msg(const char* func, const char* format, ...) { KTM_LOG_VA(func, kKTMLoggerLevelError); }
void KTMLogger::logFuncAssert_msg(const char* func, const char* format, ...) { KTM_LOG_VA(func, kKTMLoggerLevelAssert); }

void KTMLogger::logMessage_level(const std::string& message, int32_t level) {
  switch (level) {
    case kKTMLoggerLevelDebug:
      logDebug("%s", message.c_str());
      break;
    case kKTMLoggerLevelInfo:
      logInfo("%s", message.c_str());
      break;
    case kKTMLoggerLevelError:
      logError("%s", message.c_str());
      break;
    case kKTMLoggerLevelAssert:
      logAssert("%s", message.c_str());
      break;
    default:
      break;
  }
}
