// Packet-loss concealment: continue the last pitch period (voiced part) and
// an LPC-shaped noise (unvoiced part), fading toward background noise the
// longer the loss lasts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// Expand produces one block of concealment per call. The first call of a loss runs
// AnalyzeFirstExpansion, which stores pitch lags, two pitch vectors, a noise filter with its gain,
// the voiced share and a mute slope in ExpandInst. Later calls replay that analysis with varied
// lags while the mute factor falls and background noise rises. Each block overlaps the unplayed
// end of the speech buffer, which is changed in place. In noise-only mode the analysis and pitch
// parts are skipped, but the call still counts as an expansion.
int64_t Energy(const int16_t* x, int n) {
  int64_t e = 0;
  for (int i = 0; i < n; ++i) e += int32_t{x[i]} * x[i];
  return e;
}

int64_t Cross(const int16_t* x, const int16_t* y, int n) {
  int64_t c = 0;
  for (int i = 0; i < n; ++i) c += int32_t{x[i]} * y[i];
  return c;
}

// Finds two pitch candidates, C from the correlation and D from the waveform distortion, and
// derives everything else from them. It reads history before endPosition and doesn't change the
// speech buffer.
void AnalyzeFirstExpansion(DSPInst* dsp) {
  ExpandState* e = &dsp->ExpandInst;
  const int r = dsp->fs / 8000;
  const int16_t* end = dsp->speechBuffer + dsp->endPosition;
  int16_t C = 0, D = 0;
  MasterSlaveInfo* ms = dsp->msInfo;
  // A slave channel reuses the lags its master published, which keeps the channels aligned. This
  // relies on the master being analysed first; without positive lags the slave runs its own
  // search.
  if (ms && ms->msMode == kMasterSlaveSlave && ms->distLag > 0 && ms->corrLag > 0) {
    C = ms->corrLag;
    D = ms->distLag;
  } else {
    int16_t ds[124];
    const int factor = 2 * r;
    DownsampleTo4kHz(end - 124 * factor, 124 * factor, dsp->fs, ds, 124, false);
    int64_t corr[54];
    int64_t peak = 0;
    // At 4 kHz, lags 10 to 63 cover 2.5 to 15.75 ms. Only the first 51 go to the peak search,
    // which ends the candidates near 15 ms.
    for (int lag = 10; lag < 64; ++lag) {
      corr[lag - 10] = Cross(ds + 64, ds + 64 - lag, 60) >> 6;
      peak = std::max(peak, std::abs(corr[lag - 10]));
    }
    int shift = 0;
    while ((peak >> shift) > 32767) ++shift;
    int16_t c16[54];
    for (int i = 0; i < 54; ++i) c16[i] = static_cast<int16_t>(corr[i] >> shift);
    int16_t idx[3], val[3];
    PeakDetection(c16, 51, 3, static_cast<int16_t>(r), idx, val);
    int64_t bestCorr = -1, bestDist = 1;
    for (int k = 0; k < 3; ++k) {
      // Peak indices are already in samples at the full rate, counted from lag 10, hence the
      // offset of 20 r. At 8 kHz a peak at 4 kHz lag 40 has index 60 and gives 80 samples.
      const int lagC = idx[k] + 20 * r;
      const int lo = std::max(20 * r, lagC - 4 * r);
      const int hi = std::min(120 * r - 1, lagC + 4 * r);
      int32_t dist = 0;
      int16_t lagD = static_cast<int16_t>(lo);
      MinDistortion(end - 20 * r, lo, std::max(lo, hi), 20 * r, &dist, &lagD);
      const int64_t cv = std::max<int64_t>(val[k], 0);
      const int64_t dv = std::max<int32_t>(dist, 1);
      // Picks the best ratio of correlation to distortion by cross-multiplying instead of
      // dividing. A candidate of 3000 over 100 loses to 2000 over 50, since 150000 is less than
      // 200000.
      if (k == 0 || cv * bestDist > bestCorr * dv) {
        bestCorr = cv;
        bestDist = dv;
        C = static_cast<int16_t>(lagC);
        D = lagD;
      }
    }
    if (ms && ms->msMode == kMasterSlaveMaster) {
      ms->distLag = D;
      ms->corrLag = C;
    }
  }
  e->w16_maxLag = std::max(C, D);
  const int maxLag = e->w16_maxLag;

  // Voicing: best normalized correlation between the lags.
  const int m = std::max(60 * r, std::min(D + 10, 120 * r));
  int16_t voice = 0;
  for (int lag = std::min(C, D); lag <= std::max(C, D); ++lag) {
    const int16_t c = NormalizedCorrelationQ14(Cross(end - m, end - m - lag, m), Energy(end - m, m),
                                               Energy(end - m - lag, m));
    voice = std::max(voice, c);
  }

  // One period plus the overlap, so that a block of up to maxLag samples still has material for
  // the cross-fade.
  const int vlen = maxLag + dsp->overlap;
  int16_t* vector0 = ExpandVector0(dsp);
  int16_t* vector1 = ExpandVector1(dsp);
  std::memcpy(vector0, end - vlen, sizeof(int16_t) * vlen);
  const int64_t E1 = Energy(end - vlen, vlen);
  const int64_t E2 = Energy(end - vlen - D, vlen);
  int32_t amp;
  // The older period is matched in level only when the energies differ by less than a factor of 4.
  // The gain is Q13: energies 900 and 400 give 1.5, or 12288. Otherwise the older vector copies
  // the newer one and amp is pinned to 2.0 or 0.5, which still steers the mute slope below.
  if (E1 > 0 && E2 > 0 && E1 < 4 * E2 && E2 < 4 * E1) {
    amp = static_cast<int32_t>(std::sqrt(static_cast<double>(E1) / static_cast<double>(E2)) * 8192.0);
    for (int i = 0; i < vlen; ++i)
      vector1[i] = OstraSpl_SatW32ToW16((int32_t{end[i - vlen - D]} * amp + 4096) >> 13);
  } else {
    std::memcpy(vector1, vector0, sizeof(int16_t) * vlen);
    amp = (E1 >= 4 * E2 && E2 != 0) ? 16384 : 4096;
  }
  if (C == D) {
    e->w16_lags[0] = e->w16_lags[1] = e->w16_lags[2] = D;
  } else {
    // Three slightly different lags let successive blocks vary in length. With C = 80 and D = 83
    // they are 83, 81 and 82.
    e->w16_lags[0] = D;
    e->w16_lags[1] = static_cast<int16_t>((C + D) / 2);
    e->w16_lags[2] = static_cast<int16_t>((C + D - 1) / 2 + (D > C ? 1 : 0));
  }

  // Unvoiced model: order-6 LPC of the last 20 ms.
  int32_t R[7];
  int scale = 0;
  int16_t A[7] = {4096, 0, 0, 0, 0, 0, 0}, K[7];
  if (OstraSpl_AutoCorrelation(end - 160 * r, 160 * r, 6, R, &scale) >= 0 && R[0] > 0 &&
      OstraSpl_LevinsonDurbin(R, A, K, 6) == 1) {
  } else {
    // Identity filter as the fallback: the noise is then played unshaped.
    A[0] = 4096;
    for (int i = 1; i < 7; ++i) A[i] = 0;
  }
  std::memcpy(ExpandArFilter(dsp), A, sizeof(A));
  std::memcpy(ExpandArState(dsp), end - kExpandArStateLength, sizeof(int16_t) * kExpandArStateLength);
  int64_t resSum = 0;
  for (int i = 0; i < 128; ++i) {
    int64_t acc = 0;
    for (int j = 0; j < 7; ++j) acc += int64_t{A[j]} * end[i - 128 - j];
    const int64_t res = (acc + 2048) >> 12;
    resSum += res * res;
  }
  // The residual's RMS over the last 128 samples. Random values are Q13, so with a shift of 13 a
  // gain of 300 turns 8192 into 300.
  e->w16_arGain = static_cast<int16_t>(std::min(32767.0, std::sqrt(static_cast<double>(resSum) / 128.0)));
  e->w16_arGainScale = 13;

  // Voiced fraction from the voicing (a cubic fit), Q14.
  int32_t vf = 0;
  if (voice >= 7876) {
    const int64_t v = voice;
    // At full correlation, 16384, the terms add up to 4106 × 16384, which shifts down to 16424 and
    // is clamped to 16384. Below 7876, about 0.48, the signal counts as wholly unvoiced.
    const int64_t t = 19931 * v - int64_t{5179} * 16384 - 16422 * v * v / 16384 + 5776 * v * v * v / (int64_t{1} << 28);
    vf = static_cast<int32_t>(std::clamp<int64_t>(t >> 12, 0, 16384));
  }
  e->w16_vFraction = static_cast<int16_t>(vf);

  // Mute slope (Q20 per sample) from how the amplitude was changing.
  static const int16_t kFloor1[7] = {0, 5243, 2621, 1747, 1310, 1048, 873};
  if (amp < 12289) {
    // Spreads the level lost over one period across its D samples. An amp of 6144 (0.75) with D =
    // 80 gives 2048 × 128 / 80 = 3276. Weakly voiced signals get at least the floor, which at 8
    // kHz goes from full level to zero in about 200 samples.
    int32_t slope = ((8192 - amp) << 7) / std::max<int32_t>(D, 1);
    if (vf < 13108) slope = std::max<int32_t>(slope, kFloor1[std::min(r, 6)]);
    else if (amp >= 8029) slope = 0;
    e->w16_muteSlope = static_cast<int16_t>(std::clamp(slope, 0, 32767));
    e->w16_onset = 0;
  } else {
    // For a rising signal this is (1 - 1/gain) / D in Q20, then softened to an eighth or a half.
    // An amp of 16384 with D = 80 gives 6553 and ends as 3277.
    int64_t slope = (4096 * int64_t{amp} - (int64_t{1} << 25)) / std::max<int64_t>((int64_t{amp} * D) >> 8, 1);
    slope = amp < 14747 ? (slope + 4) >> 3 : (slope + 1) >> 1;
    e->w16_muteSlope = static_cast<int16_t>(std::clamp<int64_t>(slope, 0, 32767));
    e->w16_onset = 1;
  }
}

}  // namespace

// Writes L samples to out and their count to len, where L follows the pitch lag, so callers must
// accept varying lengths. Internally it makes L plus overlap samples: the first part is blended
// into the end of the speech buffer and the rest is returned.
int Expand(DSPInst* dsp, int16_t* out, int16_t* len, int16_t bgnOnly) {
  ExpandState* e = &dsp->ExpandInst;
  BGNState* bgn = &dsp->BGNInst;
  const int r = dsp->fs / 8000;
  const int ov = dsp->overlap;
  int16_t* end = dsp->speechBuffer + dsp->endPosition;

  // The first expansion analyses the history. Background-noise expansions
  // count as expansions without analysing, so one of them first (after a
  // reset) leaves no lags: analyse then too, rather than play from an empty
  // analysis.
  if (!bgnOnly && (e->w16_consecExp == 0 || e->w16_maxLag <= 0)) {
    e->w16_lagsDirection = 1;
    // The position is advanced before use, so -1 makes the first block use lag 0.
    e->w16_lagsPosition = -1;
    e->w16_expandMuteFactor = 16384;
    bgn->w16_mutefactor = 0;
    dsp->w16_seedInc = 1;
    AnalyzeFirstExpansion(dsp);
  }
  int L;
  int16_t mix[126 * 4 + 8];
  if (!bgnOnly) {
    if (e->w16_consecExp == 0) e->w16_currentVFraction = 16384;
    e->w16_lagsPosition = static_cast<int16_t>(e->w16_lagsPosition + e->w16_lagsDirection);
    // The position runs 0, 1, 2, 1, 0 and so on, because repeating one identical period soon
    // sounds like a buzz.
    if (e->w16_lagsPosition >= 2) e->w16_lagsDirection = -1;
    if (e->w16_lagsPosition <= 0) e->w16_lagsDirection = 1;
    e->w16_lagsPosition = std::clamp<int16_t>(e->w16_lagsPosition, 0, 2);
    if (e->w16_expandMuteFactor == 0 && (!dsp->msInfo || dsp->msInfo->msMode == kMasterSlaveMono)) {
      e->w16_lags[0] = e->w16_lags[1] = e->w16_lags[2] = static_cast<int16_t>(120 * r);
      e->w16_maxLag = std::min<int16_t>(static_cast<int16_t>(120 * r), e->w16_maxLag);
    }
    // The vectors hold just maxLag plus overlap samples, so the lag is capped to what was
    // analysed, also after the jump to 120 r above.
    L = std::min<int>(e->w16_lags[e->w16_lagsPosition], e->w16_maxLag);
    if (L <= 0) L = 20 * r;
    // Without a usable lag (no analysis yet, or none found) the fallback
    // length can pass the analysed one: read from the vectors' start
    // rather than before them.
    const int start = std::max(0, e->w16_maxLag - L);
    int16_t voiced[126 * 4 + 8];
    for (int i = 0; i < L + ov; ++i) {
      const int32_t a = ExpandVector0(dsp)[start + i], b = ExpandVector1(dsp)[start + i];
      // The blend changes with the position as well: the newest period alone, then a quarter of
      // the older one, then half of each.
      if (e->w16_lagsPosition == 0) voiced[i] = static_cast<int16_t>(a);
      else if (e->w16_lagsPosition == 1) voiced[i] = static_cast<int16_t>((3 * a + b + 2) >> 2);
      else voiced[i] = static_cast<int16_t>((a + b + 1) >> 1);
    }
    // Unvoiced: shaped noise.
    int16_t rnd[126 * 4 + 8];
    dsp->w16_seedInc = static_cast<int16_t>((dsp->w16_seedInc + 2) & 255);
    RandomVector(&dsp->uw16_seed, rnd, L + ov, dsp->w16_seedInc);
    for (int i = 0; i < L + ov; ++i)
      rnd[i] = OstraSpl_SatW32ToW16((int32_t{rnd[i]} * e->w16_arGain + (1 << (e->w16_arGainScale - 1))) >>
                                    e->w16_arGainScale);
    int16_t work[6 + 126 * 4 + 8];
    std::memcpy(work, ExpandArState(dsp), sizeof(int16_t) * kExpandArStateLength);
    OstraSpl_FilterARFastQ12(rnd, work + 6, ExpandArFilter(dsp), kExpandArFilterLength, L + ov);
    std::memcpy(ExpandArState(dsp), work + L + ov, sizeof(int16_t) * kExpandArStateLength);
    const int16_t* unvoiced = work + 6;
    // Mix, moving the voiced share toward its target.
    int32_t cur = e->w16_currentVFraction;
    const int norm = OstraSpl_NormW32(L);
    // Longer blocks get smaller steps, so the voiced share drops by a similar amount per block. L
    // = 80 gives a step of 64, and L = 200 a step of 32.
    const int32_t step = 256 >> std::clamp(26 - norm, 0, 15);
    for (int i = 0; i < L + ov; ++i) {
      if (cur > e->w16_vFraction && !e->w16_stopMuting) cur = std::max<int32_t>(e->w16_vFraction, cur - step);
      mix[i] = OstraSpl_SatW32ToW16((voiced[i] * cur + unvoiced[i] * (16384 - cur) + 8192) >> 14);
    }
    e->w16_currentVFraction = static_cast<int16_t>(cur);

    static const int16_t kFloor2[7] = {0, 1049, 524, 349, 262, 209, 174};
    static const int16_t kFloor3[7] = {0, 2097, 1048, 699, 524, 419, 349};
    // The counter holds earlier expansions, so the third and seventh blocks raise the minimum
    // slope and a long loss can't stay at full level.
    if (e->w16_consecExp == 2) e->w16_muteSlope = std::max(e->w16_muteSlope, kFloor2[std::min(r, 6)]);
    if (e->w16_consecExp == 6) e->w16_muteSlope = std::max(e->w16_muteSlope, kFloor3[std::min(r, 6)]);
    // A first block after an onset is left at full level; muting starts with the next one.
    if (!(e->w16_consecExp == 0 && e->w16_onset)) {
      for (int i = 0; i < L + ov; ++i)
        mix[i] = static_cast<int16_t>((int32_t{mix[i]} * e->w16_expandMuteFactor + 8192) >> 14);
      if (!e->w16_stopMuting) {
        MuteSignal(mix, e->w16_muteSlope, L + ov);
        const int16_t before = e->w16_expandMuteFactor;
        // The slope drops from Q20 to Q14, and 16256 in place of 16384 takes off a little extra
        // per block. L = 80 with slope 3276 leaves 12161 of a full 16384.
        const int32_t g = 16256 - ((L * int32_t{e->w16_muteSlope}) >> 6);
        e->w16_expandMuteFactor =
            static_cast<int16_t>(std::clamp((std::max(g, 0) * int32_t{before} + 8192) >> 14, 0, 16384));
        // Rounding can stall a small factor, as 32 stays 32 at slope 0, so from the fifth block on
        // one that no longer falls is forced to zero.
        if (e->w16_consecExp > 3 && e->w16_expandMuteFactor >= before) e->w16_expandMuteFactor = 0;
      }
    }
  } else {
    L = std::max<int>(e->w16_maxLag > 0 ? e->w16_maxLag : 0, 20 * r);
    L = std::min(L, 120 * r);
    std::fill(mix, mix + L + ov, 0);
  }

  // Background noise under the concealment.
  int16_t noise[126 * 4 + 8];
  BgnNoise(dsp, noise, L + ov);
  if (!bgnOnly) {
    static const int16_t kFadeIncr[5] = {0, -32, -16, -8, -5};
    // The noise rises at the speed the concealment fades, at least 1 per sample. A slope of 3276
    // adds 51, reaching full level in 322 samples.
    const int32_t up = std::max(1, e->w16_muteSlope >> 6);
    int32_t mf = bgn->w16_mutefactor;
    // In fade mode the noise itself dies away once the counter reaches its cap of 200. At 8 kHz,
    // 32 per sample takes it from full level to zero in 512 samples.
    const bool fading = bgn->bgnMode == kBGNFade && e->w16_consecExp > 199;
    for (int i = 0; i < L + ov; ++i) {
      if (fading && mf > 0) mf = std::max(0, mf + kFadeIncr[std::min(r, 4)]);
      else if (!(e->w16_stopMuting || bgn->bgnMode == kBGNOff || fading) && mf < 16384)
        mf = std::min(16384, mf + up);
      noise[i] = static_cast<int16_t>((int32_t{noise[i]} * mf + 8192) >> 14);
    }
    bgn->w16_mutefactor = static_cast<int16_t>(mf);
  }
  for (int i = 0; i < L + ov; ++i) mix[i] = OstraSpl_AddSatW16(mix[i], noise[i]);

  // The first overlap samples fade into the unplayed overlap of the speech buffer.
  for (int i = 0; i < ov; ++i) {
    // The weights leave out both ends: an overlap of 5 gives 2730, 5461, 8192, 10922 and 13653.
    const int32_t w = (16384 * (i + 1)) / (ov + 1);
    end[i - ov] = static_cast<int16_t>((int32_t{end[i - ov]} * (16384 - w) + int32_t{mix[i]} * w + 8192) >> 14);
  }
  std::memcpy(out, mix + ov, sizeof(int16_t) * L);
  *len = static_cast<int16_t>(L);
  // Stopping at 200 keeps the counter from overflowing while still satisfying the fade test above.
  e->w16_consecExp = e->w16_consecExp >= 200 ? 200 : static_cast<int16_t>(e->w16_consecExp + 1);
  dsp->w16_mode = kModeExpand;
  if (!e->w16_stopMuting && !bgnOnly) dsp->statInst.expandLength += static_cast<uint32_t>(L);
  return 0;
}

}  // namespace jiteq
