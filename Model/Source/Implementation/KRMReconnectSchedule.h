// When the user client next signs in again after its connection failed and
// the connection manager gave up: waits that double from a base up to a cap,
// each drawn at random from the upper half of its step, so that the clients
// a server restart dropped together do not all come back in the same
// instant. A success starts the schedule over.
//
// Main queue (the user client's), like the task that waits.
#pragma once

#include <functional>

class KRMReconnectSchedule {
 public:
  static constexpr double kBaseDelaySeconds = 1.0;
  static constexpr double kMaxDelaySeconds = 60.0;

  // `unitRandom` answers in [0, 1); none: the process's generator.
  explicit KRMReconnectSchedule(std::function<double()> unitRandom = nullptr);

  // The wait before the next attempt, counting one more failure: within
  // [step / 2, step], where step doubles from the base to the cap.
  double nextDelaySecondsAfterFailure();
  void reset() { failures_ = 0; }
  int failures() const { return failures_; }

  void setBaseDelaySecondsForTesting(double seconds) { baseDelaySeconds_ = seconds; }

 private:
  std::function<double()> unitRandom_;
  double baseDelaySeconds_ = kBaseDelaySeconds;
  int failures_ = 0;
};
