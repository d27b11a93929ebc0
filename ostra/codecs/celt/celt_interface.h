// CELT at 32 kHz with 640-sample frames, over the custom-mode interface of the
// Opus library (which carries the CELT codec). Stereo decoding keeps a master
// decoder for the left channel and a slave for the right. Each instance is
// used by one thread at a time.
#pragma once

#include <cstdint>

struct CELT_encinst_t_;
struct CELT_decinst_t_;
typedef struct CELT_encinst_t_ CELT_encinst_t;
typedef struct CELT_decinst_t_ CELT_decinst_t;

constexpr int kOstraCeltFrameSize = 640;

int16_t OstraCelt_CreateEnc(CELT_encinst_t** inst, int16_t channels);
int16_t OstraCelt_FreeEnc(CELT_encinst_t* inst);
// Sets the bytes per frame from the bit rate (rate / 400) and starts the
// encoder afresh; returns the library's error code (0 on success).
int16_t OstraCelt_EncoderInit(CELT_encinst_t* inst, int16_t channels, int32_t rate);
// Encodes 640 samples per channel; returns the byte count or -1.
int16_t OstraCelt_Encode(CELT_encinst_t* inst, const int16_t* speech_in, uint8_t* encoded);

int16_t OstraCelt_CreateDec(CELT_decinst_t** inst, int16_t channels);
int16_t OstraCelt_FreeDec(CELT_decinst_t* inst);
int16_t OstraCelt_DecoderInit(CELT_decinst_t* inst);
int16_t OstraCelt_DecoderInitSlave(CELT_decinst_t* inst);
// Decodes one frame into 640 samples of the left (right) channel; speech type 1.
int16_t OstraCelt_Decode(CELT_decinst_t* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                         int16_t* audio_type);
int16_t OstraCelt_DecodeSlave(CELT_decinst_t* inst, const uint8_t* encoded, int16_t encoded_bytes,
                              int16_t* decoded, int16_t* audio_type);
