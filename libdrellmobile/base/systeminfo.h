// Facts about the device's CPUs, read once at construction (the current CPU
// count at each call). On Linux they come from sysconf and /proc/cpuinfo.
//
// Plain value of its owner's thread.
#pragma once

#include <cstdint>
#include <string>

namespace drell_base {

class SystemInfo {
 public:
  enum Architecture { SI_ARCH_UNKNOWN = -1, SI_ARCH_X86 = 0, SI_ARCH_X64 = 1, SI_ARCH_ARM = 2 };

  SystemInfo();

  int GetMaxPhysicalCpus() const { return physical_cpus_; }
  int GetMaxLogicalCpus() const { return logical_cpus_; }
  // CPUs online now; 1 when unreadable.
  int GetCurCpus() const;
  Architecture GetCpuArchitecture() const { return cpu_arch_; }
  int GetCpuFamily() const { return cpu_family_; }
  int GetCpuModel() const { return cpu_model_; }
  int GetCpuStepping() const { return cpu_stepping_; }
  int64_t GetCacheSize() const { return cache_size_; }
  const std::string& GetCpuVendor() const { return cpu_vendor_; }
  const std::string& GetMachineModel() const { return machine_model_; }

 private:
  int physical_cpus_;
  int logical_cpus_;
  int64_t cache_size_;
  Architecture cpu_arch_;
  int cpu_family_;
  int cpu_model_;
  int cpu_stepping_;
  std::string cpu_vendor_;
  std::string machine_model_;
};

}  // namespace drell_base
