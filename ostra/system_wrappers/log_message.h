// A stream-style log line: "(file:line): " and the streamed text, handed to
// the trace as a plain message when the object goes. One thread.
#pragma once

#include <sstream>

namespace ostra {

class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  std::ostream& stream() { return print_stream_; }

 private:
  int severity_;
  std::ostringstream print_stream_;
};

}  // namespace ostra
