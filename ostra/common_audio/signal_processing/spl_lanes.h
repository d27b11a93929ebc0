// The signal processing library's hottest filters in two writings: the
// portable one, and one that runs independent filters (the branches of a
// by-two converter, the two chains of the band splitter) or the products of
// one output (the polyphase kernels) side by side in register lanes, built
// for AVX2. Both give the same words; the public functions take the lanes
// where the processor has AVX2 (OstraSpl_CpuHasAVX2, omx_fft.h). Internal to
// the library (and its tests).
#pragma once

#include <cstdint>

// The by-two converters (spl_resample_by2.cc, spl_resample_by2_avx2.cc).
void OstraSpl_DownsampleBy2Portable(const int16_t* in, int len, int16_t* out, int32_t* filtState);
void OstraSpl_UpsampleBy2Portable(const int16_t* in, int len, int16_t* out, int32_t* filtState);
void OstraSpl_DownBy2IntToShortPortable(int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_UpBy2ShortToIntPortable(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_UpBy2IntToShortPortable(const int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_LPBy2ShortToIntPortable(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_LPBy2IntToIntPortable(const int32_t* in, int32_t len, int32_t* out, int32_t* state);

// Only to be called where OstraSpl_CpuHasAVX2() holds.
void OstraSpl_DownsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState);
void OstraSpl_UpsampleBy2AVX2(const int16_t* in, int len, int16_t* out, int32_t* filtState);
void OstraSpl_DownBy2IntToShortAVX2(int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_UpBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_UpBy2IntToShortAVX2(const int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_LPBy2ShortToIntAVX2(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_LPBy2IntToIntAVX2(const int32_t* in, int32_t len, int32_t* out, int32_t* state);

// The 3:2 and 4:3 polyphase kernels (spl_resample_fractional.cc,
// spl_resample_fractional_avx2.cc).
void OstraSpl_Resample48khzTo32khzPortable(const int32_t* In, int32_t* Out, int32_t K);
void OstraSpl_Resample32khzTo24khzPortable(const int32_t* In, int32_t* Out, int32_t K);

// Only to be called where OstraSpl_CpuHasAVX2() holds.
void OstraSpl_Resample48khzTo32khzAVX2(const int32_t* In, int32_t* Out, int32_t K);
void OstraSpl_Resample32khzTo24khzAVX2(const int32_t* In, int32_t* Out, int32_t K);

// The band splitter's analysis and synthesis (spl_splitting_filter.cc,
// spl_splitting_filter_avx2.cc).
void OstraSpl_AnalysisQMFPortable(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                                  int32_t* filter_state2);
void OstraSpl_SynthesisQMFPortable(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                                   int32_t* filter_state1, int32_t* filter_state2);
// Only to be called where OstraSpl_CpuHasAVX2() holds.
void OstraSpl_AnalysisQMFAVX2(const int16_t* in_data, int16_t* low_band, int16_t* high_band, int32_t* filter_state1,
                              int32_t* filter_state2);
void OstraSpl_SynthesisQMFAVX2(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                               int32_t* filter_state1, int32_t* filter_state2);
