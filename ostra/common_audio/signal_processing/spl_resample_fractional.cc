// Polyphase kernels for the fractional ratios 3:2, 4:3, 11:8 and 16:11 (Q15
// coefficients, 32-bit samples), and the converters composed from them. The
// 3:2 and 4:3 kernels also have a writing in AVX2 lanes
// (spl_resample_fractional_avx2.cc), taken where the processor has it.
#include <cstring>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/signal_processing/spl_lanes.h"

namespace {

// The product and sum are formed in 64 bits, where a 16-bit by 32-bit product cannot overflow, and
// only the result is reduced to 32 bits.
inline int32_t Mac(int32_t acc, int16_t c, int32_t x) { return OstraSpl_Wrap32(int64_t{acc} + int64_t{c} * x); }

}  // namespace

// Each step turns 3 samples into 2 but reads 9 (In[0] to In[8]), so K steps need 3K + 6 input
// samples. The second output uses the same coefficients in reverse order, one sample later.
// Results keep the Q15 scale of the coefficients.
void OstraSpl_Resample48khzTo32khzPortable(const int32_t* In, int32_t* Out, int32_t K) {
  const int16_t* c = OstraSpl_kCoefficients48To32;
  for (int32_t m = 0; m < K; ++m) {
    // Half a Q15 unit, so that a later shift right by 15 rounds instead of truncating.
    int32_t first = 1 << 14, second = 1 << 14;
    for (int k = 0; k < 8; ++k) {
      first = Mac(first, c[k], In[k]);
      second = Mac(second, c[7 - k], In[k + 1]);
    }
    Out[0] = first;
    Out[1] = second;
    In += 3;
    Out += 2;
  }
}

// Three outputs per 4 inputs, one coefficient row each, every row starting one sample later. The
// last row reaches In[9], so K steps read 4K + 6 samples.
void OstraSpl_Resample32khzTo24khzPortable(const int32_t* In, int32_t* Out, int32_t K) {
  for (int32_t m = 0; m < K; ++m) {
    for (int row = 0; row < 3; ++row) {
      int32_t acc = 1 << 14;
      for (int k = 0; k < 8; ++k) acc = Mac(acc, OstraSpl_kCoefficients32To24[row][k], In[row + k]);
      Out[row] = acc;
    }
    In += 4;
    Out += 3;
  }
}

namespace {

bool UseLanes() {
  // The processor is queried on the first call only; later calls reuse the answer.
  static const bool lanes = OstraSpl_CpuHasAVX2();
  return lanes;
}

}  // namespace

void OstraSpl_Resample48khzTo32khz(const int32_t* In, int32_t* Out, int32_t K) {
  if (UseLanes()) return OstraSpl_Resample48khzTo32khzAVX2(In, Out, K);
  OstraSpl_Resample48khzTo32khzPortable(In, Out, K);
}

void OstraSpl_Resample32khzTo24khz(const int32_t* In, int32_t* Out, int32_t K) {
  if (UseLanes()) return OstraSpl_Resample32khzTo24khzAVX2(In, Out, K);
  OstraSpl_Resample32khzTo24khzPortable(In, Out, K);
}

// Two outputs from one coefficient row: in1 is read upwards and in2 downwards, which serves output
// positions that mirror each other. Both windows are 9 samples long, in2 pointing at the highest
// one.
void OstraSpl_DotProdIntToInt(const int32_t* in1, const int32_t* in2, const int16_t* coef, int32_t* out1,
                              int32_t* out2) {
  int32_t first = 1 << 14, second = 1 << 14;
  for (int k = 0; k < 9; ++k) {
    first = Mac(first, coef[k], in1[k]);
    second = Mac(second, coef[k], in2[-k]);
  }
  *out1 = first;
  *out2 = second;
}

void OstraSpl_DotProdIntToShort(const int32_t* in1, const int32_t* in2, const int16_t* coef, int16_t* out1,
                                int16_t* out2) {
  int32_t first, second;
  OstraSpl_DotProdIntToInt(in1, in2, coef, &first, &second);
  *out1 = OstraSpl_SatW32ToW16(first >> 15);
  *out2 = OstraSpl_SatW32ToW16(second >> 15);
}

// Outputs lie 11/8 of a sample apart, starting on In[3]. Out[1] falls at 3 + 1.375 = 4.375 and
// Out[7] at 12.625, mirrored about 8.5, so they share a row; likewise 2 with 6 and 3 with 5.
// Out[4] falls on 8.5 itself and has its own row. A step consumes 11 samples but reads up to
// In[17].
void OstraSpl_Resample44khzTo32khz(const int32_t* In, int32_t* Out, int32_t K) {
  const auto& rows = OstraSpl_kCoefficients44To32;
  for (int32_t m = 0; m < K; ++m) {
    // This output coincides with an input sample, so it is only scaled to Q15 with the same
    // rounding offset as the others.
    Out[0] = OstraSpl_Wrap32(int64_t{In[3]} * 32768 + 16384);
    OstraSpl_DotProdIntToInt(In + 0, In + 17, rows[0], Out + 1, Out + 7);
    OstraSpl_DotProdIntToInt(In + 2, In + 15, rows[1], Out + 2, Out + 6);
    OstraSpl_DotProdIntToInt(In + 3, In + 14, rows[2], Out + 3, Out + 5);
    int32_t middle = 1 << 14;
    for (int k = 0; k < 9; ++k) middle = Mac(middle, rows[3][k], In[5 + k]);
    Out[4] = middle;
    In += 11;
    Out += 8;
  }
}

namespace {

// Start of the upward window, start of the downward window, and the outputs they yield. The starts
// add up to 22 and the outputs to 11, since outputs k and 11 - k mirror each other about In[11].
constexpr int kPairs32To22[5][4] = {{0, 22, 1, 10}, {2, 20, 2, 9}, {3, 19, 3, 8}, {5, 17, 4, 7}, {6, 16, 5, 6}};

}  // namespace

void OstraSpl_Resample32khzTo22khzIntToInt(const int32_t* In, int32_t* Out, int32_t K) {
  for (int32_t m = 0; m < K; ++m) {
    Out[0] = OstraSpl_Wrap32(int64_t{In[3]} * 32768 + 16384);
    for (int p = 0; p < 5; ++p) {
      const int* pair = kPairs32To22[p];
      OstraSpl_DotProdIntToInt(In + pair[0], In + pair[1], OstraSpl_kCoefficients32To22[p], Out + pair[2],
                               Out + pair[3]);
    }
    In += 16;
    Out += 11;
  }
}

void OstraSpl_Resample32khzTo22khzIntToShort(const int32_t* In, int16_t* Out, int32_t K) {
  for (int32_t m = 0; m < K; ++m) {
    // Same value as the Q15 form shifted back by 15, without the detour.
    Out[0] = OstraSpl_SatW32ToW16(In[3]);
    for (int p = 0; p < 5; ++p) {
      const int* pair = kPairs32To22[p];
      OstraSpl_DotProdIntToShort(In + pair[0], In + pair[1], OstraSpl_kCoefficients32To22[p], Out + pair[2],
                                 Out + pair[3]);
    }
    In += 16;
    Out += 11;
  }
}

// --- Composed converters ----------------------------------------------------
// Each polyphase kernel looks 8 samples back, so the work buffer gets the
// previous block's tail copied in just before the new samples, and this
// block's tail is stored for the next call.

namespace {

// The saved tail must be copied out before it is overwritten. block_end points one past the newest
// sample, and the block must hold at least 8.
inline void SwapHistory(int32_t* work_history, int32_t* saved, const int32_t* block_end) {
  std::memcpy(work_history, saved, 8 * sizeof(int32_t));
  std::memcpy(saved, block_end - 8, 8 * sizeof(int32_t));
}

}  // namespace

void OstraSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out, OstraSpl_State48khzTo16khz* state,
                                   int32_t* tmpmem) {
  // 480 samples are low-passed, become 320, then 160. New samples start at word 16 and history at
  // word 8, so tmpmem needs 496 words. The kernel writes from word 0 over its own input: the
  // 8-word lead and the smaller output keep writes behind the samples still to be read.
  OstraSpl_LPBy2ShortToInt(in, 480, tmpmem + 16, state->S_48_48);
  SwapHistory(tmpmem + 8, state->S_48_32, tmpmem + 16 + 480);
  OstraSpl_Resample48khzTo32khz(tmpmem + 8, tmpmem, 160);
  OstraSpl_DownBy2IntToShort(tmpmem, 320, out, state->S_32_16);
}

// Must run before the first conversion, which reads the state; zeros then stand in for the
// preceding samples.
void OstraSpl_ResetResample48khzTo16khz(OstraSpl_State48khzTo16khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out, OstraSpl_State16khzTo48khz* state,
                                   int32_t* tmpmem) {
  // 160 samples become 320, then 240, then 480, with the same buffer layout.
  OstraSpl_UpBy2ShortToInt(in, 160, tmpmem + 16, state->S_16_32);
  SwapHistory(tmpmem + 8, state->S_32_24, tmpmem + 16 + 320);
  OstraSpl_Resample32khzTo24khz(tmpmem + 8, tmpmem, 80);
  OstraSpl_UpBy2IntToShort(tmpmem, 240, out, state->S_24_48);
}

void OstraSpl_ResetResample16khzTo48khz(OstraSpl_State16khzTo48khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample48khzTo8khz(const int16_t* in, int16_t* out, OstraSpl_State48khzTo8khz* state,
                                  int32_t* tmpmem) {
  // The 240 halved samples go to words 256 to 495, just past the low-pass output in words 16 to
  // 255, so the two do not overlap.
  OstraSpl_DownBy2ShortToInt(in, 480, tmpmem + 256, state->S_48_24);
  OstraSpl_LPBy2IntToInt(tmpmem + 256, 240, tmpmem + 16, state->S_24_24);
  SwapHistory(tmpmem + 8, state->S_24_16, tmpmem + 16 + 240);
  OstraSpl_Resample48khzTo32khz(tmpmem + 8, tmpmem, 80);
  OstraSpl_DownBy2IntToShort(tmpmem, 160, out, state->S_16_8);
}

void OstraSpl_ResetResample48khzTo8khz(OstraSpl_State48khzTo8khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out, OstraSpl_State22khzTo16khz* state,
                                   int32_t* tmpmem) {
  // Five passes of 44 samples, each going 44, 88, 64, 32, give 220 in and 160 out. The state
  // carries over between passes exactly as between calls.
  for (int k = 0; k < 5; ++k) {
    OstraSpl_UpBy2ShortToInt(in, 44, tmpmem + 16, state->S_22_44);
    SwapHistory(tmpmem + 8, state->S_44_32, tmpmem + 16 + 88);
    OstraSpl_Resample44khzTo32khz(tmpmem + 8, tmpmem, 8);
    OstraSpl_DownBy2IntToShort(tmpmem, 64, out, state->S_32_16);
    in += 44;
    out += 32;
  }
}

void OstraSpl_ResetResample22khzTo16khz(OstraSpl_State22khzTo16khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out, OstraSpl_State16khzTo22khz* state,
                                   int32_t* tmpmem) {
  for (int k = 0; k < 4; ++k) {
    // The kernel writes straight to out, so no lead is needed and history sits at word 0.
    OstraSpl_UpBy2ShortToInt(in, 40, tmpmem + 8, state->S_16_32);
    SwapHistory(tmpmem, state->S_32_22, tmpmem + 8 + 80);
    OstraSpl_Resample32khzTo22khzIntToShort(tmpmem, out, 5);
    in += 40;
    out += 55;
  }
}

void OstraSpl_ResetResample16khzTo22khz(OstraSpl_State16khzTo22khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out, OstraSpl_State22khzTo8khz* state,
                                  int32_t* tmpmem) {
  // Two passes of 110 samples, each going 110, 80, 40.
  for (int k = 0; k < 2; ++k) {
    OstraSpl_LPBy2ShortToInt(in, 110, tmpmem + 16, state->S_22_22);
    SwapHistory(tmpmem + 8, state->S_22_16, tmpmem + 16 + 110);
    OstraSpl_Resample44khzTo32khz(tmpmem + 8, tmpmem, 10);
    OstraSpl_DownBy2IntToShort(tmpmem, 80, out, state->S_16_8);
    in += 110;
    out += 40;
  }
}

void OstraSpl_ResetResample22khzTo8khz(OstraSpl_State22khzTo8khz* state) { std::memset(state, 0, sizeof(*state)); }

void OstraSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out, OstraSpl_State8khzTo22khz* state,
                                  int32_t* tmpmem) {
  for (int k = 0; k < 2; ++k) {
    // The lead is 10 words here because a step writes 11 outputs. Out[10] lands on In[0], which is
    // harmless: the first pair has read it before storing, and later pairs start at In[2] or
    // above.
    OstraSpl_UpBy2ShortToInt(in, 40, tmpmem + 18, state->S_8_16);
    SwapHistory(tmpmem + 10, state->S_16_11, tmpmem + 18 + 80);
    OstraSpl_Resample32khzTo22khzIntToInt(tmpmem + 10, tmpmem, 5);
    OstraSpl_UpBy2IntToShort(tmpmem, 55, out, state->S_11_22);
    in += 40;
    out += 110;
  }
}

void OstraSpl_ResetResample8khzTo22khz(OstraSpl_State8khzTo22khz* state) { std::memset(state, 0, sizeof(*state)); }
