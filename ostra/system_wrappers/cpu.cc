/*
 * Estimates the load of each core from the growth of its tick counters in /proc/stat between two
 * readings. The constructor takes the first reading and fixes the number of cores; later queries
 * compare against the stored reading and replace it. Queries less than 500 ms after the last
 * refresh return the stored figures, which are zero until the first one.
 */
#include <cstdio>
#include <cstring>

#include "ostra/system_wrappers/cpu_wrapper.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

CpuWrapper* CpuWrapper::CreateCpu() { return new CpuLinux(); }

bool CpuLinux::ReadTicks(std::vector<int64_t>& ticks) {
  ticks.clear();
  FILE* stat = fopen("/proc/stat", "r");
  if (stat == nullptr) return false;
  char line[512];
  while (fgets(line, sizeof(line), stat) != nullptr) {
    // Per-core lines are "cpuN user nice system ..."; the total line has no N.
    if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
    unsigned int core = 0;
    long long user = 0, nice = 0, system = 0;
    // Nice time is parsed but not added. The entry's index is its position among the per-core
    // lines, not the parsed core number.
    if (sscanf(line, "cpu%u %lld %lld %lld", &core, &user, &nice, &system) == 4) ticks.push_back(user + system);
  }
  fclose(stat);
  return !ticks.empty();
}

CpuLinux::CpuLinux() {
  if (!ReadTicks(ticks_)) return;
  cpuCount_ = static_cast<uint32_t>(ticks_.size());
  cpuUsage_.assign(cpuCount_, 0);
  lastUpdateMs_ = TickTime::MillisecondTimestamp();
}

int32_t CpuLinux::CpuUsage() {
  uint32_t numCores = 0;
  uint32_t* array = nullptr;
  return CpuUsageMultiCore(numCores, array);
}

int32_t CpuLinux::CpuUsageMultiCore(uint32_t& numCores, uint32_t*& array) {
  // Zero cores means that the constructor's reading failed.
  if (cpuCount_ == 0) return -1;
  const int64_t now = TickTime::MillisecondTimestamp();
  const int64_t elapsed = now - lastUpdateMs_;
  if (elapsed >= 500) {
    std::vector<int64_t> ticks;
    if (!ReadTicks(ticks) || ticks.size() != cpuCount_) return -1;
    totalCpuUsage_ = 0;
    for (uint32_t i = 0; i < cpuCount_; ++i) {
      // With the usual 100 ticks a second this is percent: 40 ticks in 800 ms give 40 * 1000 / 800
      // = 50.
      cpuUsage_[i] = elapsed == 0 ? 0 : static_cast<uint32_t>((ticks[i] - ticks_[i]) * 1000 / elapsed);
      ticks_[i] = ticks[i];
      totalCpuUsage_ += static_cast<int32_t>(cpuUsage_[i]);
    }
    lastUpdateMs_ = now;
  }
  numCores = cpuCount_;
  // Points into this object's vector: the caller must not free it, and the next refresh overwrites
  // it.
  array = cpuUsage_.data();
  return totalCpuUsage_ / static_cast<int32_t>(cpuCount_);
}

}  // namespace ostra
