#include "ostra/voice_engine/dtmf_inband.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
// Frequency order 697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz.
const int16_t kCoefficients8kHz[8] = {27978, 26956, 25701, 24219, 19073, 16325, 13085, 9314};
const int16_t kCoefficients16kHz[8] = {31548, 31281, 30951, 30556, 29144, 28361, 27409, 26258};
const int16_t kCoefficients32kHz[8] = {32462, 32394, 32311, 32210, 31849, 31647, 31400, 31098};
const int16_t kInitValue8kHz[8] = {8527, 9315, 10163, 11036, 13322, 14206, 15021, 15708};
const int16_t kInitValue16kHz[8] = {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801};
const int16_t kInitValue32kHz[8] = {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164};
// 16141 x 10^(-dB/20) for 0..36 dB.
const int16_t kAmplitude[37] = {16141, 14386, 12821, 11427, 10184, 9077, 8090, 7210, 6426, 5727,
                                5104,  4549,  4054,  3614,  3221,  2870, 2558, 2280, 2032, 1811,
                                1614,  1439,  1282,  1143,  1018,  908,  809,  721,  643,  573,
                                510,   455,   405,   361,   322,   287,  256};
// Low and high tone index of each event.
const int kLow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
const int kHigh[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};
}  // namespace

DtmfInband::DtmfInband(int32_t id) : _critSect(CriticalSectionWrapper::CreateCriticalSection()), _id(id) {}

DtmfInband::~DtmfInband() { delete _critSect; }

void DtmfInband::Init() {
  CriticalSectionScoped lock(_critSect);
  _remainingSamples = 0;
  _frameLengthSamples = 0;
  _eventCode = 0;
  _attenuationDb = 0;
  _lengthMs = 0;
  _reinit = true;
  _oldOutputLow[0] = _oldOutputLow[1] = 0;
  _oldOutputHigh[0] = _oldOutputHigh[1] = 0;
  _delaySinceLastToneMS = 1000;
}

int DtmfInband::SetSampleRate(uint16_t frequency) {
  if (frequency != 8000 && frequency != 16000 && frequency != 32000) return -1;
  CriticalSectionScoped lock(_critSect);
  _outputFrequencyHz = frequency;
  return 0;
}

int DtmfInband::GetSampleRate(uint16_t& frequency) {
  CriticalSectionScoped lock(_critSect);
  frequency = _outputFrequencyHz;
  return 0;
}

int DtmfInband::AddTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb) {
  CriticalSectionScoped lock(_critSect);
  if (attenuationDb > 36 || eventCode > 15 || attenuationDb < 0) return -1;
  if (_remainingSamples > 0 || _playing) {
    Trace::Add(kTraceWarning, kTraceVoice, _id, "DtmfInband::AddTone() new tone interrupts ongoing tone");
  }
  ReInit();
  _frameLengthSamples = static_cast<int16_t>(_outputFrequencyHz / 100);
  _eventCode = static_cast<int16_t>(eventCode);
  _attenuationDb = static_cast<int16_t>(attenuationDb);
  _remainingSamples = static_cast<int32_t>(lengthMs * (_outputFrequencyHz / 1000));
  _lengthMs = lengthMs;
  return 0;
}

int DtmfInband::ResetTone() {
  CriticalSectionScoped lock(_critSect);
  ReInit();
  _frameLengthSamples = static_cast<int16_t>(_outputFrequencyHz / 100);
  _remainingSamples = static_cast<int32_t>(_lengthMs * (_outputFrequencyHz / 1000));
  return 0;
}

int DtmfInband::StartTone(uint8_t eventCode, int32_t attenuationDb) {
  CriticalSectionScoped lock(_critSect);
  if (attenuationDb > 36 || eventCode > 15 || attenuationDb < 0) return -1;
  if (_remainingSamples > 0 || _playing) return -1;
  ReInit();
  _frameLengthSamples = static_cast<int16_t>(_outputFrequencyHz / 100);
  _eventCode = static_cast<int16_t>(eventCode);
  _attenuationDb = static_cast<int16_t>(attenuationDb);
  _playing = true;
  return 0;
}

int DtmfInband::StopTone() {
  CriticalSectionScoped lock(_critSect);
  _playing = false;
  return 0;
}

void DtmfInband::ReInit() { _reinit = true; }

bool DtmfInband::IsAddingTone() {
  CriticalSectionScoped lock(_critSect);
  return _remainingSamples > 0 || _playing;
}

int DtmfInband::Get10msTone(int16_t output[320], uint16_t& outputSizeInSamples) {
  CriticalSectionScoped lock(_critSect);
  if (DtmfFix_generate(output, _eventCode, _attenuationDb, _frameLengthSamples,
                       static_cast<int16_t>(_outputFrequencyHz)) == -1) {
    return -1;
  }
  _remainingSamples -= _frameLengthSamples;
  outputSizeInSamples = static_cast<uint16_t>(_frameLengthSamples);
  _delaySinceLastToneMS = 0;
  return 0;
}

void DtmfInband::UpdateDelaySinceLastTone() {
  const int32_t next = _delaySinceLastToneMS + 10;
  // Long silences start over at 1000 ms instead of overflowing.
  _delaySinceLastToneMS = next > (1 << 30) ? 1000 : next;
}

int16_t DtmfInband::DtmfFix_generate(int16_t* decoded, int16_t value, int16_t volume, int16_t frameLen,
                                     int16_t fs) {
  const int16_t* coefficients;
  const int16_t* initValues;
  switch (static_cast<uint16_t>(fs)) {
    case 8000: coefficients = kCoefficients8kHz; initValues = kInitValue8kHz; break;
    case 16000: coefficients = kCoefficients16kHz; initValues = kInitValue16kHz; break;
    case 32000: coefficients = kCoefficients32kHz; initValues = kInitValue32kHz; break;
    default: return -1;
  }
  if (value < 0 || value > 15 || volume < 0 || volume > 36) return -1;
  const int lowIndex = kLow[value];
  const int highIndex = kHigh[value];
  const int16_t a1 = coefficients[lowIndex];
  const int16_t a2 = coefficients[highIndex];
  if (_reinit) {
    _oldOutputLow[0] = initValues[lowIndex];
    _oldOutputLow[1] = 0;
    _oldOutputHigh[0] = initValues[highIndex];
    _oldOutputHigh[1] = 0;
    _reinit = false;
  }
  const int32_t amplitude = kAmplitude[volume];
  for (int i = 0; i < frameLen; ++i) {
    const int16_t low =
        static_cast<int16_t>(((a1 * static_cast<int32_t>(_oldOutputLow[1]) + 8192) >> 14) - _oldOutputLow[0]);
    const int16_t high =
        static_cast<int16_t>(((a2 * static_cast<int32_t>(_oldOutputHigh[1]) + 8192) >> 14) - _oldOutputHigh[0]);
    _oldOutputLow[0] = _oldOutputLow[1];
    _oldOutputLow[1] = low;
    _oldOutputHigh[0] = _oldOutputHigh[1];
    _oldOutputHigh[1] = high;
    const int32_t mix = (low * 23171 + high * 32768 + 16384) >> 15;
    decoded[i] = static_cast<int16_t>((amplitude * mix + 8192) >> 14);
  }
  return 0;
}

}  // namespace ostra
