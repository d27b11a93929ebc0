#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDisplayClock.h"

void VyrSvcDisplayClockReset(VyrSvcDisplayClock* c, uint32_t clockRate) {
  *c = VyrSvcDisplayClock();
  c->rate = clockRate;
}

bool VyrSvcDisplayClockTooFast(VyrSvcDisplayClock* c, uint32_t timestamp, VyrTime now) {
  if (!c->haveLast) {
    c->haveLast = true;
    c->lastTimestamp = timestamp;
    c->lastTime = now;
    return false;
  }
  const int32_t samples = static_cast<int32_t>(timestamp - c->lastTimestamp);
  if (samples <= 0) return c->framesAbove >= VYR_SVC_DECODER_DISPLAY_RATE_FRAMES;
  // Two frames in the same instant are infinitely fast; one nanosecond
  // keeps the figure finite.
  const int64_t elapsed = now - c->lastTime < 1 ? 1 : now - c->lastTime;
  const int64_t scaled = int64_t{samples} * VYR_TIME_NANOS_PER_SECOND;
  c->rate = static_cast<uint64_t>(scaled / elapsed);
  // samples/elapsed > cutoff, exactly and without overflow for long gaps.
  const bool above =
      static_cast<uint64_t>(elapsed) <= static_cast<uint64_t>(scaled - 1) / VYR_SVC_DECODER_DISPLAY_RATE_CUTOFF;
  // Held at the count that matters, so that no run of fast frames wraps it.
  if (!above) {
    c->framesAbove = 0;
  } else if (c->framesAbove < VYR_SVC_DECODER_DISPLAY_RATE_FRAMES) {
    ++c->framesAbove;
  }
  c->lastTimestamp = timestamp;
  c->lastTime = now;
  return c->framesAbove >= VYR_SVC_DECODER_DISPLAY_RATE_FRAMES;
}
