// Comfort noise: describes background noise by a level and reflection
// coefficients (the RFC 3389 payload) and regenerates similar noise. Encoder
// and decoder are separate instances, each used by one thread at a time.
#pragma once

#include <cstdint>

constexpr int kCngMaxOutsizeOrder = 640;
constexpr int kCngMaxLpcOrder = 12;

// Error codes kept in the instance.
constexpr int16_t kCngEncoderNotInitialized = 6120;
constexpr int16_t kCngDisallowedLpcOrder = 6130;
constexpr int16_t kCngDisallowedFrameSize = 6140;
constexpr int16_t kCngDecoderNotInitialized = 6220;

struct CngEncInst;
struct CngDecInst;

int16_t OstraCng_CreateEnc(CngEncInst** cng_inst);
int16_t OstraCng_CreateDec(CngDecInst** cng_inst);
int16_t OstraCng_InitEnc(CngEncInst* cng_inst, uint16_t fs, int16_t interval, int16_t quality);
int16_t OstraCng_InitDec(CngDecInst* cng_inst);
int16_t OstraCng_FreeEnc(CngEncInst* cng_inst);
int16_t OstraCng_FreeDec(CngDecInst* cng_inst);
// Returns the SID length (and sets bytes_out) when a SID is due, 0 when not,
// -1 on error. sid_data must hold kCngMaxLpcOrder + 1 bytes.
int16_t OstraCng_Encode(CngEncInst* cng_inst, const int16_t* speech, int16_t nr_of_samples, uint8_t* sid_data,
                        int16_t* bytes_out, int16_t force_sid);
// Loads a received SID (1 byte or more; extra coefficients are ignored). The
// payload is only read. 0, or -1 for an empty SID or an uninitialized decoder.
int16_t OstraCng_UpdateSid(CngDecInst* cng_inst, const uint8_t* sid, int16_t length);
// Fills out_data with nr_of_samples (640 at most) of noise; pass new_period = 1
// on the first call after speech, so the parameters move faster.
int16_t OstraCng_Generate(CngDecInst* cng_inst, int16_t* out_data, int16_t nr_of_samples, int16_t new_period);
int16_t OstraCng_GetErrorCodeEnc(CngEncInst* cng_inst);
int16_t OstraCng_GetErrorCodeDec(CngDecInst* cng_inst);
