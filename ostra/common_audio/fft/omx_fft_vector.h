// The fixed-point FFT's stages written once over a vector type V (16-bit
// lanes, each 32-bit lane one interleaved complex value); each instruction-set
// file instantiates them with its own V. Every operation gives exactly the
// portable stage's 16-bit result: plain sums wrap, halved sums are
// floor((a +- b) / 2) formed without overflow, products are 32-bit
// multiply-adds rounded as the portable routine rounds them.
// Stateless; callers own the buffers.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "ostra/common_audio/fft/omx_fft_plan.h"

namespace ostra_fft {
// Internal linkage: each instruction-set file gets its own copy, compiled for
// its instructions, and the linker never mixes them.
namespace {

template <class V>
struct Ops {
  using T = typename V::T;
  static T ReLanes() { return V::Set1_32(0x0000FFFFu); }
  static T ImLanes() { return V::Set1_32(0xFFFF0000u); }

  // a + b, or floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1).
  template <bool kHalve>
  static T Add(T a, T b) {
    if constexpr (kHalve) return V::Add16(V::And(a, b), V::Srai16_1(V::Xor(a, b)));
    return V::Add16(a, b);
  }
  // a - b, or floor((a - b) / 2) = ((a ^ b) >> 1) - (~a & b).
  template <bool kHalve>
  static T Sub(T a, T b) {
    if constexpr (kHalve) return V::Sub16(V::Srai16_1(V::Xor(a, b)), V::AndNot(a, b));
    return V::Sub16(a, b);
  }
  // a + s in the lanes where m is 0, a - s where m is all ones; s is never
  // negated on its own, so a part of -32768 halves as the portable sum does.
  template <bool kHalve>
  static T Mixed(T a, T s, T m) {
    if constexpr (!kHalve) return V::Add16(a, V::Sub16(V::Xor(s, m), m));
    const T t = V::Srai16_1(V::Xor(a, s));
    const T u = V::And(V::Xor(a, m), s);
    return V::Add16(t, V::Sub16(V::Xor(u, m), m));
  }
  // a + j d and a - j d (forward; the inverse turns by -j), ds = d with its
  // parts swapped.
  template <bool kHalve, bool kInverse>
  static T AddJ(T a, T ds) {
    return Mixed<kHalve>(a, ds, kInverse ? ImLanes() : ReLanes());
  }
  template <bool kHalve, bool kInverse>
  static T SubJ(T a, T ds) {
    return Mixed<kHalve>(a, ds, kInverse ? ReLanes() : ImLanes());
  }
  // (x * w + 2^14) >> 15 per part, with re and im the twiddle's pair forms;
  // corrected forms hold ~ti for -ti, and the part they miss is added back.
  // The 32-bit sums may wrap on the way, never in the end.
  template <bool kCorrected, bool kInverse>
  static T Twiddle(T x, T re, T im) {
    const T round = V::Set1_32(1u << 14);
    T a = V::Madd(x, re), b = V::Madd(x, im);
    if constexpr (kCorrected && !kInverse) a = V::Add32(a, V::Srai32_16(x));                   // + im
    if constexpr (kCorrected && kInverse) b = V::Add32(b, V::Srai32_16(V::Slli32_16(x)));     // + re
    const T r = V::Srai32_15(V::Add32(a, round));
    const T i = V::Srai32_15(V::Add32(b, round));
    return V::Or(V::And(r, ReLanes()), V::Slli32_16(i));
  }
};

template <class V, int R, bool kFirst, bool kInverse, int kH>
inline void Butterfly(typename V::T* x, typename V::T* y) {
  using O = Ops<V>;
  using T = typename V::T;
  constexpr bool h1 = kH & 1, h2 = kH & 2, h3 = kH & 4;
  if constexpr (R == 4) {
    const T a = O::template Add<h1>(x[0], x[2]), b = O::template Sub<h1>(x[0], x[2]);
    const T c = O::template Add<h1>(x[1], x[3]), d = O::template Sub<h1>(x[1], x[3]);
    const T ds = V::Swap(d);
    if constexpr (kFirst) {
      y[0] = O::template Add<h2>(a, c);
      y[1] = O::template SubJ<h2, kInverse>(b, ds);
      y[2] = O::template Sub<h2>(a, c);
      y[3] = O::template AddJ<h2, kInverse>(b, ds);
    } else {
      y[0] = O::template Sub<h2>(b, c);
      y[1] = O::template AddJ<h2, kInverse>(a, ds);
      y[2] = O::template Add<h2>(b, c);
      y[3] = O::template SubJ<h2, kInverse>(a, ds);
    }
  } else {
    static_assert(R == 8 && kFirst, "radix 8 only ever starts a plan");
    T s4[4], d4[4];
    for (int m = 0; m < 4; ++m) {
      s4[m] = O::template Add<h1>(x[m], x[m + 4]);
      d4[m] = O::template Sub<h1>(x[m], x[m + 4]);
    }
    const T a = O::template Add<h2>(s4[0], s4[2]), b = O::template Sub<h2>(s4[0], s4[2]);
    const T c = O::template Add<h2>(s4[1], s4[3]), e = O::template Sub<h2>(s4[1], s4[3]);
    const T d2 = V::Swap(d4[2]), d3 = V::Swap(d4[3]);
    const T p = O::template SubJ<h2, kInverse>(d4[0], d2), q = O::template AddJ<h2, kInverse>(d4[0], d2);
    const T u = O::template SubJ<h2, kInverse>(d4[1], d3), w = O::template AddJ<h2, kInverse>(d4[1], d3);
    const T ru = V::Rd(u), rw = V::Rd(w);
    // v = (ru.re + ru.im, ru.im - ru.re) and z = (rw.re - rw.im, rw.re + rw.im)
    // forward; the inverse mirrors them.
    const T v = O::template Mixed<false>(ru, V::Swap(ru), kInverse ? O::ReLanes() : O::ImLanes());
    const T z = O::template Mixed<false>(rw, V::Swap(rw), kInverse ? O::ImLanes() : O::ReLanes());
    const T es = V::Swap(e);
    y[0] = O::template Add<h3>(a, c);
    y[4] = O::template Sub<h3>(a, c);
    y[2] = O::template SubJ<h3, kInverse>(b, es);
    y[6] = O::template AddJ<h3, kInverse>(b, es);
    y[1] = O::template Add<h3>(p, v);
    y[5] = O::template Sub<h3>(p, v);
    y[3] = O::template Sub<h3>(q, z);
    y[7] = O::template Add<h3>(q, z);
  }
}

// A stage whose n/(R*L) butterflies per k are at least one vector wide: the
// inner loop runs over contiguous data with the k's twiddles broadcast.
template <class V, int R, bool kFirst, bool kInverse, bool kC, int kH>
void Contiguous(const Transform& t, const VectorTwiddles& tw, const int16_t* in, int16_t* out, int L) {
  using T = typename V::T;
  const int n = t.n;
  const int M = n / L;
  const int Mp = n / (R * L);
  const int stride_out = n / R;
  const uint32_t* formRe = kInverse ? tw.inverseRe : tw.forwardRe;
  const uint32_t* formIm = kInverse ? tw.inverseIm : tw.forwardIm;
  for (int k = 0; k < L; ++k) {
    T re[R], im[R];
    if constexpr (!kFirst) {
      for (int m = 1; m < R; ++m) {
        re[m] = V::Set1_32(formRe[m * k * Mp]);
        im[m] = V::Set1_32(formIm[m * k * Mp]);
      }
    }
    const int16_t* base_in = in + 2 * (k * M);
    int16_t* base_out = out + 2 * (k * Mp);
    for (int i = 0; i < Mp; i += V::kComplex) {
      T x[R], y[R];
      for (int m = 0; m < R; ++m) x[m] = V::Load(base_in + 2 * (i + m * Mp));
      if constexpr (!kFirst)
        for (int m = 1; m < R; ++m) x[m] = Ops<V>::template Twiddle<kC, kInverse>(x[m], re[m], im[m]);
      Butterfly<V, R, kFirst, kInverse, kH>(x, y);
      for (int r = 0; r < R; ++r) V::Store(base_out + 2 * (i + r * stride_out), y[r]);
    }
  }
}

// The stage with exactly half a wide vector of butterflies per k (four, on
// AVX2, so L = n / 16 and the paired twiddle rows fit): k in the low half, k + 1 in the high half. Their outputs sit side
// by side, so each store is whole; the inputs load half by half.
template <class V, int R, bool kInverse, bool kC, int kH>
void PairedK(const Transform& t, const VectorTwiddles& tw, const int16_t* in, int16_t* out, int L) {
  using T = typename V::T;
  const int n = t.n;
  const int M = n / L;
  const int Mp = n / (R * L);
  const int stride_out = n / R;
  const int form = kInverse ? 2 : 0;
  for (int k = 0; k < L; k += 2) {
    T x[R], y[R];
    const int16_t* base_in = in + 2 * (k * M);
    for (int m = 0; m < R; ++m) x[m] = V::LoadHalves(base_in + 2 * (m * Mp), base_in + 2 * (M + m * Mp));
    for (int m = 1; m < R; ++m)
      x[m] = Ops<V>::template Twiddle<kC, kInverse>(x[m], V::LoadPairs(tw.paired[form][m - 1] + 4 * k),
                                                    V::LoadPairs(tw.paired[form + 1][m - 1] + 4 * k));
    Butterfly<V, R, false, kInverse, kH>(x, y);
    int16_t* base_out = out + 2 * (k * Mp);
    for (int r = 0; r < R; ++r) V::Store(base_out + 2 * (r * stride_out), y[r]);
  }
}

// The last radix-4 stage (one butterfly per k, its four inputs adjacent):
// vectors run across k, the inputs transposed on loading, the twiddles read
// from the per-factor arrays in k order.
template <class V, bool kInverse, bool kC, int kH>
void LastRadix4(const Transform& t, const VectorTwiddles& tw, const int16_t* in, int16_t* out, int L) {
  using T = typename V::T;
  const int stride_out = t.n / 4;
  const int form = kInverse ? 2 : 0;
  for (int k = 0; k < L; k += V::kComplex) {
    T x[4], y[4];
    V::LoadTransposed4(in + 8 * k, x);
    for (int m = 1; m < 4; ++m)
      x[m] = Ops<V>::template Twiddle<kC, kInverse>(x[m], V::LoadPairs(tw.last[form][m - 1] + k),
                                                    V::LoadPairs(tw.last[form + 1][m - 1] + k));
    Butterfly<V, 4, false, kInverse, kH>(x, y);
    for (int r = 0; r < 4; ++r) V::Store(out + 2 * (k + r * stride_out), y[r]);
  }
}

using VectorStageFn = void (*)(const Transform&, const VectorTwiddles&, const int16_t*, int16_t*, int);

template <class V, int R, bool kFirst, bool kInverse, bool kC, int... H>
constexpr std::array<VectorStageFn, sizeof...(H)> ContiguousTable(std::integer_sequence<int, H...>) {
  return {&Contiguous<V, R, kFirst, kInverse, kC, H>...};
}
template <class V, bool kInverse, bool kC, int... H>
constexpr std::array<VectorStageFn, sizeof...(H)> PairedTable(std::integer_sequence<int, H...>) {
  return {&PairedK<V, 4, kInverse, kC, H>...};
}
template <class V, bool kInverse, bool kC, int... H>
constexpr std::array<VectorStageFn, sizeof...(H)> LastTable(std::integer_sequence<int, H...>) {
  return {&LastRadix4<V, kInverse, kC, H>...};
}

// The stage routine for R in {4, 8}, or null where V does not fit. Stages
// without twiddles (the first) never need the corrected forms.
template <class V, bool kC>
VectorStageFn VectorStageFor(const Transform& t, int radix, int L, int halve) {
  const int Mp = t.n / (radix * L);
  const bool first = L == 1;
  if (Mp >= V::kComplex) {
    if (radix == 8) {
      if (!first) return nullptr;
      static constexpr auto f = ContiguousTable<V, 8, true, false, false>(std::make_integer_sequence<int, 8>{});
      static constexpr auto i = ContiguousTable<V, 8, true, true, false>(std::make_integer_sequence<int, 8>{});
      return (t.inverse ? i : f)[halve & 7];
    }
    static constexpr auto ff = ContiguousTable<V, 4, true, false, false>(std::make_integer_sequence<int, 4>{});
    static constexpr auto fi = ContiguousTable<V, 4, true, true, false>(std::make_integer_sequence<int, 4>{});
    static constexpr auto nf = ContiguousTable<V, 4, false, false, kC>(std::make_integer_sequence<int, 4>{});
    static constexpr auto ni = ContiguousTable<V, 4, false, true, kC>(std::make_integer_sequence<int, 4>{});
    if (first) return (t.inverse ? fi : ff)[halve & 3];
    return (t.inverse ? ni : nf)[halve & 3];
  }
  if constexpr (V::kPairs) {
    if (2 * Mp == V::kComplex && Mp == 4 && radix == 4 && !first && L % 2 == 0) {
      static constexpr auto f = PairedTable<V, false, kC>(std::make_integer_sequence<int, 4>{});
      static constexpr auto i = PairedTable<V, true, kC>(std::make_integer_sequence<int, 4>{});
      return (t.inverse ? i : f)[halve & 3];
    }
  }
  if (Mp == 1 && radix == 4 && !first && L % V::kComplex == 0) {
    static constexpr auto f = LastTable<V, false, kC>(std::make_integer_sequence<int, 4>{});
    static constexpr auto i = LastTable<V, true, kC>(std::make_integer_sequence<int, 4>{});
    return (t.inverse ? i : f)[halve & 3];
  }
  return nullptr;
}

template <class V>
VectorStageFn VectorStageFor(const Transform& t, const VectorTwiddles& tw, int radix, int L, int halve) {
  return tw.corrected ? VectorStageFor<V, true>(t, radix, L, halve) : VectorStageFor<V, false>(t, radix, L, halve);
}

// Runs a stage on the wide vectors where they fit, else the narrow ones, else
// the portable stage (radix 2, and shapes neither vector fits).
template <class Wide, class Narrow>
void VectorStage(const Transform& t, const int16_t* in, int16_t* out, int radix, int L, int halve) {
  if (radix != 2 && t.vector != nullptr) {
    const VectorTwiddles& tw = *t.vector;
    VectorStageFn fn = VectorStageFor<Wide>(t, tw, radix, L, halve);
    if (fn == nullptr) fn = VectorStageFor<Narrow>(t, tw, radix, L, halve);
    if (fn != nullptr) {
      fn(t, tw, in, out, L);
      return;
    }
  }
  ScalarStage(t, in, out, radix, L, halve);
}

template <class V>
int VectorMaxMagnitude(const int16_t* data, int n) {
  using T = typename V::T;
  const int count = 2 * n;
  int i = 0;
  T high = V::Set1_32(0), low = V::Set1_32(0);
  for (; i + V::kLanes <= count; i += V::kLanes) {
    const T x = V::Load(data + i);
    high = V::Max16(high, x);
    low = V::Min16(low, x);
  }
  int16_t h[V::kLanes], l[V::kLanes];
  V::Store(h, high);
  V::Store(l, low);
  int m = 0;
  for (int j = 0; j < V::kLanes; ++j) {
    if (h[j] > m) m = h[j];
    if (-int{l[j]} > m) m = -int{l[j]};
  }
  for (; i < count; ++i) {
    const int v = data[i] < 0 ? -int{data[i]} : data[i];
    if (v > m) m = v;
  }
  return m;
}

}  // namespace
}  // namespace ostra_fft
