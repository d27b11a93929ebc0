// Fixed-point noise suppressor: one instance per capture channel, used by one
// thread at a time (the processing module's capture path, under its lock).
#pragma once

#include <cstdint>

typedef struct NsxInst_t_ NsxHandle;

// 0, or -1 when memory runs out. The instance still needs Init.
int OstraNsx_Create(NsxHandle** nsx_inst);
int OstraNsx_Free(NsxHandle* nsx_inst);
// fs 8000, 16000 or 32000; 0 or -1.
int OstraNsx_Init(NsxHandle* nsx_inst, uint32_t fs);
// Suppression mode 0 (mild) to 3 (strongest); 0 or -1.
int OstraNsx_set_policy(NsxHandle* nsx_inst, int mode);
// One 10 ms frame (the lower band at 32 kHz, with the upper band beside it);
// the output may be the input. 0, or -1 before Init or without an upper band
// at 32 kHz.
int OstraNsx_Process(NsxHandle* nsx_inst, const int16_t* speech_frame, const int16_t* speech_frame_hb,
                     int16_t* out_frame, int16_t* out_frame_hb);
