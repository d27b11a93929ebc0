// Per-core CPU load from the host's tick counters, refreshed at most every
// 500 ms. One thread per instance.
#pragma once

#include <cstdint>
#include <vector>

namespace ostra {

class CpuWrapper {
 public:
  static CpuWrapper* CreateCpu();
  virtual ~CpuWrapper() = default;
  // Average load in percent, or -1.
  virtual int32_t CpuUsage() = 0;
  virtual int32_t CpuUsage(const char* /*processName*/, uint32_t /*length*/) { return -1; }
  virtual int32_t CpuUsage(uint32_t /*processId*/) { return -1; }
  virtual int32_t CpuUsageMultiCore(uint32_t& numCores, uint32_t*& array) = 0;
  virtual void Reset() {}
  virtual void Stop() {}
};

class CpuLinux : public CpuWrapper {
 public:
  CpuLinux();
  int32_t CpuUsage() override;
  int32_t CpuUsageMultiCore(uint32_t& numCores, uint32_t*& array) override;

 private:
  // User and system ticks of each core; false when the host cannot say.
  static bool ReadTicks(std::vector<int64_t>& ticks);

  uint32_t cpuCount_ = 0;
  std::vector<uint32_t> cpuUsage_;
  std::vector<int64_t> ticks_;
  int32_t totalCpuUsage_ = 0;
  int64_t lastUpdateMs_ = 0;
};

}  // namespace ostra
