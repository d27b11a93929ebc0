// The gain controller instance behind the gain control component: digital
// compressor and limiter with a fixed gain curve. One instance per capture
// channel, used on the capture thread under the module's lock.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/digital_agc.h"

enum {
  kAgcUnspecifiedError = 18000,
  kAgcUninitializedError = 18002,
  kAgcBadParameterError = 18004,
};

struct OstraAgc_config_t {
  int16_t targetLevelDbfs;
  int16_t compressionGaindB;
  uint8_t limiterEnable;
};

struct AgcState;

int OstraAgc_Create(void** agc_inst);
int OstraAgc_Free(void* agc_inst);
// Modes: 0 and 1 adaptive analog, 2 adaptive digital (the virtual
// microphone, levels 0..255), 3 fixed digital. 0, or -1 with nothing
// initialised and the reason in the last error.
int OstraAgc_Init(void* agc_inst, int32_t min_level, int32_t max_level, int16_t agc_mode, uint32_t fs);
int OstraAgc_set_config(void* agc_inst, OstraAgc_config_t config);
// Measures a capture block (adaptive analog mode) ahead of the echo
// components; boosts it digitally when the level is past the analog range.
int OstraAgc_AddMic(void* agc_inst, int16_t* in_mic, int16_t* in_mic_h, int16_t samples);
int OstraAgc_VirtualMic(void* agc_inst, int16_t* in_near, int16_t* in_near_h, int16_t samples, int32_t mic_level_in,
                        int32_t* mic_level_out);
int OstraAgc_AddFarend(void* agc_inst, const int16_t* in_far, int16_t samples);
int OstraAgc_Process(void* agc_inst, const int16_t* in_near, const int16_t* in_near_h, int16_t samples,
                     int16_t* out, int16_t* out_h, int32_t in_mic_level, int32_t* out_mic_level, int16_t echo,
                     uint8_t* saturation_warning);
int OstraAgc_get_error_code(void* agc_inst);
