#include "Common/Source/KTMLogFormatters.h"

#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

std::string trimmed(const std::string& text) { return plat::trim(text, plat::kWhiteSpace); }

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  std::vsnprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat(format, args);
  va_end(args);
  return out;
}

}  // namespace

std::string KTMLogBasicFormatter::prettyNameForFunc(const std::string* name) const {
  const std::string function = name ? trimmed(*name) : std::string();
  if (function.empty()) return "(unknown)";
  if (function.rfind("-[", 0) == 0 || function.rfind("+[", 0) == 0 || function.back() == ')') return function;
  return function + "()";
}

std::optional<std::string> KTMLogBasicFormatter::stringForFunc_withFormat_valist_level(const std::string*,
                                                                                      const char* format,
                                                                                      va_list args, int32_t) {
  if (!format) return std::nullopt;
  return vformat(format, args);
}

std::shared_ptr<KTMLogStandardFormatter> KTMLogStandardFormatter::init() {
  const char* name = program_invocation_short_name;
  const pid_t pid = ::getpid();
  if (!name || !*name || pid <= 0) return nullptr;
  return std::shared_ptr<KTMLogStandardFormatter>(new KTMLogStandardFormatter(name, static_cast<int32_t>(pid)));
}

std::string KTMLogStandardFormatter::formattedNow() {
  // "yyyy-MM-dd HH:mm:ss.SSS" in local time.
  std::lock_guard<std::mutex> lock(dateFormatter_);
  const int64_t micros = plat::Clock::wallMicros();
  const time_t seconds = static_cast<time_t>(micros / 1000000);
  struct tm local;
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>((micros / 1000) % 1000));
  return text;
}

std::optional<std::string> KTMLogStandardFormatter::stringForFunc_withFormat_valist_level(const std::string* func,
                                                                                         const char* format,
                                                                                         va_list args,
                                                                                         int32_t level) {
  auto message = KTMLogBasicFormatter::stringForFunc_withFormat_valist_level(func, format, args, level);
  if (!message) return std::nullopt;
  return formatted("%s %s[%d/%p] [lvl=%d] %s %s", formattedNow().c_str(), pname_.c_str(), pid_,
                   reinterpret_cast<void*>(pthread_self()), level, prettyNameForFunc(func).c_str(),
                   message->c_str());
}

bool KTMLogLevelFilter::isVerboseLoggingEnabled() {
  if (const char* value = std::getenv("KTMVerboseLogging")) {
    std::string text = trimmed(value);
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!text.empty() && (text[0] == 'Y' || text[0] == 'T')) return true;
    return std::strtol(text.c_str(), nullptr, 10) != 0;
  }
  return plat::UserDefaults::standardUserDefaults()->boolForKey("KTMVerboseLogging");
}

bool KTMLogLevelFilter::filterAllowsMessage_level(const std::string&, int32_t level) {
  if (level == kKTMLoggerLevelDebug) return false;
  if (level == kKTMLoggerLevelInfo) return isVerboseLoggingEnabled();
  return true;
}

std::optional<std::set<int32_t>> KTMLogAllowedLevelFilter::checked(std::set<int32_t> levels) {
  for (int32_t level : levels) {
    if (level < kKTMLoggerLevelUnknown || level > kKTMLoggerLevelAssert) return std::nullopt;
  }
  return levels;
}

std::shared_ptr<KTMLogAllowedLevelFilter> KTMLogAllowedLevelFilter::initWithAllowedLevels(
    const std::optional<std::set<int32_t>>& levels) {
  if (!levels) return nullptr;
  auto valid = checked(*levels);
  if (!valid) return nullptr;
  return std::shared_ptr<KTMLogAllowedLevelFilter>(new KTMLogAllowedLevelFilter(std::move(*valid)));
}

std::shared_ptr<KTMLogAllowedLevelFilter> KTMLogAllowedLevelFilter::init() {
  return initWithAllowedLevels(std::set<int32_t>{0, 1, 2, 3, 4});
}

bool KTMLogAllowedLevelFilter::filterAllowsMessage_level(const std::string&, int32_t level) {
  return allowedLevels_.count(level) != 0;
}

std::shared_ptr<KTMLogMininumLevelFilter> KTMLogMininumLevelFilter::initWithMinimumLevel(int32_t level) {
  // The range from a level below 0 holds an unknown level, so no filter; one
  // above 4 is empty and allows nothing. Decided before filling the set, so
  // that a far-off level costs nothing.
  if (level < kKTMLoggerLevelUnknown) return nullptr;
  std::set<int32_t> levels;
  for (int32_t l = level; l <= kKTMLoggerLevelAssert; ++l) levels.insert(l);
  return std::shared_ptr<KTMLogMininumLevelFilter>(new KTMLogMininumLevelFilter(std::move(levels)));
}

std::shared_ptr<KTMLogMaximumLevelFilter> KTMLogMaximumLevelFilter::initWithMaximumLevel(int32_t level) {
  // As above: past 4 the range holds an unknown level; below 0 it is empty.
  if (level > kKTMLoggerLevelAssert) return nullptr;
  std::set<int32_t> levels;
  for (int32_t l = kKTMLoggerLevelUnknown; l <= level; ++l) levels.insert(l);
  return std::shared_ptr<KTMLogMaximumLevelFilter>(new KTMLogMaximumLevelFilter(std::move(levels)));
}
