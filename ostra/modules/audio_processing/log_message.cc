/*
 * Builds a log line from the file name, line number and streamed text, and on destruction passes
 * it to the installed sink, or to stderr if there is none.
 */
#include "ostra/modules/audio_processing/log_message.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace ostra {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkLock());
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

LogMessage::LogMessage(const char* file, int line, int severity) : severity_(severity) {
  const char* slash = std::strrchr(file, '/');
  prefix_ = "(" + std::string(slash != nullptr ? slash + 1 : file) + ":" + std::to_string(line) + "): ";
}

LogMessage::~LogMessage() {
  const std::string line = prefix_ + text_.str();
  std::lock_guard<std::mutex> lock(SinkLock());
  // The sink runs with the lock held and the mutex is not recursive, so a sink must not log or
  // call SetLogSink itself.
  if (Sink()) {
    Sink()(severity_, line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace ostra
