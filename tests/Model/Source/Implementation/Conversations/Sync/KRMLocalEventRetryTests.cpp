// The retry rule of outgoing events: which failures wait and for how long,
// and when an event fails for good.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"

namespace {

// Checks the wait before another try and the state an event takes after a failure. The clock and
// the random bits are passed in, so a wait can be compared with an exact number. The first test
// fixes the wait for a given retry count; the second builds on it, since the wait after a failure
// is that of the count just raised. No store or queue takes part.
constexpr int64_t kNow = 1'700'000'000'000'000;
constexpr int64_t kTimestamp = 1'699'999'000'000'000;
constexpr int64_t kSortId = kTimestamp | KRMEventSortIdPendingBit;

TEST(KRMLocalEventRetry, BackOffIsWholeSecondsUnderAGrowingMask) {
  const auto ones = [] { return UINT32_MAX; };
  const auto zero = [] { return 0u; };
  // count -> largest wait in seconds
  const std::pair<int64_t, int64_t> cases[] = {{0, 1}, {1, 3}, {2, 7}, {3, 15}, {30, 2147483647},
                                                {31, 4294967295}, {40, 4294967295}};
  for (auto [count, seconds] : cases) {
    // With all bits set the wait is the mask itself, 2^(count + 1) - 1 seconds: count 3 gives 15.
    // From count 31 on the mask is a full 32 bits and grows no more, so 40 gives the same as 31.
    EXPECT_EQ(KRMLocalEventRetryDelay(kNow, 1, count, ones, kNow), seconds * 1'000'000) << count;
    EXPECT_EQ(KRMLocalEventRetryDelay(kNow, 1, count, zero, kNow), 0) << count;
  }
  // The wait counts from the last try: time since then is taken off.
  EXPECT_EQ(KRMLocalEventRetryDelay(kNow - 2'500'000, 1, 1, ones, kNow), 500'000);
  // 3 s less the 10 s gone by is -7 s: an overdue wait stays negative rather than being cut to
  // zero.
  EXPECT_LT(KRMLocalEventRetryDelay(kNow - 10'000'000, 1, 1, ones, kNow), 0);
  // An empty function leaves the choice of bits to the callee, so only the range and the whole
  // seconds can be checked.
  for (int i = 0; i < 200; ++i) {
    const int64_t wait = KRMLocalEventRetryDelay(kNow, 1, 1, {}, kNow);
    EXPECT_TRUE(wait >= 0 && wait <= 3'000'000 && wait % 1'000'000 == 0) << wait;
  }
}

TEST(KRMLocalEventRetry, TransientFailuresWaitThreeTimesThenFail) {
  const auto ones = [] { return UINT32_MAX; };
  struct Case {
    const char* what;
    int32_t code;
    uint64_t backoffMillis;
    int32_t state;
    int64_t count;
    bool retry;
    int64_t delay;  // with every random bit set
  } cases[] = {
      {"first network failure", 5, 0, KRMEventStatePending, 0, true, 3'000'000},
      {"server busy, longer back-off asked", 9, 30'000, KRMEventStatePending, 0, true, 30'000'000},
      {"time-out, second wait", 4, 0, KRMEventStateRetrying, 1, true, 7'000'000},
      {"third wait", 9, 0, KRMEventStateRetrying, 2, true, 15'000'000},
      {"fourth consecutive failure", 5, 0, KRMEventStateRetrying, 3, false, KRMLocalEventNoRetryDelay},
      {"a resend after many failures waits again", 5, 0, KRMEventStatePending, 7, true, 511'000'000},
      {"retry limit of the server", 10, 0, KRMEventStatePending, 0, false, KRMLocalEventNoRetryDelay},
      {"refused request", 8, 0, KRMEventStatePending, 0, false, KRMLocalEventNoRetryDelay},
      {"authentication failure", 7, 0, KRMEventStatePending, 0, false, KRMLocalEventNoRetryDelay},
  };
  for (const auto& c : cases) {
    // The last try lies 5 s back, yet the expected waits are whole: they count from this failure.
    // Count 0 becomes 1 and waits 3 s, not 1 s. A back-off asked by the server replaces a shorter
    // wait and is not added to it: 30 s, not 33 s.
    const auto next = KRMLocalEventRetryStateAfterFailure(c.code, c.backoffMillis, c.state, kTimestamp, kSortId,
                                                          kNow - 5'000'000, c.count, ones, kNow);
    EXPECT_EQ(next.shouldRetry, c.retry) << c.what;
    EXPECT_EQ(next.retryDelayMicros, c.delay) << c.what;
    if (c.retry) {
      EXPECT_EQ(next.eventState, KRMEventStateRetrying) << c.what;
      EXPECT_EQ(next.retryCount, c.count + 1) << c.what;
      EXPECT_EQ(next.lastRetryLocalTimestamp, kNow) << c.what;
      EXPECT_EQ(next.sortId, kTimestamp | KRMEventSortIdPendingBit) << c.what;
      EXPECT_FALSE(next.metadataChanged) << c.what;
    } else {
      EXPECT_EQ(next.eventState, KRMEventStateFailed) << c.what;
      EXPECT_EQ(next.retryCount, c.count) << c.what;
      // Failing for good is not counted as a try: count and time stay as they were.
      EXPECT_EQ(next.lastRetryLocalTimestamp, kNow - 5'000'000) << c.what;
      EXPECT_EQ(next.sortId, kSortId | KRMEventSortIdFailedBits) << c.what;
      EXPECT_TRUE(next.metadataChanged) << c.what;
    }
  }
}

}  // namespace
