// When a local event that failed to send may go again, and what its row
// says after a failure: waiting (102) with a randomized exponential back-off
// for transient failures, three times after the first, or failed (1) for
// good. A waiting row sorts by its timestamp with the pending bit set; a
// failed one keeps its sort id with both high bits set, behind every event
// still on its way.
//
// Pure functions; any thread. The random source and the clock are passed
// in where a test needs to pin them.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

inline constexpr int64_t KRMLocalEventNoRetryDelay = std::numeric_limits<int64_t>::max();
inline constexpr int64_t KRMLocalEventMaxWaitingRetries = 3;

// Microseconds since 1970 on this device's clock.
int64_t KRMLocalEventClockNow();

// Microseconds left until an event last tried at `lastRetryTimestamp` with
// `retryCount` failures may go again (0 or less: now). The wait is a whole
// number of seconds drawn from 0 to 2^(count + 1) - 1. `random` answers a
// 32-bit value (the system's cryptographic source when empty); `now` is
// the local clock when negative.
int64_t KRMLocalEventRetryDelay(int64_t lastRetryTimestamp, int32_t eventType, int64_t retryCount,
                                const std::function<uint32_t()>& random = {}, int64_t now = -1);

// The row of one failed attempt, and whether the send queue tries again.
struct KRMLocalEventRetryState {
  int32_t eventState = 0;
  int64_t sortId = 0;
  int64_t lastRetryLocalTimestamp = 0;
  int64_t retryCount = 0;
  bool shouldRetry = false;
  int64_t retryDelayMicros = KRMLocalEventNoRetryDelay;
  bool metadataChanged = false;  // a failure for good shows on the conversation too
};

// The retry rule for an attempt that ended with model code `code` (not 0);
// `backoffMillis` is what the server asked for (0 when it did not answer).
KRMLocalEventRetryState KRMLocalEventRetryStateAfterFailure(int32_t code, uint64_t backoffMillis,
                                                            int32_t eventState, int64_t eventTimestamp,
                                                            int64_t eventSortId, int64_t lastRetryLocalTimestamp,
                                                            int64_t retryCount,
                                                            const std::function<uint32_t()>& random = {},
                                                            int64_t now = -1);
