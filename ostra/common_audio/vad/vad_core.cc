// Sub-band features, the Gaussian mixture scoring and adaptation, the minimum
// tracker and the hangover of the detector, all in 16/32-bit integers.
#include <cstring>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/vad/vad_core.h"

namespace {

constexpr int16_t kAllPassCoefsQ13[2] = {5243, 1392};
constexpr int16_t kSplitCoefsQ15[2] = {20972, 5571};
constexpr int16_t kHpZeroCoefs[3] = {6631, -13262, 6631};
constexpr int16_t kHpPoleCoefs[3] = {16384, -7756, 5620};
constexpr int16_t kOffsetVector[kOstraVadNumChannels] = {368, 368, 272, 176, 176, 176};
constexpr int16_t kMinEnergy = 10;
constexpr int16_t kLogConst = 24660;  // 160 * log10(2) in Q9
constexpr int16_t kLogEnergyIntPart = 14336;  // 14 in Q10
// About 21.5 in Q10. At 22004 the shift in GaussianProbability comes to 31; at 22005 it would be
// 32, which is undefined for an int32_t.
constexpr int32_t kCompVar = 22005;
constexpr int16_t kLog2Exp = 5909;  // log2(e) in Q12
constexpr int16_t kNoiseUpdateConst = 655;
constexpr int16_t kSpeechUpdateConst = 6554;
constexpr int16_t kBackEta = 154;
// 3.0 in Q7. The floor also keeps the adapted deviations usable as divisors.
constexpr int16_t kMinStd = 384;
constexpr int16_t kMaxSpeechFrames = 6;
// Q15 shares of the old value: about 0.2 when the minimum falls and 0.99 when it rises, so the
// tracker drops fast and climbs slowly.
constexpr int16_t kSmoothingDown = 6553;
constexpr int16_t kSmoothingUp = 32439;

// Keeps the low 16 bits, so an overflow wraps instead of saturating: 40000 becomes -25536.
inline int16_t W16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// First-order all-pass over every second sample, which is how the band split also halves the rate.
// The output has half the input's amplitude, leaving headroom for the sum and difference in
// SplitFilter. Within a call the state keeps 32 bits; only its upper 16 survive to the next call.
void SplitAllPass(const int16_t* data_in, int data_length, int16_t coefficient, int16_t* filter_state,
                  int16_t* data_out) {
  int32_t state32 = int32_t{*filter_state} * 65536;
  for (int i = 0; i < data_length; ++i) {
    const int32_t sum = OstraSpl_AddWrap32(state32, int32_t{coefficient} * *data_in);
    const int16_t y = static_cast<int16_t>(sum >> 16);
    *data_out++ = y;
    state32 = OstraSpl_Shl32(OstraSpl_SubWrap32(int32_t{*data_in} * 16384, int32_t{coefficient} * y), 1);
    data_in += 2;
  }
  *filter_state = static_cast<int16_t>(state32 >> 16);
}

// Splits in (length samples) into a high and a low band of length/2 each.
void SplitFilter(const int16_t* data_in, int data_length, int16_t* upper_state, int16_t* lower_state,
                 int16_t* hp_out, int16_t* lp_out) {
  const int half = data_length / 2;
  SplitAllPass(&data_in[0], half, kSplitCoefsQ15[0], upper_state, hp_out);
  SplitAllPass(&data_in[1], half, kSplitCoefsQ15[1], lower_state, lp_out);
  // The sum of the two branches keeps the low band and their difference the high band. u is saved
  // because hp_out[i] is overwritten before the low band needs it.
  for (int i = 0; i < half; ++i) {
    const int16_t u = hp_out[i];
    hp_out[i] = W16(u - lp_out[i]);
    lp_out[i] = W16(u + lp_out[i]);
  }
}

// filter_state holds the last two inputs in [0] and [1] and the last two outputs in [2] and [3],
// so the newer one must move up before it is replaced.
void HighPassFilter(const int16_t* data_in, int data_length, int16_t* filter_state, int16_t* data_out) {
  for (int i = 0; i < data_length; ++i) {
    int32_t sum = int32_t{kHpZeroCoefs[0]} * data_in[i];
    sum += int32_t{kHpZeroCoefs[1]} * filter_state[0];
    sum += int32_t{kHpZeroCoefs[2]} * filter_state[1];
    filter_state[1] = filter_state[0];
    filter_state[0] = data_in[i];
    sum -= int32_t{kHpPoleCoefs[1]} * filter_state[2];
    sum -= int32_t{kHpPoleCoefs[2]} * filter_state[3];
    filter_state[3] = filter_state[2];
    filter_state[2] = static_cast<int16_t>(sum >> 14);
    data_out[i] = filter_state[2];
  }
}

// 10 * log10 of the band energy in Q4, plus the band's offset.
void LogOfEnergy(const int16_t* data_in, int data_length, int16_t offset, int16_t* total_energy,
                 int16_t* log_energy) {
  int tot_rshifts = 0;
  uint32_t energy = static_cast<uint32_t>(OstraSpl_Energy(data_in, data_length, &tot_rshifts));
  // A silent band has no logarithm; it reports just its offset and leaves total_energy alone.
  if (energy == 0) {
    *log_energy = offset;
    return;
  }
  // Shifts energy into 16384..32767, where the integer part of its log2 is fixed at 14 and the low
  // 14 bits serve as a linear fraction. With no earlier shift, 1000000 becomes 31250 after 5
  // shifts, log2_energy is 15265 and value is 717 + 240 = 957, or 59.8 dB.
  const int normalizing_rshifts = 17 - OstraSpl_NormU32(energy);
  tot_rshifts += normalizing_rshifts;
  if (normalizing_rshifts < 0)
    energy <<= -normalizing_rshifts;
  else
    energy >>= normalizing_rshifts;
  const int16_t log2_energy = static_cast<int16_t>(kLogEnergyIntPart + ((energy & 0x3FFF) >> 4));
  int16_t value = W16(((int32_t{kLogConst} * log2_energy) >> 19) + ((tot_rshifts * kLogConst) >> 9));
  // Rounding down can end just below zero: an energy of 1 gives 674 - 675 = -1.
  if (value < 0) value = 0;
  *log_energy = W16(value + offset);

  // The total only has to show whether it exceeds kMinEnergy, so adding stops once it does. A net
  // right shift means an energy of at least 16384, and adding 11 settles it; otherwise shifting
  // back recovers the small energy itself.
  if (*total_energy <= kMinEnergy) {
    if (tot_rshifts >= 0)
      *total_energy = W16(*total_energy + kMinEnergy + 1);
    else
      *total_energy = W16(*total_energy + static_cast<int16_t>(energy >> -tot_rshifts));
  }
}

// (1/s) * exp(-(x - m)^2 / (2 s^2)) in Q20 for a Q4 feature and Q7 mean and deviation.
int32_t GaussianProbability(int16_t input, int16_t mean, int16_t std, int16_t* delta) {
  // inv_std is 1/s in Q10 and inv_std2 is 1/s^2 in Q14. *delta is (x - m)/s^2 in Q11, kept for the
  // model update, and exponent is (x - m)^2 / (2 s^2) in Q10. std must not be 0.
  const int16_t inv_std = static_cast<int16_t>(OstraSpl_DivW32W16(131072 + (std >> 1), std));
  const int16_t quarter = static_cast<int16_t>(inv_std >> 2);
  const int16_t inv_std2 = static_cast<int16_t>((int32_t{quarter} * quarter) >> 2);
  const int16_t diff = W16(W16(int32_t{input} * 8) - mean);
  *delta = W16((int32_t{inv_std2} * diff) >> 10);
  const int32_t exponent = (int32_t{*delta} * diff) >> 9;
  int32_t exp_value = 0;
  if (exponent < kCompVar) {
    // Turns exp(-v) into 2^(-v * log2(e)), taking the fractional power as 1 + f. For exponent 1024
    // (1.0), t is -1477, its low ten bits are 571, and 1595 shifted right by 2 gives 398, or 0.389
    // against a true 0.368.
    int16_t t = W16((int32_t{kLog2Exp} * exponent) >> 12);
    t = W16(-t);
    exp_value = 0x0400 | (t & 0x03FF);
    const int16_t inverted = W16(t ^ 0xFFFF);
    const int shift = (inverted >> 10) + 1;
    exp_value >>= shift;
  }
  return int32_t{inv_std} * exp_value;
}

// Sum of the channel's two weighted means, after moving both by offset.
int32_t WeightedAverage(int16_t* data, int16_t offset, const int16_t* weights) {
  int32_t sum = 0;
  // A table lists all channels of the first Gaussian, then those of the second, hence the stride.
  // Offset 0 just reads the average; another value changes the model in place.
  for (int k = 0; k < kOstraVadNumGaussians; ++k) {
    data[k * kOstraVadNumChannels] = W16(data[k * kOstraVadNumChannels] + offset);
    sum += int32_t{data[k * kOstraVadNumChannels]} * weights[k * kOstraVadNumChannels];
  }
  return sum;
}

// The smoothed minimum of the channel's recent features.
int16_t FindMinimum(OstraVadInst* self, int16_t feature_value, int channel) {
  int16_t* age = &self->index_vector[kOstraVadMinTrackerSize * channel];
  int16_t* smallest_values = &self->low_value_vector[kOstraVadMinTrackerSize * channel];
  for (int i = 0; i < kOstraVadMinTrackerSize; ++i) {
    // An entry expires when its age reaches 100: later ones move down and a 10000 placeholder
    // enters at the end, so the array stays sorted. Each call ages the entries, so a channel may
    // be visited only once per frame.
    if (age[i] != 100) {
      age[i]++;
    } else {
      for (int j = i; j < kOstraVadMinTrackerSize - 1; ++j) {
        smallest_values[j] = smallest_values[j + 1];
        age[j] = age[j + 1];
      }
      age[kOstraVadMinTrackerSize - 1] = 101;
      smallest_values[kOstraVadMinTrackerSize - 1] = 10000;
    }
  }
  // This test also bounds the search, since the last entry is then larger than feature_value.
  // Equal values go after the older ones, and the last entry drops out.
  if (feature_value < smallest_values[kOstraVadMinTrackerSize - 1]) {
    int position = 0;
    while (smallest_values[position] <= feature_value) ++position;
    for (int i = kOstraVadMinTrackerSize - 1; i > position; --i) {
      smallest_values[i] = smallest_values[i - 1];
      age[i] = age[i - 1];
    }
    smallest_values[position] = feature_value;
    age[position] = 1;
  }
  // The third smallest value ignores two low outliers, but serves only once frame_counter exceeds
  // 2. Before that the smallest is used, and on the first frame 1600.
  int16_t current_median = 1600;
  if (self->frame_counter > 2)
    current_median = smallest_values[2];
  else if (self->frame_counter > 0)
    current_median = smallest_values[0];
  int16_t alpha = 0;
  if (self->frame_counter > 0) alpha = current_median < self->mean_value[channel] ? kSmoothingDown : kSmoothingUp;
  // The weights add up to 32768. From a mean of 1600, a current_median of 1000 gives 1120; from
  // 1000, one of 1600 gives only 1006.
  int32_t smoothed = (int32_t{alpha} + 1) * self->mean_value[channel];
  smoothed += (int32_t{kOstraSplWord16Max} - alpha) * current_median;
  smoothed += 16384;
  self->mean_value[channel] = static_cast<int16_t>(smoothed >> 15);
  return self->mean_value[channel];
}

}  // namespace

void OstraVad_Downsampling(const int16_t* signal_in, int16_t* signal_out, int32_t* filter_state, int in_length) {
  int32_t a = filter_state[0], b = filter_state[1];
  for (int n = 0; n < in_length / 2; ++n) {
    const int16_t x0 = signal_in[2 * n], x1 = signal_in[2 * n + 1];
    const int16_t t0 = W16((a >> 1) + ((int32_t{kAllPassCoefsQ13[0]} * x0) >> 14));
    a = int32_t{x0} - ((int32_t{kAllPassCoefsQ13[0]} * t0) >> 12);
    const int16_t t1 = W16((b >> 1) + ((int32_t{kAllPassCoefsQ13[1]} * x1) >> 14));
    b = int32_t{x1} - ((int32_t{kAllPassCoefsQ13[1]} * t1) >> 12);
    signal_out[n] = W16(t0 + t1);
  }
  filter_state[0] = a;
  filter_state[1] = b;
}

int16_t OstraVad_CalculateFeatures(OstraVadInst* self, const int16_t* data_in, int data_length,
                                   int16_t* features) {
  int16_t total_energy = 0;
  // Sized for the longest frame of 240 samples. The four buffers are reused between splits, so
  // each band has to be consumed before a later split writes over it.
  int16_t hp_120[120], lp_120[120];
  int16_t hp_60[60], lp_60[60];
  const int half = data_length / 2;
  int length = half;

  // 0-4 kHz into 2-4 and 0-2 kHz.
  SplitFilter(data_in, data_length, &self->upper_state[0], &self->lower_state[0], hp_120, lp_120);
  // 2-4 kHz into 3-4 (feature 5) and 2-3 kHz (feature 4).
  SplitFilter(hp_120, length, &self->upper_state[1], &self->lower_state[1], hp_60, lp_60);
  length /= 2;
  LogOfEnergy(hp_60, length, kOffsetVector[5], &total_energy, &features[5]);
  LogOfEnergy(lp_60, length, kOffsetVector[4], &total_energy, &features[4]);
  // 0-2 kHz into 1-2 (feature 3) and 0-1 kHz.
  length = half;
  SplitFilter(lp_120, length, &self->upper_state[2], &self->lower_state[2], hp_60, lp_60);
  length /= 2;
  LogOfEnergy(hp_60, length, kOffsetVector[3], &total_energy, &features[3]);
  // 0-1 kHz into 0.5-1 (feature 2) and 0-0.5 kHz.
  SplitFilter(lp_60, length, &self->upper_state[3], &self->lower_state[3], hp_120, lp_120);
  length /= 2;
  LogOfEnergy(hp_120, length, kOffsetVector[2], &total_energy, &features[2]);
  // 0-0.5 kHz into 250-500 Hz (feature 1) and 0-250 Hz.
  SplitFilter(lp_120, length, &self->upper_state[4], &self->lower_state[4], hp_60, lp_60);
  length /= 2;
  LogOfEnergy(hp_60, length, kOffsetVector[1], &total_energy, &features[1]);
  // 80-250 Hz (feature 0).
  HighPassFilter(lp_60, length, self->hp_filter_state, hp_120);
  LogOfEnergy(hp_120, length, kOffsetVector[0], &total_energy, &features[0]);
  return total_energy;
}

int OstraVad_CalcVad8khz(OstraVadInst* self, const int16_t* speech_frame, int frame_length) {
  int16_t features[kOstraVadNumChannels];
  const int16_t total_power = OstraVad_CalculateFeatures(self, speech_frame, frame_length, features);
  const int entry = frame_length == 80 ? 0 : frame_length == 160 ? 1 : 2;
  const int16_t overhead1 = self->over_hang_max_1[entry];
  const int16_t overhead2 = self->over_hang_max_2[entry];
  const int16_t individual_test = self->individual[entry];
  const int16_t total_test = self->total[entry];

  int vadflag = 0;
  // Near-silent frames skip scoring, adaptation, the minimum tracker and frame_counter alike; the
  // hangover below still runs.
  if (total_power > kMinEnergy) {
    int16_t delta_n[kOstraVadTableSize], delta_s[kOstraVadTableSize];
    int16_t ngprvec[kOstraVadTableSize] = {0}, sgprvec[kOstraVadTableSize] = {0};
    int32_t sum_log_likelihood_ratios = 0;
    for (int channel = 0; channel < kOstraVadNumChannels; ++channel) {
      int32_t h0_test = 0, h1_test = 0;
      int32_t noise_probability[kOstraVadNumGaussians], speech_probability[kOstraVadNumGaussians];
      for (int k = 0; k < kOstraVadNumGaussians; ++k) {
        const int g = channel + k * kOstraVadNumChannels;
        int32_t p = GaussianProbability(features[channel], self->noise_means[g], self->noise_stds[g], &delta_n[g]);
        noise_probability[k] = OstraVad_kNoiseDataWeights[g] * p;
        h0_test = OstraSpl_AddWrap32(h0_test, noise_probability[k]);
        p = GaussianProbability(features[channel], self->speech_means[g], self->speech_stds[g], &delta_s[g]);
        speech_probability[k] = OstraVad_kSpeechDataWeights[g] * p;
        h1_test = OstraSpl_AddWrap32(h1_test, speech_probability[k]);
      }
      // The counts of normalising shifts stand in for log2, so the ratio is a whole number:
      // likelihoods of 2^20 for noise and 2^24 for speech give 10 - 6 = 4. A likelihood of 0
      // counts as 31 shifts.
      const int16_t shifts_h0 = h0_test == 0 ? 31 : OstraSpl_NormW32(h0_test);
      const int16_t shifts_h1 = h1_test == 0 ? 31 : OstraSpl_NormW32(h1_test);
      const int16_t log_likelihood_ratio = static_cast<int16_t>(shifts_h0 - shifts_h1);
      sum_log_likelihood_ratios += int32_t{log_likelihood_ratio} * OstraVad_kSpectrumWeight[channel];
      if (log_likelihood_ratio * 4 > individual_test) vadflag = 1;

      // Splits the responsibility between the two Gaussians in Q14, so a pair sums to 16384. Terms
      // of 3 * 2^20 and 2^20 give h0 = 1024 and shares of 12288 and 4096. The mask drops the 12
      // bits that h0 lost too, which keeps the first share from passing 16384.
      const int16_t h0 = static_cast<int16_t>(h0_test >> 12);
      if (h0 > 0) {
        const int32_t scaled = OstraSpl_Shl32(static_cast<int32_t>(static_cast<uint32_t>(noise_probability[0]) & 0xFFFFF000u), 2);
        ngprvec[channel] = static_cast<int16_t>(OstraSpl_DivW32W16(scaled, h0));
        ngprvec[channel + kOstraVadNumChannels] = static_cast<int16_t>(16384 - ngprvec[channel]);
      } else {
        ngprvec[channel] = 16384;
        ngprvec[channel + kOstraVadNumChannels] = 0;
      }
      const int16_t h1 = static_cast<int16_t>(h1_test >> 12);
      if (h1 > 0) {
        const int32_t scaled = OstraSpl_Shl32(static_cast<int32_t>(static_cast<uint32_t>(speech_probability[0]) & 0xFFFFF000u), 2);
        sgprvec[channel] = static_cast<int16_t>(OstraSpl_DivW32W16(scaled, h1));
        sgprvec[channel + kOstraVadNumChannels] = static_cast<int16_t>(16384 - sgprvec[channel]);
      }
    }
    if (sum_log_likelihood_ratios >= total_test) vadflag |= 1;

    int16_t maxspe = 12800;
    // A second pass over the channels, because adaptation depends on the vadflag that all of them
    // together decided.
    for (int channel = 0; channel < kOstraVadNumChannels; ++channel) {
      const int16_t feature_minimum = FindMinimum(self, features[channel], channel);
      int32_t noise_global_mean = WeightedAverage(&self->noise_means[channel], 0, &OstraVad_kNoiseDataWeights[channel]);
      const int16_t drift_base = static_cast<int16_t>(noise_global_mean >> 6);  // Q8
      for (int k = 0; k < kOstraVadNumGaussians; ++k) {
        const int g = channel + k * kOstraVadNumChannels;
        // Copied before any write: the deltas were computed from these means, so the deviation
        // updates below must use them too, not the moved ones.
        const int16_t nmk = self->noise_means[g];
        const int16_t smk = self->speech_means[g];
        int16_t nsk = self->noise_stds[g];
        int16_t ssk = self->speech_stds[g];

        int16_t nmk2 = nmk;
        if (!vadflag) {
          // Noise means learn from the frame only when it is not speech, at a rate of 655 / 32768,
          // about 0.02; the speech rate below is about 0.2.
          const int16_t delt = W16((int32_t{ngprvec[g]} * delta_n[g]) >> 11);
          nmk2 = W16(nmk + W16((int32_t{delt} * kNoiseUpdateConst) >> 22));
        }
        // Pulls the noise means toward the tracked minimum, on speech frames too, by about 0.6 of
        // the gap. With a minimum of 1600 (100 in Q4) and a drift_base of 23040 (90 in Q8), ndelt
        // is 2560 and the step 770, or 6.0 in Q7.
        const int16_t ndelt = W16((int32_t{feature_minimum} << 4) - drift_base);
        int16_t nmk3 = W16(nmk2 + W16((int32_t{ndelt} * kBackEta) >> 9));
        const int16_t low = static_cast<int16_t>((k + 5) << 7);
        const int16_t high = static_cast<int16_t>((72 + k - channel) << 7);
        if (nmk3 < low) nmk3 = low;
        if (nmk3 > high) nmk3 = high;
        self->noise_means[g] = nmk3;

        if (vadflag) {
          const int16_t delt = W16((int32_t{sgprvec[g]} * delta_s[g]) >> 11);
          const int16_t step = W16((int32_t{delt} * kSpeechUpdateConst) >> 21);
          int16_t smk2 = W16(smk + ((step + 1) >> 1));
          // maxspe holds the previous channel's ceiling here, or 12800 on channel 0; this
          // channel's own is applied after the loop.
          const int16_t maxmu = W16(maxspe + 640);
          if (smk2 < OstraVad_kMinimumMean[k]) smk2 = OstraVad_kMinimumMean[k];
          if (smk2 > maxmu) smk2 = maxmu;
          self->speech_means[g] = smk2;

          int16_t distance = W16(features[channel] - ((smk + 4) >> 3));  // Q4
          // Becomes (x - m)^2 / s^2 - 1 in Q12: positive when the feature lies more than one
          // deviation out, which widens the Gaussian, negative when it lies nearer, which narrows
          // it.
          int32_t t = (int32_t{delta_s[g]} * distance) >> 3;
          t -= 4096;
          const int16_t responsibility = static_cast<int16_t>(sgprvec[g] >> 2);
          t = OstraSpl_MulWrap32(responsibility, t) >> 4;
          // The factor 10 slows the change. With ssk at 384, full responsibility and a squared
          // distance of twice the variance, t is 1048576, q is 273, and (273 + 128) >> 8 widens
          // ssk by 1.
          const int16_t divisor = W16(int32_t{ssk} * 10);
          int16_t q;
          if (t > 0) {
            q = static_cast<int16_t>(OstraSpl_DivW32W16(t, divisor));
          } else {
            q = static_cast<int16_t>(OstraSpl_DivW32W16(OstraSpl_Wrap32(-int64_t{t}), divisor));
            q = W16(-q);
          }
          q = W16(q + 128);
          ssk = W16(ssk + (q >> 8));
          if (ssk < kMinStd) ssk = kMinStd;
          self->speech_stds[g] = ssk;
        } else {
          const int16_t distance = W16(features[channel] - (nmk >> 3));  // Q4
          int32_t t = (int32_t{delta_n[g]} * distance) >> 3;
          t -= 4096;
          const int16_t responsibility = static_cast<int16_t>((ngprvec[g] + 2) >> 2);
          // The same gradient with a much smaller step: the numbers of the speech example give t =
          // 1024 and q = 2 here, and (2 + 32) >> 6 leaves nsk unchanged.
          t = OstraSpl_MulWrap32(responsibility, t) >> 14;
          int16_t q;
          if (t > 0) {
            q = static_cast<int16_t>(OstraSpl_DivW32W16(t, nsk));
          } else {
            q = static_cast<int16_t>(OstraSpl_DivW32W16(OstraSpl_Wrap32(-int64_t{t}), nsk));
            q = W16(-q);
          }
          q = W16(q + 32);
          nsk = W16(nsk + (q >> 6));
          if (nsk < kMinStd) nsk = kMinStd;
          self->noise_stds[g] = nsk;
        }
      }

      // Keep the speech and noise models apart.
      noise_global_mean = WeightedAverage(&self->noise_means[channel], 0, &OstraVad_kNoiseDataWeights[channel]);
      int32_t speech_global_mean =
          WeightedAverage(&self->speech_means[channel], 0, &OstraVad_kSpeechDataWeights[channel]);
      const int16_t diff = W16(static_cast<int16_t>(speech_global_mean >> 9) - static_cast<int16_t>(noise_global_mean >> 9));
      if (diff < OstraVad_kMinimumDifference[channel]) {
        const int16_t shortfall = W16(OstraVad_kMinimumDifference[channel] - diff);
        // Shares the gap 13 to 3 between the speech and noise means while going from Q5 to Q7: a
        // shortfall of 32 (1.0) gives 104 up and 24 down, together 128 (1.0). Both averages are
        // taken again for the ceiling checks.
        const int16_t up = W16((13 * shortfall) >> 2);
        const int16_t down = W16((3 * shortfall) >> 2);
        speech_global_mean = WeightedAverage(&self->speech_means[channel], up, &OstraVad_kSpeechDataWeights[channel]);
        noise_global_mean = WeightedAverage(&self->noise_means[channel], W16(-down), &OstraVad_kNoiseDataWeights[channel]);
      }
      // And within their ceilings.
      maxspe = OstraVad_kMaximumSpeech[channel];
      int16_t excess = static_cast<int16_t>(speech_global_mean >> 7);
      if (excess > maxspe) {
        excess = W16(excess - maxspe);
        for (int k = 0; k < kOstraVadNumGaussians; ++k)
          self->speech_means[channel + k * kOstraVadNumChannels] =
              W16(self->speech_means[channel + k * kOstraVadNumChannels] - excess);
      }
      excess = static_cast<int16_t>(noise_global_mean >> 7);
      if (excess > OstraVad_kMaximumNoise[channel]) {
        excess = W16(excess - OstraVad_kMaximumNoise[channel]);
        for (int k = 0; k < kOstraVadNumGaussians; ++k)
          self->noise_means[channel + k * kOstraVadNumChannels] =
              W16(self->noise_means[channel + k * kOstraVadNumChannels] - excess);
      }
    }
    // Counted after the loop, so that the FindMinimum calls of one frame all see the same number.
    self->frame_counter++;
  }

  if (!vadflag) {
    if (self->over_hang > 0) {
      // With over_hang at 3, the next non-speech frames return 5, 4 and 3, then 0.
      vadflag = 2 + self->over_hang;
      self->over_hang--;
    }
    self->num_of_speech = 0;
  } else {
    self->num_of_speech++;
    // The first six speech frames in a row earn the overhead1 tail, later ones overhead2. A frame
    // not scored as speech restarts the count, even within the tail.
    if (self->num_of_speech > kMaxSpeechFrames) {
      self->num_of_speech = kMaxSpeechFrames;
      self->over_hang = overhead2;
    } else {
      self->over_hang = overhead1;
    }
  }
  return vadflag;
}
