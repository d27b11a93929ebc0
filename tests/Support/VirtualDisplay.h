// A display for the tests that open a window: the desktop's when DISPLAY is
// set, otherwise an Xvfb started for the object's lifetime, with DISPLAY
// pointing at it meanwhile. Without Xvfb the test is skipped, or fails with
// CI=true (its CTest label is peer:xvfb); an Xvfb that does not come up
// fails the test.
//
// Made and destroyed on the test's thread, before it opens a window.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace rellix::test {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False when there is none; the skip or failure is already recorded and
  // the test returns.
  bool ready() const { return ready_; }
  // True when this object started the server.
  bool started() const { return pid_ > 0; }

 private:
  bool ready_ = false;
  pid_t pid_ = -1;
  std::optional<std::string> oldDisplay_;
};

}  // namespace rellix::test
