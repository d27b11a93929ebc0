// The real DFT's complex FFT runs self-sorting radix-4 passes over a
// (cos, sin) quarter table read by strides. This keeps, as a yardstick, an
// earlier writing (radix 2 with a bit-reversal sort and a cosine table), and
// checks, in both directions and over every length up to 2^16, that ours is
// as close to a double-precision transform as that writing was, and that a
// table built for a longer length gives the very words the length's own does.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ostra/common_audio/utility/fft4g.h"

namespace {

struct ReferenceTable {
  const float* w;
  size_t n0;
  float Cos(size_t k, size_t n) const {
    const size_t m = (k * (n0 / n)) % n0;
    const size_t q = n0 / 4;
    if (m < q) return w[m];
    if (m == q) return 0.0f;
    if (m < 2 * q) return -w[2 * q - m];
    if (m < 3 * q) return -w[m - 2 * q];
    if (m == 3 * q) return 0.0f;
    return w[n0 - m];
  }
  float Sin(size_t k, size_t n) const { return Cos(k * (n0 / n) + 3 * n0 / 4, n0); }
};

void ReferenceComplexFft(float* a, size_t m, int sign, const ReferenceTable& t) {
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
    for (size_t k = 0; k < half; ++k) {
      const float c = t.Cos(k * (2 * m / len), 2 * m);
      const float s = sign * t.Sin(k * (2 * m / len), 2 * m);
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

void ReferenceRdft(size_t n, int isgn, float* a, size_t* ip, float* w) {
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
  const ReferenceTable t{w, ip[0] * 4};
  const size_t m = n / 2;
  if (isgn >= 0) {
    ReferenceComplexFft(a, m, -1, t);
    const float z0r = a[0], z0i = a[1];
    for (size_t k = 1; k < m / 2 + (m % 2); ++k) {
      const size_t l = m - k;
      if (l <= k) break;
      const float zr = a[2 * k], zi = a[2 * k + 1], yr = a[2 * l], yi = a[2 * l + 1];
      const float er = 0.5f * (zr + yr), ei = 0.5f * (zi - yi);
      const float orr = 0.5f * (zi + yi), oi = -0.5f * (zr - yr);
      const float c = t.Cos(k, n), s = t.Sin(k, n);
      const float wr = orr * c + oi * s, wi = oi * c - orr * s;
      const float xr = er + wr, xi = ei + wi;
      const float x2r = er - wr, x2i = -(ei - wi);
      a[2 * k] = xr;
      a[2 * k + 1] = -xi;
      a[2 * l] = x2r;
      a[2 * l + 1] = -x2i;
    }
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
  } else {
    const float r0 = a[0], rm = a[1];
    a[0] = 0.5f * (r0 + rm);
    a[1] = 0.5f * (r0 - rm);
    for (size_t k = 1; k < m; ++k) {
      const size_t l = m - k;
      if (l < k) break;
      if (l == k) break;
      const float xr = a[2 * k], xi = -a[2 * k + 1];
      const float x2r = a[2 * l], x2i = -a[2 * l + 1];
      const float er = 0.5f * (xr + x2r), ei = 0.5f * (xi - x2i);
      const float wr = 0.5f * (xr - x2r), wi = 0.5f * (xi + x2i);
      const float c = t.Cos(k, n), s = t.Sin(k, n);
      const float orr = wr * c - wi * s, oi = wr * s + wi * c;
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + orr;
      a[2 * l] = er + oi;
      a[2 * l + 1] = -ei + orr;
    }
    ReferenceComplexFft(a, m, +1, t);
  }
}

constexpr size_t kLongest = size_t{1} << 16;

// Tables as a caller keeps them: ip[0] = 0 until the first call builds them.
struct Tables {
  Tables() : ip(2, 0), w(kLongest / 2) {}
  std::vector<size_t> ip;
  std::vector<float> w;
};

// The packed forward spectrum of x in double precision (iterative radix 2).
std::vector<double> ExactForward(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> z(x.begin(), x.end());
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(z[i], z[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    for (size_t k = 0; k < len / 2; ++k) {
      const std::complex<double> w = std::polar(1.0, -2 * M_PI * double(k) / double(len));
      for (size_t s = 0; s < n; s += len) {
        const std::complex<double> u = z[s + k], v = z[s + k + len / 2] * w;
        z[s + k] = u + v;
        z[s + k + len / 2] = u - v;
      }
    }
  }
  // R(k) = Re Z(k), I(k) = sum x sin = -Im Z(k).
  std::vector<double> packed(n);
  packed[0] = z[0].real();
  packed[1] = z[n / 2].real();
  for (size_t k = 1; k < n / 2; ++k) {
    packed[2 * k] = z[k].real();
    packed[2 * k + 1] = -z[k].imag();
  }
  return packed;
}

double MaxError(const std::vector<float>& got, const std::vector<double>& exact) {
  double e = 0;
  for (size_t i = 0; i < exact.size(); ++i) e = std::max(e, std::fabs(double(got[i]) - exact[i]));
  return e;
}

// One direction through ours (with its own table and the shared longer one)
// and through the yardstick, against the exact answer.
void ExpectAccurate(size_t n, int isgn, const std::vector<float>& input, const std::vector<double>& exact,
                    Tables* shared) {
  Tables own, ownReference;
  std::vector<float> a = input, b = input, c = input;
  Ostra_rdft(n, isgn, a.data(), own.ip.data(), own.w.data());
  Ostra_rdft(n, isgn, b.data(), shared->ip.data(), shared->w.data());
  ReferenceRdft(n, isgn, c.data(), ownReference.ip.data(), ownReference.w.data());
  EXPECT_EQ(own.ip[0], n / 4) << n;
  // Strided reads of the longer table meet the very angles of the own one.
  ASSERT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(float))) << "shared table n=" << n << " isgn=" << isgn;
  double scale = 0;
  for (double v : exact) scale = std::max(scale, std::fabs(v));
  const double ours = MaxError(a, exact), yardstick = MaxError(c, exact);
  EXPECT_LE(ours, 2 * yardstick + 1e-6 * scale) << "n=" << n << " isgn=" << isgn << " yardstick " << yardstick;
}

TEST(RealDftTwiddles, AsAccurateAsTheRadix2WritingAndTheSameWordsFromALongerTable) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
  Tables shared;
  // The longest first, so the shorter lengths read its table by stride.
  {
    std::vector<float> longest(kLongest);
    for (auto& v : longest) v = dist(rng);
    Ostra_rdft(kLongest, 1, longest.data(), shared.ip.data(), shared.w.data());
    EXPECT_EQ(shared.ip[0], kLongest / 4);
  }
  for (size_t n = 2; n <= kLongest; n <<= 1) {
    std::vector<float> input(n);
    for (auto& v : input) v = dist(rng);
    input[0] = -0.0f;
    if (n > 2) input[n - 1] = 0.0f;
    const std::vector<double> x(input.begin(), input.end());
    const std::vector<double> spectrum = ExactForward(x);
    ExpectAccurate(n, 1, input, spectrum, &shared);
    // Backward from the (float) exact spectrum: the input times n/2 comes back.
    const std::vector<float> packed(spectrum.begin(), spectrum.end());
    std::vector<double> back(n);
    for (size_t j = 0; j < n; ++j) back[j] = x[j] * double(n) / 2;
    ExpectAccurate(n, -1, packed, back, &shared);
  }
}

}  // namespace
