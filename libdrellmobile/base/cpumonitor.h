// Samples the process's and the system's CPU load and reports it by a signal
// at a fixed period. On Linux the counters come from /proc/self/stat (the
// process's user and system time, live and ended threads alike) and the
// first line of /proc/stat (the system's user, nice, system and idle ticks).
//
// CpuMonitor runs on the thread it samples on (the current thread by
// default); it must be destroyed there, or after it stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"

namespace drell_base {

class SystemInfo;
class Thread;

class CpuLoadSampler {
 public:
  CpuLoadSampler();
  ~CpuLoadSampler();

  // False when the CPU count cannot be known.
  bool Init();
  // Within this interval a repeated query reuses the last computed load.
  void set_load_interval(int min_load_interval) { min_load_interval_ = min_load_interval; }
  // 0 to the CPU count; 0 when the counters cannot be read or went backwards.
  float GetProcessLoad();
  float GetSystemLoad();
  int GetMaxCpus() const { return cpus_; }
  int GetCurrentCpus();

  // The counter files; tests point them at fixtures.
  void set_proc_paths(const std::string& self_stat, const std::string& stat) {
    self_stat_path_ = self_stat;
    stat_path_ = stat;
  }

 private:
  float UpdateCpuLoad(uint64_t current_total_times, uint64_t current_cpu_times, uint64_t* prev_total_times,
                      uint64_t* prev_cpu_times);

  uint64_t prev_total_times_;
  uint64_t prev_cpu_times_;
  float process_load_;
  uint32_t process_load_time_;
  bool process_load_valid_;
  uint64_t prev_sys_total_times_;
  uint64_t prev_sys_busy_times_;
  float system_load_;
  uint32_t system_load_time_;
  bool system_load_valid_;
  int cpus_;
  int min_load_interval_;
  std::unique_ptr<SystemInfo> sysinfo_;
  std::string self_stat_path_;
  std::string stat_path_;
};

class CpuMonitor : public MessageHandler, public sigslot::has_slots<> {
 public:
  // Samples on `thread`, or on the current thread when null.
  explicit CpuMonitor(Thread* thread);
  ~CpuMonitor() override;

  // First sample one period later; false when the sampler cannot start.
  bool Start(int period_ms);
  void Stop();

  // Current CPUs, maximum CPUs, process load, system load.
  sigslot::signal4<int, int, float, float> SignalUpdate;

  CpuLoadSampler* sampler() { return &sampler_; }

 protected:
  void OnMessage(Message* msg) override;
  void OnMessageQueueDestroyed() { monitor_thread_ = nullptr; }

 private:
  Thread* monitor_thread_;
  CpuLoadSampler sampler_;
  int period_ms_;
};

}  // namespace drell_base
