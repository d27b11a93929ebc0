// The real DFT as one complex FFT of half the length plus the split of its
// even and odd halves. The complex FFT runs self-sorting radix-4 passes (one
// radix-2 pass first for odd powers) whose inner loops walk contiguous data
// with the pass's twiddles fixed, so no pass sorts bits or looks up an angle
// per butterfly. w keeps (cos, sin)(2 pi j / n0) for j < n0 / 4 of the largest
// length n0 built so far (ip[0] = n0 / 4); every angle either step needs lies
// in that quarter, so shorter lengths read it by a stride and nothing folds.
#include "ostra/common_audio/utility/fft4g.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The vector paths give the same words as the scalar loops they stand for;
// OSTRA_RDFT_PORTABLE leaves them out, so a test can build the scalar
// transform beside this one and compare.
#if defined(__SSE2__) && !defined(OSTRA_RDFT_PORTABLE)
#define OSTRA_RDFT_SSE2 1
#include <emmintrin.h>
#endif

namespace {

struct Table {
  const float* w;  // (cos, sin) pairs
  size_t n0;
};

// One radix-4 pass (L sub-transforms done, 4L after): element i of the
// subsequence's k-th bin, the four inputs a quarter of the subsequence apart.
template <int kSign>
void Radix4Pass(const float* in, float* out, size_t m, size_t L, const Table& t) {
  const size_t M = m / L;
  const size_t Mp = M / 4;
  const size_t quarter = m / 4;
  const size_t stride = t.n0 / (4 * L);  // W_{4L}^k sits at k * n0 / (4L)
  for (size_t k = 0; k < L; ++k) {
    const float c1 = t.w[2 * k * stride], s1 = kSign * t.w[2 * k * stride + 1];
    const float c2 = c1 * c1 - s1 * s1, s2 = 2 * c1 * s1;
    const float c3 = c1 * c2 - s1 * s2, s3 = c1 * s2 + s1 * c2;
    const float* x = in + 2 * k * M;
    float* y = out + 2 * k * Mp;
    for (size_t i = 0; i < Mp; ++i) {
      const float x0r = x[2 * i], x0i = x[2 * i + 1];
      const float u1r = x[2 * (i + Mp)], u1i = x[2 * (i + Mp) + 1];
      const float u2r = x[2 * (i + 2 * Mp)], u2i = x[2 * (i + 2 * Mp) + 1];
      const float u3r = x[2 * (i + 3 * Mp)], u3i = x[2 * (i + 3 * Mp) + 1];
      const float x1r = u1r * c1 - u1i * s1, x1i = u1r * s1 + u1i * c1;
      const float x2r = u2r * c2 - u2i * s2, x2i = u2r * s2 + u2i * c2;
      const float x3r = u3r * c3 - u3i * s3, x3i = u3r * s3 + u3i * c3;
      const float a0r = x0r + x2r, a0i = x0i + x2i, a1r = x0r - x2r, a1i = x0i - x2i;
      const float a2r = x1r + x3r, a2i = x1i + x3i, a3r = x1r - x3r, a3i = x1i - x3i;
      // W_4 = kSign * i: y1 = a1 + kSign i a3, y3 = a1 - kSign i a3.
      y[2 * i] = a0r + a2r;
      y[2 * i + 1] = a0i + a2i;
      y[2 * (i + 2 * quarter)] = a0r - a2r;
      y[2 * (i + 2 * quarter) + 1] = a0i - a2i;
      y[2 * (i + quarter)] = a1r - kSign * a3i;
      y[2 * (i + quarter) + 1] = a1i + kSign * a3r;
      y[2 * (i + 3 * quarter)] = a1r + kSign * a3i;
      y[2 * (i + 3 * quarter) + 1] = a1i - kSign * a3r;
    }
  }
}

#if defined(OSTRA_RDFT_SSE2)
// The same pass two complex values per vector, with the scalar pass's
// operations in its order (a - b as a + (-b)), so the words are the same.
// Where a subsequence has one element per bin (the last pass) the vectors
// run across two k's instead.
template <int kSign>
struct Sse2Pass {
  // Sign bits of the real lanes (forward: the imaginary lanes) for j * a3,
  // and of the real lanes for (-s, s).
  static __m128 JMask() {
    return kSign < 0 ? _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0))
                     : _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
  }
  static __m128 ReMask() { return _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN)); }
  static __m128 Swap(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)); }
  // x * (c + i s) given c in both lanes of a value and (-s, s).
  static __m128 Mul(__m128 x, __m128 c, __m128 ns) { return _mm_add_ps(_mm_mul_ps(x, c), _mm_mul_ps(Swap(x), ns)); }

  static void Butterfly(__m128 x0, __m128 x1, __m128 x2, __m128 x3, __m128* y) {
    const __m128 a0 = _mm_add_ps(x0, x2), a1 = _mm_sub_ps(x0, x2);
    const __m128 a2 = _mm_add_ps(x1, x3), a3 = _mm_sub_ps(x1, x3);
    const __m128 j = _mm_xor_ps(Swap(a3), JMask());
    y[0] = _mm_add_ps(a0, a2);
    y[2] = _mm_sub_ps(a0, a2);
    y[1] = _mm_add_ps(a1, j);
    y[3] = _mm_sub_ps(a1, j);
  }

  // The twiddles W^k, W^2k, W^3k as the scalar pass forms them, per lane.
  static void Twiddles(__m128 c1, __m128 s1, __m128* c, __m128* ns) {
    const __m128 c2 = _mm_sub_ps(_mm_mul_ps(c1, c1), _mm_mul_ps(s1, s1));
    const __m128 s2 = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), c1), s1);
    const __m128 c3 = _mm_sub_ps(_mm_mul_ps(c1, c2), _mm_mul_ps(s1, s2));
    const __m128 s3 = _mm_add_ps(_mm_mul_ps(c1, s2), _mm_mul_ps(s1, c2));
    c[1] = c1;
    c[2] = c2;
    c[3] = c3;
    ns[1] = _mm_xor_ps(s1, ReMask());
    ns[2] = _mm_xor_ps(s2, ReMask());
    ns[3] = _mm_xor_ps(s3, ReMask());
  }

  static void Run(const float* in, float* out, size_t m, size_t L, const Table& t) {
    const size_t M = m / L;
    const size_t Mp = M / 4;
    const size_t quarter = m / 4;
    const size_t stride = t.n0 / (4 * L);
    const __m128 sign = _mm_set1_ps(float(kSign));
    if (Mp >= 2) {
      for (size_t k = 0; k < L; ++k) {
        const __m128 c1 = _mm_set1_ps(t.w[2 * k * stride]);
        const __m128 s1 = _mm_mul_ps(sign, _mm_set1_ps(t.w[2 * k * stride + 1]));
        __m128 c[4], ns[4];
        Twiddles(c1, s1, c, ns);
        const float* x = in + 2 * k * M;
        float* y = out + 2 * k * Mp;
        for (size_t i = 0; i < Mp; i += 2) {
          const __m128 x0 = _mm_loadu_ps(x + 2 * i);
          const __m128 x1 = Mul(_mm_loadu_ps(x + 2 * (i + Mp)), c[1], ns[1]);
          const __m128 x2 = Mul(_mm_loadu_ps(x + 2 * (i + 2 * Mp)), c[2], ns[2]);
          const __m128 x3 = Mul(_mm_loadu_ps(x + 2 * (i + 3 * Mp)), c[3], ns[3]);
          __m128 r[4];
          Butterfly(x0, x1, x2, x3, r);
          for (int q = 0; q < 4; ++q) _mm_storeu_ps(y + 2 * (i + q * quarter), r[q]);
        }
      }
      return;
    }
    // Mp == 1: butterfly k reads x[4k .. 4k + 3]; two k's per vector.
    for (size_t k = 0; k < L; k += 2) {
      const float* w0 = t.w + 2 * k * stride;
      const float* w1 = t.w + 2 * (k + 1) * stride;
      const __m128 pairs = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(w0)),
                                                      reinterpret_cast<const double*>(w1)));
      const __m128 c1 = _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 s1 = _mm_mul_ps(sign, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(3, 3, 1, 1)));
      __m128 c[4], ns[4];
      Twiddles(c1, s1, c, ns);
      const float* x = in + 8 * k;
      const __m128 a = _mm_loadu_ps(x), b = _mm_loadu_ps(x + 4);
      const __m128 d = _mm_loadu_ps(x + 8), e = _mm_loadu_ps(x + 12);
      const __m128 x0 = _mm_shuffle_ps(a, d, _MM_SHUFFLE(1, 0, 1, 0));
      const __m128 x1 = Mul(_mm_shuffle_ps(a, d, _MM_SHUFFLE(3, 2, 3, 2)), c[1], ns[1]);
      const __m128 x2 = Mul(_mm_shuffle_ps(b, e, _MM_SHUFFLE(1, 0, 1, 0)), c[2], ns[2]);
      const __m128 x3 = Mul(_mm_shuffle_ps(b, e, _MM_SHUFFLE(3, 2, 3, 2)), c[3], ns[3]);
      __m128 r[4];
      Butterfly(x0, x1, x2, x3, r);
      for (int q = 0; q < 4; ++q) _mm_storeu_ps(out + 2 * (k + q * quarter), r[q]);
    }
  }
};
#endif

template <int kSign>
void Pass(const float* in, float* out, size_t m, size_t L, const Table& t) {
#if defined(OSTRA_RDFT_SSE2)
  if (m / L / 4 >= 2 || L % 2 == 0) {
    Sse2Pass<kSign>::Run(in, out, m, L, t);
    return;
  }
#endif
  Radix4Pass<kSign>(in, out, m, L, t);
}

// The first radix-2 pass of an odd power: no twiddles, safe in place.
void Radix2First(float* a, size_t m) {
  const size_t half = m / 2;
  for (size_t i = 0; i < half; ++i) {
    const float xr = a[2 * i], xi = a[2 * i + 1];
    const float yr = a[2 * (i + half)], yi = a[2 * (i + half) + 1];
    a[2 * i] = xr + yr;
    a[2 * i + 1] = xi + yi;
    a[2 * (i + half)] = xr - yr;
    a[2 * (i + half) + 1] = xi - yi;
  }
}

// In-place complex FFT of m points (interleaved), sign -1 forward.
template <int kSign>
void ComplexFft(float* a, size_t m, const Table& t) {
  if (m < 2) return;
  int radix4 = 0;
  size_t rest = m;
  const bool odd = __builtin_ctzll(m) % 2 == 1;
  if (odd) rest /= 2;
  for (; rest > 1; rest /= 4) ++radix4;
  size_t L = 1;
  if (odd) {
    Radix2First(a, m);
    L = 2;
  }
  if (radix4 == 0) return;
  // The passes alternate between a and the scratch area and must end in a;
  // a first pass with L = 1 reads and writes the same places, so it may run
  // in place to fix the parity.
  constexpr size_t kStackFloats = 4096;
  float stack[kStackFloats];
  std::vector<float> heap;
  float* scratch = stack;
  if (2 * m > kStackFloats) {
    heap.resize(2 * m);
    scratch = heap.data();
  }
  int pass = 0;
  if (radix4 % 2 == 1) {
    if (L == 1) {
      // With L = 1 each butterfly writes the four places it read.
      Pass<kSign>(a, a, m, L, t);
    } else {
      std::memcpy(scratch, a, sizeof(float) * 2 * m);
      Pass<kSign>(scratch, a, m, L, t);
    }
    L *= 4;
    ++pass;
  }
  for (; pass < radix4; pass += 2) {
    Pass<kSign>(a, scratch, m, L, t);
    L *= 4;
    Pass<kSign>(scratch, a, m, L, t);
    L *= 4;
  }
}

}  // namespace

void Ostra_rdft(size_t n, int isgn, float* a, size_t* ip, float* w) {
  if (n < 2) return;
  if (ip[0] * 4 < n) {
    for (size_t j = 0; j < n / 4; ++j) {
      const double angle = 2 * M_PI * double(j) / double(n);
      w[2 * j] = static_cast<float>(std::cos(angle));
      w[2 * j + 1] = static_cast<float>(std::sin(angle));
    }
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
  const Table t{w, ip[0] * 4};
  const size_t binStride = t.n0 / n;  // bin k of n sits at k * n0 / n
  const size_t m = n / 2;
  if (isgn >= 0) {
    // z[j] = a[2j] + i a[2j+1]; X[k] = Z_even[k] + W^k Z_odd[k] with W = e^{-2 pi i / n}.
    ComplexFft<-1>(a, m, t);
    const float z0r = a[0], z0i = a[1];
    size_t k = 1;
#if defined(OSTRA_RDFT_SSE2)
    // Bins k, k + 1 and m - k, m - k - 1 at once, with the scalar loop's
    // operations (a - b as a + (-b)), so the words are the same.
    const __m128 imSign = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 reSign = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    const __m128 half = _mm_set1_ps(0.5f), halfSwapped = _mm_set_ps(-0.5f, 0.5f, -0.5f, 0.5f);
    for (; 2 * (k + 1) < m; k += 2) {
      const size_t l = m - k;
      const __m128 z = _mm_loadu_ps(a + 2 * k);
      const __m128 yPair = _mm_loadu_ps(a + 2 * (l - 1));
      const __m128 y = _mm_shuffle_ps(yPair, yPair, _MM_SHUFFLE(1, 0, 3, 2));  // bins l, l - 1
      const __m128 e = _mm_mul_ps(half, _mm_add_ps(z, _mm_xor_ps(y, imSign)));
      const __m128 d = _mm_add_ps(z, _mm_xor_ps(y, reSign));  // (zr - yr, zi + yi)
      const __m128 o = _mm_mul_ps(halfSwapped, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));
      const float* w0 = t.w + 2 * k * binStride;
      const float* w1 = t.w + 2 * (k + 1) * binStride;
      const __m128 cs = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(w0)),
                                                   reinterpret_cast<const double*>(w1)));
      const __m128 c = _mm_shuffle_ps(cs, cs, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 sn = _mm_xor_ps(_mm_shuffle_ps(cs, cs, _MM_SHUFFLE(3, 3, 1, 1)), imSign);  // (s, -s)
      const __m128 wo = _mm_add_ps(_mm_mul_ps(o, c), _mm_mul_ps(_mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 3, 0, 1)), sn));
      _mm_storeu_ps(a + 2 * k, _mm_xor_ps(_mm_add_ps(e, wo), imSign));
      const __m128 q = _mm_sub_ps(e, wo);
      _mm_storeu_ps(a + 2 * (l - 1), _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; 2 * k < m; ++k) {
      const size_t l = m - k;
      const float zr = a[2 * k], zi = a[2 * k + 1], yr = a[2 * l], yi = a[2 * l + 1];
      // Even and odd parts of bins k and m - k.
      const float er = 0.5f * (zr + yr), ei = 0.5f * (zi - yi);
      const float orr = 0.5f * (zi + yi), oi = -0.5f * (zr - yr);
      const float c = t.w[2 * k * binStride], s = t.w[2 * k * binStride + 1];
      // X[k] = E + W^k O and X[m-k] = conj(E - W^k O), with W^k = c - i s.
      const float wr = orr * c + oi * s, wi = oi * c - orr * s;
      a[2 * k] = er + wr;
      a[2 * k + 1] = -(ei + wi);  // I(k) = -Im X[k]
      a[2 * l] = er - wr;
      a[2 * l + 1] = ei - wi;
    }
    // Bin m/2 keeps (Re z, Im z), which already is (R, I) there.
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
  } else {
    const float r0 = a[0], rm = a[1];
    a[0] = 0.5f * (r0 + rm);
    a[1] = 0.5f * (r0 - rm);
    size_t k = 1;
#if defined(OSTRA_RDFT_SSE2)
    // As in the forward split: two bins and their mirrors per vector, the
    // scalar loop's operations in its order.
    const __m128 imSign = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 reSign = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    const __m128 half = _mm_set1_ps(0.5f);
    for (; 2 * (k + 1) < m; k += 2) {
      const size_t l = m - k;
      const __m128 x = _mm_xor_ps(_mm_loadu_ps(a + 2 * k), imSign);  // (xr, xi) of k, k + 1
      const __m128 yPair = _mm_loadu_ps(a + 2 * (l - 1));
      const __m128 x2 = _mm_xor_ps(_mm_shuffle_ps(yPair, yPair, _MM_SHUFFLE(1, 0, 3, 2)), imSign);  // of l, l - 1
      const __m128 e = _mm_mul_ps(half, _mm_add_ps(x, _mm_xor_ps(x2, imSign)));
      const __m128 wo = _mm_mul_ps(half, _mm_add_ps(x, _mm_xor_ps(x2, reSign)));
      const float* w0 = t.w + 2 * k * binStride;
      const float* w1 = t.w + 2 * (k + 1) * binStride;
      const __m128 cs = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(w0)),
                                                   reinterpret_cast<const double*>(w1)));
      const __m128 c = _mm_shuffle_ps(cs, cs, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 ns = _mm_xor_ps(_mm_shuffle_ps(cs, cs, _MM_SHUFFLE(3, 3, 1, 1)), reSign);  // (-s, s)
      const __m128 o = _mm_add_ps(_mm_mul_ps(wo, c), _mm_mul_ps(_mm_shuffle_ps(wo, wo, _MM_SHUFFLE(2, 3, 0, 1)), ns));
      const __m128 os = _mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 3, 0, 1));  // (oi, orr)
      _mm_storeu_ps(a + 2 * k, _mm_add_ps(e, _mm_xor_ps(os, reSign)));
      const __m128 q = _mm_add_ps(_mm_xor_ps(e, imSign), os);
      _mm_storeu_ps(a + 2 * (l - 1), _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; 2 * k < m; ++k) {  // bin m/2 maps onto itself unchanged
      const size_t l = m - k;
      const float xr = a[2 * k], xi = -a[2 * k + 1];
      const float x2r = a[2 * l], x2i = -a[2 * l + 1];
      // E = (X[k] + conj(X[m-k])) / 2, W^k O = (X[k] - conj(X[m-k])) / 2.
      const float er = 0.5f * (xr + x2r), ei = 0.5f * (xi - x2i);
      const float wr = 0.5f * (xr - x2r), wi = 0.5f * (xi + x2i);
      const float c = t.w[2 * k * binStride], s = t.w[2 * k * binStride + 1];
      // O = W^{-k} * (W^k O), W^{-k} = c + i s.
      const float orr = wr * c - wi * s, oi = wr * s + wi * c;
      // Z[k] = E + i O, Z[m-k] = conj(E) + i conj(O).
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + orr;
      a[2 * l] = er + oi;
      a[2 * l + 1] = -ei + orr;
    }
    ComplexFft<+1>(a, m, t);
  }
}
