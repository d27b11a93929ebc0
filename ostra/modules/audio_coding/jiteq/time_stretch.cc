// Accelerate (remove one pitch period) and pre-emptive expand (insert one),
// used to move the buffer level toward its optimum without audible jumps.
// Energies and correlations are formed in 64 bits: a loud 30 ms segment at
// 32 kHz overflows 32-bit products.
#include <algorithm>
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

int64_t Dot(const int16_t* x, const int16_t* y, int n) {
  int64_t s = 0;
  for (int i = 0; i < n; ++i) s += int32_t{x[i]} * y[i];
  return s;
}

// Best period (in samples at the rate) from the 4 kHz autocorrelation.
int FindPeriod(DSPInst* dsp, const int16_t* data, int len, int searchLen) {
  // A failure returns -1, which the callers clamp to 0 and treat as no period found.
  const int r = dsp->fs / 8000;
  if (searchLen < 1 || searchLen > 50) return -1;
  int16_t ds[110];
  if (DownsampleTo4kHz(data, len, dsp->fs, ds, 110, true) < 0) return -1;
  int64_t corr[50];
  int64_t peak = 0;
  for (int k = 0; k < searchLen; ++k) {
    // Compares the last 50 samples of ds with copies 10 to 59 samples older, 2.5 to 14.75 ms at 4
    // kHz; the oldest sample read is ds[1].
    corr[k] = Dot(ds + 60, ds + 60 - (k + 10), 50);
    peak = std::max(peak, corr[k] < 0 ? -corr[k] : corr[k]);
  }
  // One common shift fits the values into the 16 bits PeakDetection takes and keeps their
  // proportions.
  int shift = 0;
  while ((peak >> shift) > 32767) ++shift;
  int16_t c16[51];
  for (int k = 0; k < searchLen; ++k) c16[k] = static_cast<int16_t>(corr[k] >> shift);
  c16[searchLen] = 0;
  int16_t idx = 0, val = 0;
  PeakDetection(c16, searchLen, 1, static_cast<int16_t>(r), &idx, &val);
  // The index counts full-rate samples from the shortest lag, and 10 samples at 4 kHz are 20 * r
  // here.
  return idx + 20 * r;
}

int64_t BgnEnergy(const DSPInst* dsp) {
  return dsp->BGNInst.w16_initialized ? dsp->BGNInst.w32_energy : 75000;
}

}  // namespace

// Blends the period before the 15 ms mark with the one after it, if they are quiet or alike
// enough. The result is built in tmp because out may overlap data. With len 240 and best 80, 40
// samples are copied, 80 blended and 40 copied, so 160 come out.
int Accelerate(DSPInst* dsp, const int16_t* data, int len, int16_t* out, int16_t* outLen, int16_t bgnOnly) {
  const int r = dsp->fs / 8000;
  MasterSlaveInfo* ms = dsp->msInfo;
  auto unchanged = [&](uint16_t mode) {
    std::memmove(out, data, sizeof(int16_t) * len);
    *outLen = static_cast<int16_t>(len);
    dsp->w16_mode = mode;
  };
  if (len < 239 * r) {
    unchanged(kModeUnsuccessAccelerate);
    return -kOtherError;
  }
  if (bgnOnly) {
    const int drop = 64 * r;
    std::memmove(out, data + drop, sizeof(int16_t) * (len - drop));
    *outLen = static_cast<int16_t>(len - drop);
    dsp->w16_mode = kModeLowEnAccelerate;
    dsp->statInst.accelerateLength += static_cast<uint32_t>(drop);
    return 0;
  }
  int best;
  // The master must run before the slave: it publishes bestIndex, or extraInfo 1 when it gives up,
  // so that both channels drop the same number of samples and stay aligned.
  if (!ms || ms->msMode != kMasterSlaveSlave) {
    best = FindPeriod(dsp, data, len, 50);
    if (ms && ms->msMode == kMasterSlaveMaster) ms->bestIndex = static_cast<int16_t>(best);
  } else {
    best = ms->extraInfo == 1 ? 0 : ms->bestIndex;
  }
  const int mid = 120 * r;
  // Keeps both segments inside data.
  best = std::clamp(best, 0, std::min(mid, len - mid));
  if (best <= 0) {
    unchanged(kModeUnsuccessAccelerate);
    return 0;
  }
  const int16_t* seg1 = data + mid - best;
  const int16_t* seg2 = data + mid;
  const int64_t e1 = Dot(seg1, seg1, best), e2 = Dot(seg2, seg2, best), x = Dot(seg1, seg2, best);
  uint16_t mode;
  // Holds when the mean energy per sample of the two segments is at most about eight times the
  // background energy, where a poor match is hard to hear.
  if (int64_t{best} * BgnEnergy(dsp) >= (e1 + e2) / 16) {
    mode = kModeLowEnAccelerate;
  } else if (NormalizedCorrelationQ14(x, e1, e2) > 14746) {
    // Louder signals need a correlation above 14746 / 16384, about 0.9.
    mode = kModeSuccessAccelerate;
  } else {
    if (ms && ms->msMode == kMasterSlaveMaster) ms->extraInfo = 1;
    unchanged(kModeUnsuccessAccelerate);
    return 0;
  }
  int16_t tmp[kAlgorithmBufferSamples];
  const int head = mid - best;
  std::memcpy(tmp, data, sizeof(int16_t) * head);
  // Q14 weights in equal steps, so the fade meets neither 0 nor full weight: for 80 samples the
  // step is 202 and the start 16182.
  const int32_t step = 16384 / (best + 1);
  CrossFade(seg1, seg2, tmp + head, best, 16384 - step, step);
  std::memcpy(tmp + head + best, data + mid + best, sizeof(int16_t) * (len - mid - best));
  const int n = len - best;
  std::memcpy(out, tmp, sizeof(int16_t) * n);
  *outLen = static_cast<int16_t>(n);
  dsp->w16_mode = mode;
  dsp->statInst.accelerateLength += static_cast<uint32_t>(best);
  return 0;
}

// Inserts one blended period at pos and copies the first oldDataLen samples unchanged, since pos
// is at or after them. With len 240, best 80 and pos 120, 120 samples are copied, 80 blended and
// 120 copied, so 320 come out.
int PreEmptiveExpand(DSPInst* dsp, const int16_t* data, int len, int oldDataLen, int16_t* out,
                     int16_t* outLen, int16_t bgnOnly) {
  const int r = dsp->fs / 8000;
  MasterSlaveInfo* ms = dsp->msInfo;
  constexpr int kMaxOut = 4320;
  auto unchanged = [&](uint16_t mode) {
    std::memmove(out, data, sizeof(int16_t) * len);
    *outLen = static_cast<int16_t>(len);
    dsp->w16_mode = mode;
  };
  if (len < 239 * r || oldDataLen >= len - dsp->overlap || len > kMaxOut) {
    unchanged(kModeUnsuccessPreemptive);
    return -kOtherError;
  }
  if (bgnOnly) {
    const int add = std::min(64 * r, kMaxOut - len);
    std::memmove(out, data, sizeof(int16_t) * len);
    std::memcpy(out + len, data, sizeof(int16_t) * add);
    *outLen = static_cast<int16_t>(len + add);
    dsp->w16_mode = kModeLowEnPreemptive;
    dsp->statInst.preemptiveLength += static_cast<uint32_t>(add);
    return 0;
  }
  // The search stays short enough that one inserted period keeps the output
  // within kMaxOut samples; with no room left there is nothing to insert.
  const int searchLen = std::min(50, (kMaxOut - len) / (2 * r) - 10);
  // At 32000 Hz with len 4000, 320 / 8 - 10 gives 30 lags; the longest is 39 samples at 4 kHz, or
  // 312 of the 320 free.
  if (searchLen < 1) {
    unchanged(kModeUnsuccessPreemptive);
    return -kOtherError;
  }
  int best;
  if (!ms || ms->msMode != kMasterSlaveSlave) {
    best = FindPeriod(dsp, data, len, searchLen);
    if (ms && ms->msMode == kMasterSlaveMaster) ms->bestIndex = static_cast<int16_t>(best);
  } else {
    best = ms->extraInfo == 2 ? 0 : ms->bestIndex;
  }
  const int mid = 120 * r;
  best = std::clamp(best, 0, std::min({mid, len - mid, kMaxOut - len}));
  const int16_t* seg1 = data + mid - best;
  const int16_t* seg2 = data + mid;
  const int64_t e1 = Dot(seg1, seg1, best), e2 = Dot(seg2, seg2, best), x = Dot(seg1, seg2, best);
  uint16_t mode;
  if (best > 0 && int64_t{best} * BgnEnergy(dsp) >= (e1 + e2) / 16) {
    // The insert may start at oldDataLen, where a period longer than the new samples would read
    // past the end of data.
    best = std::min(best, len - oldDataLen);
    mode = kModeLowEnPreemptive;
  } else if (best > 0 && NormalizedCorrelationQ14(x, e1, e2) > 14746 && mid >= oldDataLen) {
    // The correlation was measured around mid, so it supports the insert just when pos is mid too;
    // hence the test against oldDataLen.
    mode = kModeSuccessPreemptive;
  } else {
    if (ms && ms->msMode == kMasterSlaveMaster) ms->extraInfo = 2;
    unchanged(kModeUnsuccessPreemptive);
    return 0;
  }
  const int pos = std::max(mid, oldDataLen);
  if (best <= 0 || pos - best < 0 || pos + best > len) {
    unchanged(kModeUnsuccessPreemptive);
    return 0;
  }
  int16_t tmp[kAlgorithmBufferSamples];
  std::memcpy(tmp, data, sizeof(int16_t) * pos);
  const int32_t step = 16384 / (best + 1);
  // The blend starts as data + pos would go on and ends like the samples just before pos, so the
  // tail can resume at data + pos without a jump.
  CrossFade(data + pos, data + pos - best, tmp + pos, best, 16384 - step, step);
  std::memcpy(tmp + pos + best, data + pos, sizeof(int16_t) * (len - pos));
  const int n = len + best;
  std::memcpy(out, tmp, sizeof(int16_t) * n);
  *outLen = static_cast<int16_t>(n);
  dsp->w16_mode = mode;
  dsp->statInst.preemptiveLength += static_cast<uint32_t>(best);
  return 0;
}

}  // namespace jiteq
