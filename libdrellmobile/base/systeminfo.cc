/*
 * Collects CPU facts in the constructor from the build target, sysconf and one pass over
 * /proc/cpuinfo, and keeps them for the getters. Values that cannot be read keep their defaults.
 * GetCurCpus is the exception: it asks the system at each call.
 */
#include "libdrellmobile/base/systeminfo.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

namespace drell_base {
namespace {

// The value after "key<spaces>:" on a /proc/cpuinfo line, or "".
std::string CpuInfoValue(const std::string& line, const std::string& key) {
  if (line.compare(0, key.size(), key) != 0) return std::string();
  size_t colon = line.find(':', key.size());
  if (colon == std::string::npos) return std::string();
  for (size_t i = key.size(); i < colon; ++i) {
    // Only blanks may stand before the colon, so the key "model" does not match a "model name"
    // line.
    if (line[i] != ' ' && line[i] != '\t') return std::string();
  }
  size_t start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

int ToInt(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  // Base 0 accepts prefixes, so "0x1f" gives 31. Text without a leading number gives the fallback.
  long value = std::strtol(text.c_str(), &end, 0);
  return end == text.c_str() ? fallback : static_cast<int>(value);
}

}  // namespace

SystemInfo::SystemInfo()
    : physical_cpus_(1),
      logical_cpus_(1),
      cache_size_(0),
      cpu_arch_(SI_ARCH_UNKNOWN),
      cpu_family_(0),
      cpu_model_(0),
      cpu_stepping_(0) {
#if defined(__arm__) || defined(__aarch64__)
  cpu_arch_ = SI_ARCH_ARM;
#elif defined(__x86_64__)
  cpu_arch_ = SI_ARCH_X64;
#elif defined(__i386__)
  cpu_arch_ = SI_ARCH_X86;
#endif

  // Counts configured processors, including those offline, unlike GetCurCpus.
  long logical = sysconf(_SC_NPROCESSORS_CONF);
  if (logical > 0) logical_cpus_ = static_cast<int>(logical);

  long cache = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
  cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
  // The level 2 size is used when level 3 is unavailable or not positive.
  if (cache <= 0) cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
  if (cache > 0) cache_size_ = cache;

  // Physical cores: distinct (physical id, core id) pairs. The CPU's family,
  // model and stepping come from the first processor's block.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::pair<int, int>> cores;
  int physical_id = 0;
  bool first_block = true;
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.empty()) {
      // A blank line ends a processor's block; later blocks add to the core set but leave the
      // model fields alone.
      first_block = false;
      continue;
    }
    std::string v;
    if (!(v = CpuInfoValue(line, "physical id")).empty()) {
      // Remembered for the "core id" line that follows, because core ids repeat across packages.
      // Two packages of two cores with two threads each give eight blocks but four distinct pairs.
      physical_id = ToInt(v, 0);
    } else if (!(v = CpuInfoValue(line, "core id")).empty()) {
      cores.insert({physical_id, ToInt(v, 0)});
    } else if (!first_block) {
      continue;
    } else if (!(v = CpuInfoValue(line, "cpu family")).empty()) {
      cpu_family_ = ToInt(v, 0);
    } else if (!(v = CpuInfoValue(line, "model")).empty()) {
      cpu_model_ = ToInt(v, 0);
    } else if (!(v = CpuInfoValue(line, "stepping")).empty()) {
      cpu_stepping_ = ToInt(v, 0);
    } else if (!(v = CpuInfoValue(line, "vendor_id")).empty()) {
      cpu_vendor_ = v;
    } else if (!(v = CpuInfoValue(line, "model name")).empty()) {
      machine_model_ = v;
    }
  }
  // Without any "core id" line, the logical count stands in.
  physical_cpus_ = cores.empty() ? logical_cpus_ : static_cast<int>(cores.size());
}

int SystemInfo::GetCurCpus() const {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace drell_base
