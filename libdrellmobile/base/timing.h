// Wall-clock and timer readings in seconds, as doubles. Virtual so that a
// test clock can stand in; both read plat::Clock.
//
// Callable from any thread.
#pragma once

namespace drell_base {

class Timing {
 public:
  Timing() {}
  virtual ~Timing() {}
  // Seconds since the epoch.
  virtual double WallTimeNow();
  // Seconds from the monotonic nanosecond clock.
  virtual double TimerNow();
};

}  // namespace drell_base
