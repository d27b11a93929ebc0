// Kernels shared by the signal operations: the Gaussian random table, 4 kHz
// downsampling, peak search, distortion search, muting and cross-fades.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_tables.h"

namespace jiteq {
namespace {

struct RandTable {
  int16_t v[256];
  RandTable() {
    static const int16_t kHead[8] = {2680, 5532, 441, 5520, 16170, -5146, -1024, -8733};
    for (int i = 0; i < 8; ++i) v[i] = kHead[i];
    // The rest is ours to choose: Gaussian values (sigma 8000 in Q13) from a
    // fixed generator, so every build has the same table.
    uint32_t s = 12345;
    auto uniform = [&s]() {
      s = s * 1103515245u + 12345u;
      return ((s >> 8) & 0xFFFFFF) / 16777216.0 + 1e-9;
    };
    for (int i = 8; i < 256; i += 2) {
      const double u1 = uniform(), u2 = uniform();
      const double r = std::sqrt(-2.0 * std::log(u1)) * 8000.0;
      const double a = 2.0 * M_PI * u2;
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
  // FIR decimation; samples before the start count as zero, and with delay
  // compensation each output sits filterLen - 1 samples later.
  const int first = compensateDelay ? filterLen - 1 : factor - 1;
  for (int k = 0; k < outLen; ++k) {
    const int i = std::min(inLen - 1, k * factor + first);
    int32_t sum = 2048;
    for (int j = 0; j < filterLen; ++j)
      if (i - j >= 0) sum += int32_t{filter[j]} * in[i - j];
    out[k] = OstraSpl_SatW32ToW16(sum >> 12);
  }
  return 0;
}

namespace {

// Rows of the parabola table a sample rate can resolve: one step is 1/(2 r)
// of a 4 kHz lag, so r = 1 uses every eighth row and 48 kHz every 1/12 lag.
const int8_t kRows1[] = {0, 8, 16};
const int8_t kRows2[] = {0, 4, 8, 12, 16};
const int8_t kRows4[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
const int8_t kRowsOther[] = {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};

// Vertex of the parabola through y[i-1], y[i], y[i+1], read off the table
// rather than divided out, in steps of 1/(2 r) of a lag.
void ParabolaFit(const int16_t* y, int i, int16_t fsMult, int16_t* index, int16_t* value) {
  const int8_t* rows;
  int nRows;
  switch (fsMult) {
    case 1: rows = kRows1; nRows = 3; break;
    case 2: rows = kRows2; nRows = 5; break;
    case 4: rows = kRows4; nRows = 9; break;
    default: rows = kRowsOther; nRows = 13; break;
  }
  const int32_t a = y[i - 1], b = y[i], c = y[i + 1];
  const int32_t slope = 4 * b - 3 * a - c;
  const int32_t curve = a + c - 2 * b;
  const int32_t L = 120 * slope;
  const int32_t T = -curve;
  const int centre = nRows / 2;
  auto first = [rows](int pos) { return int32_t{JitEq_kParabolaTable[rows[pos]][0]}; };
  // Midpoints between neighbouring rows, both sides multiplied by T so that
  // no division is needed.
  auto below = [&](int pos) { return 2 * L < (first(pos - 1) + first(pos)) * T; };
  auto above = [&](int pos) { return 2 * L > (first(pos) + first(pos + 1)) * T; };
  int pos = centre;
  const int base = 2 * fsMult * i;
  if (pos > 0 && below(pos)) {
    while (pos > 0 && below(pos)) --pos;
  } else {
    while (pos < nRows - 1 && above(pos)) ++pos;
    if (pos == nRows - 1 && L > first(pos) * T) {
      // Beyond the last row on the right: keep the sample itself.
      *index = static_cast<int16_t>(base);
      *value = static_cast<int16_t>(b);
      return;
    }
  }
  const int16_t* row = JitEq_kParabolaTable[rows[pos]];
  *index = static_cast<int16_t>(base + (pos - centre));
  const int32_t v = (256 * a + int32_t{row[1]} * curve + int32_t{row[2]} * slope) >> 8;
  *value = OstraSpl_SatW32ToW16(v);
}

}  // namespace

void PeakDetection(int16_t* data, int dataLen, int nPeaks, int16_t fsMult, int16_t* index, int16_t* value) {
  for (int k = 0; k < nPeaks; ++k) {
    int best = 0;
    for (int i = 1; i < dataLen; ++i)
      if (data[i] > data[best]) best = i;
    const int i = best;
    if (i > 0 && i < dataLen - 2) {
      ParabolaFit(data, i, fsMult, &index[k], &value[k]);
    } else if (i > 0 && i == dataLen - 2) {
      // Second to last: the fit only while the slope falls past the peak.
      if (data[i + 1] <= data[i]) {
        ParabolaFit(data, i, fsMult, &index[k], &value[k]);
      } else {
        value[k] = static_cast<int16_t>((int32_t{data[i]} + data[i + 1]) >> 1);
        index[k] = static_cast<int16_t>((2 * i + 1) * fsMult);
      }
    } else {
      index[k] = static_cast<int16_t>(2 * fsMult * i);
      value[k] = data[i];
    }
    for (int j = std::max(0, i - 2); j <= std::min(dataLen - 1, i + 2); ++j) data[j] = 0;
  }
}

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
  int32_t factor = 1048608;
  for (int i = 0; i < len; ++i) {
    data[i] = static_cast<int16_t>(((factor >> 6) * int32_t{data[i]} + 8192) >> 14);
    factor = std::max(0, factor - muteSlope);
  }
}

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
    const int32_t wc = std::clamp(w, 0, 16384);
    out[i] = OstraSpl_SatW32ToW16((wc * x[i] + (16384 - wc) * y[i] + 8192) >> 14);
    w -= step;
  }
}

uint16_t Q14Rate(uint64_t num, uint64_t den) {
  if (num == 0 || den == 0) return 0;
  if (num >= den) return 16384;
  // Both values lose the same low bits until the divisor fits in 15 bits.
  int shift = 0;
  while ((den >> shift) > 32767) ++shift;
  const uint64_t d = den >> shift;
  return static_cast<uint16_t>(std::min<uint64_t>(16384, ((num >> shift) << 14) / d));
}

int16_t NormalizedCorrelationQ14(int64_t cross, int64_t e1, int64_t e2) {
  // In 64-bit floating root so that large energies cannot overflow.
  if (e1 <= 0 || e2 <= 0 || cross <= 0) return 0;
  const double c = static_cast<double>(cross) / std::sqrt(static_cast<double>(e1) * static_cast<double>(e2));
  return static_cast<int16_t>(std::min(16384.0, c * 16384.0));
}

}  // namespace jiteq
