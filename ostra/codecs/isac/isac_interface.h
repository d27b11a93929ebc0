// iSAC in fixed point: 16-kHz wideband speech in 30- or 60-ms frames at
// 10000 to 32000 bit/s, with an in-band bandwidth estimate. One instance
// serves both directions of a call (its estimator links them); it belongs to
// one thread at a time and the caller serializes encoding and decoding.
// Every failing call returns -1 and leaves its code for GetErrorCode (except
// SetMaxPayloadSize and SetMaxRate).
#pragma once

#include <cstdint>

struct IsacfixInstance;

int16_t OstraIsacfix_Create(IsacfixInstance** instance);
int16_t OstraIsacfix_Free(IsacfixInstance* instance);

// Mode 0 adaptive (starts with 60-ms frames), 1 channel-independent (30 ms).
// Another mode is refused with 6420 and leaves the encoder uninitialized.
int16_t OstraIsacfix_EncoderInit(IsacfixInstance* instance, int16_t coding_mode);
// 160 samples in; 0 while the frame is incomplete, else the payload length.
// Writes exactly that many bytes to encoded (never a spare byte).
int16_t OstraIsacfix_Encode(IsacfixInstance* instance, const int16_t* speech, uint8_t* encoded);
int16_t OstraIsacfix_DecoderInit(IsacfixInstance* instance);
// Reads at most len bytes of encoded and never changes them (a stored
// payload may be decoded again). Returns 480 or 960 samples, or -1 with 960
// zero samples written.
int16_t OstraIsacfix_Decode(IsacfixInstance* instance, const uint8_t* encoded, int16_t len, int16_t* decoded,
                            int16_t* speech_type);
int16_t OstraIsacfix_UpdateBwEstimate(IsacfixInstance* instance, const uint8_t* encoded, int32_t len,
                                      uint16_t rtp_seq_number, uint32_t send_ts, uint32_t arr_ts);
int16_t OstraIsacfix_Control(IsacfixInstance* instance, int16_t rate, int16_t frame_size);
int16_t OstraIsacfix_ControlBwe(IsacfixInstance* instance, int16_t rate_bps, int16_t frame_size_ms,
                                int16_t enforce_frame_size);
int16_t OstraIsacfix_GetDownLinkBwIndex(IsacfixInstance* instance, int16_t* rate_index);
int16_t OstraIsacfix_UpdateUplinkBw(IsacfixInstance* instance, int16_t rate_index);
int16_t OstraIsacfix_GetErrorCode(IsacfixInstance* instance);
int32_t OstraIsacfix_GetUplinkBw(IsacfixInstance* instance);
int16_t OstraIsacfix_GetNewFrameLen(IsacfixInstance* instance);
int16_t OstraIsacfix_GetNewBitStream(IsacfixInstance* instance, int16_t bwe_index, float scale, uint8_t* encoded);
int16_t OstraIsacfix_SetMaxPayloadSize(IsacfixInstance* instance, int16_t max_payload_bytes);
int16_t OstraIsacfix_SetMaxRate(IsacfixInstance* instance, int32_t max_rate);

// The jitter buffer's entries take the instance as an untyped state.
int16_t OstraIsacfix_DecodeState(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded,
                                 int16_t* speech_type);
int16_t OstraIsacfix_DecoderInitState(void* state);
int16_t OstraIsacfix_UpdateBwEstimateState(void* state, const uint8_t* encoded, int32_t len, uint16_t seq,
                                           uint32_t ts, uint32_t arrival_ts);
int16_t OstraIsacfix_GetErrorCodeState(void* state);
