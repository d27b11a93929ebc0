#include "libdrellmobile/base/cpumonitor.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "libdrellmobile/base/systeminfo.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"

namespace drell_base {
namespace {

uint64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// utime + stime of /proc/<pid>/stat in microseconds. The command name (field
// 2) may hold blanks and parentheses: fields are counted after its last ")".
bool ReadProcessTimes(const std::string& path, uint64_t* busy_us) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  // After the name: state is field 3, utime field 14, stime field 15.
  if (values.size() < 13) return false;
  uint64_t utime = std::strtoull(values[11].c_str(), nullptr, 10);
  uint64_t stime = std::strtoull(values[12].c_str(), nullptr, 10);
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return false;
  *busy_us = (utime + stime) * 1000000u / static_cast<uint64_t>(ticks);
  return true;
}

// The "cpu" line of /proc/stat: busy = user + nice + system, total = busy + idle.
bool ReadSystemTicks(const std::string& path, uint64_t* busy, uint64_t* total) {
  std::ifstream in(path);
  std::string label;
  uint64_t user, nice, system, idle;
  if (!(in >> label >> user >> nice >> system >> idle) || label != "cpu") return false;
  *busy = user + nice + system;
  *total = *busy + idle;
  return true;
}

}  // namespace

CpuLoadSampler::CpuLoadSampler()
    : prev_total_times_(0), prev_cpu_times_(0), process_load_(0.f), process_load_time_(0),
      process_load_valid_(false), prev_sys_total_times_(0), prev_sys_busy_times_(0), system_load_(0.f),
      system_load_time_(0), system_load_valid_(false), cpus_(0), min_load_interval_(0),
      self_stat_path_("/proc/self/stat"), stat_path_("/proc/stat") {}

CpuLoadSampler::~CpuLoadSampler() {}

bool CpuLoadSampler::Init() {
  sysinfo_.reset(new SystemInfo);
  cpus_ = sysinfo_->GetMaxLogicalCpus();
  if (cpus_ == 0) return false;
  // Prime the counters, then compute the next readings afresh.
  GetProcessLoad();
  GetSystemLoad();
  process_load_valid_ = false;
  system_load_valid_ = false;
  return true;
}

float CpuLoadSampler::UpdateCpuLoad(uint64_t current_total_times, uint64_t current_cpu_times,
                                    uint64_t* prev_total_times, uint64_t* prev_cpu_times) {
  float result = 0.f;
  if (current_total_times < *prev_total_times || current_cpu_times < *prev_cpu_times) return result;
  const uint64_t cpu_diff = current_cpu_times - *prev_cpu_times;
  const uint64_t total_diff = current_total_times - *prev_total_times;
  result = total_diff == 0 ? 0.f : static_cast<float>(1.0 * cpu_diff / total_diff);
  if (result > static_cast<float>(cpus_)) result = static_cast<float>(cpus_);
  *prev_total_times = current_total_times;
  *prev_cpu_times = current_cpu_times;
  return result;
}

float CpuLoadSampler::GetProcessLoad() {
  uint32_t timenow = Time();
  if (min_load_interval_ != 0 && process_load_valid_ && TimeDiff(timenow, process_load_time_) < min_load_interval_)
    return process_load_;
  uint64_t total_times = MonotonicMicros();
  uint64_t cpu_times;
  if (!ReadProcessTimes(self_stat_path_, &cpu_times)) return 0.f;
  process_load_ = UpdateCpuLoad(total_times, cpu_times, &prev_total_times_, &prev_cpu_times_);
  process_load_time_ = timenow;
  process_load_valid_ = true;
  return process_load_;
}

float CpuLoadSampler::GetSystemLoad() {
  uint32_t timenow = Time();
  if (min_load_interval_ != 0 && system_load_valid_ && TimeDiff(timenow, system_load_time_) < min_load_interval_)
    return system_load_;
  uint64_t busy, total;
  if (!ReadSystemTicks(stat_path_, &busy, &total)) return 0.f;
  system_load_ = UpdateCpuLoad(total, busy * static_cast<uint64_t>(cpus_), &prev_sys_total_times_,
                               &prev_sys_busy_times_);
  system_load_time_ = timenow;
  system_load_valid_ = true;
  return system_load_;
}

int CpuLoadSampler::GetCurrentCpus() { return sysinfo_ ? sysinfo_->GetCurCpus() : 1; }

//------------------------------------------------------------------
// CpuMonitor

CpuMonitor::CpuMonitor(Thread* thread) : monitor_thread_(thread ? thread : Thread::Current()), period_ms_(0) {
  sampler_.set_load_interval(950);
  if (monitor_thread_) monitor_thread_->SignalQueueDestroyed.connect(this, &CpuMonitor::OnMessageQueueDestroyed);
}

CpuMonitor::~CpuMonitor() { Stop(); }

bool CpuMonitor::Start(int period_ms) {
  if (!sampler_.Init()) return false;
  period_ms_ = period_ms;
  if (monitor_thread_) monitor_thread_->PostDelayed(period_ms_, this);
  return true;
}

void CpuMonitor::Stop() {
  if (monitor_thread_) monitor_thread_->Clear(this);
}

void CpuMonitor::OnMessage(Message*) {
  int max_cpus = sampler_.GetMaxCpus();
  int current_cpus = sampler_.GetCurrentCpus();
  float process_load = sampler_.GetProcessLoad();
  float system_load = sampler_.GetSystemLoad();
  SignalUpdate(current_cpus, max_cpus, process_load, system_load);
  if (monitor_thread_) monitor_thread_->PostDelayed(period_ms_, this);
}

}  // namespace drell_base
