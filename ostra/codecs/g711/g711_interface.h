// G.711 A-law and mu-law: one code byte per 16-bit sample. Stateless; the
// instance arguments are ignored.
#pragma once

#include <cstdint>

int16_t OstraG711_EncodeA(void* state, const int16_t* speech_in, int16_t len, uint8_t* encoded);
int16_t OstraG711_EncodeU(void* state, const int16_t* speech_in, int16_t len, uint8_t* encoded);
int16_t OstraG711_DecodeA(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded, int16_t* speech_type);
int16_t OstraG711_DecodeU(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded, int16_t* speech_type);
int OstraG711_DurationEst(void* state, const uint8_t* payload, int payload_length_bytes);

// The companding of one sample, as G.711 defines it.
uint8_t OstraG711_LinearToAlaw(int16_t linear);
uint8_t OstraG711_LinearToUlaw(int16_t linear);
int16_t OstraG711_AlawToLinear(uint8_t alaw);
int16_t OstraG711_UlawToLinear(uint8_t ulaw);
