// One frame of the iLBC decoder with its enhancer and concealment; called by
// OstraIlbcfix_Decode on the thread of the decoder record's caller.
#pragma once

#include <cstdint>

#include "ostra/codecs/ilbc/ilbc_interface.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"

namespace ostra_ilbc {
// frame holds bytes_per_frame bytes, read only; writes block_length samples.
void DecodeFrame(OstraIlbcfix_DecoderState* decoder, const uint8_t* frame, int16_t* out);
// The codec's own concealment of one lost frame: block_length excitation samples.
void Conceal(OstraIlbcfix_DecoderState* decoder, int16_t* excitation);
// Enhancer interface: appends the excitation, tracks the pitch, joins after a
// gap and hands back the delayed excitation to synthesize.
void Enhance(OstraIlbcfix_DecoderState* decoder, const int16_t* excitation,
             const int16_t filters[kMaxSubframes][kLpcOrder + 1], int16_t* delayed);
}  // namespace ostra_ilbc
