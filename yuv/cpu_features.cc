/*
 * Fills the shared feature word from two environment switches on first use and answers from the
 * stored value afterwards.
 */
#include "yuv/cpu_features.h"

#include <cstdlib>

namespace yuv {

std::atomic<int> CpuFeatureWord{kFeatureNotProbed};

namespace {
bool SwitchedOff(const char* name) {
  const char* value = std::getenv(name);
  // Only the first character counts: "1" or "yes" switches off, "0" does not.
  return value != nullptr && value[0] != '0';
}
}  // namespace

int ProbeCpuFeatures() {
  // The vector unit's presence is not queried: on x86-64 SSE2 always is.
  CpuFeatureWord.store(kFeatureArm | kFeatureVector, std::memory_order_relaxed);
  if (SwitchedOff("MORVIK_DISABLE_NEON")) CpuFeatureWord.store(kFeatureArm, std::memory_order_relaxed);
  // Tested last, so it wins when both switches are set.
  if (SwitchedOff("MORVIK_DISABLE_ASM")) CpuFeatureWord.store(0, std::memory_order_relaxed);
  return CpuFeatureWord.load(std::memory_order_relaxed);
}

int CurrentCpuFeatures() {
  const int word = CpuFeatureWord.load(std::memory_order_relaxed);
  return word == kFeatureNotProbed ? ProbeCpuFeatures() : word;
}

void SetCpuFeatureWordForTesting(int word) { CpuFeatureWord.store(word, std::memory_order_relaxed); }

bool HostHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // The function-local static runs the processor check once, even with concurrent callers.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace yuv
