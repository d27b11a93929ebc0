// G.722 at 64 kbit/s over spandsp's encoder and decoder: 16 kHz samples, one
// byte per two samples. Each state is used by one thread at a time.
#pragma once

#include <cstdint>

struct G722EncInst;
struct G722DecInst;

int16_t OstraG722_CreateEncoder(G722EncInst** g722_inst);
int16_t OstraG722_EncoderInit(G722EncInst* g722_inst);
int16_t OstraG722_FreeEncoder(G722EncInst* g722_inst);
// Returns the number of bytes written to encoded ((len + 1) / 2), or -1.
int16_t OstraG722_Encode(G722EncInst* g722_inst, const int16_t* speech_in, int16_t len, uint8_t* encoded);

int16_t OstraG722_CreateDecoder(G722DecInst** g722_inst);
int16_t OstraG722_DecoderInit(G722DecInst* g722_inst);
int16_t OstraG722_FreeDecoder(G722DecInst* g722_inst);
// Decodes len bytes into 2 * len samples (decoded must hold them); speech
// type 1. -1 for a negative length, a null payload or an uninitialized state.
int16_t OstraG722_Decode(G722DecInst* g722_inst, const uint8_t* encoded, int16_t len, int16_t* decoded,
                         int16_t* speech_type);
