// The gain controller's level adapter for the adaptive analog mode: tracks
// 2 ms energies and 1 ms envelopes of the capture band and moves the
// recommended microphone level towards the target band of energies. Part of
// one gain controller instance (gain_control_core.h).
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/digital_agc.h"

namespace ostra_agc {

struct AnalogAgc {
  uint32_t fs;
  int32_t analogTargetLevel, startUpperLimit, startLowerLimit, upperPrimaryLimit, lowerPrimaryLimit,
      upperSecondaryLimit, lowerSecondaryLimit;
  int32_t filterState[8];
  int32_t upperLimit, lowerLimit;
  int32_t Rxx160w32, Rxx16_LPw32, Rxx160_LPw32, Rxx16_LPw32Max;
  int32_t Rxx16_vectorw32[10];
  int Rxx16pos;
  int32_t Rxx16w32_array[2][5];
  int32_t env[2][10];
  int16_t envSum;
  int16_t vadThreshold;
  int16_t msTooLow, msTooHigh, changeToSlopeCnt, msZero, msecSpeechOuterChange, msecSpeechInnerChange,
      activeSpeech, muteGuardMs;
  bool firstCall;
  int16_t inQueue;
  uint16_t gainTableIdx;
  int32_t micVol, maxLevel, maxAnalog, maxInit, minLevel, minOutput, zeroCtrlMax;
  AgcVad vadMic;
  int32_t micRef;
  int32_t micGainIdx;
  int16_t lowLevelSignal;
};

void InitAnalog(AnalogAgc* stt, int32_t min_level, int32_t max_level, uint32_t fs);
// One capture block before the echo components; -1 for a size or band the
// rate does not take.
int AddMic(AnalogAgc* stt, int16_t* low, int16_t* high, int samples);
// One 10 ms piece of level adaptation; -1 when the level in is out of range.
int ProcessAnalog(AnalogAgc* stt, int32_t in_level, int32_t* out_level, int16_t vad_log_ratio, int16_t echo,
                  uint8_t* saturation_warning, int16_t agc_mode);
// Adaptive digital mode: scales the block by the virtual microphone's gain
// (-20..+30 dB by level) and measures it; the level used goes to out_level.
int VirtualMic(AnalogAgc* stt, int16_t* low, int16_t* high, int samples, int32_t level_in, int32_t* out_level);
// After a piece is processed: the queued block's measurements become current.
void AdvanceQueue(AnalogAgc* stt);

}  // namespace ostra_agc
