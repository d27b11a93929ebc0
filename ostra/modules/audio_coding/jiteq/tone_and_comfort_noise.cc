// Telephone-event tones (two recursive oscillators) and comfort noise from
// SID frames, both generated on the signal side.
#include <algorithm>

#include "ostra/codecs/cng/cng.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// Oscillator coefficients round(2 cos(2 pi f / fs) 2^14) and start values
// round(sin(2 pi f / fs) 2^14) for 697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz.
const int16_t kCoef[3][8] = {{27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315},
                             {31548, 31281, 30951, 30556, 29144, 28361, 27409, 26258},
                             {32462, 32394, 32311, 32210, 31849, 31647, 31400, 31098}};
const int16_t kInit[3][8] = {{8528, 9315, 10163, 11036, 13323, 14206, 15021, 15708},
                             {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801},
                             {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164}};

// Q14 amplitudes for volumes 0 to 36, each step 1 dB lower: v[0] is 16141 and v[20] is 1614.
struct GainTable {
  int16_t v[37];
  GainTable() {
    double g = 16141.0;
    for (int i = 0; i <= 36; ++i) {
      v[i] = static_cast<int16_t>(g + 0.5);
      g *= 0.8912509381337456;  // 10^(-1/20)
    }
  }
};
const GainTable kGain;

int16_t Gain(int volume) { return kGain.v[volume]; }

}  // namespace

// Writes the sum of two tones and returns the sample count. The oscillator state stays in gen, so
// successive blocks join without a phase jump. A length of -1 means 10 ms.
int DtmfGenerate(DTMFGenInst* gen, int16_t value, int16_t volume, int16_t* signal, uint16_t fs, int16_t length) {
  if (volume < 0 || volume > 36 || length < -1 || value < 0 || value > 15) return -kDtmfDecParameterError;
  const int rate = fs == 8000 ? 0 : fs == 16000 ? 1 : fs == 32000 ? 2 : -1;
  if (rate < 0) return -kDtmfGenUnknownSampFreq;
  if (length == -1) length = static_cast<int16_t>(fs / 100);
  // Both tables index the frequency list: event 5 gives row 1 and column 5, which are 770 and 1336
  // Hz.
  static const int8_t kRow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
  static const int8_t kCol[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};
  const int lo = kRow[value], hi = kCol[value];
  // With one sine step in the older slot and 0 in the newer, both tones start from phase zero; the
  // first low output for 697 Hz at 8000 Hz is -8528.
  if (gen->reinit) {
    gen->oldOutputLow[0] = kInit[rate][lo];
    gen->oldOutputLow[1] = 0;
    gen->oldOutputHigh[0] = kInit[rate][hi];
    gen->oldOutputHigh[1] = 0;
    gen->reinit = 0;
  }
  const int16_t gain = Gain(volume);
  for (int i = 0; i < length; ++i) {
    // Each oscillator runs y[n] = 2 cos(w) y[n-1] - y[n-2], with the coefficient in Q14 and the
    // product rounded.
    const int32_t low = ((int32_t{kCoef[rate][lo]} * gen->oldOutputLow[1] + 8192) >> 14) - gen->oldOutputLow[0];
    const int32_t high = ((int32_t{kCoef[rate][hi]} * gen->oldOutputHigh[1] + 8192) >> 14) - gen->oldOutputHigh[0];
    gen->oldOutputLow[0] = gen->oldOutputLow[1];
    gen->oldOutputLow[1] = static_cast<int16_t>(low);
    gen->oldOutputHigh[0] = gen->oldOutputHigh[1];
    gen->oldOutputHigh[1] = static_cast<int16_t>(high);
    // 23171 / 32768 is about 0.707, which puts the low tone 3 dB under the high one.
    const int32_t s = high + ((23171 * low + 16384) >> 15);
    signal[i] = static_cast<int16_t>(std::clamp((s * gain + 8192) >> 14, -32768, 32767));
  }
  return length;
}

// The first block after another mode is faded in over the last overlap samples of speechBuffer;
// later blocks go straight to out. w16_mode is read but not set here, so the caller must record
// kModeRFC3389CNG or the next block starts a new period again.
int CngGenerate(DSPInst* dsp, int16_t* out, int16_t len) {
  CngDecInst* cng = static_cast<CngDecInst*>(dsp->CNG_Codec_inst);
  if (!cng) return -kOtherError;
  const int ov = dsp->overlap;
  const bool newPeriod = (dsp->w16_mode & 0xFF) != kModeRFC3389CNG;
  if (!newPeriod) {
    if (OstraCng_Generate(cng, out, len, 0) < 0) return -OstraCng_GetErrorCodeDec(cng);
    return 0;
  }
  // Q15 weights: for an overlap of 5 samples the step is one sixth, so the old signal falls from
  // 5/6 to 1/6 while the noise rises from 1/6 to 5/6.
  int32_t mute, step;
  switch (dsp->fs) {
    case 8000: mute = 27307; step = 5461; break;
    case 16000: mute = 29789; step = 2979; break;
    case 32000: mute = 31208; step = 1560; break;
    default: return -kOtherError;
  }
  int16_t tmp[kCngMaxOutsizeOrder + 32];
  const int n = std::min<int>(len + ov, kCngMaxOutsizeOrder);
  if (OstraCng_Generate(cng, tmp, static_cast<int16_t>(n), 1) < 0) return -OstraCng_GetErrorCodeDec(cng);
  int16_t* overlap = dsp->speechBuffer + dsp->endPosition - ov;
  int32_t unmute = step;
  for (int i = 0; i < ov; ++i) {
    overlap[i] = static_cast<int16_t>((overlap[i] * mute + tmp[i] * unmute + 16384) >> 15);
    mute -= step;
    unmute += step;
  }
  std::copy(tmp + ov, tmp + n, out);
  // When n was capped, the end of out that got no noise is zeroed; otherwise this range is empty.
  std::fill(out + (n - ov), out + len, 0);
  return 0;
}

}  // namespace jiteq
