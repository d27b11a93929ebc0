// Formatters and filters of the toolbox logger. The standard formatter
// locks its date formatting; the rest hold no mutable state. Any thread.
#pragma once

#include <mutex>
#include <set>

#include "Common/Source/KTMLogger.h"

// The format applied to its arguments.
class KTMLogBasicFormatter : public KTMLogFormatter {
 public:
  // Trimmed; "(unknown)" when empty; "name()" unless it already looks like
  // a method ("-[...", "+[...") or ends in ")".
  std::string prettyNameForFunc(const std::string* name) const;
  std::optional<std::string> stringForFunc_withFormat_valist_level(const std::string* func, const char* format,
                                                                  va_list args, int32_t level) override;
};

// "<date> <process>[<pid>/<thread>] [lvl=<level>] <function> <message>".
class KTMLogStandardFormatter : public KTMLogBasicFormatter {
 public:
  // Null when the process name or id cannot be had.
  static std::shared_ptr<KTMLogStandardFormatter> init();
  std::optional<std::string> stringForFunc_withFormat_valist_level(const std::string* func, const char* format,
                                                                  va_list args, int32_t level) override;

 private:
  KTMLogStandardFormatter(std::string pname, int32_t pid) : pname_(std::move(pname)), pid_(pid) {}
  std::string formattedNow();
  std::mutex dateFormatter_;  // guards the date formatting
  std::string pname_;
  int32_t pid_;
};

// Debug never; info only in verbose mode; every other level always.
// Verbose mode: the environment variable "KTMVerboseLogging" when set
// (trimmed value beginning with Y or T, or a non-zero number), else the
// boolean user default "KTMVerboseLogging".
class KTMLogLevelFilter : public KTMLogFilter {
 public:
  bool filterAllowsMessage_level(const std::string& message, int32_t level) override;
  static bool isVerboseLoggingEnabled();
};

class KTMLogNoFilter : public KTMLogFilter {
 public:
  bool filterAllowsMessage_level(const std::string&, int32_t) override { return true; }
};

// Exactly the levels of its set.
class KTMLogAllowedLevelFilter : public KTMLogFilter {
 public:
  // Null when the set is missing or holds a level outside 0...4.
  static std::shared_ptr<KTMLogAllowedLevelFilter> initWithAllowedLevels(const std::optional<std::set<int32_t>>& levels);
  // Levels 0...4.
  static std::shared_ptr<KTMLogAllowedLevelFilter> init();
  bool filterAllowsMessage_level(const std::string& message, int32_t level) override;

 protected:
  explicit KTMLogAllowedLevelFilter(std::set<int32_t> levels) : allowedLevels_(std::move(levels)) {}
  static std::optional<std::set<int32_t>> checked(std::set<int32_t> levels);

 private:
  std::set<int32_t> allowedLevels_;
};

// The given level up to 4 (the name's spelling is the system's).
class KTMLogMininumLevelFilter : public KTMLogAllowedLevelFilter {
 public:
  static std::shared_ptr<KTMLogMininumLevelFilter> initWithMinimumLevel(int32_t level);

 private:
  using KTMLogAllowedLevelFilter::KTMLogAllowedLevelFilter;
};

// 0 up to the given level.
class KTMLogMaximumLevelFilter : public KTMLogAllowedLevelFilter {
 public:
  static std::shared_ptr<KTMLogMaximumLevelFilter> initWithMaximumLevel(int32_t level);

 private:
  using KTMLogAllowedLevelFilter::KTMLogAllowedLevelFilter;
};
