// All-pole and moving-average filters, decimation, random numbers and the
// Hann window.
#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

// Filters with Q12 coefficients, a seeded random generator and a table-driven window. The first
// filter keeps its history in caller-owned state arrays and carries the rounding remainder of each
// output as a low part. The fast recursive and moving-average filters instead index backwards from
// the current sample, so earlier samples must sit in memory just before the buffer. The random
// routines store the advanced seed back, so calls sharing a seed continue one sequence.
int OstraSpl_FilterAR(const int16_t* a, int a_length, const int16_t* x, int x_length, int16_t* state,
                      int state_length, int16_t* state_low, int state_low_length, int16_t* filtered,
                      int16_t* filtered_low, int /*filtered_low_length*/) {
  for (int i = 0; i < x_length; ++i) {
    // Scaling by 4096 lines the input up with the Q12 products. The loops start at j = 1, so a[0]
    // is not read and counts as 1.0.
    int64_t o = int64_t{x[i]} * 4096;
    int64_t o_low = 0;
    const int stop = i < a_length ? i + 1 : a_length;
    for (int j = 1; j < stop; ++j) {
      o -= int64_t{a[j]} * filtered[i - j];
      o_low -= int64_t{a[j]} * filtered_low[i - j];
    }
    // Terms that reach back before this block come from the state, whose last entry is the most
    // recent output.
    for (int j = i + 1; j < a_length; ++j) {
      o -= int64_t{a[j]} * state[state_length - j + i];
      o_low -= int64_t{a[j]} * state_low[state_low_length - j + i];
    }
    int32_t out = OstraSpl_Wrap32(o);
    out = OstraSpl_AddWrap32(out, OstraSpl_Wrap32(o_low) >> 12);
    filtered[i] = OstraSpl_Wrap16(OstraSpl_AddWrap32(out, 2048) >> 12);
    // The low part is what rounding left over, from -2048 to 2047. For out = 10000 the output is 2
    // and the low part is 10000 - 8192 = 1808.
    filtered_low[i] = OstraSpl_Wrap16(OstraSpl_SubWrap32(out, int32_t{filtered[i]} * 4096));
  }

  // Keep the latest outputs as the next call's history, high and low parts alike.
  if (x_length >= state_length) {
    OstraSpl_CopyFromEndW16(filtered, static_cast<int16_t>(x_length), static_cast<int16_t>(a_length - 1), state);
    OstraSpl_CopyFromEndW16(filtered_low, static_cast<int16_t>(x_length), static_cast<int16_t>(a_length - 1),
                            state_low);
  } else {
    // A block shorter than the history moves the old entries down before appending the new ones.
    // Copying upwards is sound because each source lies ahead of its destination.
    for (int i = 0; i < state_length - x_length; ++i) {
      state[i] = state[i + x_length];
      state_low[i] = state_low[i + x_length];
    }
    for (int i = 0; i < x_length; ++i) {
      state[state_length - x_length + i] = filtered[i];
      state_low[state_length - x_length + i] = filtered_low[i];
    }
  }
  return x_length;
}

void OstraSpl_FilterARFastQ12(const int16_t* data_in, int16_t* data_out, const int16_t* coefficients,
                              int coefficients_length, int data_length) {
  for (int i = 0; i < data_length; ++i) {
    int32_t sum = int32_t{coefficients[0]} * data_in[i];
    // Reads data_out at negative indices for the first samples, so the previous
    // coefficients_length - 1 outputs must precede the buffer. The saturated output is what feeds
    // back.
    for (int j = coefficients_length - 1; j > 0; --j)
      sum = OstraSpl_SubWrap32(sum, int32_t{coefficients[j]} * data_out[i - j]);
    data_out[i] = OstraSpl_SatW32ToW16(OstraSpl_AddWrap32(sum, 2048) >> 12);
  }
}

void OstraSpl_FilterMAFastQ12(const int16_t* in_ptr, int16_t* out_ptr, const int16_t* B, int16_t B_length,
                              int16_t length) {
  for (int i = 0; i < length; ++i) {
    int32_t sum = 0;
    for (int j = 0; j < B_length; ++j) sum = OstraSpl_AddWrap32(sum, int32_t{B[j]} * in_ptr[i - j]);
    // 134215679 is 32767 * 4096 + 2047, the largest sum that still rounds to 32767. Testing before
    // adding 2048 also keeps that addition from overflowing.
    if (sum > 134215679) {
      out_ptr[i] = 32767;
    } else if (sum < -134217728) {
      out_ptr[i] = -32768;
    } else {
      out_ptr[i] = static_cast<int16_t>((sum + 2048) >> 12);
    }
  }
}

int OstraSpl_DownsampleFastC(const int16_t* data_in, int data_in_length, int16_t* data_out,
                             int data_out_length, const int16_t* coefficients, int coefficients_length,
                             int factor, int delay) {
  if (data_out_length < 1 || coefficients_length < 1) return -1;
  // One past the last input index used, in 64 bits so the product cannot overflow. Delay 3, factor
  // 2 and 10 outputs need 3 + 18 + 1 = 22 samples.
  const int64_t end = int64_t{delay} + int64_t{factor} * (data_out_length - 1) + 1;
  if (data_in_length < end) return -1;
  for (int k = 0; k < data_out_length; ++k) {
    const int i = delay + k * factor;
    // Starting at 2048 rounds the later shift by 12 to nearest.
    int32_t sum = 2048;
    for (int j = 0; j < coefficients_length; ++j)
      sum = OstraSpl_AddWrap32(sum, int32_t{coefficients[j]} * data_in[i - j]);
    data_out[k] = OstraSpl_SatW32ToW16(sum >> 12);
  }
  return 0;
}

int16_t OstraSpl_RandN(uint32_t* seed) {
  *seed = (*seed * 69069u + 1u) & 0x7FFFFFFFu;
  // The seed has 31 bits, so the shift leaves an index from 0 to 255.
  return OstraSpl_kRandNTable[*seed >> 23];
}

int16_t OstraSpl_RandUArray(int16_t* vector, int16_t vector_length, uint32_t* seed) {
  for (int i = 0; i < vector_length; ++i) {
    *seed = (*seed * 69069u + 1u) & 0x7FFFFFFFu;
    vector[i] = static_cast<int16_t>(*seed >> 16);
  }
  return vector_length;
}

void OstraSpl_GetHanningWindow(int16_t* window, int16_t size) {
  if (size <= 0) return;
  // The step is 2^30 / size, so the index climbs to about 2^30 over the window and its top bits
  // select one of 256 entries. For size 256 the step is exactly one entry, and the half-entry
  // start offset yields entries 0 to 255.
  const int32_t factor = OstraSpl_DivW32W16(0x40000000, size);
  int32_t index = size <= 512 ? -0x200000 : -0x100000;
  for (int j = 0; j < size; ++j) {
    index += factor;
    int entry = index >> 22;
    // Long windows start below zero and may end a step past the table.
    if (entry < 0) entry = 0;
    if (entry > 255) entry = 255;
    window[j] = OstraSpl_kHanningTable[entry];
  }
}
