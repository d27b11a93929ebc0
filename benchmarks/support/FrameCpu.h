// CPU time spent per frame, beside the frame's wall time: a peer whose frame
// ends on its frame clock's next tick waits out part of the wall time idle,
// so the CPU each side spends says what the work cost. The main thread's
// time counts the frame's own work; the process's adds any worker threads
// that drew for it. Used on the benchmark's main thread.
#pragma once

#include <time.h>

#include <vector>

namespace bench {

inline double cpuMs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class FrameCpu {
 public:
  // Around one frame: begin() before its work, end() once it is shown.
  void begin() {
    thread0_ = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    process0_ = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
  }
  void end() {
    thread_.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - thread0_);
    process_.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0_);
  }
  // Means over the frames, in milliseconds; 0 with none.
  double mainThreadMs() const { return mean(thread_); }
  double processMs() const { return mean(process_); }

 private:
  static double mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  }
  double thread0_ = 0, process0_ = 0;
  std::vector<double> thread_, process_;
};

}  // namespace bench
