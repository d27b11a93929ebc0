/*
 * Estimates how many blocks a near signal lags a far one by comparing spectra reduced to 32 bits.
 * The spectrum layer sets a bit where a bin exceeds its slow mean; the binary layer keeps the far
 * words newest first and counts the bits in which a near word differs from each. The smoothed
 * counts form a curve over the delay, whose lowest point is accepted when it is clear enough. The
 * near side borrows the far side, which must outlive its use. Both Init functions run before the
 * first spectrum, and the history advances only when a far spectrum is added.
 */
#include "ostra/common_audio/utility/delay_estimator.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bins 12 to 43 inclusive are exactly 32, one for each bit of the binary spectrum. Widening the
// range would overrun the word.
constexpr int kBandFirst = 12;
constexpr int kBandLast = 43;
constexpr int32_t kProbabilityOffset = 1024;      // 2 in Q9
constexpr int32_t kProbabilityLowerLimit = 8704;  // 17 in Q9
constexpr int32_t kProbabilityMinSpread = 2816;   // 5.5 in Q9
// All 32 bits differing is the worst possible match, so this is the upper end of every smoothed
// mismatch count.
constexpr int32_t kMaxBitCountsQ9 = 16384;        // 32 in Q9

// One mean per bin, in Q15 or as a float. An estimator must stay with one form between Init calls,
// because the other would misread the stored bits; the zero fill in Init is 0 in both.
union SpectrumType {
  int32_t int32_;
  float float_;
};

int BitCount(uint32_t u32) { return __builtin_popcount(u32); }

// Moves *mean towards new_value by (new_value - *mean) >> factor, rounding towards zero.
void MeanEstimatorFix(int32_t new_value, int factor, int32_t* mean) {
  int32_t diff = new_value - *mean;
  // Shifting a negative number directly would round down and bias the mean: -5 >> 1 is -3, while
  // this gives -2. Differences smaller than 2^factor leave the mean where it is.
  if (diff < 0)
    diff = -((-diff) >> factor);
  else
    diff = diff >> factor;
  *mean += diff;
}

uint32_t BinarySpectrumFix(const uint16_t* spectrum, SpectrumType* threshold_spectrum, int q_domain,
                           int* threshold_initialized) {
  uint32_t out = 0;
  // The means are seeded from the first spectrum with a nonzero bin in the band, so leading
  // silence does not use up the seeding. Bins that are zero in that spectrum keep their present
  // mean.
  if (!*threshold_initialized) {
    for (int i = kBandFirst; i <= kBandLast; ++i) {
      if (spectrum[i] > 0) {
        // Brings every input to Q15, so spectra with different q_domain share one mean. With
        // q_domain in 0 to 15 the largest value, 65535 << 15, still fits a signed 32-bit word.
        const int32_t spectrum_q15 = int32_t{spectrum[i]} << (15 - q_domain);
        // Starting at half the value spares the slow mean a long climb from zero.
        threshold_spectrum[i].int32_ = spectrum_q15 >> 1;
        *threshold_initialized = 1;
      }
    }
  }
  for (int i = kBandFirst; i <= kBandLast; ++i) {
    const int32_t spectrum_q15 = int32_t{spectrum[i]} << (15 - q_domain);
    // The mean moves by 1/64 of the difference before the comparison. A bin at 6400 with a mean of
    // 3200 lifts it to 3250 and sets its bit.
    MeanEstimatorFix(spectrum_q15, 6, &threshold_spectrum[i].int32_);
    // Equality leaves the bit clear, so a silent spectrum with zero means yields the word 0.
    if (spectrum_q15 > threshold_spectrum[i].int32_) out |= 1u << (i - kBandFirst);
  }
  return out;
}

uint32_t BinarySpectrumFloat(const float* spectrum, SpectrumType* threshold_spectrum, int* threshold_initialized) {
  uint32_t out = 0;
  if (!*threshold_initialized) {
    for (int i = kBandFirst; i <= kBandLast; ++i) {
      if (spectrum[i] > 0.0f) {
        threshold_spectrum[i].float_ = spectrum[i] / 2;
        *threshold_initialized = 1;
      }
    }
  }
  for (int i = kBandFirst; i <= kBandLast; ++i) {
    // The factor is 1/64, the same rate as the shift by 6 in the fixed-point form, but small
    // differences are not rounded away here.
    threshold_spectrum[i].float_ += (spectrum[i] - threshold_spectrum[i].float_) * 0.015625f;
    if (spectrum[i] > threshold_spectrum[i].float_) out |= 1u << (i - kBandFirst);
  }
  return out;
}

}  // namespace

// Owns its bin means and its binary history. Several near estimators can read the same history,
// since they store only a pointer to it.
struct DelayEstimatorFarend {
  SpectrumType* mean_far_spectrum;
  int far_spectrum_initialized;
  int spectrum_size;
  BinaryDelayEstimatorFarend* binary_farend;
};

// Owns its bin means and its binary estimator, but not the far end that the latter refers to.
struct DelayEstimator {
  SpectrumType* mean_near_spectrum;
  int near_spectrum_initialized;
  int spectrum_size;
  BinaryDelayEstimator* binary_handle;
};

// --- Binary layer ---------------------------------------------------------------

BinaryDelayEstimatorFarend* OstraBinaryDelayEstimator_CreateFarend(int history_size) {
  if (history_size < 2) return nullptr;
  // Zeroed memory leaves the array pointers null, so the free function can clean up after a partly
  // failed allocation.
  auto* self = static_cast<BinaryDelayEstimatorFarend*>(std::calloc(1, sizeof(BinaryDelayEstimatorFarend)));
  if (self == nullptr) return nullptr;
  self->history_size = history_size;
  self->binary_far_history = static_cast<uint32_t*>(std::calloc(history_size, sizeof(uint32_t)));
  self->far_bit_counts = static_cast<int32_t*>(std::calloc(history_size, sizeof(int32_t)));
  if (self->binary_far_history == nullptr || self->far_bit_counts == nullptr) {
    OstraBinaryDelayEstimator_FreeFarend(self);
    return nullptr;
  }
  return self;
}

void OstraBinaryDelayEstimator_FreeFarend(BinaryDelayEstimatorFarend* self) {
  if (self == nullptr) return;
  std::free(self->binary_far_history);
  std::free(self->far_bit_counts);
  std::free(self);
}

void OstraBinaryDelayEstimator_InitFarend(BinaryDelayEstimatorFarend* self) {
  std::memset(self->binary_far_history, 0, sizeof(uint32_t) * self->history_size);
  std::memset(self->far_bit_counts, 0, sizeof(int32_t) * self->history_size);
}

// Slot 0 takes the newest word and slot i holds the one added i calls earlier; the oldest drops
// out. The bit counts move in step, so both arrays describe the same block at each index.
void OstraBinaryDelayEstimator_AddFarSpectrum(BinaryDelayEstimatorFarend* self, uint32_t binary_far_spectrum) {
  std::memmove(&self->binary_far_history[1], &self->binary_far_history[0],
               (self->history_size - 1) * sizeof(uint32_t));
  self->binary_far_history[0] = binary_far_spectrum;
  std::memmove(&self->far_bit_counts[1], &self->far_bit_counts[0], (self->history_size - 1) * sizeof(int32_t));
  self->far_bit_counts[0] = BitCount(binary_far_spectrum);
}

BinaryDelayEstimator* OstraBinaryDelayEstimator_Create(BinaryDelayEstimatorFarend* farend, int lookahead) {
  if (farend == nullptr || lookahead < 0) return nullptr;
  auto* self = static_cast<BinaryDelayEstimator*>(std::calloc(1, sizeof(BinaryDelayEstimator)));
  if (self == nullptr) return nullptr;
  self->farend = farend;
  // One slot for the current near word plus one for each block of lookahead.
  self->near_history_size = lookahead + 1;
  // Sized by the far history at creation, as both count arrays are indexed by far slot.
  self->mean_bit_counts = static_cast<int32_t*>(std::calloc(farend->history_size, sizeof(int32_t)));
  self->bit_counts = static_cast<int32_t*>(std::calloc(farend->history_size, sizeof(int32_t)));
  self->binary_near_history = static_cast<uint32_t*>(std::calloc(lookahead + 1, sizeof(uint32_t)));
  if (self->mean_bit_counts == nullptr || self->bit_counts == nullptr || self->binary_near_history == nullptr) {
    OstraBinaryDelayEstimator_Free(self);
    return nullptr;
  }
  return self;
}

void OstraBinaryDelayEstimator_Free(BinaryDelayEstimator* self) {
  if (self == nullptr) return;
  std::free(self->mean_bit_counts);
  std::free(self->bit_counts);
  std::free(self->binary_near_history);
  std::free(self);
}

// Needed after Create, whose zeroed fields would read as a valid delay of 0 with a perfect match.
// The far history is not cleared here; it has its own Init.
void OstraBinaryDelayEstimator_Init(BinaryDelayEstimator* self) {
  std::memset(self->bit_counts, 0, sizeof(int32_t) * self->farend->history_size);
  std::memset(self->binary_near_history, 0, sizeof(uint32_t) * self->near_history_size);
  // Each delay starts at 20 differing bits out of 32, or 10240 in Q9, so no delay is favoured at
  // first.
  for (int i = 0; i < self->farend->history_size; ++i) self->mean_bit_counts[i] = 20 << 9;
  self->minimum_probability = kMaxBitCountsQ9;
  self->last_delay_probability = kMaxBitCountsQ9;
  // -2 means that no delay has been accepted yet.
  self->last_delay = -2;
}

// Returns the index of the accepted far slot, or -2 before there is one. The lookahead is not
// subtracted, so with a lookahead of 2 and one far word added per near word, index 2 means aligned
// signals.
int OstraBinaryDelayEstimator_ProcessSpectrum(BinaryDelayEstimator* self, uint32_t binary_near_spectrum) {
  const int history_size = self->farend->history_size;
  if (self->near_history_size > 1) {
    std::memmove(&self->binary_near_history[1], &self->binary_near_history[0],
                 (self->near_history_size - 1) * sizeof(uint32_t));
    self->binary_near_history[0] = binary_near_spectrum;
    // The near word from lookahead calls ago is compared instead of the new one, which lets far
    // words that arrived later than it be matched too. Until the history fills, this is the zero
    // from Init.
    binary_near_spectrum = self->binary_near_history[self->near_history_size - 1];
  }
  for (int i = 0; i < history_size; ++i)
    self->bit_counts[i] = BitCount(binary_near_spectrum ^ self->farend->binary_far_history[i]);
  for (int i = 0; i < history_size; ++i) {
    // A far word without set bits says nothing about the delay, so the mean for that slot is left
    // alone.
    if (self->farend->far_bit_counts[i] > 0) {
      // More far activity means faster learning: 1 set bit gives a shift of 13, 16 bits give 10
      // and 32 bits give 7. At 13 a difference below 8192 does not move the mean at all.
      const int shifts = 13 - ((3 * self->farend->far_bit_counts[i]) >> 4);
      MeanEstimatorFix(self->bit_counts[i] << 9, shifts, &self->mean_bit_counts[i]);
    }
  }
  int32_t value_best_candidate = kMaxBitCountsQ9;
  int32_t value_worst_candidate = 0;
  int candidate_delay = -1;
  for (int i = 0; i < history_size; ++i) {
    // Equal counts keep the smaller delay. If every mean is at the maximum, the candidate stays
    // -1, but the curve is then flat and the checks below keep it from being stored.
    if (self->mean_bit_counts[i] < value_best_candidate) {
      value_best_candidate = self->mean_bit_counts[i];
      candidate_delay = i;
    }
    if (self->mean_bit_counts[i] > value_worst_candidate) value_worst_candidate = self->mean_bit_counts[i];
  }
  // The acceptance level is lowered only on a curve more than 5.5 bits deep, and it never goes
  // below 17 bits. Once there it stays until Init.
  if (self->minimum_probability > kProbabilityLowerLimit &&
      value_worst_candidate - value_best_candidate > kProbabilityMinSpread) {
    // With a best of 7000 and a worst of 10240 the spread is 3240, so the threshold becomes 8024,
    // is raised to 8704 and replaces a higher level.
    int32_t threshold = value_best_candidate + kProbabilityOffset;
    if (threshold < kProbabilityLowerLimit) threshold = kProbabilityLowerLimit;
    if (self->minimum_probability > threshold) self->minimum_probability = threshold;
  }
  // Ages the last accepted match by 1/512 of a bit per call, so a slightly worse but more recent
  // candidate can replace it in time.
  self->last_delay_probability++;
  // A valley of two bits or less is too flat to trust, and the previous delay is kept.
  if (value_worst_candidate > value_best_candidate + kProbabilityOffset) {
    // A candidate below the absolute level is taken even when it matches worse than the last one.
    // The stored match value then stays as it is and goes on ageing.
    if (value_best_candidate < self->minimum_probability) self->last_delay = candidate_delay;
    if (value_best_candidate < self->last_delay_probability) {
      self->last_delay = candidate_delay;
      self->last_delay_probability = value_best_candidate;
    }
  }
  return self->last_delay;
}

int OstraBinaryDelayEstimator_LastDelay(BinaryDelayEstimator* self) { return self->last_delay; }

int OstraBinaryDelayEstimator_LastDelayQuality(BinaryDelayEstimator* self) {
  // Fewer differing bits mean higher quality: a match value of 7000 gives 9384. Ageing can carry
  // the value past 16384, as on the first call after Init when nothing matches, hence the floor at
  // 0.
  const int quality = kMaxBitCountsQ9 - self->last_delay_probability;
  return quality < 0 ? 0 : quality;
}

// --- Spectrum layer ---------------------------------------------------------------

DelayEstimatorFarend* OstraDelayEstimator_CreateFarend(int spectrum_size, int history_size) {
  // The binary spectrum reads bins up to kBandLast, so the spectrum must hold it.
  if (spectrum_size <= kBandLast || history_size < 2) return nullptr;
  auto* self = static_cast<DelayEstimatorFarend*>(std::calloc(1, sizeof(DelayEstimatorFarend)));
  if (self == nullptr) return nullptr;
  self->binary_farend = OstraBinaryDelayEstimator_CreateFarend(history_size);
  self->mean_far_spectrum = static_cast<SpectrumType*>(std::calloc(spectrum_size, sizeof(SpectrumType)));
  self->spectrum_size = spectrum_size;
  if (self->binary_farend == nullptr || self->mean_far_spectrum == nullptr) {
    OstraDelayEstimator_FreeFarend(self);
    return nullptr;
  }
  return self;
}

void OstraDelayEstimator_FreeFarend(DelayEstimatorFarend* self) {
  if (self == nullptr) return;
  OstraBinaryDelayEstimator_FreeFarend(self->binary_farend);
  std::free(self->mean_far_spectrum);
  std::free(self);
}

// Clears the history and the bin means. Resetting the flag makes the next nonzero spectrum seed
// the means again.
int OstraDelayEstimator_InitFarend(DelayEstimatorFarend* self) {
  if (self == nullptr) return -1;
  OstraBinaryDelayEstimator_InitFarend(self->binary_farend);
  std::memset(self->mean_far_spectrum, 0, sizeof(SpectrumType) * self->spectrum_size);
  self->far_spectrum_initialized = 0;
  return 0;
}

int OstraDelayEstimator_AddFarSpectrumFix(DelayEstimatorFarend* self, const uint16_t* far_spectrum,
                                          int spectrum_size, int far_q) {
  // The size must equal the one given at creation, and the Q value must keep the shift to Q15 from
  // going negative. A rejected call adds nothing, so the history does not advance.
  if (self == nullptr || far_spectrum == nullptr || spectrum_size != self->spectrum_size || far_q > 15 || far_q < 0)
    return -1;
  const uint32_t binary = BinarySpectrumFix(far_spectrum, self->mean_far_spectrum, far_q, &self->far_spectrum_initialized);
  OstraBinaryDelayEstimator_AddFarSpectrum(self->binary_farend, binary);
  return 0;
}

int OstraDelayEstimator_AddFarSpectrumFloat(DelayEstimatorFarend* self, const float* far_spectrum,
                                            int spectrum_size) {
  if (self == nullptr || far_spectrum == nullptr || spectrum_size != self->spectrum_size) return -1;
  const uint32_t binary = BinarySpectrumFloat(far_spectrum, self->mean_far_spectrum, &self->far_spectrum_initialized);
  OstraBinaryDelayEstimator_AddFarSpectrum(self->binary_farend, binary);
  return 0;
}

// Takes the spectrum size from the far end, so near and far spectra must have equal lengths.
DelayEstimator* OstraDelayEstimator_Create(DelayEstimatorFarend* farend, int lookahead) {
  if (farend == nullptr || lookahead < 0) return nullptr;
  auto* self = static_cast<DelayEstimator*>(std::calloc(1, sizeof(DelayEstimator)));
  if (self == nullptr) return nullptr;
  self->binary_handle = OstraBinaryDelayEstimator_Create(farend->binary_farend, lookahead);
  self->mean_near_spectrum = static_cast<SpectrumType*>(std::calloc(farend->spectrum_size, sizeof(SpectrumType)));
  self->spectrum_size = farend->spectrum_size;
  if (self->binary_handle == nullptr || self->mean_near_spectrum == nullptr) {
    OstraDelayEstimator_Free(self);
    return nullptr;
  }
  return self;
}

// Leaves the far end alone; the caller frees it separately.
void OstraDelayEstimator_Free(DelayEstimator* self) {
  if (self == nullptr) return;
  OstraBinaryDelayEstimator_Free(self->binary_handle);
  std::free(self->mean_near_spectrum);
  std::free(self);
}

// Resets only the near side, so the delay can be learned afresh against the far history already
// collected.
int OstraDelayEstimator_Init(DelayEstimator* self) {
  if (self == nullptr) return -1;
  OstraBinaryDelayEstimator_Init(self->binary_handle);
  std::memset(self->mean_near_spectrum, 0, sizeof(SpectrumType) * self->spectrum_size);
  self->near_spectrum_initialized = 0;
  return 0;
}

// Returns -1 for rejected arguments, -2 while no delay is known, and otherwise the far slot index.
// The near Q value may differ from the far one, as each side is compared only with its own mean.
int OstraDelayEstimator_ProcessFix(DelayEstimator* self, const uint16_t* near_spectrum, int spectrum_size,
                                   int near_q) {
  if (self == nullptr || near_spectrum == nullptr || spectrum_size != self->spectrum_size || near_q > 15 || near_q < 0)
    return -1;
  const uint32_t binary =
      BinarySpectrumFix(near_spectrum, self->mean_near_spectrum, near_q, &self->near_spectrum_initialized);
  return OstraBinaryDelayEstimator_ProcessSpectrum(self->binary_handle, binary);
}

// Uses the same binary layer as the fixed-point form, so the far side may be fed in either form.
int OstraDelayEstimator_ProcessFloat(DelayEstimator* self, const float* near_spectrum, int spectrum_size) {
  if (self == nullptr || near_spectrum == nullptr || spectrum_size != self->spectrum_size) return -1;
  const uint32_t binary = BinarySpectrumFloat(near_spectrum, self->mean_near_spectrum, &self->near_spectrum_initialized);
  return OstraBinaryDelayEstimator_ProcessSpectrum(self->binary_handle, binary);
}

int OstraDelayEstimator_LastDelay(DelayEstimator* self) {
  if (self == nullptr) return -1;
  return OstraBinaryDelayEstimator_LastDelay(self->binary_handle);
}

// -1 reports a null handle, while 0 is a valid answer meaning no usable match.
int OstraDelayEstimator_LastDelayQuality(DelayEstimator* self) {
  if (self == nullptr) return -1;
  return OstraBinaryDelayEstimator_LastDelayQuality(self->binary_handle);
}
