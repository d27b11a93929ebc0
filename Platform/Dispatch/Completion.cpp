/*
 * Keeps one process-wide hook for completions dropped uncalled and falls back to a line on stderr
 * when none is set.
 */
#include "Platform/Dispatch/Completion.h"

#include <atomic>
#include <cstdio>

namespace plat {
namespace {

void writeDropReport(const std::source_location& where, int dropCode) {
  std::fprintf(stderr, "plat::Completion made at %s:%u (%s) was dropped uncalled; answered %d\n",
               where.file_name(), static_cast<unsigned>(where.line()), where.function_name(), dropCode);
}

std::atomic<CompletionDropReporter> gReporter{nullptr};

}  // namespace

void setCompletionDropReporter(CompletionDropReporter reporter) { gReporter.store(reporter); }

namespace detail {
void reportDroppedCompletion(const std::source_location& where, int dropCode) {
  // Loaded once, so the null test and the call see the same pointer even if another thread changes
  // the hook meanwhile.
  CompletionDropReporter reporter = gReporter.load();
  (reporter ? reporter : writeDropReport)(where, dropCode);
}
}  // namespace detail

}  // namespace plat
