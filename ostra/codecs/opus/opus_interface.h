// Opus at 48 kHz for the coding module, with decoders that deliver 32 kHz
// (the jitter buffer's highest rate) through the library's 3:2 converter.
// Stereo keeps a master decoder for the left channel and a slave for the
// right, both handed the same payloads: the master decodes a packet once and
// keeps its right channel, which the slave's call for that payload takes; the
// slave decodes only a payload the master did not just decode. Each instance
// is used by one thread at a time.
#pragma once

#include <cstdint>

struct OpusEncInst;
struct OpusDecInst;

// Largest output of one decode call: 120 ms at 32 kHz.
constexpr int kOstraOpusMaxDecodedSamples = 3840;

int16_t OstraOpus_EncoderCreate(OpusEncInst** inst, int32_t channels);
int16_t OstraOpus_EncoderFree(OpusEncInst* inst);
// samples per channel at 48 kHz, at most 2880; returns the packet's bytes or -1.
int16_t OstraOpus_Encode(OpusEncInst* inst, const int16_t* audio_in, int16_t samples,
                         int16_t length_encoded_buffer, uint8_t* encoded);
int16_t OstraOpus_SetBitRate(OpusEncInst* inst, int32_t rate);

int16_t OstraOpus_DecoderCreate(OpusDecInst** inst, int channels);
int16_t OstraOpus_DecoderFree(OpusDecInst* inst);
int16_t OstraOpus_DecoderInit(OpusDecInst* inst);
int16_t OstraOpus_DecoderInitSlave(OpusDecInst* inst);
// Decodes one packet into 32 kHz samples of the first (second) channel;
// decoded must hold kOstraOpusMaxDecodedSamples. Returns the sample count or -1;
// the speech type is 1 (normal speech).
int16_t OstraOpus_Decode(OpusDecInst* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                         int16_t* audio_type);
int16_t OstraOpus_DecodeSlave(OpusDecInst* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                              int16_t* audio_type);
// The packet's duration in 32 kHz samples, 0 when it cannot be parsed.
int OstraOpus_DurationEst(OpusDecInst* inst, const uint8_t* payload, int payload_length_bytes);
