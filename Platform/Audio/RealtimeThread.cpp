#include "Platform/Audio/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>

namespace plat {

bool raiseToRealtimePriority() {
  // Low among real-time priorities: above every ordinary thread (a build
  // beside us), below the kernel's own real-time work.
  sched_param param{};
  param.sched_priority = 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace plat
