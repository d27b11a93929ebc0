/*
 * Sleeps for the whole time asked: an interrupted nanosleep is continued with the time it left.
 */
#include "ostra/system_wrappers/sleep.h"

#include <ctime>

namespace ostra {

void SleepMs(int msecs) {
  timespec shortWait;
  shortWait.tv_sec = msecs / 1000;
  shortWait.tv_nsec = (msecs % 1000) * 1000 * 1000;
  timespec remaining;
  while (nanosleep(&shortWait, &remaining) != 0) shortWait = remaining;
}

}  // namespace ostra
