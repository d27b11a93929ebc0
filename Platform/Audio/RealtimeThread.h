// Raising an audio thread to real-time scheduling where the process may.
// Called on the thread itself.
#pragma once

namespace plat {

// Asks for SCHED_FIFO at a modest priority; a process without the right
// keeps ordinary scheduling (false). Never fails the caller.
bool raiseToRealtimePriority();

}  // namespace plat
