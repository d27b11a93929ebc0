// What the demo session's files share: its timings, its printing and the
// helpers that run work later on the main queue or off it.
//
// Main queue, like the session.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/DemoSession.h"

namespace demo_session {

constexpr int64_t kSecond = 1000000000LL;
constexpr int64_t kPollInterval = kSecond / 5;
// With no history sync seen this long after going online, the first one
// was over before the session listened.
constexpr int64_t kQuietSyncWait = 5 * kSecond;
// Answers not pushed this long after they were written are fetched by a
// forward sync instead (the syncer's own comes only every 300 s).
constexpr int64_t kPushWait = 20 * kSecond;
constexpr uint32_t kShownConversations = 20;
constexpr uint32_t kShownEvents = 10;
// The name one of the others gives the group in answer.
constexpr char kGroupName[] = "Saturday trip";

inline void say(const std::string& line) { AppOutputSay(line); }

inline int64_t nowNanos() { return plat::Clock::monotonicNanos(); }
// The wall clock in microseconds, as the server stamps events.
inline int64_t nowMicros() { return plat::Clock::wallMicros(); }

}  // namespace demo_session

template <typename F>
void DemoSession::later(int64_t nanoseconds, F f) {
  std::weak_ptr<int> alive = alive_;
  queues_->dispatchAfterDelay_onMainQueue(nanoseconds, [alive, f] {
    if (alive.lock()) f();
  });
}

template <typename F>
void DemoSession::offMain(F work) {
  helpers_.emplace_back(std::move(work));
}
