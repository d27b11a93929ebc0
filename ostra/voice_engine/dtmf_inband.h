// The DTMF keypad's two-tone signals in 10 ms pieces at 8, 16 or 32 kHz,
// timed or continuous. API threads add tones while an audio thread takes
// the pieces, so every operation takes the object's lock.
#pragma once

#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;

class DtmfInband {
 public:
  explicit DtmfInband(int32_t id);
  ~DtmfInband();
  DtmfInband(const DtmfInband&) = delete;
  DtmfInband& operator=(const DtmfInband&) = delete;

  void Init();
  int SetSampleRate(uint16_t frequency);
  int GetSampleRate(uint16_t& frequency);
  // -1 for an event above 15 or an attenuation outside 0..36 dB.
  int AddTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb);
  int ResetTone();
  int StartTone(uint8_t eventCode, int32_t attenuationDb);
  int StopTone();
  bool IsAddingTone();
  // One frame length (80, 160 or 320 samples) of tone.
  int Get10msTone(int16_t output[320], uint16_t& outputSizeInSamples);
  uint32_t DelaySinceLastTone() const { return static_cast<uint32_t>(_delaySinceLastToneMS); }
  void UpdateDelaySinceLastTone();

 private:
  void ReInit();
  int16_t DtmfFix_generate(int16_t* decoded, int16_t value, int16_t volume, int16_t frameLen, int16_t fs);

  CriticalSectionWrapper* _critSect;
  int32_t _id;
  uint16_t _outputFrequencyHz = 8000;
  int16_t _oldOutputLow[2] = {0, 0};
  int16_t _oldOutputHigh[2] = {0, 0};
  int16_t _frameLengthSamples = 0;
  int32_t _remainingSamples = 0;
  int16_t _eventCode = 0;
  int16_t _attenuationDb = 0;
  int32_t _lengthMs = 0;
  bool _reinit = true;
  bool _playing = false;
  // Read by the capture thread without the lock (the channel's spacing of
  // queued events), so it is a plain aligned 32-bit value.
  volatile int32_t _delaySinceLastToneMS = 1000;
};

}  // namespace ostra
