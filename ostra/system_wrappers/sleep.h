// Sleeps the calling thread.
#pragma once

namespace ostra {

void SleepMs(int msecs);

}  // namespace ostra
