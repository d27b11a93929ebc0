#include "tests/Support/VirtualDisplay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/Support/RequirePeer.h"
#include "tests/Support/TestServers.h"

namespace rellix::test {

VirtualDisplay::VirtualDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    ready_ = true;
    return;
  }
  if (!RequirePeer("xvfb")) return;
  // -displayfd: Xvfb takes the first free display number itself and writes
  // it when it accepts clients, so parallel tests never collide.
  int fd = -1;
  pid_ = spawn({findProgram("Xvfb"), "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, &fd);
  std::string number;
  const bool up = pid_ > 0 && readLineStartingWith(fd, "", &number, 20000) && !number.empty();
  if (fd >= 0) ::close(fd);
  if (!up) {
    ADD_FAILURE() << "Xvfb did not start";
    stopProcess(pid_);
    pid_ = -1;
    return;
  }
  if (display) oldDisplay_ = display;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ready_ = true;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  if (oldDisplay_) {
    ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  stopProcess(pid_);
}

}  // namespace rellix::test
