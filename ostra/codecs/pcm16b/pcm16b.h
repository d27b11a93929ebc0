// Linear 16-bit PCM (L16), big-endian on the wire. Stateless.
#pragma once

#include <cstdint>

// Returns 2 * len bytes.
int16_t OstraPcm16b_Encode(const int16_t* speech, int16_t len, uint8_t* speech_out);
// Returns len / 2 samples; an odd trailing byte is ignored.
int16_t OstraPcm16b_Decode(void* inst, const uint8_t* speech_in, int16_t len, int16_t* speech_out,
                           int16_t* speech_type);
