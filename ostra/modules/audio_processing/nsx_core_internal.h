// What the fixed-point noise suppressor's two files share: the shift and
// log helpers, and the speech features and probability (nsx_core_features.cc)
// that the block processing in nsx_core.cc calls once per block.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/audio_tables.h"
#include "ostra/modules/audio_processing/nsx_core.h"

namespace nsx_core {

// Shift left for a positive count, right for a negative one.
inline int64_t ShiftBy(int64_t v, int shift) {
  if (shift >= 0) return v * (int64_t{1} << std::min(shift, 62));
  return v >> std::min(-shift, 63);
}

// A loud block normalized by many bits asks for shifts past the word.
inline uint32_t ShrU32(uint32_t v, int shift) { return shift >= 32 ? 0 : v >> shift; }
// log2 in Q8 of a positive value.
inline int32_t Log2Q8(uint32_t x) {
  if (x == 0) return 0;
  const int z = OstraSpl_NormU32(x);
  return ((31 - z) << 8) + OstraNsx_kLogTableFrac[((x << z) & 0x7FFFFFFF) >> 23];
}

void ComputeSpectralFlatness(NsxInst_t_* inst, const uint16_t* magn);
void ComputeSpectralDifference(NsxInst_t_* inst, const uint16_t* magn);
void FeatureParameterExtraction(NsxInst_t_* inst, bool flag);
void SpeechNoiseProb(NsxInst_t_* inst, uint16_t* non_speech, const uint32_t* prior, const uint32_t* post);

}  // namespace nsx_core
