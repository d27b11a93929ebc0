// Start state and adaptive codebook of iLBC: the parts that encoder and decoder
// must compute identically, walked in one order for both.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"

namespace ostra_ilbc {
namespace {

// The stages share one gain table: entries 0 to 31, 32 to 47 and 48 to 55.
constexpr int kGainOffset[kStages] = {0, 32, 48};
constexpr int kGainLevels[kStages] = {32, 16, 8};
constexpr int16_t kMaxGain = 21299;  // 1.3 in Q14
constexpr int16_t kMinScale = 1638;  // 0.1 in Q14

int16_t Sat16(int64_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int16_t>(v)); }

// Zero-pole filter with numerator a reversed and denominator a (an all-pass
// filter), Q12, from rest.
void AllPass(const int16_t* in, const int16_t* a, int length, int16_t* out) {
  for (int n = 0; n < length; ++n) {
    int64_t sum = 0;
    // Samples before the start count as zero, hence the k <= n bounds. The sum is 64-bit, and the
    // saturated output is what feeds back into later samples.
    for (int k = 0; k <= kLpcOrder && k <= n; ++k) sum += int64_t{a[kLpcOrder - k]} * in[n - k];
    for (int k = 1; k <= kLpcOrder && k <= n; ++k) sum -= int64_t{a[k]} * out[n - k];
    out[n] = Sat16((sum + 2048) >> 12);
  }
}

// The scale table changes its fixed-point format with the index. With Q13 levels, the shifts of
// 22, 19 and 17 bring the products to whole sample units.
int StateShift(int scale_index) { return scale_index > 58 ? 17 : (scale_index >= 37 ? 19 : 22); }

}  // namespace

// Filters the segment followed by as many zeros, then adds the tail back onto the start, which
// makes the filtering circular. The buffers limit length to 58.
void AllPassFold(const int16_t* in, const int16_t* a, int length, int16_t* out) {
  int16_t doubled[2 * 58] = {};
  int16_t filtered[2 * 58];
  std::memcpy(doubled, in, sizeof(int16_t) * length);
  AllPass(doubled, a, 2 * length, filtered);
  for (int n = 0; n < length; ++n) out[n] = Sat16(int32_t{filtered[n]} + filtered[n + length]);
}

// Undoes AllPassFold by running the same filter over the time-reversed levels: reversing,
// filtering, folding and reversing again cancels the phase change. For length 57, out[0] is
// filtered[56] + filtered[113].
void StateConstruct(int16_t scale_index, const int16_t* levels, const int16_t* a, int16_t* out, int length) {
  const int shift = StateShift(scale_index);
  int16_t reversed[2 * 58] = {};
  int16_t filtered[2 * 58];
  for (int n = 0; n < length; ++n) {
    // The masks keep both table indices in range whatever the frame contained.
    const int64_t v = int64_t{OstraIlbcfix_kStateLevels[levels[length - 1 - n] & 7]} * OstraIlbcfix_kScale[scale_index & 63];
    reversed[n] = Sat16((v + (int64_t{1} << (shift - 1))) >> shift);
  }
  AllPass(reversed, a, 2 * length, filtered);
  for (int n = 0; n < length; ++n) out[n] = Sat16(int32_t{filtered[length - 1 - n]} + filtered[2 * length - 1 - n]);
}

void StateSearch(const int16_t* segment, const int16_t* a, int length, int16_t* scale_index, int16_t* levels) {
  int16_t folded[58];
  AllPassFold(segment, a, length, folded);
  int32_t max_abs = 0;
  for (int n = 0; n < length; ++n) max_abs = std::max(max_abs, std::abs(int32_t{folded[n]}));
  // The largest magnitude is 32768, whose square of 2^30 still fits 32 bits.
  const int32_t square = max_abs * max_abs;
  int index = 63;
  for (int k = 0; k < 63; ++k) {
    if (OstraIlbcfix_kScaleThresholds[k] > square) {
      index = k;
      break;
    }
  }
  *scale_index = static_cast<int16_t>(index);
  // The inverse scales also change format, at index 27; the two shifts give the same unit on both
  // sides of it.
  const int shift = index < 27 ? 4 : 9;
  for (int n = 0; n < length; ++n) {
    // Q11 level units, times 4 for the Q13 levels.
    const int32_t normalized = (int32_t{folded[n]} * OstraIlbcfix_kInverseScale[index]) >> shift;
    const int32_t x = Sat16(int64_t{normalized} * 4);
    int level = 0;
    // Climbs while x is above the midpoint to the next level, which relies on ascending levels; a
    // value on the midpoint keeps the lower one.
    while (level < 7 && x > (int32_t{OstraIlbcfix_kStateLevels[level]} + OstraIlbcfix_kStateLevels[level + 1]) / 2)
      ++level;
    levels[n] = static_cast<int16_t>(level);
  }
}

void Codebook::Build(const int16_t* mem, int mem_length, int vec_length) {
  memory_length = mem_length;
  vector_length = vec_length;
  // Counts the places where a whole vector fits: 147 samples and 40 per vector give 108. Full
  // subframe vectors get 20 augmented ones on top, and the filtered memory doubles the total, here
  // to 256.
  base_size = mem_length - vec_length + 1;
  half_size = base_size + (vec_length == kSubLength ? 20 : 0);
  // The memory is copied, so the caller may shift its own buffer afterwards, but must then call
  // Build again before using Vector.
  std::memcpy(memory, mem, sizeof(int16_t) * mem_length);
  // The 8-tap filter is centred between its taps 3 and 4.
  for (int n = 0; n < mem_length; ++n) {
    int32_t sum = 0;
    for (int k = 0; k < 8; ++k) {
      const int i = n + k - 4;
      if (i >= 0 && i < mem_length) sum += int32_t{OstraIlbcfix_kCbFilter[k]} * mem[i];
    }
    filtered[n] = Sat16((int64_t{sum} + 2048) >> 12);
  }
}

void Codebook::Vector(int index, int16_t* out) const {
  if (index < 0 || index >= 2 * half_size) {
    // An index beyond this memory's codebook (a damaged or hostile frame).
    std::memset(out, 0, sizeof(int16_t) * vector_length);
    return;
  }
  // The lower half of the indices reads the plain memory, the upper half the filtered one in the
  // same layout.
  const int16_t* buffer = index < half_size ? memory : filtered;
  const int i = index < half_size ? index : index - half_size;
  const int16_t* end = buffer + memory_length;
  if (i < base_size) {
    // Indices count back from the end: 0 is the newest vector_length samples, 1 starts one sample
    // earlier.
    std::memcpy(out, end - (i + vector_length), sizeof(int16_t) * vector_length);
    return;
  }
  // Augmented vector: the last `lag` samples repeated, with a 4-sample join.
  const int lag = i - base_size + 20;
  for (int j = 0; j < vector_length; ++j) {
    if (j < lag - 4) {
      out[j] = end[j - lag];
    } else if (j < lag) {
      // The join fades from the newest four samples to the four that precede the repeated stretch.
      // With lag 20, outputs 0 to 15 are end[-20..-5], 16 to 19 blend end[-4..-1] with
      // end[-24..-21], and 20 to 39 are end[-20..-1].
      const int32_t w = OstraIlbcfix_kAlpha[j - (lag - 4)];
      out[j] = static_cast<int16_t>(((32768 - w) * end[j - lag] + w * end[j - 2 * lag] + 16384) >> 15);
    } else {
      out[j] = end[j - 2 * lag];
    }
  }
}

// The table holds gains relative to scale_q14; at 16384, which is 1.0, the entry comes back
// unchanged. The index is clamped so that it cannot reach into another stage's entries.
int16_t DequantizeGain(int16_t index, int16_t scale_q14, int stage) {
  int i = index;
  if (i < 0) i = 0;
  if (i >= kGainLevels[stage]) i = kGainLevels[stage] - 1;
  return static_cast<int16_t>((int32_t{scale_q14} * OstraIlbcfix_kGain[kGainOffset[stage] + i] + 8192) >> 14);
}

void CodebookConstruct(const Codebook& cb, const int16_t* index, const int16_t* gain_index, int16_t* out) {
  int16_t vectors[kStages][kSubLength];
  int16_t gains[kStages];
  int16_t scale = 16384;
  for (int s = 0; s < kStages; ++s) {
    cb.Vector(index[s], vectors[s]);
    gains[s] = DequantizeGain(gain_index[s], scale, s);
    // Each stage's gain is scaled by the magnitude of the one before, so the stages must be
    // decoded in order. The floor keeps a zero gain from silencing all later stages.
    scale = std::max<int16_t>(static_cast<int16_t>(std::abs(gains[s])), kMinScale);
  }
  for (int n = 0; n < cb.vector_length; ++n) {
    int64_t sum = 8192;
    for (int s = 0; s < kStages; ++s) sum += int64_t{gains[s]} * vectors[s][n];
    out[n] = Sat16(sum >> 14);
  }
}

// Searches greedily: each stage picks the vector that best matches what the earlier stages left
// over, quantizes its gain and subtracts the result before the next stage looks.
void CodebookSearch(const Codebook& cb, const int16_t* target, const int16_t* ranges, int16_t* index,
                    int16_t* gain_index) {
  int16_t t[kSubLength];
  std::memcpy(t, target, sizeof(int16_t) * cb.vector_length);
  int16_t scale = 16384;
  int16_t vec[kSubLength];
  for (int stage = 0; stage < kStages; ++stage) {
    const int range = ranges[stage];
    int best = 0;
    int64_t best_corr = 0, best_energy = 1;
    bool any = false;
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < cb.half_size; ++i) {
        // The range restricts only the plain positions; augmented vectors are tried in every
        // stage, in both halves.
        if (i < cb.base_size && i >= range) continue;
        const int candidate = half * cb.half_size + i;
        cb.Vector(candidate, vec);
        int64_t corr = 0, energy = 0;
        for (int n = 0; n < cb.vector_length; ++n) {
          corr += int64_t{t[n]} * vec[n];
          energy += int64_t{vec[n]} * vec[n];
        }
        if (stage == 0 && corr < 0) corr = 0;  // the first gain is never negative
        if (energy <= 0) continue;
        // corr^2 / energy, compared crosswise; 128-bit so that nothing wraps.
        const __int128 lhs = static_cast<__int128>(corr) * corr * best_energy;
        const __int128 rhs = static_cast<__int128>(best_corr) * best_corr * energy;
        // The first vector with energy is taken even without correlation; after that only a
        // strictly better one wins, so ties keep the lower index.
        if (!any || lhs > rhs) {
          any = true;
          best = candidate;
          best_corr = corr;
          best_energy = energy;
        }
      }
    }
    // The best gain is corr / energy in Q14. If every candidate was silent, index 0 with a wanted
    // gain of 0 remains.
    int64_t gain = any ? (best_corr * 16384) / best_energy : 0;
    if (gain > kMaxGain) gain = kMaxGain;
    if (gain < -kMaxGain) gain = -kMaxGain;
    int chosen = 0;
    int32_t chosen_error = -1;
    for (int g = 0; g < kGainLevels[stage]; ++g) {
      // Compares through DequantizeGain, so the choice is made among exactly the gains that
      // decoding will produce.
      const int32_t error = std::abs(static_cast<int32_t>(gain - DequantizeGain(static_cast<int16_t>(g), scale, stage)));
      if (chosen_error < 0 || error < chosen_error) {
        chosen = g;
        chosen_error = error;
      }
    }
    index[stage] = static_cast<int16_t>(best);
    gain_index[stage] = static_cast<int16_t>(chosen);
    const int16_t quantized = DequantizeGain(static_cast<int16_t>(chosen), scale, stage);
    cb.Vector(best, vec);
    // Subtracting with the quantized gain lets the next stage correct the quantization error too.
    // The scale update must stay equal to the one in CodebookConstruct.
    for (int n = 0; n < cb.vector_length; ++n)
      t[n] = Sat16(int32_t{t[n]} - ((int32_t{quantized} * vec[n] + 8192) >> 14));
    scale = std::max<int16_t>(static_cast<int16_t>(std::abs(quantized)), kMinScale);
  }
}

// With a target this encodes, filling the indices in p; with a null target it decodes the indices
// already there. Either way decoded is built from those indices alone, so both ends hold the same
// memory at each step.
void WalkResidual(FrameParameters* p, const ModeParameters& m, const int16_t filters[kMaxSubframes][kLpcOrder + 1],
                  const int16_t* target, int16_t* decoded) {
  const int start = p->start;  // 1-based, checked by the caller
  const int block_start = (start - 1) * kSubLength;
  const int state_length = m.state_short_length;
  const int remainder = kStateLength - state_length;
  // The start block spans two subframes; the coded state lies at its beginning or its end, and the
  // remainder fills the other side.
  const int state_pos = block_start + (p->state_first ? 0 : remainder);
  std::memset(decoded, 0, sizeof(int16_t) * m.block_length);

  if (target) StateSearch(target + state_pos, filters[start - 1], state_length, &p->scale_index, p->state);
  StateConstruct(p->scale_index, p->state, filters[start - 1], decoded + state_pos, state_length);

  Codebook cb;
  int16_t mem[kCbMemory];
  int16_t part_target[kSubLength];
  int16_t vec[kSubLength];
  int part = 0;
  // part numbers the coded pieces and selects their three indices and gains, so the order of the
  // calls below fixes the frame's layout.
  auto code_part = [&](int mem_length, int vec_length) {
    cb.Build(mem, mem_length, vec_length);
    if (target) {
      // Stages 2 and 3 of the part after the start block search a narrower
      // range, so that their indices fit 7 bits (see the index conversion).
      CodebookSearch(cb, part_target, OstraIlbcfix_kSearchRange[part], p->cb + 3 * part, p->gain + 3 * part);
    }
    CodebookConstruct(cb, p->cb + 3 * part, p->gain + 3 * part, vec);
    ++part;
  };

  // The rest of the start block, forward after the state or backward before it.
  std::memset(mem, 0, sizeof(mem));
  if (p->state_first) {
    std::memcpy(mem + kCbMemoryStart - state_length, decoded + state_pos, sizeof(int16_t) * state_length);
    if (target) std::memcpy(part_target, target + state_pos + state_length, sizeof(int16_t) * remainder);
    code_part(kCbMemoryStart, remainder);
    std::memcpy(decoded + state_pos + state_length, vec, sizeof(int16_t) * remainder);
  } else {
    // Memory and target are mirrored in time, so the same forward prediction extends the signal
    // backwards; the first sample coded is the one just before the state.
    for (int k = 0; k < state_length; ++k)
      mem[kCbMemoryStart - state_length + k] = decoded[state_pos + state_length - 1 - k];
    if (target)
      for (int k = 0; k < remainder; ++k) part_target[k] = target[block_start + remainder - 1 - k];
    code_part(kCbMemoryStart, remainder);
    for (int k = 0; k < remainder; ++k) decoded[block_start + remainder - 1 - k] = vec[k];
  }

  // Later subframes forward in time.
  const int forward = m.subframes - start - 1;
  if (forward > 0) {
    std::memset(mem, 0, sizeof(mem));
    std::memcpy(mem + kCbMemory - kStateLength, decoded + block_start, sizeof(int16_t) * kStateLength);
    for (int s = 0; s < forward; ++s) {
      const int pos = (start + 1 + s) * kSubLength;
      if (target) std::memcpy(part_target, target + pos, sizeof(part_target));
      code_part(kCbMemory, kSubLength);
      std::memcpy(decoded + pos, vec, sizeof(vec));
      // Drops the oldest subframe and appends the one just decoded, so the next search can use it;
      // memmove is needed because the ranges overlap.
      std::memmove(mem, mem + kSubLength, sizeof(int16_t) * (kCbMemory - kSubLength));
      std::memcpy(mem + kCbMemory - kSubLength, vec, sizeof(vec));
    }
  }

  // Earlier subframes backward in time.
  const int backward = start - 1;
  if (backward > 0) {
    std::memset(mem, 0, sizeof(mem));
    // The later subframes are already decoded here, so everything from block_start to the end of
    // the block can serve as memory. This is why the forward pass must run first.
    const int available = std::min(kCbMemory, m.block_length - block_start);
    for (int k = 0; k < available; ++k) mem[kCbMemory - 1 - k] = decoded[block_start + k];
    for (int s = 0; s < backward; ++s) {
      const int pos = (start - 2 - s) * kSubLength;
      if (target)
        for (int k = 0; k < kSubLength; ++k) part_target[k] = target[pos + kSubLength - 1 - k];
      code_part(kCbMemory, kSubLength);
      for (int k = 0; k < kSubLength; ++k) decoded[pos + kSubLength - 1 - k] = vec[k];
      std::memmove(mem, mem + kSubLength, sizeof(int16_t) * (kCbMemory - kSubLength));
      std::memcpy(mem + kCbMemory - kSubLength, vec, sizeof(vec));
    }
  }
}

}  // namespace ostra_ilbc
