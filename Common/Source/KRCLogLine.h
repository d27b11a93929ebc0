// The model's failure line: "%c[%s %s(%d)] " with a level letter, the
// reporting function, the source file's base name and the line, followed by
// the message and a line break. The finished line is written as text to the
// process's system log (standard error, which the service manager keeps);
// it is never used as a format again, so a "%" in a message is safe.
//
// Any thread may log; each line is one write.
#pragma once

#include <functional>
#include <string>

// 'F' failure lines (nearly all of them).
#define KRCLogFailure(...) KRCWriteLogLine('F', __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
// 'A' the application delegate's start-up state lines.
#define KRCLogAppState(...) KRCWriteLogLine('A', __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)

void KRCWriteLogLine(char level, const char* function, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The line as it would be written (without writing it).
std::string KRCFormatLogLine(char level, const char* function, const char* file, int line,
                             const std::string& message);

// Tests capture the lines instead of the system log; an empty function
// restores the system log. Returns the previous sink.
using KRCLogLineSink = std::function<void(const std::string& line)>;
KRCLogLineSink KRCSetLogLineSinkForTesting(KRCLogLineSink sink);
