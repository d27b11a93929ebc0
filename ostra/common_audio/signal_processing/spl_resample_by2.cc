// Halving and doubling of the sample rate by two branches of allpass sections:
// the 16-bit forms (DownsampleBy2, UpsampleBy2) and the forms with 32-bit
// intermediates that the composed converters chain. Each also has a writing
// in lanes (spl_resample_by2_avx2.cc), taken where the processor has AVX2.
#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/common_audio/signal_processing/spl_lanes.h"

namespace {

// One allpass section in Q16: y = s_in + (u - s_out) * c.
inline int32_t Section16(int32_t u, int32_t s_in, int32_t s_out, uint16_t c) {
  return OstraSpl_Wrap32(int64_t{s_in} + ((int64_t{u} - s_out) * c >> 16));
}

// Three sections over a branch state (input, first output, second output, last output).
inline int32_t Branch16(int32_t u, int32_t* s, const uint16_t* c) {
  const int32_t y1 = Section16(u, s[0], s[1], c[0]);
  s[0] = u;
  const int32_t y2 = Section16(y1, s[1], s[2], c[1]);
  s[1] = y1;
  s[3] = Section16(y2, s[2], s[3], c[2]);
  s[2] = y2;
  return s[3];
}

// Three sections in Q14; the first rounds, the others truncate towards zero.
inline int32_t Branch14(int32_t u, int32_t* s, const int16_t* c) {
  int32_t d = OstraSpl_Wrap32((int64_t{u} - s[1] + (1 << 13)) >> 14);
  const int32_t y1 = OstraSpl_Wrap32(int64_t{s[0]} + int64_t{d} * c[0]);
  s[0] = u;
  d = OstraSpl_Wrap32((int64_t{y1} - s[2]) >> 14);
  if (d < 0) d += 1;
  const int32_t y2 = OstraSpl_Wrap32(int64_t{s[1]} + int64_t{d} * c[1]);
  s[1] = y1;
  d = OstraSpl_Wrap32((int64_t{y2} - s[3]) >> 14);
  if (d < 0) d += 1;
  s[3] = OstraSpl_Wrap32(int64_t{s[2]} + int64_t{d} * c[2]);
  s[2] = y2;
  return s[3];
}

inline int32_t ShortToQ15(int16_t x) { return (int32_t{x} << 15) + (1 << 14); }

const uint16_t* const kBranch1 = OstraSpl_kResampleAllpass1;
const uint16_t* const kBranch2 = OstraSpl_kResampleAllpass2;
const int16_t* const kBranchA = OstraSpl_kResampleAllpassA;
const int16_t* const kBranchB = OstraSpl_kResampleAllpassB;

}  // namespace

void OstraSpl_DownsampleBy2Portable(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  for (int i = 0; i < len / 2; ++i) {
    const int32_t y1 = Branch16(int32_t{in[2 * i]} * 1024, filtState, kBranch1);
    const int32_t y2 = Branch16(int32_t{in[2 * i + 1]} * 1024, filtState + 4, kBranch2);
    out[i] = OstraSpl_SatW64ToW16((int64_t{y1} + y2 + 1024) >> 11);
  }
}

void OstraSpl_UpsampleBy2Portable(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  for (int i = 0; i < len; ++i) {
    const int32_t u = int32_t{in[i]} * 1024;
    const int32_t y2 = Branch16(u, filtState, kBranch2);
    out[2 * i] = OstraSpl_SatW64ToW16((int64_t{y2} + 512) >> 10);
    const int32_t y1 = Branch16(u, filtState + 4, kBranch1);
    out[2 * i + 1] = OstraSpl_SatW64ToW16((int64_t{y1} + 512) >> 10);
  }
}

void OstraSpl_DownBy2IntToShortPortable(int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  const int32_t half = len >> 1;
  // Each branch writes its halved output back in place of its inputs.
  for (int32_t i = 0; i < half; ++i) in[2 * i] = Branch14(in[2 * i], state, kBranchA) >> 1;
  for (int32_t i = 0; i < half; ++i) in[2 * i + 1] = Branch14(in[2 * i + 1], state + 4, kBranchB) >> 1;
  for (int32_t i = 0; i < half; ++i)
    out[i] = OstraSpl_SatW64ToW16((int64_t{in[2 * i]} + in[2 * i + 1]) >> 15);
}

void OstraSpl_DownBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  const int32_t half = len >> 1;
  for (int32_t i = 0; i < half; ++i) out[i] = Branch14(ShortToQ15(in[2 * i]), state, kBranchA) >> 1;
  for (int32_t i = 0; i < half; ++i)
    out[i] = OstraSpl_AddWrap32(out[i], Branch14(ShortToQ15(in[2 * i + 1]), state + 4, kBranchB) >> 1);
}

void OstraSpl_UpBy2ShortToIntPortable(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  for (int32_t i = 0; i < len; ++i) out[2 * i] = Branch14(ShortToQ15(in[i]), state + 4, kBranchB) >> 15;
  for (int32_t i = 0; i < len; ++i) out[2 * i + 1] = Branch14(ShortToQ15(in[i]), state, kBranchA) >> 15;
}

void OstraSpl_UpBy2IntToShortPortable(const int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  for (int32_t i = 0; i < len; ++i) out[2 * i] = OstraSpl_SatW32ToW16(Branch14(in[i], state + 4, kBranchB) >> 15);
  for (int32_t i = 0; i < len; ++i) out[2 * i + 1] = OstraSpl_SatW32ToW16(Branch14(in[i], state, kBranchA) >> 15);
}

namespace {

// Half-band low-pass at the input rate, four branches. Output 2i mixes branch A
// fed with the previous odd sample (word 12, which the fourth branch leaves
// holding the last odd sample it saw) and branch B fed with sample 2i; output
// 2i+1 mixes branch A on sample 2i and branch B on sample 2i+1.
template <typename Sample, typename ToQ15>
void LowPassBy2(const Sample* in, int32_t len, int32_t* out, int32_t* state, ToQ15 toQ15) {
  const int32_t half = len >> 1;
  int32_t delayed = state[12];
  for (int32_t i = 0; i < half; ++i) {
    out[2 * i] = Branch14(delayed, state, kBranchA) >> 1;
    delayed = toQ15(in[2 * i + 1]);
  }
  for (int32_t i = 0; i < half; ++i) {
    const int32_t b = Branch14(toQ15(in[2 * i]), state + 4, kBranchB) >> 1;
    out[2 * i] = OstraSpl_Wrap32((int64_t{out[2 * i]} + b) >> 15);
  }
  for (int32_t i = 0; i < half; ++i) out[2 * i + 1] = Branch14(toQ15(in[2 * i]), state + 8, kBranchA) >> 1;
  for (int32_t i = 0; i < half; ++i) {
    const int32_t b = Branch14(toQ15(in[2 * i + 1]), state + 12, kBranchB) >> 1;
    out[2 * i + 1] = OstraSpl_Wrap32((int64_t{out[2 * i + 1]} + b) >> 15);
  }
}

}  // namespace

void OstraSpl_LPBy2ShortToIntPortable(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  LowPassBy2(in, len, out, state, [](int16_t x) { return ShortToQ15(x); });
}

void OstraSpl_LPBy2IntToIntPortable(const int32_t* in, int32_t len, int32_t* out, int32_t* state) {
  LowPassBy2(in, len, out, state, [](int32_t x) { return x; });
}

namespace {

bool UseLanes() {
  static const bool lanes = OstraSpl_CpuHasAVX2();
  return lanes;
}

}  // namespace

void OstraSpl_DownsampleBy2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  if (UseLanes()) return OstraSpl_DownsampleBy2AVX2(in, len, out, filtState);
  OstraSpl_DownsampleBy2Portable(in, len, out, filtState);
}

void OstraSpl_UpsampleBy2(const int16_t* in, int len, int16_t* out, int32_t* filtState) {
  if (UseLanes()) return OstraSpl_UpsampleBy2AVX2(in, len, out, filtState);
  OstraSpl_UpsampleBy2Portable(in, len, out, filtState);
}

void OstraSpl_DownBy2IntToShort(int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  if (UseLanes()) return OstraSpl_DownBy2IntToShortAVX2(in, len, out, state);
  OstraSpl_DownBy2IntToShortPortable(in, len, out, state);
}

void OstraSpl_UpBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  if (UseLanes()) return OstraSpl_UpBy2ShortToIntAVX2(in, len, out, state);
  OstraSpl_UpBy2ShortToIntPortable(in, len, out, state);
}

void OstraSpl_UpBy2IntToShort(const int32_t* in, int32_t len, int16_t* out, int32_t* state) {
  if (UseLanes()) return OstraSpl_UpBy2IntToShortAVX2(in, len, out, state);
  OstraSpl_UpBy2IntToShortPortable(in, len, out, state);
}

void OstraSpl_LPBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state) {
  if (UseLanes()) return OstraSpl_LPBy2ShortToIntAVX2(in, len, out, state);
  OstraSpl_LPBy2ShortToIntPortable(in, len, out, state);
}

void OstraSpl_LPBy2IntToInt(const int32_t* in, int32_t len, int32_t* out, int32_t* state) {
  if (UseLanes()) return OstraSpl_LPBy2IntToIntAVX2(in, len, out, state);
  OstraSpl_LPBy2IntToIntPortable(in, len, out, state);
}
