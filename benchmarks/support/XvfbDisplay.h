// The display a window benchmark draws on: the one DISPLAY names, or else an
// Xvfb of its own on a display number the server picks, which stopDisplay()
// ends. Main thread only, before and after the benchmarks run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bench {

inline pid_t& xvfbProcess() {
  static pid_t pid = -1;
  return pid;
}

// True once DISPLAY names a display; screen is Xvfb's WIDTHxHEIGHTxDEPTH.
inline bool ensureDisplay(const char* screen) {
  if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t& pid = xvfbProcess();
  pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (pid < 0 || number.empty()) return false;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

inline void stopDisplay() {
  pid_t& pid = xvfbProcess();
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace bench
