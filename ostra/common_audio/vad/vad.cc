/*
 * Manages a detector instance and brings audio at four rates down to the 8 kHz frames the
 * classifier takes. Create hands back a zeroed instance that Process and set_mode refuse until
 * Init has loaded the starting models and set init_flag. Init also selects mode 0, so a caller
 * that wants another mode sets it afterwards. Filter states and models live in the instance, so
 * the result for one frame depends on the frames before it.
 */
#include "ostra/common_audio/vad/vad.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/vad/vad_core.h"

int OstraVad_Create(VadInst** handle) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  auto* self = static_cast<OstraVadInst*>(std::calloc(1, sizeof(OstraVadInst)));
  if (self == nullptr) return -1;
  OstraSpl_Init();
  self->init_flag = 0;
  *handle = self;
  return 0;
}

int OstraVad_Free(VadInst* handle) {
  if (handle == nullptr) return -1;
  std::free(handle);
  return 0;
}

int OstraVad_Init(VadInst* handle) {
  if (handle == nullptr) return -1;
  return OstraVad_InitCore(handle);
}

int OstraVad_set_mode(VadInst* handle, int mode) {
  if (handle == nullptr || handle->init_flag != kOstraVadInitCheck) return -1;
  return OstraVad_set_mode_core(handle, mode);
}

int OstraVad_InitCore(OstraVadInst* self) {
  std::memset(self->downsampling_filter_states, 0, sizeof(self->downsampling_filter_states));
  OstraSpl_ResetResample48khzTo8khz(&self->state_48_to_8);
  std::memcpy(self->noise_means, OstraVad_kNoiseDataMeans, sizeof(self->noise_means));
  std::memcpy(self->speech_means, OstraVad_kSpeechDataMeans, sizeof(self->speech_means));
  std::memcpy(self->noise_stds, OstraVad_kNoiseDataStds, sizeof(self->noise_stds));
  std::memcpy(self->speech_stds, OstraVad_kSpeechDataStds, sizeof(self->speech_stds));
  self->frame_counter = 0;
  self->over_hang = 0;
  self->num_of_speech = 0;
  // The tracker starts full of 10000, which smaller features displace, so the sorted order
  // FindMinimum relies on holds from the start.
  for (int i = 0; i < kOstraVadMinTrackerSize * kOstraVadNumChannels; ++i) {
    self->low_value_vector[i] = 10000;
    self->index_vector[i] = 0;
  }
  for (int i = 0; i < kOstraVadNumChannels; ++i) self->mean_value[i] = 1600;
  std::memset(self->upper_state, 0, sizeof(self->upper_state));
  std::memset(self->lower_state, 0, sizeof(self->lower_state));
  std::memset(self->hp_filter_state, 0, sizeof(self->hp_filter_state));
  self->init_flag = kOstraVadInitCheck;
  return OstraVad_set_mode_core(self, 0) == 0 ? 0 : -1;
}

// The range is checked before the first write, so a refused mode leaves the old thresholds whole.
// Column i stands for the frame length: 10, 20 or 30 ms.
int OstraVad_set_mode_core(OstraVadInst* self, int mode) {
  if (mode < 0 || mode > 3) return -1;
  for (int i = 0; i < 3; ++i) {
    self->over_hang_max_1[i] = OstraVad_kOverHangMax1[mode][i];
    self->over_hang_max_2[i] = OstraVad_kOverHangMax2[mode][i];
    self->individual[i] = OstraVad_kLocalThreshold[mode][i];
    self->total[i] = OstraVad_kGlobalThreshold[mode][i];
  }
  return 0;
}

namespace {

bool ValidRateAndLength(int rate, int frame_length) {
  static const int kRates[] = {8000, 16000, 32000, 48000};
  for (int valid : kRates) {
    if (valid != rate) continue;
    // At 16000 Hz this accepts 160, 320 and 480 samples.
    for (int ms : {10, 20, 30})
      if (frame_length == rate / 1000 * ms) return true;
    return false;
  }
  return false;
}

}  // namespace

int OstraVad_Process(VadInst* handle, int fs, const int16_t* audio_frame, int frame_length) {
  if (handle == nullptr || handle->init_flag != kOstraVadInitCheck || audio_frame == nullptr) return -1;
  if (!ValidRateAndLength(fs, frame_length)) return -1;

  int16_t speech_nb[240];  // 30 ms at 8 kHz
  int16_t half_rate[480];  // 30 ms at 16 kHz
  const int16_t* narrow = audio_frame;
  int narrow_length = frame_length;
  switch (fs) {
    case 8000:
      break;
    case 16000:
      OstraVad_Downsampling(audio_frame, speech_nb, &handle->downsampling_filter_states[2], frame_length);
      narrow = speech_nb;
      narrow_length = frame_length / 2;
      break;
    case 32000:
      // 960 samples become 480, then 240. Each stage needs its own pair of filter states to stay
      // continuous between frames.
      OstraVad_Downsampling(audio_frame, half_rate, &handle->downsampling_filter_states[0], frame_length);
      OstraVad_Downsampling(half_rate, speech_nb, &handle->downsampling_filter_states[2], frame_length / 2);
      narrow = speech_nb;
      narrow_length = frame_length / 4;
      break;
    case 48000: {
      int32_t scratch[736];
      // A 30 ms frame has 1440 samples: three blocks of 480, each giving 80 at 8 kHz.
      for (int block = 0; block * 480 < frame_length; ++block) {
        std::memset(scratch, 0, sizeof(scratch));
        OstraSpl_Resample48khzTo8khz(audio_frame + 480 * block, speech_nb + 80 * block, &handle->state_48_to_8, scratch);
      }
      narrow = speech_nb;
      narrow_length = frame_length / 6;
      break;
    }
  }
  // During hangover the classifier returns 2 plus the remaining count, so every positive result is
  // folded to 1.
  return OstraVad_CalcVad8khz(handle, narrow, narrow_length) > 0 ? 1 : 0;
}
