/*
 * Puts a digital gain stage and a microphone level stage behind one opaque instance, and checks
 * state and arguments for both. Init starts the two stages and applies a default configuration;
 * OstraAgc_set_config derives the thresholds and rebuilds the gain table. OstraAgc_AddMic and
 * OstraAgc_VirtualMic feed the level stage and OstraAgc_AddFarend the digital one, and
 * OstraAgc_Process then works through the block in 10 ms pieces. Until Init has succeeded, the
 * configuration and audio calls are refused.
 */
#include "ostra/modules/audio_processing/gain_control_core.h"

#include "ostra/modules/audio_processing/analog_agc.h"

#include <cstdlib>
#include <cstring>

using ostra_agc::kAgcModeFixedDigital;

// Allocated with calloc and released with free, so no constructor or destructor runs: members must
// stay plain data for which all zeroes is a valid start.
struct AgcState {
  uint32_t fs;
  int16_t compressionGaindB;
  int16_t targetLevelDbfs;
  int16_t agcMode;
  uint8_t limiterEnable;
  OstraAgc_config_t defaultConfig;
  // The last accepted configuration as the caller gave it, whereas compressionGaindB may hold the
  // sum made in fixed-digital mode.
  OstraAgc_config_t usedConfig;
  // Holds kInitCheck after a successful Init; 0 before that and after a refused one.
  int16_t initFlag;
  int16_t lastError;
  int16_t analogTarget;
  int32_t minLevel;
  int32_t maxLevel;
  ostra_agc::DigitalAgc digitalAgc;
  ostra_agc::AnalogAgc analog;
};

namespace {

constexpr int16_t kInitCheck = 42;

// The level adapter's target and limits follow the compression gain; in
// fixed-digital mode the target is the compression itself.
void UpdateAgcThresholds(AgcState* stt) {
  // Integer arithmetic that truncates: a gain of 9 gives 4 + 50 / 11 = 8, while -10 gives 4 + -45
  // / 11 = 0, which the floor below lifts to 4. Fixed-digital mode then overrides the result,
  // floor included.
  int16_t target = static_cast<int16_t>(4 + (5 * stt->compressionGaindB + 5) / 11);
  if (target < 4) target = 4;
  if (stt->agcMode == kAgcModeFixedDigital) target = stt->compressionGaindB;
  stt->analogTarget = target;
}

// Accepts 10 or 20 ms. At 32 kHz the count is per band, and each of the two bands carries 16000
// samples a second, so the sizes equal those at 16 kHz.
bool SizeOk(uint32_t fs, int samples) {
  if (fs == 8000) return samples == 80 || samples == 160;
  if (fs == 16000 || fs == 32000) return samples == 160 || samples == 320;
  return false;
}

}  // namespace

int OstraAgc_Create(void** agc_inst) {
  if (agc_inst == nullptr) return -1;
  auto* stt = static_cast<AgcState*>(std::calloc(1, sizeof(AgcState)));
  if (stt == nullptr) return -1;
  *agc_inst = stt;
  return 0;
}

int OstraAgc_Free(void* agc_inst) {
  // free ignores null, so a null instance is accepted here and also returns 0.
  std::free(agc_inst);
  return 0;
}

int OstraAgc_get_error_code(void* agc_inst) {
  return agc_inst == nullptr ? -1 : static_cast<AgcState*>(agc_inst)->lastError;
}

int OstraAgc_Init(void* agc_inst, int32_t min_level, int32_t max_level, int16_t agc_mode, uint32_t fs) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  if (stt == nullptr) return -1;
  // Everything is checked before anything changes, so a refused Init leaves
  // the instance uninitialised rather than half set up.
  stt->initFlag = 0;
  // Has to come before the range test: the caller's limits are not used in this mode and need not
  // be valid.
  if (agc_mode == ostra_agc::kAgcModeAdaptiveDigital) {
    // The virtual microphone has its own level range.
    min_level = 0;
    max_level = 255;
  }
  if (agc_mode < 0 || agc_mode > 3 || (fs != 8000 && fs != 16000 && fs != 32000) || min_level >= max_level ||
      max_level > 0x3FFFFFF || min_level < 0) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  ostra_agc::InitDigital(&stt->digitalAgc, agc_mode);
  ostra_agc::InitAnalog(&stt->analog, min_level, max_level, fs);
  if (agc_mode == ostra_agc::kAgcModeAdaptiveDigital) {
    // Set after InitAnalog, which prepares the same structure, so that these starting levels
    // stand. They lie in the middle of the 0..255 range.
    stt->analog.micVol = 127;
    stt->analog.micRef = 127;
  }
  stt->agcMode = agc_mode;
  stt->fs = fs;
  stt->minLevel = min_level;
  stt->maxLevel = max_level;
  // OstraAgc_set_config refuses an instance without this flag, so it is set first and taken back
  // below if the configuration fails.
  stt->initFlag = kInitCheck;
  stt->lastError = 0;
  stt->defaultConfig = {3, 9, 1};
  if (OstraAgc_set_config(stt, stt->defaultConfig) == -1) {
    stt->initFlag = 0;
    stt->lastError = kAgcUnspecifiedError;
    return -1;
  }
  return 0;
}

int OstraAgc_set_config(void* agc_inst, OstraAgc_config_t config) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  if (stt == nullptr) return -1;
  if (stt->initFlag != kInitCheck) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  if (config.limiterEnable != 0 && config.limiterEnable != 1) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  stt->limiterEnable = config.limiterEnable;
  stt->compressionGaindB = config.compressionGaindB;
  if (config.targetLevelDbfs < 0 || config.targetLevelDbfs > 31) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  stt->targetLevelDbfs = config.targetLevelDbfs;
  if (stt->agcMode == kAgcModeFixedDigital) {
    // The table is built from gain plus target in this mode: 9 and 3 give 12, which
    // UpdateAgcThresholds then takes as analogTarget, so the sum must be made before that call. It
    // starts from the gain just copied out of config, and repeated calls do not add up.
    stt->compressionGaindB = static_cast<int16_t>(stt->compressionGaindB + config.targetLevelDbfs);
  }
  UpdateAgcThresholds(stt);
  if (ostra_agc::CalculateGainTable(stt->digitalAgc.gainTable, stt->compressionGaindB, stt->targetLevelDbfs,
                                    stt->limiterEnable, stt->analogTarget) == -1) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  // Reached only once the table has been built.
  stt->usedConfig = config;
  return 0;
}

int OstraAgc_AddFarend(void* agc_inst, const int16_t* in_far, int16_t samples) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  if (stt == nullptr || in_far == nullptr) return -1;
  if (stt->initFlag != kInitCheck) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  // At 32 kHz the far end is taken 10 ms at a time; SizeOk alone would also let 320 samples
  // through.
  if (!SizeOk(stt->fs, samples) || (stt->fs == 32000 && samples != 160)) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  // 10 ms of samples: a block of 320 at 16 kHz is handed on as two pieces, starting at 0 and 160.
  const int piece = stt->fs == 8000 ? 80 : 160;
  for (int at = 0; at < samples; at += piece) {
    ostra_agc::AddFarendToDigital(&stt->digitalAgc, in_far + at, piece);
  }
  return 0;
}

int OstraAgc_Process(void* agc_inst, const int16_t* in_near, const int16_t* in_near_h, int16_t samples,
                     int16_t* out, int16_t* out_h, int32_t in_mic_level, int32_t* out_mic_level, int16_t echo,
                     uint8_t* saturation_warning) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  if (stt == nullptr || in_near == nullptr || out == nullptr) return -1;
  if (stt->initFlag != kInitCheck) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  // The upper band is required only at 32 kHz; at the lower rates null pointers for it are passed
  // on as null.
  if (!SizeOk(stt->fs, samples) || (stt->fs == 32000 && (in_near_h == nullptr || out_h == nullptr))) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  if (saturation_warning != nullptr) *saturation_warning = 0;
  // Preset for calls in which no level step runs: the caller then gets its own level back.
  if (out_mic_level != nullptr) *out_mic_level = in_mic_level;
  const int piece = stt->fs == 8000 ? 80 : 160;
  for (int at = 0; at < samples; at += piece) {
    if (ostra_agc::ProcessDigital(&stt->digitalAgc, in_near + at, in_near_h ? in_near_h + at : nullptr, out + at,
                                  out_h ? out_h + at : nullptr, stt->fs, stt->analog.lowLevelSignal) == -1) {
      stt->lastError = kAgcUnspecifiedError;
      return -1;
    }
    // The level moves only in the modes below kAgcModeFixedDigital, and with the virtual
    // microphone only while the signal is not flagged as low-level.
    if (stt->agcMode < kAgcModeFixedDigital &&
        !(stt->agcMode == ostra_agc::kAgcModeAdaptiveDigital && stt->analog.lowLevelSignal)) {
      int32_t level = in_mic_level;
      uint8_t warning = 0;
      if (ostra_agc::ProcessAnalog(&stt->analog, in_mic_level, &level, stt->analog.vadMic.logRatio, echo, &warning,
                                   stt->agcMode) == -1) {
        stt->lastError = kAgcBadParameterError;
        return -1;
      }
      // A warning from one piece holds for the whole call; a later piece without one does not
      // clear it.
      if (warning && saturation_warning != nullptr) *saturation_warning = 1;
      // The next piece starts from this level, so a 20 ms block can move it twice, and
      // out_mic_level ends up with the last value.
      in_mic_level = level;
      if (out_mic_level != nullptr) *out_mic_level = level;
    }
    // The measured block is used up even when its level step was skipped (a
    // low-level block of the virtual microphone); otherwise every later
    // step would read the block before its own.
    ostra_agc::AdvanceQueue(&stt->analog);
  }
  return 0;
}

int OstraAgc_AddMic(void* agc_inst, int16_t* in_mic, int16_t* in_mic_h, int16_t samples) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  if (stt == nullptr) return -1;
  if (stt->initFlag != kInitCheck) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  // The block size is not tested in this function; a non-zero result from the level stage is
  // reported as kAgcBadParameterError.
  if (ostra_agc::AddMic(&stt->analog, in_mic, in_mic_h, samples) != 0) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  return 0;
}

int OstraAgc_VirtualMic(void* agc_inst, int16_t* in_near, int16_t* in_near_h, int16_t samples, int32_t mic_level_in,
                        int32_t* mic_level_out) {
  auto* stt = static_cast<AgcState*>(agc_inst);
  // mic_level_out is required here, while OstraAgc_Process treats its level output as optional. A
  // null one returns -1 and leaves lastError as it was.
  if (stt == nullptr || mic_level_out == nullptr) return -1;
  if (stt->initFlag != kInitCheck) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  if (ostra_agc::VirtualMic(&stt->analog, in_near, in_near_h, samples, mic_level_in, mic_level_out) != 0) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  return 0;
}
