// The virtual clock's wall time set on its own, for tests of what follows
// the wall clock: the user setting the clock, or a machine waking from
// sleep, moves it while monotonic time stands. Only under a VirtualClock.
#pragma once

#include <cstdint>

namespace plat {

// Moves the virtual wall clock by `micros`, either way.
void VirtualClockMoveWallClock(int64_t micros);

}  // namespace plat
