/*
 * Builds a log line in a string stream, starting with the shortened file name, and passes it to
 * Trace::Add from the destructor at the mapped trace level.
 */
#include "ostra/system_wrappers/log_message.h"

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

LogMessage::LogMessage(const char* file, int line, int severity) : severity_(severity) {
  const char* name = file;
  // src/net/a.cc becomes a.cc, and backslashes count as separators too.
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  print_stream_ << "(" << name << ":" << line << "): ";
}

LogMessage::~LogMessage() {
  TraceLevel level = kTraceNone;
  switch (severity_) {
    case 0:
    case 1: level = kTraceDebugInfo; break;
    case 2: level = kTraceLogInfo; break;
    case 3: level = kTraceWarning; break;
    case 4: level = kTraceError; break;
    default: break;
  }
  // The text is data, never a format.
  Trace::Add(level, kTraceUndefined, 0, "%s", print_stream_.str().c_str());
}

}  // namespace ostra
