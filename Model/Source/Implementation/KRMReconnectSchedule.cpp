/*
 * Turns a count of failures into a randomised wait; schedules made without their own generator
 * share one seeded generator behind a lock.
 */
#include "Model/Source/Implementation/KRMReconnectSchedule.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "Model/Source/Implementation/KRMUserClient.h"

namespace {

double processUnitRandom() {
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

KRMReconnectSchedule::KRMReconnectSchedule(std::function<double()> unitRandom)
    : unitRandom_(unitRandom ? std::move(unitRandom) : std::function<double()>(processUnitRandom)) {}

double KRMReconnectSchedule::nextDelaySecondsAfterFailure() {
  // With a base of 1 the steps run 1, 2, 4, 8, 16, 32, then 60, so failures_ stops at 6.
  const double step = KRMDoublingRetryDelay(baseDelaySeconds_, failures_, kMaxDelaySeconds);
  // Counted up to where the step stops growing, so the count never wraps.
  if (step < kMaxDelaySeconds) ++failures_;
  const double unit = std::clamp(unitRandom_(), 0.0, 1.0);
  // A step of 8 with unit 0.25 gives 4 + 1 = 5 seconds.
  return step / 2 + unit * (step / 2);
}
