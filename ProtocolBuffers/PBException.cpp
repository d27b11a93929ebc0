/*
 * Formats the reason into a stack buffer, turns to the heap only for long text, and throws.
 */
#include "ProtocolBuffers/PBException.h"

#include <cstdarg>
#include <cstdio>

PBException::PBException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

void PBRaise(const char* name, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string reason;
  if (n < 0) {
    reason = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    reason.assign(small, static_cast<size_t>(n));
  } else {
    // A 300-character reason needs 301 bytes for the terminator, trimmed afterwards. The arguments
    // are restarted because the first pass consumed them.
    reason.resize(static_cast<size_t>(n) + 1);
    va_start(args, format);
    vsnprintf(reason.data(), reason.size(), format, args);
    va_end(args);
    reason.resize(static_cast<size_t>(n));
  }
  throw PBException(name, std::move(reason));
}
