// The video SDK's log: named categories with levels 0 fatal, 1 error,
// 2 warning, 3 info, 4 debug. Lines go to stderr above the category's level
// only; a test may install a listener that sees every enabled line.
//
// Thread-safe: any thread may register, log or change levels.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

enum VyrLogLevel { VYR_LOG_FATAL = 0, VYR_LOG_ERROR = 1, VYR_LOG_WARNING = 2, VYR_LOG_INFO = 3, VYR_LOG_DEBUG = 4 };

// Registers a category (again is fine); false only for an empty name.
bool VyrLogRegisterCategory(const char* name, const char* description);
const char* VyrLogGetCategoryDescription(const char* name);
// Lines at or below `level` are written for the category (default: warning).
void VyrLogSetLevel(const char* name, int level);
void VyrLogSetAllLevels(int level);
bool VyrLogIsEnabled(const char* name, int level);

void VyrLog(const char* category, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void VyrLogV(const char* category, int level, const char* format, va_list args);

// Test hook: sees (category, level, text) of every enabled line; an empty
// function removes it.
using VyrLogListener = std::function<void(const std::string&, int, const std::string&)>;
void VyrLogSetListener(VyrLogListener listener);
