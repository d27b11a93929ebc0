// The gain controller's digital compressor and limiter, and the level-based
// voice activity measure it and the level adapter use. Owned by one gain
// controller instance (gain_control_core.h) on the capture thread.
#pragma once

#include <cstdint>

namespace ostra_agc {

enum { kAgcModeUnchanged = 0, kAgcModeAdaptiveAnalog = 1, kAgcModeAdaptiveDigital = 2, kAgcModeFixedDigital = 3 };

struct AgcVad {
  int32_t downState[8];
  int16_t HPstate;
  int16_t counter;
  int16_t logRatio;  // Q10
  int16_t meanLongTerm;
  int32_t varianceLongTerm;
  int16_t stdLongTerm;
  int16_t meanShortTerm;
  int32_t varianceShortTerm;
  int16_t stdShortTerm;
};

struct DigitalAgc {
  int32_t capacitorSlow;
  int32_t capacitorFast;
  int32_t gain;
  int32_t gainTable[32];
  int16_t gatePrevious;
  int16_t agcMode;
  AgcVad vadNearend;
  AgcVad vadFarend;
};

void InitVad(AgcVad* state);
// Log ratio of the current level to the long-term level, Q10, -2048..2048.
int16_t ProcessVad(AgcVad* state, const int16_t* in, int samples);

int InitDigital(DigitalAgc* stt, int16_t agc_mode);
// 32 Q16 gains by input level. -1 when the compression would read the
// generator curve past its end.
int CalculateGainTable(int32_t* gain_table, int16_t compression_db, int16_t target_dbfs, uint8_t limiter_enable,
                       int16_t analog_target);
// One 10 ms piece (80 samples at 8 kHz, 160 at 16 kHz or per band at 32 kHz).
int ProcessDigital(DigitalAgc* stt, const int16_t* in_near, const int16_t* in_near_h, int16_t* out, int16_t* out_h,
                   uint32_t fs, int16_t low_level_signal);
int AddFarendToDigital(DigitalAgc* stt, const int16_t* in_far, int samples);

}  // namespace ostra_agc
