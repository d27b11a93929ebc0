// The decoder front end's display clock-rate tracker: how many RTP samples
// reach the display per second of the platform clock, from one finished
// frame to the next. A stream shown at more than twice its clock for a few
// frames in a row is a backlog being flushed at once, which would play as a
// fast-forward; those frames are not shown until the pace falls back.
//
// Threads: one remote source's dispatcher thread, under its decoder's lock.
#pragma once

#include <cstdint>

#include "Vyr/Sdk/VyrTime.h"

constexpr uint64_t VYR_SVC_DECODER_DISPLAY_RATE_CUTOFF = 180000;  // samples per second
constexpr uint32_t VYR_SVC_DECODER_DISPLAY_RATE_FRAMES = 3;

struct VyrSvcDisplayClock {
  bool haveLast = false;
  uint32_t lastTimestamp = 0;
  VyrTime lastTime = 0;
  uint64_t rate = 0;  // the latest measured; the nominal clock rate before any
  uint32_t framesAbove = 0;  // consecutive frames measured above the cutoff
};

void VyrSvcDisplayClockReset(VyrSvcDisplayClock* c, uint32_t clockRate);
// A finished frame of RTP `timestamp` at monotonic time `now`: true when it
// is not to be shown. A frame older than the previous one measures nothing.
bool VyrSvcDisplayClockTooFast(VyrSvcDisplayClock* c, uint32_t timestamp, VyrTime now);
