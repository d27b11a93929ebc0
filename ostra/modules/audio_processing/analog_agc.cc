#include "ostra/modules/audio_processing/analog_agc.h"

#include <algorithm>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/audio_tables.h"

namespace ostra_agc {
namespace {

int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

int ExpCurve(int32_t w) {
  if (w < 1312) return 0;
  if (w < 2622) return 1;
  if (w < 3933) return 2;
  if (w < 5244) return 3;
  if (w < 6555) return 4;
  if (w < 7865) return 5;
  if (w < 12125) return 6;
  return 7;
}

int32_t Scaled(int32_t level, int32_t min_level, int32_t factor_q15) {
  return min_level + static_cast<int32_t>((int64_t{level - min_level} * factor_q15) >> 15);
}

}  // namespace

void InitAnalog(AnalogAgc* stt, int32_t min_level, int32_t max_level, uint32_t fs) {
  std::memset(stt, 0, sizeof(*stt));
  stt->fs = fs;
  // Energies of -20, -19, -21, -18, -22, -15 and -25 dBov in the 2 ms units.
  stt->analogTargetLevel = 13420950;
  stt->startUpperLimit = 16895980;
  stt->startLowerLimit = 10660640;
  stt->upperPrimaryLimit = 21270780;
  stt->lowerPrimaryLimit = 8468050;
  stt->upperSecondaryLimit = 42440780;
  stt->lowerSecondaryLimit = 4244080;
  stt->upperLimit = stt->startUpperLimit;
  stt->lowerLimit = stt->startLowerLimit;
  stt->minLevel = min_level;
  stt->maxAnalog = max_level;
  stt->maxLevel = max_level + ((max_level - min_level) >> 2);
  stt->maxInit = stt->maxLevel;
  stt->zeroCtrlMax = stt->maxAnalog;
  stt->micVol = stt->maxAnalog;
  stt->minOutput = min_level + static_cast<int32_t>((int64_t{stt->maxLevel - min_level} * 10) >> 8);
  stt->Rxx160w32 = 1250;
  stt->Rxx16_LPw32 = 16284;
  stt->Rxx160_LPw32 = stt->analogTargetLevel;
  for (int32_t& v : stt->Rxx16_vectorw32) v = 1000;
  stt->vadThreshold = 400;
  stt->msecSpeechOuterChange = 340;
  stt->msecSpeechInnerChange = 520;
  stt->firstCall = true;
  InitVad(&stt->vadMic);
  stt->micRef = stt->micVol;
  stt->micGainIdx = 127;
}

int VirtualMic(AnalogAgc* stt, int16_t* low, int16_t* high, int samples, int32_t level_in, int32_t* out_level) {
  if (low == nullptr) return -1;
  // Quiet or noise-like blocks are not to steer the level.
  const int32_t limit = stt->fs == 8000 ? 5500 : 11000;
  int64_t energy = int64_t{low[0]} * low[0];
  int crossings = 0;
  for (int i = 1; i < samples; ++i) {
    if (energy < limit) energy += int64_t{low[i]} * low[i];
    if ((low[i] < 0) != (low[i - 1] < 0)) ++crossings;
  }
  stt->lowLevelSignal = samples < 2 || energy < 500 || crossings < 6 ||
                        (crossings > 15 && (energy <= limit || crossings > 19));
  *out_level = level_in;
  if (level_in != stt->micRef) {
    stt->micRef = level_in;
    stt->micVol = 127;
    *out_level = 127;
    stt->micGainIdx = 127;
  }
  int32_t index = std::min(stt->micVol, stt->maxAnalog);
  // 127 is unity; above it the gain steps start at +0.1 dB (entry 0).
  int32_t gain = index > 127 ? OstraAgc_kGainTableVirtualMic[std::min(index - 128, 127)]
                             : OstraAgc_kSuppressionTableVirtualMic[std::clamp(127 - index, 0, 127)];
  for (int i = 0; i < samples; ++i) {
    // Both bands of a sample take the gain the sample started with; a clip
    // lowers it from the next sample on.
    const int32_t sample_gain = gain;
    int32_t v = (gain * low[i]) >> 10;
    if (v > 32767 || v < -32768) {
      v = v > 32767 ? 32767 : -32768;
      --index;
      gain = index < 127 ? OstraAgc_kSuppressionTableVirtualMic[std::clamp(127 - index, 0, 127)]
                         : OstraAgc_kGainTableVirtualMic[std::min(index - 127, 127)];
    }
    low[i] = static_cast<int16_t>(v);
    if (stt->fs == 32000 && high != nullptr) high[i] = Sat16((sample_gain * high[i]) >> 10);
  }
  stt->micGainIdx = index;
  *out_level = index;
  return AddMic(stt, low, high, samples);
}

int AddMic(AnalogAgc* stt, int16_t* low, int16_t* high, int samples) {
  int L, M;
  if (stt->fs == 8000) {
    L = 8;
    if (samples == 80) M = 10;
    else if (samples == 160) M = 20;
    else return -1;
  } else if (stt->fs == 16000) {
    L = 16;
    if (samples == 160) M = 10;
    else if (samples == 320) M = 20;
    else return -1;
  } else if (stt->fs == 32000) {
    L = 16;
    if (samples != 160) return -1;
    M = 10;
  } else {
    return -1;
  }
  if (low == nullptr || (stt->fs == 32000 && high == nullptr)) return -1;

  // Above the analog range the level is made up digitally, one step a block.
  if (stt->micVol > stt->maxAnalog) {
    const int32_t target = static_cast<int32_t>((int64_t{stt->micVol - stt->maxAnalog} * 31) /
                                                std::max(stt->maxLevel - stt->maxAnalog, 1));
    if (stt->gainTableIdx < target) ++stt->gainTableIdx;
    else if (stt->gainTableIdx > target) --stt->gainTableIdx;
    const int32_t gain = OstraAgc_kGainTableAnalog[std::min<int>(stt->gainTableIdx, 31)];
    for (int i = 0; i < samples; ++i) {
      low[i] = Sat16((low[i] * gain) >> 12);
      if (high) high[i] = Sat16((high[i] * gain) >> 12);
    }
  } else {
    stt->gainTableIdx = 0;
  }

  for (int k = 0; k < M; ++k) {
    int32_t peak = 0;
    for (int n = 0; n < L; ++n) peak = std::max(peak, low[k * L + n] * low[k * L + n]);
    if (M == 10) {
      stt->env[stt->inQueue > 0 ? 1 : 0][k] = peak;
    } else {
      stt->env[k / 10][k % 10] = peak;
    }
  }
  const int blocks = M / 2;
  for (int b = 0; b < blocks; ++b) {
    int16_t buf[16];
    if (stt->fs == 16000) {
      OstraSpl_DownsampleBy2(low + 32 * b, 32, buf, stt->filterState);
    } else {
      std::memcpy(buf, low + 16 * b, sizeof(buf));
    }
    const int32_t energy = OstraSpl_DotProductWithScale(buf, buf, 16, 4);
    if (M == 10) {
      stt->Rxx16w32_array[stt->inQueue > 0 ? 1 : 0][b] = energy;
    } else {
      stt->Rxx16w32_array[b / 5][b % 5] = energy;
    }
  }
  stt->inQueue = (M == 10 && stt->inQueue == 0) ? 1 : 2;

  const int piece = stt->fs == 8000 ? 80 : 160;
  for (int at = 0; at + piece <= samples; at += piece) ProcessVad(&stt->vadMic, low + at, piece);
  return 0;
}

void AdvanceQueue(AnalogAgc* stt) {
  if (stt->inQueue > 1) {
    std::memcpy(stt->env[0], stt->env[1], sizeof(stt->env[0]));
    std::memcpy(stt->Rxx16w32_array[0], stt->Rxx16w32_array[1], sizeof(stt->Rxx16w32_array[0]));
  }
  if (stt->inQueue > 0) --stt->inQueue;
}

int ProcessAnalog(AnalogAgc* stt, int32_t in_level, int32_t* out_level, int16_t vad_log_ratio, int16_t echo,
                  uint8_t* saturation_warning, int16_t agc_mode) {
  if (in_level < stt->minLevel || in_level > stt->maxAnalog) return -1;
  int32_t level = in_level;
  const int32_t low_floor = stt->minLevel + static_cast<int32_t>((int64_t{stt->maxLevel - stt->minLevel} * 51) >> 9);
  if (stt->firstCall) {
    if (level < low_floor && agc_mode == kAgcModeAdaptiveAnalog) level = low_floor;
    stt->micVol = level;
    stt->firstCall = false;
  }
  if (level == stt->maxAnalog && stt->micVol > stt->maxAnalog) {
    level = stt->micVol;
  } else if (level != stt->micVol) {
    if (level < stt->minOutput) level = low_floor;
    stt->micVol = level;
  }
  if (level > stt->maxLevel) stt->maxLevel = level;
  const int32_t l0 = stt->micVol;

  // Saturation: a clipped block pulls the level down at once.
  bool saturated = false;
  int32_t env_sum = stt->envSum;
  for (int i = 0; i < 10; ++i) {
    const int32_t v = stt->env[0][i] >> 20;
    if (v > 875) env_sum += v;
  }
  if (env_sum > 25000) {
    saturated = true;
    env_sum = 0;
  }
  stt->envSum = static_cast<int16_t>((env_sum * 32440) >> 15);
  if (saturated) {
    stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 3) * 7;
    stt->zeroCtrlMax = stt->micVol;
    level = std::min(Scaled(level, stt->minLevel, 29591), l0 - 2);
    stt->micVol = level;
    if (stt->micVol < stt->minOutput) *saturation_warning = 1;
    stt->msTooHigh = -100;
    stt->activeSpeech = 0;
    stt->Rxx16_LPw32Max = 0;
    stt->msecSpeechInnerChange = 520;
    stt->msecSpeechOuterChange = 340;
    stt->changeToSlopeCnt = 0;
    stt->muteGuardMs = 0;
    stt->upperLimit = stt->startUpperLimit;
    stt->lowerLimit = stt->startLowerLimit;
  }

  // A muted microphone: raise a low level a little once, then hold off.
  int64_t env_total = 0;
  for (int i = 0; i < 10; ++i) env_total += stt->env[0][i];
  if (env_total < 500) stt->msZero += 10;
  else stt->msZero = 0;
  if (stt->muteGuardMs > 0) stt->muteGuardMs -= 10;
  if (stt->msZero > 500) {
    stt->msZero = 0;
    const int32_t mid = (stt->maxAnalog + stt->minLevel + 1) >> 1;
    if (level < mid) {
      level = std::min((1126 * level) >> 10, stt->zeroCtrlMax);
      stt->micVol = level;
    }
    // Whether or not the level was raised, the silence ends the speech
    // onset and holds the level for a while.
    stt->activeSpeech = 0;
    stt->Rxx16_LPw32Max = 0;
    stt->muteGuardMs = 8000;
  }

  if (stt->vadMic.stdLongTerm < 2500) {
    stt->vadThreshold = 1500;
  } else {
    const int32_t t = stt->vadMic.stdLongTerm < 4500 ? 400 + (4500 - stt->vadMic.stdLongTerm) / 2 : 400;
    stt->vadThreshold = static_cast<int16_t>((31 * stt->vadThreshold + t) >> 5);
  }

  for (int i = 0; i < 5; ++i) {
    const int32_t e = stt->Rxx16w32_array[0][i];
    stt->Rxx160w32 += (e - stt->Rxx16_vectorw32[stt->Rxx16pos]) >> 3;
    stt->Rxx16_vectorw32[stt->Rxx16pos] = e;
    stt->Rxx16pos = (stt->Rxx16pos + 1) % 10;
    stt->Rxx16_LPw32 += (e - stt->Rxx16_LPw32) >> 6;
    if (vad_log_ratio <= stt->vadThreshold) continue;

    if (stt->activeSpeech < 250) {
      stt->activeSpeech += 2;
      stt->Rxx16_LPw32Max = std::max(stt->Rxx16_LPw32Max, stt->Rxx16_LPw32);
    } else if (stt->activeSpeech == 250) {
      stt->activeSpeech += 2;
      stt->Rxx160_LPw32 = (stt->Rxx16_LPw32Max >> 3) * 10;
    }
    stt->Rxx160_LPw32 += (stt->Rxx160w32 - stt->Rxx160_LPw32) >> 10;

    if (stt->Rxx160_LPw32 > stt->upperSecondaryLimit) {
      stt->msTooHigh += 2;
      stt->msTooLow = 0;
      stt->changeToSlopeCnt = 0;
      if (stt->msTooHigh > stt->msecSpeechOuterChange) {
        stt->msTooHigh = 0;
        stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 6) * 53;
        stt->maxLevel = std::max(stt->maxAnalog, (15 * stt->maxLevel + stt->micVol) >> 4);
        stt->zeroCtrlMax = stt->micVol;
        level = std::min(Scaled(level, stt->minLevel, 31130), l0 - 1);
        stt->micVol = level;
        stt->activeSpeech = 0;
        stt->Rxx16_LPw32Max = 0;
      }
    } else if (stt->Rxx160_LPw32 > stt->upperLimit) {
      stt->msTooHigh += 2;
      stt->msTooLow = 0;
      stt->changeToSlopeCnt = 0;
      if (stt->msTooHigh > stt->msecSpeechInnerChange) {
        stt->msTooHigh = 0;
        stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 6) * 53;
        stt->maxLevel = std::max(stt->maxAnalog, (15 * stt->maxLevel + stt->micVol) >> 4);
        stt->zeroCtrlMax = stt->micVol;
        level = std::min(Scaled(level, stt->minLevel, 31621), l0 - 1);
        stt->micVol = level;
      }
    } else if (stt->Rxx160_LPw32 < stt->lowerSecondaryLimit || stt->Rxx160_LPw32 < stt->lowerLimit) {
      const bool far_below = stt->Rxx160_LPw32 < stt->lowerSecondaryLimit;
      stt->msTooHigh = 0;
      stt->changeToSlopeCnt = 0;
      stt->msTooLow += 2;
      if (stt->msTooLow > (far_below ? stt->msecSpeechOuterChange : stt->msecSpeechInnerChange)) {
        stt->msTooLow = 0;
        const int32_t w = stt->maxInit == stt->minLevel
                              ? 16384
                              : static_cast<int32_t>((int64_t{level - stt->minLevel} << 14) / (stt->maxInit - stt->minLevel));
        const int s = ExpCurve(w);
        stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 6) * 67;
        const int32_t offset = far_below ? OstraAgc_kOffset1[s] : OstraAgc_kOffset2[s];
        const int32_t slope = far_below ? OstraAgc_kSlope1[s] : OstraAgc_kSlope2[s];
        const int32_t factor = offset - ((slope * w) >> 13);
        level = stt->minLevel + static_cast<int32_t>((int64_t{level - stt->minLevel} * factor) >> 14);
        level = std::max(level, l0 + (far_below ? 2 : 1));
        stt->micVol = level;
      }
    } else {
      if (stt->changeToSlopeCnt > 4000) {
        stt->msecSpeechInnerChange = 1000;
        stt->msecSpeechOuterChange = 500;
        stt->upperLimit = stt->upperPrimaryLimit;
        stt->lowerLimit = stt->lowerPrimaryLimit;
      } else {
        stt->changeToSlopeCnt += 2;
      }
      stt->msTooLow = 0;
      stt->msTooHigh = 0;
      stt->micVol = level;
    }
  }

  if (echo || (stt->muteGuardMs > 0 && stt->muteGuardMs < 8000)) stt->micVol = std::min(stt->micVol, l0);
  stt->micVol = std::min(stt->micVol, stt->maxLevel);
  stt->micVol = std::max(stt->micVol, stt->minOutput);
  *out_level = std::min(stt->micVol, stt->maxAnalog);
  return 0;
}

}  // namespace ostra_agc
