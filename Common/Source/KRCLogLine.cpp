/*
 * Turns a printf-style call into one finished line and hands it to the installed sink, or to
 * standard error when there is none. Formatting needs no lock; one mutex guards only the sink,
 * which is swapped or copied under it.
 */
#include "Common/Source/KRCLogLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Built on first call, so code running during static initialization can already log.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

KRCLogLineSink& sink() {
  static KRCLogLineSink s;
  return s;
}

const char* baseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void writeToSystemLog(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  // A write may take only part of the line, so the loop goes on with the rest; errors other than
  // EINTR drop the remainder.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string KRCFormatLogLine(char level, const char* function, const char* file, int line,
                             const std::string& message) {
  std::string out;
  out.reserve(message.size() + 64);
  out.push_back(level);
  out += '[';
  out += function ? function : "";
  out += ' ';
  out += baseName(file);
  out += '(';
  out += std::to_string(line);
  out += ")] ";
  out += message;
  out += '\n';
  return out;
}

void KRCWriteLogLine(char level, const char* function, const char* file, int line, const char* format, ...) {
  std::string message;
  if (format) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes a va_list, so it gets the copy and args stays fresh for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
      // One byte extra for the terminator: "abc" measures 3, needs 4, and 3 are kept.
      std::vector<char> buffer(static_cast<size_t>(n) + 1);
      std::vsnprintf(buffer.data(), buffer.size(), format, args);
      message.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
  }
  const std::string text = KRCFormatLogLine(level, function, file, line, message);
  KRCLogLineSink current;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    // Called from a copy after unlocking, so a sink that logs or swaps the sink does not deadlock.
    current = sink();
  }
  if (current) {
    current(text);
  } else {
    writeToSystemLog(text);
  }
}

KRCLogLineSink KRCSetLogLineSinkForTesting(KRCLogLineSink newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  KRCLogLineSink old = std::move(sink());
  sink() = std::move(newSink);
  return old;
}
