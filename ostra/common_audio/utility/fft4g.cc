// The real DFT as one complex FFT of half the length plus the split of its
// even and odd halves. w keeps cos(2 pi k / n0) for k < n0 / 4 of the largest
// length n0 built so far (ip[0] = n0 / 4); shorter lengths use it by stride.
#include "ostra/common_audio/utility/fft4g.h"

#include <cmath>
#include <utility>

namespace {

struct Table {
  const float* w;
  size_t n0;  // the length the table was built for
  size_t q;   // n0 / 4, the entries w holds
  // cos(2 pi m / n0) for m < n0, by the symmetries of the quarter wave. The
  // callers step m by a stride worked out once per pass, so no bin reduces
  // its index with divisions.
  float CosAt(size_t m) const {
    if (m < q) return w[m];
    if (m == q) return 0.0f;
    if (m < 2 * q) return -w[2 * q - m];
    if (m < 3 * q) return -w[m - 2 * q];
    if (m == 3 * q) return 0.0f;
    return w[n0 - m];
  }
  // sin(2 pi m / n0) = cos(2 pi (m + 3 n0 / 4) / n0), for m < n0.
  float SinAt(size_t m) const {
    size_t s = m + 3 * q;
    if (s >= n0) s -= n0;
    return CosAt(s);
  }
};

// In-place radix-2 complex FFT of m points (interleaved), sign -1 forward.
void ComplexFft(float* a, size_t m, int sign, const Table& t) {
  for (size_t i = 1, j = 0; i < m; ++i) {
    size_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
  for (size_t len = 2; len <= m; len <<= 1) {
    const size_t half = len / 2;
    // e^{sign * 2 pi i k / len} sits at k * n0 / len in the table.
    const size_t stride = t.n0 / len;
    for (size_t k = 0; k < half; ++k) {
      const float c = t.CosAt(k * stride);
      const float s = sign * t.SinAt(k * stride);
      for (size_t start = 0; start < m; start += len) {
        float* x = a + 2 * (start + k);
        float* y = a + 2 * (start + k + half);
        const float yr = y[0] * c - y[1] * s;
        const float yi = y[0] * s + y[1] * c;
        y[0] = x[0] - yr;
        y[1] = x[1] - yi;
        x[0] += yr;
        x[1] += yi;
      }
    }
  }
}

}  // namespace

void Ostra_rdft(size_t n, int isgn, float* a, size_t* ip, float* w) {
  if (n < 2) return;
  if (ip[0] * 4 < n) {
    for (size_t k = 0; k < n / 4; ++k) w[k] = static_cast<float>(std::cos(2 * M_PI * double(k) / double(n)));
    ip[0] = n / 4;
    ip[1] = n / 4;
  }
  if (n == 2) {
    const float x0 = a[0], x1 = a[1];
    if (isgn >= 0) {
      a[0] = x0 + x1;
      a[1] = x0 - x1;
    } else {
      a[0] = 0.5f * (x0 + x1);
      a[1] = 0.5f * (x0 - x1);
    }
    return;
  }
  const Table t{w, ip[0] * 4, ip[0]};
  const size_t binStride = t.n0 / n;  // bin k of n sits at k * n0 / n
  const size_t m = n / 2;
  if (isgn >= 0) {
    // z[j] = a[2j] + i a[2j+1]; X[k] = Z_even[k] + W^k Z_odd[k] with W = e^{-2 pi i / n}.
    ComplexFft(a, m, -1, t);
    const float z0r = a[0], z0i = a[1];
    for (size_t k = 1; k < m / 2 + (m % 2); ++k) {
      const size_t l = m - k;
      if (l <= k) break;
      const float zr = a[2 * k], zi = a[2 * k + 1], yr = a[2 * l], yi = a[2 * l + 1];
      // Even and odd parts of bins k and m - k.
      const float er = 0.5f * (zr + yr), ei = 0.5f * (zi - yi);
      const float orr = 0.5f * (zi + yi), oi = -0.5f * (zr - yr);
      const float c = t.CosAt(k * binStride), s = t.SinAt(k * binStride);
      // X[k] = E + W^k O and X[m-k] = conj(E - W^k O), with W^k = c - i s.
      const float wr = orr * c + oi * s, wi = oi * c - orr * s;
      const float xr = er + wr, xi = ei + wi;
      const float x2r = er - wr, x2i = -(ei - wi);
      a[2 * k] = xr;
      a[2 * k + 1] = -xi;  // I(k) = -Im X[k]
      a[2 * l] = x2r;
      a[2 * l + 1] = -x2i;
    }
    // Bin m/2 keeps (Re z, Im z), which already is (R, I) there.
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
  } else {
    const float r0 = a[0], rm = a[1];
    a[0] = 0.5f * (r0 + rm);
    a[1] = 0.5f * (r0 - rm);
    for (size_t k = 1; k < m; ++k) {
      const size_t l = m - k;
      if (l < k) break;
      if (l == k) break;  // bin m/2 maps onto itself unchanged
      const float xr = a[2 * k], xi = -a[2 * k + 1];
      const float x2r = a[2 * l], x2i = -a[2 * l + 1];
      // E = (X[k] + conj(X[m-k])) / 2, W^k O = (X[k] - conj(X[m-k])) / 2.
      const float er = 0.5f * (xr + x2r), ei = 0.5f * (xi - x2i);
      const float wr = 0.5f * (xr - x2r), wi = 0.5f * (xi + x2i);
      const float c = t.CosAt(k * binStride), s = t.SinAt(k * binStride);
      // O = W^{-k} * (W^k O), W^{-k} = c + i s.
      const float orr = wr * c - wi * s, oi = wr * s + wi * c;
      // Z[k] = E + i O, Z[m-k] = conj(E) + i conj(O).
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + orr;
      a[2 * l] = er + oi;
      a[2 * l + 1] = -ei + orr;
    }
    ComplexFft(a, m, +1, t);
  }
}
