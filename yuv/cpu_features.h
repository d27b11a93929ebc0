// The process-wide CPU feature word that picks scalar or vector row kernels.
// Probed once, on the first kernel choice of any thread; read without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace yuv {

inline constexpr int kFeatureNotProbed = 1;
inline constexpr int kFeatureArm = 2;
inline constexpr int kFeatureVector = 4;

// Relaxed atomic: concurrent first probes may both store, and a reader may
// see the interim 6 before a switched-off value, as the probe allows.
extern std::atomic<int> CpuFeatureWord;

// Stores 6, then 2 when "MORVIK_DISABLE_NEON" is set and does not start with
// '0', then 0 likewise for "MORVIK_DISABLE_ASM"; returns the stored word.
int ProbeCpuFeatures();

// The word, probed first when still unprobed.
int CurrentCpuFeatures();

// Whether converters choose the vector forms (bit 4 of the word).
inline bool VectorUnitUsable() { return (CurrentCpuFeatures() & kFeatureVector) != 0; }

// Tests only: sets the word as a probe would have (0, 2, 6) or back to 1.
void SetCpuFeatureWordForTesting(int word);

// Whether this processor runs AVX2 code (x86-64); the vector kernels use it
// where it pays and fall back to SSE2 otherwise.
bool HostHasAvx2();

}  // namespace yuv
