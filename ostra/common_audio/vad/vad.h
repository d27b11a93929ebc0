// Voice activity detector: classifies a 10, 20 or 30 ms frame of 16-bit mono
// audio at 8, 16, 32 or 48 kHz as speech (1) or not (0). Each owner keeps its
// own instance and calls it from one thread at a time.
#pragma once

#include <cstdint>

typedef struct OstraVadInst VadInst;

// 0, or -1 for a null out-pointer or no memory. The instance still needs Init.
int OstraVad_Create(VadInst** handle);
int OstraVad_Free(VadInst* handle);
// Resets the models and applies mode 0; 0, or -1 for a null handle.
int OstraVad_Init(VadInst* handle);
// Mode 0 (least aggressive) to 3; 0, or -1 (the previous mode stays).
int OstraVad_set_mode(VadInst* handle, int mode);
// 1 active, 0 inactive, -1 for a bad handle, rate or length.
int OstraVad_Process(VadInst* handle, int fs, const int16_t* audio_frame, int frame_length);
