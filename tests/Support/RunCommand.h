// Runs a shell command line for a peer test and gives its exit status and
// standard output. The caller quotes what it passes; tests only pass their
// own temporary paths and fixed options.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace rellix::test {

struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace rellix::test
