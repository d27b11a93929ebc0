// Drains a message queue in a test: every message that is due now, each
// dispatched to its handler, on the test's thread.
#pragma once

#include "libdrellmobile/base/messagequeue.h"

namespace drell_base {

inline void DrainDue(MessageQueue* queue) {
  Message msg;
  while (queue->Get(&msg, 0)) queue->Dispatch(&msg);
}

}  // namespace drell_base
