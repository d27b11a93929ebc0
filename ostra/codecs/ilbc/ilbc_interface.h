// iLBC, the 8 kHz narrowband speech codec, in fixed point: 20 ms frames of
// 38 bytes or 30 ms frames of 50 bytes. Each record belongs to one caller
// (the audio coding module or the jitter buffer) and is used by one thread at
// a time; the records hold no pointers and are owned by the caller.
#pragma once

#include <cstdint>

struct OstraIlbcfix_EncoderState {
  int16_t mode;
  int16_t block_length;
  int16_t subframes;
  int16_t analysis_subframes;
  int16_t bytes_per_frame;
  int16_t words_per_frame;
  int16_t lpc_analyses;
  int16_t state_short_length;
  int16_t analysis_memory[10];
  int16_t lsf_old[10];
  int16_t lsf_dequant_old[10];
  int16_t lpc_buffer[300];
  int16_t hp_in_x[2];
  int16_t hp_in_y[4];
};

struct OstraIlbcfix_DecoderState {
  int16_t mode;
  int16_t block_length;
  int16_t subframes;
  int16_t analysis_subframes;
  int16_t bytes_per_frame;
  int16_t words_per_frame;
  int16_t lpc_analyses;
  int16_t state_short_length;
  int16_t synthesis_memory[10];
  int16_t lsf_dequant_old[10];
  int32_t last_lag;
  int32_t concealed_count;
  int32_t previous_frame_state;
  int16_t conceal_voicing;
  int16_t conceal_scale;
  int16_t previous_lost;
  int16_t previous_lag;
  int16_t previous_lpc[11];
  int16_t previous_residual[240];
  int16_t seed;
  int16_t old_synthesis_filters[6][11];
  int16_t hp_out_x[2];
  int16_t hp_out_y[4];
  int32_t use_enhancer;
  int16_t enhancer_buffer[643];
  int16_t enhancer_periods[8];
};

int16_t OstraIlbcfix_EncoderCreate(OstraIlbcfix_EncoderState** encoder);
int16_t OstraIlbcfix_DecoderCreate(OstraIlbcfix_DecoderState** decoder);
int16_t OstraIlbcfix_EncoderFree(OstraIlbcfix_EncoderState* encoder);
int16_t OstraIlbcfix_DecoderFree(OstraIlbcfix_DecoderState* decoder);

// Mode 20 or 30; any other mode returns -1 and leaves the record as it was
// (an encoder that was never initialized stays unusable: Encode answers -1).
int16_t OstraIlbcfix_EncoderInit(OstraIlbcfix_EncoderState* encoder, int16_t mode);
// length is in samples (1, 2 or 3 blocks); writes exactly the returned number
// of bytes (38/76/114 or 50/100/150) to encoded, in transmission order.
// Returns -1 for another length or an encoder without a mode.
int16_t OstraIlbcfix_Encode(OstraIlbcfix_EncoderState* encoder, const int16_t* speech, int16_t length,
                            uint8_t* encoded);

int16_t OstraIlbcfix_DecoderInit(OstraIlbcfix_DecoderState* decoder, int16_t mode);
int16_t OstraIlbcfix_DecoderInit30Ms(OstraIlbcfix_DecoderState* decoder);
// length is in bytes. The payload is only read (the jitter buffer may decode a
// stored payload again) and never past length. A payload of the other mode's
// length switches the decoder's mode first. Returns the number of samples
// written, or -1 for a length that is no whole number of 1 to 3 frames.
int16_t OstraIlbcfix_Decode(OstraIlbcfix_DecoderState* decoder, const uint8_t* encoded, int16_t length,
                            int16_t* decoded, int16_t* speech_type);
// The jitter buffer's concealment hook: writes nothing, returns 0, and makes the
// next decoded frame join from silence.
int16_t OstraIlbcfix_JitEqPlc(OstraIlbcfix_DecoderState* decoder, int16_t* decoded, int16_t lost_frames);
