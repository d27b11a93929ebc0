// Normal (fading real speech back in after concealment or comfort noise) and
// merge (joining the concealment and a late packet at the lag where they
// match best).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

int64_t EnergyOf(const int16_t* x, int n) {
  int64_t e = 0;
  for (int i = 0; i < n; ++i) e += int32_t{x[i]} * x[i];
  return e;
}

// Raises the mute factor to the level ratio when the new audio is louder.
int16_t LevelMatchedFactor(int16_t factor, int64_t refEnergy, int64_t newEnergy) {
  if (newEnergy > refEnergy && newEnergy > 0) {
    const double g = std::sqrt(static_cast<double>(refEnergy) / static_cast<double>(newEnergy));
    const int32_t q14 = static_cast<int32_t>(std::min(16384.0, g * 16384.0));
    return static_cast<int16_t>(std::min(16384, std::max<int32_t>(factor, q14)));
  }
  return 16384;
}

void FadeInFrom(const int16_t* from, int16_t* out, int n, int r) {
  const int step = r == 1 ? 4 : r == 2 ? 2 : 1;
  int w = step;
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<int16_t>((w * int32_t{out[i]} + (32 - w) * int32_t{from[i]} + 8) >> 5);
    w = std::min(32, w + step);
  }
}

}  // namespace

int Normal(DSPInst* dsp, const int16_t* decoded, int len, int16_t* out, int16_t* outLen) {
  const int r = dsp->fs / 8000;
  ExpandState* e = &dsp->ExpandInst;
  const int fadeLen = std::min(8 * r, len);
  if (dsp->w16_mode == kModeExpand || dsp->w16_mode == kModeFadeToBGN) {
    int16_t exp[kAlgorithmBufferSamples];
    int16_t n = 0;
    const bool afterFade = dsp->w16_mode == kModeFadeToBGN;
    e->w16_lagsPosition = 0;
    e->w16_lagsDirection = 0;
    e->w16_stopMuting = 1;
    Expand(dsp, exp, &n, afterFade ? 1 : 0);
    e->w16_stopMuting = 0;
    e->w16_consecExp = 0;
    int16_t factor =
        afterFade ? 0 : static_cast<int16_t>((int32_t{dsp->w16_muteFactor} * e->w16_expandMuteFactor) >> 14);
    const int m = std::min(64 * r, len);
    const int64_t eDec = m > 0 ? EnergyOf(decoded, m) / m : 0;
    const int64_t eBgn = dsp->BGNInst.w32_energy;
    if (eDec > eBgn) factor = std::max(factor, LevelMatchedFactor(factor, eBgn, eDec));
    dsp->w16_muteFactor = UnmuteSignal(decoded, len, out, factor, static_cast<int16_t>(4096 / r));
    for (int i = n; i < fadeLen; ++i) exp[i] = 0;
    FadeInFrom(exp, out, fadeLen, r);
  } else if (dsp->w16_mode == kModeRFC3389CNG) {
    dsp->w16_muteFactor = 16384;
    std::memmove(out, decoded, sizeof(int16_t) * len);
    int16_t noise[32 * 4];
    if (dsp->CNG_Codec_inst == nullptr || CngGenerate(dsp, noise, static_cast<int16_t>(fadeLen)) < 0)
      std::memcpy(noise, decoded, sizeof(int16_t) * fadeLen);
    FadeInFrom(noise, out, fadeLen, r);
  } else if (dsp->w16_muteFactor < 16384) {
    dsp->w16_muteFactor = UnmuteSignal(decoded, len, out, dsp->w16_muteFactor, static_cast<int16_t>(4096 / r));
  } else {
    std::memmove(out, decoded, sizeof(int16_t) * len);
  }
  *outLen = static_cast<int16_t>(len);
  dsp->w16_mode = kModeNormal;
  return 0;
}

int Merge(DSPInst* dsp, int16_t* decoded, int len, int16_t* out, int16_t* outLen) {
  const int r = dsp->fs / 8000;
  ExpandState* e = &dsp->ExpandInst;
  int16_t* sb = dsp->speechBuffer;
  int U = dsp->endPosition - dsp->curPosition;
  if (U < 0) U = 0;
  if (U > 839) {
    std::memmove(sb + dsp->endPosition - 840, sb + dsp->curPosition, sizeof(int16_t) * 840);
    dsp->curPosition = static_cast<int16_t>(dsp->endPosition - 840);
    U = 840;
  }
  e->w16_stopMuting = 1;
  e->w16_lagsDirection = 1;
  e->w16_lagsPosition = -1;
  int16_t exp[kAlgorithmBufferSamples];
  int16_t n = 0;
  Expand(dsp, exp, &n, 0);
  e->w16_stopMuting = 0;
  if (n <= 0) n = 1;

  // Unplayed samples then the expansion, repeated, long enough for any lag.
  int16_t expanded[kAlgorithmBufferSamples];
  const int capacity = kAlgorithmBufferSamples;
  int have = 0;
  std::memcpy(expanded, sb + dsp->curPosition, sizeof(int16_t) * U);
  have = U;
  const int want = std::min(capacity, std::max(202 * r, U + 2 * n + 60 * r + dsp->timestampsPerCall));
  while (have < want) {
    const int take = std::min<int>(n, want - have);
    std::memcpy(expanded + have, exp, sizeof(int16_t) * take);
    have += take;
  }

  int16_t factor = static_cast<int16_t>((int32_t{dsp->w16_muteFactor} * e->w16_expandMuteFactor) >> 14);
  const int m = std::min(64 * r, len);
  const int64_t eExp = m > 0 ? EnergyOf(expanded, m) : 0;
  const int64_t eDec = m > 0 ? EnergyOf(decoded, m) : 0;
  factor = eExp < eDec ? std::max(factor, LevelMatchedFactor(factor, eExp, eDec)) : 16384;

  // Best joining lag by correlation at 4 kHz.
  const int factor4k = 2 * r;
  int16_t dsExp[100], dsDec[40];
  DownsampleTo4kHz(expanded, 202 * r, dsp->fs, dsExp, 100, false);
  int16_t padded[40 * 8] = {0};
  std::memcpy(padded, decoded, sizeof(int16_t) * std::min(len, 40 * factor4k));
  DownsampleTo4kHz(padded, 40 * factor4k, dsp->fs, dsDec, 40, false);
  const int nLags = std::min(60, e->w16_maxLag / factor4k + 1);
  int start = std::max<int>(dsp->timestampsPerCall + dsp->overlap, U) - len;
  if (start < 0) start = 0;
  const int start4k = std::min(start / factor4k, 60);
  int bestK = start4k;
  int64_t bestC = INT64_MIN;
  for (int k = start4k; k < std::min(start4k + nLags, 61); ++k) {
    int64_t c = 0;
    for (int i = 0; i < 40; ++i) c += int32_t{dsDec[i]} * dsExp[k + i];
    if (c > bestC) {
      bestC = c;
      bestK = k;
    }
  }
  int best = bestK * factor4k;
  MasterSlaveInfo* ms = dsp->msInfo;
  if (ms && ms->msMode == kMasterSlaveMaster) ms->bestIndex = static_cast<int16_t>(best);
  else if (ms && ms->msMode == kMasterSlaveSlave) best = ms->bestIndex;
  while ((len + best < dsp->timestampsPerCall + dsp->overlap || len + best < U) && best + n < have) best += n;
  best = std::min(best, have);

  if (factor < 16384) UnmuteSignal(decoded, len, decoded, factor, static_cast<int16_t>(4194 / r));
  dsp->w16_muteFactor = 16384;

  const int total = best + len;
  if (total > kAlgorithmBufferSamples) return -kOtherError;
  int16_t* joined = out;
  std::memcpy(joined, expanded, sizeof(int16_t) * best);
  const int fade = std::max(0, std::min({60 * r, have - best, len}));
  const int32_t step = 16384 / (fade + 1);
  CrossFade(expanded + best, decoded, joined + best, fade, 16384 - step, step);
  std::memcpy(joined + best + fade, decoded + fade, sizeof(int16_t) * (len - fade));
  // The first U samples were not yet played: they go back into the speech buffer.
  const int back = std::min(U, total);
  std::memcpy(sb + dsp->curPosition, joined, sizeof(int16_t) * back);
  std::memmove(out, joined + back, sizeof(int16_t) * (total - back));
  *outLen = static_cast<int16_t>(total - back);
  dsp->w16_mode = kModeMerge;
  e->w16_consecExp = 0;
  if (best > U) dsp->statInst.expandLength += static_cast<uint32_t>(best - U);
  return 0;
}

}  // namespace jiteq
