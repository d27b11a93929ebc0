// Complex FFT on 16-bit fixed-point data with a caller-chosen power-of-two
// scaling (or, for the inverse, scaling chosen stage by stage). A transform
// plan (OstraSpl_OmxFFTSpec) is built once per order in caller memory and is
// then only read, apart from its work buffer: one plan serves one transform
// at a time.
#pragma once

#include <cstdint>

// The plan record at the start of the caller's memory. The tables
// that follow it are addressed by byte offsets from the record rather than by
// pointers, so the record keeps its 16 bytes (and the reported sizes hold) on
// 64-bit hosts too. An offset of 0 means "none".
struct OstraSpl_OmxFFTSpec {
  int32_t n;             // number of complex points
  uint32_t bit_reverse;  // always 0: the stages sort themselves
  uint32_t twiddle;      // offset of the twiddle table
  uint32_t buffer;       // offset of the work buffer
};

// Bytes of caller memory (4-byte aligned) a plan of this order needs.
int OstraSpl_OmxFFTGetBufSize(int order, int32_t* size);
int OstraSpl_OmxFFTInit(OstraSpl_OmxFFTSpec* spec, int order);
// src and dst hold n interleaved (real, imaginary) pairs and may be the same.
int OstraSpl_OmxFFTForward(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);
// Returns the number of halvings applied by automatic scaling (scaleFactor 0,
// order 4 or more), else 0.
int OstraSpl_OmxFFTInverse(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);

// The same transforms on SSE2 and on AVX2, equal to the two above bit for bit.
// The AVX2 pair needs a processor that has it (OstraSpl_CpuHasAVX2).
int OstraSpl_OmxFFTForwardSSE2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);
int OstraSpl_OmxFFTInverseSSE2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);
int OstraSpl_OmxFFTForwardAVX2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);
int OstraSpl_OmxFFTInverseAVX2(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor);
bool OstraSpl_CpuHasAVX2();

// The twiddle table of a built plan: 3n/4 (real, imaginary) pairs.
const int16_t* OstraSpl_OmxFFTTwiddles(const OstraSpl_OmxFFTSpec* spec);
