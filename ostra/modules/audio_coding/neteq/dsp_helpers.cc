// Kernels shared by the signal operations: the Gaussian random table, 4 kHz
// downsampling, peak search, distortion search, muting and cross-fades.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_coding/neteq/jiteq_internal.h"

namespace jiteq {
namespace {

struct RandTable {
  int16_t v[256];
  RandTable() {
    static const int16_t kHead[8] = {2680, 5532, 441, 5520, 16170, -5146, -1024, -8733};
    for (int i = 0; i < 8; ++i) v[i] = kHead[i];
    // The rest: Gaussian values (sigma 8000 in Q13) from a fixed generator,
    // so every build has the same table.
    uint32_t s = 12345;
    // The low bits of such a generator repeat after few steps, so the lowest eight are dropped.
    // The 1e-9 keeps the value above zero, because log(0) would be infinite.
    auto uniform = [&s]() {
      s = s * 1103515245u + 12345u;
      return ((s >> 8) & 0xFFFFFF) / 16777216.0 + 1e-9;
    };
    // Box-Muller: two uniform values give two Gaussian ones. Entries 8 to 255 are an even number,
    // so v[i + 1] stays inside the table.
    for (int i = 8; i < 256; i += 2) {
      const double u1 = uniform(), u2 = uniform();
      const double r = std::sqrt(-2.0 * std::log(u1)) * 8000.0;
      const double a = 2.0 * M_PI * u2;
      // A tiny u1 can make r about 51500, which int16_t cannot hold, hence the clamp before the
      // cast.
      v[i] = static_cast<int16_t>(std::clamp(r * std::cos(a), -24340.0, 24340.0));
      v[i + 1] = static_cast<int16_t>(std::clamp(r * std::sin(a), -24340.0, 24340.0));
    }
  }
};
const RandTable kTable;

const int16_t kDown8[3] = {1229, 1638, 1229};
const int16_t kDown16[5] = {614, 819, 1229, 819, 614};
const int16_t kDown32[7] = {584, 512, 625, 667, 625, 512, 584};

}  // namespace

// The seed advances before each read and stays with the caller, so the next call continues the
// sequence. A negative incr wraps and walks the table backwards.
void RandomVector(uint32_t* seed, int16_t* out, int len, int16_t incr) {
  for (int i = 0; i < len; ++i) {
    *seed += static_cast<uint32_t>(incr);
    out[i] = kTable.v[*seed & 255];
  }
}

int DownsampleTo4kHz(const int16_t* in, int inLen, uint16_t fs, int16_t* out, int outLen, bool compensateDelay) {
  const int16_t* filter;
  int filterLen, factor;
  switch (fs) {
    case 8000: filter = kDown8; filterLen = 3; factor = 2; break;
    case 16000: filter = kDown16; filterLen = 5; factor = 4; break;
    case 32000: filter = kDown32; filterLen = 7; factor = 8; break;
    default: return -1;
  }
  const int delay = compensateDelay ? filterLen - 1 : 0;
  // The filter reads filterLen - 1 samples back; start late enough to stay inside.
  const int start = filterLen - 1;
  // At 16 kHz start is 4 and the compensated delay 4, so fewer than 8 input samples are refused.
  if (start + delay > inLen) return -1;
  return OstraSpl_DownsampleFastC(in + start, inLen - start, out, outLen, filter, filterLen, factor, delay);
}

// Overwrites data: each peak found is zeroed with two neighbours on either side, so that the next
// round finds another one. Equal maxima resolve to the lowest index.
void PeakDetection(int16_t* data, int dataLen, int nPeaks, int16_t fsMult, int16_t* index, int16_t* value) {
  for (int k = 0; k < nPeaks; ++k) {
    const int searchLen = nPeaks == 1 ? dataLen + 1 : dataLen;
    int best = 0;
    for (int i = 1; i < std::min(searchLen, dataLen); ++i)
      if (data[i] > data[best]) best = i;
    const int i = best;
    if (i > 0 && i < dataLen - 1) {
      // Parabola through the three values around the maximum, vertex in
      // steps of 1/(2 fsMult) of a 4 kHz lag.
      const int32_t a = data[i - 1], b = data[i], c = data[i + 1];
      const int32_t den = a - 2 * b + c;
      int32_t off = 0;
      // With a = 100, b = 200, c = 140 and fsMult = 4, den is -160 and off is 1, an eighth of a
      // lag to the right; the peak value becomes 201. A flat top has den 0 and keeps the middle
      // point.
      if (den < 0) off = static_cast<int32_t>((int64_t{a - c} * fsMult) / den);
      off = std::clamp<int32_t>(off, -fsMult, fsMult);
      index[k] = static_cast<int16_t>(2 * fsMult * i + off);
      const int64_t v = b - (den < 0 ? (int64_t{a - c} * (a - c)) / (8 * den) : 0);
      value[k] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    } else {
      index[k] = static_cast<int16_t>(2 * fsMult * i);
      value[k] = data[i];
    }
    for (int j = std::max(0, i - 2); j <= std::min(dataLen - 1, i + 2); ++j) data[j] = 0;
  }
}

// Reads data[i - lag], so maxLag valid samples must precede data. Equal sums keep the smallest
// lag, and an empty lag range yields minLag with INT32_MAX.
void MinDistortion(const int16_t* data, int minLag, int maxLag, int len, int32_t* distMin, int16_t* bestLag) {
  int64_t best = INT64_MAX;
  *bestLag = static_cast<int16_t>(minLag);
  for (int lag = minLag; lag <= maxLag; ++lag) {
    int64_t sum = 0;
    for (int i = 0; i < len; ++i) sum += std::abs(int32_t{data[i]} - data[i - lag]);
    if (sum < best) {
      best = sum;
      *bestLag = static_cast<int16_t>(lag);
    }
  }
  *distMin = static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

void MuteSignal(int16_t* data, int16_t muteSlope, int len) {
  // Unity gain in Q20 plus 32, half a step of the Q14 gain taken from it. A slope of 6554 reaches
  // silence after 160 samples.
  int32_t factor = 1048608;
  for (int i = 0; i < len; ++i) {
    data[i] = static_cast<int16_t>(((factor >> 6) * int32_t{data[i]} + 8192) >> 14);
    factor = std::max(0, factor - muteSlope);
  }
}

// Returns the gain reached, in Q14, so the next block can start from it. From 0 with increment 64,
// 160 samples end at 160.
int16_t UnmuteSignal(const int16_t* in, int len, int16_t* out, int16_t startMuteFact, int16_t increment) {
  int32_t factor = (int32_t{startMuteFact} << 6) + 32;
  int32_t q14 = startMuteFact;
  for (int i = 0; i < len; ++i) {
    q14 = std::min<int32_t>(factor >> 6, 16384);
    out[i] = static_cast<int16_t>((q14 * in[i] + 8192) >> 14);
    factor = std::max(0, factor + increment);
  }
  return static_cast<int16_t>(std::min<int32_t>(factor >> 6, 16384));
}

void CrossFade(const int16_t* x, const int16_t* y, int16_t* out, int len, int32_t startWeight, int32_t step) {
  int32_t w = startWeight;
  for (int i = 0; i < len; ++i) {
    // The two weights add up to 16384 even when w runs past either end, so the level holds after
    // the fade is over.
    const int32_t wc = std::clamp(w, 0, 16384);
    out[i] = OstraSpl_SatW32ToW16((wc * x[i] + (16384 - wc) * y[i] + 8192) >> 14);
    w -= step;
  }
}

int16_t NormalizedCorrelationQ14(int64_t cross, int64_t e1, int64_t e2) {
  // In 64-bit floating root so that large energies cannot overflow.
  if (e1 <= 0 || e2 <= 0 || cross <= 0) return 0;
  // For cross = 50 and both energies 100 this is 0.5, returned as 8192.
  const double c = static_cast<double>(cross) / std::sqrt(static_cast<double>(e1) * static_cast<double>(e2));
  return static_cast<int16_t>(std::min(16384.0, c * 16384.0));
}

}  // namespace jiteq
