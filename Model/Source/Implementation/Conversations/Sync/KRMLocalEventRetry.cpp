/*
 * Works out how long a failed event waits and what its row becomes, without keeping any state
 * between calls. The failure rule first chooses between waiting and failed, then uses the delay
 * function for the wait it reports. The send queue calls that delay function again on later passes
 * with the row's stored time and count, so each pass makes a new draw.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

namespace {

uint32_t systemRandom() {
  uint32_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    // Without the kernel's source the wait is simply the longest one.
    value = UINT32_MAX;
  }
  return value;
}

}  // namespace

int64_t KRMLocalEventClockNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t KRMLocalEventRetryDelay(int64_t lastRetryTimestamp, int32_t, int64_t retryCount,
                                const std::function<uint32_t()>& random, int64_t now) {
  if (now < 0) now = KRMLocalEventClockNow();
  // Thirty-two bits: from 31 failures on every bit of the draw counts.
  const uint32_t mask = retryCount + 1 >= 32 ? UINT32_MAX : ((uint32_t{1} << (retryCount + 1)) - 1);
  // The mask keeps the low bits of the draw. With a count of 2 it is 7, so a draw of 14 gives 6
  // seconds; if the last try was 2 seconds ago, 4,000,000 microseconds remain.
  const uint32_t seconds = (random ? random() : systemRandom()) & mask;
  return lastRetryTimestamp + static_cast<int64_t>(seconds) * 1'000'000 - now;
}

KRMLocalEventRetryState KRMLocalEventRetryStateAfterFailure(int32_t code, uint64_t backoffMillis, int32_t eventState,
                                                            int64_t eventTimestamp, int64_t eventSortId,
                                                            int64_t lastRetryLocalTimestamp, int64_t retryCount,
                                                            const std::function<uint32_t()>& random, int64_t now) {
  KRMLocalEventRetryState out;
  out.lastRetryLocalTimestamp = lastRetryLocalTimestamp;
  out.retryCount = retryCount;
  const bool transient = code == 4 || code == 5 || code == 9;
  // A pending event (a first try or a resend) always gets its retry.
  const bool mayWait = transient && (retryCount < KRMLocalEventMaxWaitingRetries || eventState != KRMEventStateRetrying);
  // A retrying row with count 2 moves on to 3, while one that already has 3 fails. A row in
  // another state still gets its retry at 3.
  if (code != 10 && mayWait) {
    out.eventState = KRMEventStateRetrying;
    out.lastRetryLocalTimestamp = now < 0 ? KRMLocalEventClockNow() : now;
    out.retryCount = retryCount + 1;
    out.shouldRetry = true;
    // The same time is passed as last try and as now, so they cancel out and the bare wait is
    // left.
    const int64_t backoff = KRMLocalEventRetryDelay(out.lastRetryLocalTimestamp, 0, out.retryCount, random,
                                                    out.lastRetryLocalTimestamp);
    // Capped before the multiplication so that a huge request cannot overflow. A request for 2500
    // ms becomes 2,500,000 and loses to a drawn wait of 3 seconds.
    const int64_t asked = static_cast<int64_t>(std::min<uint64_t>(backoffMillis, INT64_MAX / 1000)) * 1000;
    out.retryDelayMicros = std::max(backoff, asked);
    out.sortId = eventTimestamp | KRMEventSortIdPendingBit;
  } else {
    // The count and last try stay as they came in, and the delay keeps its no-retry default.
    out.eventState = KRMEventStateFailed;
    out.sortId = eventSortId | KRMEventSortIdFailedBits;
    out.metadataChanged = true;
  }
  return out;
}
