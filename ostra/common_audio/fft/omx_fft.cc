// Self-sorting (Stockham) decimation-in-time stages of radix 2, 4 and 8 that
// ping-pong between the destination and the plan's work buffer. All
// arithmetic wraps at 16 bits; a halved level uses floor((a +- b) / 2).
#include "ostra/common_audio/fft/omx_fft.h"

#include <cstring>

#include "ostra/common_audio/audio_tables.h"
#include "ostra/common_audio/fft/omx_fft_plan.h"

using ostra_fft::Transform;

namespace {

// Limits transforms to 4096 points and sizes the Stage arrays, whose longest plan has one radix-2
// stage per order.
constexpr int kMaxOrder = 12;

// Keeps the low 16 bits as a signed value, so 32768 becomes -32768. The unsigned steps keep the
// overflow well defined.
inline int32_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Holds 16-bit values in 32 bits, so that a sum or difference exists in full before it is halved
// or wrapped.
struct Cx {
  int32_t re;
  int32_t im;
};

// A halved sum always fits 16 bits, so one wrap serves both forms (no branch).
inline int32_t Sum(int32_t a, int32_t b, bool halve) { return Wrap16((a + b) >> int{halve}); }
inline int32_t Diff(int32_t a, int32_t b, bool halve) { return Wrap16((a - b) >> int{halve}); }
inline Cx Add(Cx a, Cx b, bool h) { return {Sum(a.re, b.re, h), Sum(a.im, b.im, h)}; }
inline Cx Sub(Cx a, Cx b, bool h) { return {Diff(a.re, b.re, h), Diff(a.im, b.im, h)}; }
// j * z in the forward transform, -j * z in the inverse. Kept in 32 bits: the
// following sum or difference wraps, exactly as subtracting the swapped parts would.
inline Cx J(Cx z, bool inverse) { return inverse ? Cx{z.im, -z.re} : Cx{-z.im, z.re}; }

// 32 bits hold the products' sum: no entry has both parts at -32768, so
// |re * tr| + |im * ti| + 2^14 stays below 2^31.
inline Cx TwiddleProduct(Cx x, const int16_t* t, bool inverse) {
  const int32_t tr = t[0], ti = t[1];
  if (!inverse)
    return {Wrap16((x.re * tr - x.im * ti + (1 << 14)) >> 15), Wrap16((x.im * tr + x.re * ti + (1 << 14)) >> 15)};
  // The inverse multiplies by the conjugate twiddle, so one table serves both directions.
  return {Wrap16((x.re * tr + x.im * ti + (1 << 14)) >> 15), Wrap16((x.im * tr - x.re * ti + (1 << 14)) >> 15)};
}

// Multiplies by the square root of one half in Q15, rounded: 1000 gives 707. The eighth-turn
// rotations of radix 8 are built from it.
inline int32_t Rd(int32_t x) { return (x * 23170 + (1 << 14)) >> 15; }

struct Stage {
  int radix;
  // A radix-R stage has log2(R) levels of sums, and each halved level divides the output by two.
  // For radix 4, the value 2 halves the second level only.
  int halve;  // bit l-1 set: level l is halved
};

// Turns n/L transforms of size L into n/(R*L) of size R*L. Specialized per
// radix, stage kind and direction so the inner loop carries no decisions; the
// twiddles depend only on k and are fetched once per k.
template <int R, bool kFirst, bool kInverse>
void StageOf(const Transform& t, const int16_t* in, int16_t* out, int L, int halve) {
  const int n = t.n;
  // Element k of the transforms being joined starts at k * M, one slot per transform. After the
  // stage only Mp transforms remain, and their element k + r * L sits at k * Mp + r * stride_out,
  // because L * Mp equals n / R.
  const int M = n / L;
  const int Mp = n / (R * L);
  const int stride_out = n / R;
  const bool h1 = halve & 1, h2 = halve & 2, h3 = halve & 4;
  Cx x[R], y[R];
  for (int k = 0; k < L; ++k) {
    // Index m * k * Mp stands for m * k / (R * L) of a turn. With m at most 3 and k below L it
    // stays under 3n/4, the size of the table OstraSpl_OmxFFTInit builds; radix 8 would go past
    // it, but runs only as a first stage.
    const int16_t* tw[R];
    if constexpr (!kFirst)
      for (int m = 1; m < R; ++m) tw[m] = t.twiddle + 2 * (m * k * Mp);
    const int16_t* base_in = in + 2 * (k * M);
    int16_t* base_out = out + 2 * (k * Mp);
    for (int i = 0; i < Mp; ++i) {
      for (int m = 0; m < R; ++m) {
        const int16_t* p = base_in + 2 * (i + m * Mp);
        x[m] = {p[0], p[1]};
      }
      if constexpr (!kFirst)
        for (int m = 1; m < R; ++m) x[m] = TwiddleProduct(x[m], tw[m], kInverse);
      if constexpr (R == 2) {
        if constexpr (kFirst) {
          y[0] = Add(x[0], x[1], h1);
          y[1] = Sub(x[0], x[1], h1);
        } else {
          // The stored twiddles have the opposite sign (entry n/4 is +j, where the forward
          // transform needs -j). x[1] therefore arrives negated, and the subtraction yields the
          // sum.
          y[0] = Sub(x[0], x[1], h1);
          y[1] = Add(x[0], x[1], h1);
        }
      } else if constexpr (R == 4) {
        const Cx a = Add(x[0], x[2], h1), b = Sub(x[0], x[2], h1);
        const Cx c = Add(x[1], x[3], h1), d = Sub(x[1], x[3], h1);
        const Cx jd = J(d, kInverse);
        if constexpr (kFirst) {
          y[0] = Add(a, c, h2);
          y[1] = Sub(b, jd, h2);
          y[2] = Sub(a, c, h2);
          y[3] = Add(b, jd, h2);
        } else {
          // As in radix 2, x[1] to x[3] arrive negated. So b is the sum of the even pair and a its
          // difference, while c and d have changed sign; hence the swapped roles compared with the
          // first stage.
          y[0] = Sub(b, c, h2);
          y[1] = Add(a, jd, h2);
          y[2] = Add(b, c, h2);
          y[3] = Sub(a, jd, h2);
        }
      } else {
        Cx s4[4], d4[4];
        for (int m = 0; m < 4; ++m) {
          // The sums feed the even outputs and the differences the odd ones, as two four-point
          // halves.
          s4[m] = Add(x[m], x[m + 4], h1);
          d4[m] = Sub(x[m], x[m + 4], h1);
        }
        const Cx a = Add(s4[0], s4[2], h2), b = Sub(s4[0], s4[2], h2);
        const Cx c = Add(s4[1], s4[3], h2), e = Sub(s4[1], s4[3], h2);
        const Cx jd2 = J(d4[2], kInverse), jd3 = J(d4[3], kInverse);
        const Cx p = Sub(d4[0], jd2, h2), q = Add(d4[0], jd2, h2);
        const Cx u = Sub(d4[1], jd3, h2), w = Add(d4[1], jd3, h2);
        Cx v, z;
        if constexpr (!kInverse) {
          // v is u turned by -45 degrees and z is w turned by +45 degrees; y[3] and y[7] use z
          // with the sign that makes it the three-eighths turn. The inverse mirrors both angles.
          v = {Wrap16(Rd(u.re) + Rd(u.im)), Wrap16(Rd(u.im) - Rd(u.re))};
          z = {Wrap16(Rd(w.re) - Rd(w.im)), Wrap16(Rd(w.re) + Rd(w.im))};
        } else {
          v = {Wrap16(Rd(u.re) - Rd(u.im)), Wrap16(Rd(u.re) + Rd(u.im))};
          z = {Wrap16(Rd(w.re) + Rd(w.im)), Wrap16(Rd(w.im) - Rd(w.re))};
        }
        const Cx je = J(e, kInverse);
        y[0] = Add(a, c, h3);
        y[4] = Sub(a, c, h3);
        y[2] = Sub(b, je, h3);
        y[6] = Add(b, je, h3);
        y[1] = Add(p, v, h3);
        y[5] = Sub(p, v, h3);
        y[3] = Sub(q, z, h3);
        y[7] = Add(q, z, h3);
      }
      for (int r = 0; r < R; ++r) {
        int16_t* o = base_out + 2 * (i + r * stride_out);
        o[0] = static_cast<int16_t>(y[r].re);
        o[1] = static_cast<int16_t>(y[r].im);
      }
    }
  }
}

template <bool kInverse>
void RunStageIn(const Transform& t, const int16_t* in, int16_t* out, int radix, int L, int halve) {
  // With L at 1 the twiddles would all be one, so the first stage skips the multiplication and
  // with it the sign change that the later stages allow for.
  const bool first = L == 1;
  switch (radix) {
    case 2:
      first ? StageOf<2, true, kInverse>(t, in, out, L, halve) : StageOf<2, false, kInverse>(t, in, out, L, halve);
      break;
    case 4:
      first ? StageOf<4, true, kInverse>(t, in, out, L, halve) : StageOf<4, false, kInverse>(t, in, out, L, halve);
      break;
    default:
      StageOf<8, true, kInverse>(t, in, out, L, halve);  // radix 8 only ever starts a plan
      break;
  }
}

}  // namespace

void ostra_fft::ScalarStage(const Transform& t, const int16_t* in, int16_t* out, int radix, int L, int halve) {
  if (t.inverse)
    RunStageIn<true>(t, in, out, radix, L, halve);
  else
    RunStageIn<false>(t, in, out, radix, L, halve);
}

int ostra_fft::ScalarMaxMagnitude(const int16_t* data, int n) {
  int m = 0;
  for (int i = 0; i < 2 * n; ++i) {
    // Negated as an int, so -32768 counts as 32768 and not as a wrapped negative value.
    const int v = data[i] < 0 ? -int{data[i]} : data[i];
    if (v > m) m = v;
  }
  return m;
}

namespace {

// Shift chosen for one stage of the automatic inverse scaling.
int AutoShift(int radix, bool first, bool last, int m) {
  if (radix == 8) return m >= 4096 ? 3 : m >= 2048 ? 2 : m >= 1024 ? 1 : 0;
  // The closing stage has lower thresholds than the stages before it: a peak of 5000 gets one
  // halving here but none by the line below.
  if (last && !first) return m >= 8192 ? 2 : m >= 4096 ? 1 : 0;
  return m >= 16384 ? 2 : m >= 8192 ? 1 : 0;
}

int LevelMaskForShift(int radix, int shift) {
  const int levels = radix == 8 ? 3 : radix == 4 ? 2 : 1;
  int mask = 0;
  // Halves the last levels first, leaving the early ones at full precision: radix 8 with shift 1
  // gives mask 4, radix 4 with shift 2 gives mask 3. A shift of 0 leaves the mask empty.
  for (int l = levels - shift + 1; l <= levels; ++l) mask |= 1 << (l - 1);
  return mask;
}

// Base-2 logarithm rounded up. Sizes up to 1 are answered first because __builtin_clz is undefined
// for 0.
int Order(int n) { return n <= 1 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(n - 1)); }

void RoundingShift(int16_t* data, int n, int shift) {
  // Zero and negative shifts do nothing, so Forward can pass scaleFactor - order without testing
  // its sign.
  if (shift <= 0) return;
  // Beyond 31 the shift itself would be undefined; at 31 each 16-bit value already becomes 0.
  if (shift > 31) shift = 31;
  const int32_t round = int32_t{1} << (shift - 1);
  for (int i = 0; i < 2 * n; ++i) data[i] = static_cast<int16_t>((int32_t{data[i]} + round) >> shift);
}

// Runs the stages, the first reading src and the last writing dst. With
// automatic scaling each stage's shift is chosen from its input and summed.
int Run(const Transform& t, const int16_t* src, int16_t* dst, int16_t* work, const Stage* stages, int count,
        bool automatic, const ostra_fft::Kernels& kernels) {
  const int16_t* in = src;
  if (src == dst && count % 2 == 1) {
    // The first stage writes dst, so it must not read it.
    std::memcpy(work, src, sizeof(int16_t) * 2 * t.n);
    in = work;
  }
  int total = 0;
  int L = 1;
  for (int s = 0; s < count; ++s) {
    // Counts back from the end, so the last stage writes dst and the buffers alternate before it.
    // With three stages the order is dst, work, dst.
    int16_t* out = (count - 1 - s) % 2 == 0 ? dst : work;
    int halve = stages[s].halve;
    if (automatic) {
      const int shift = AutoShift(stages[s].radix, s == 0, s == count - 1, kernels.maxMagnitude(in, t.n));
      // Replaces the plan's own mask, which the automatic mode ignores.
      halve = LevelMaskForShift(stages[s].radix, shift);
      total += shift;
    }
    kernels.stage(t, in, out, stages[s].radix, L, halve);
    // L is the size of the finished transforms. The radices of a plan have to multiply to n, or
    // the last stage leaves the spectrum incomplete.
    L *= stages[s].radix;
    in = out;
  }
  return total;
}

// The usual plan from order 4: radix 8 first for odd orders, then radix 4.
int NormalPlan(int order, int halve_all, Stage* stages) {
  int count = 0;
  int remaining = order;
  // Taking three orders at once leaves an even rest for radix 4: order 7 becomes 8, 4, 4. With
  // halve_all each level is halved, dividing by n in total.
  if (order % 2 == 1) {
    stages[count++] = {8, halve_all ? 7 : 0};
    remaining -= 3;
  }
  while (remaining > 0) {
    stages[count++] = {4, halve_all ? 3 : 0};
    remaining -= 2;
  }
  return count;
}

Transform TransformOf(OstraSpl_OmxFFTSpec* spec, bool inverse, const ostra_fft::Kernels& kernels) {
  const int order = Order(spec->n);
  // The spec stores byte offsets from its own address, as the table and the work buffer lie behind
  // it in the caller's block.
  return {spec->n, order, inverse, reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(spec) + spec->twiddle),
          kernels.vectorTwiddles ? &ostra_fft::VectorTwiddlesFor(order) : nullptr};
}

int16_t* WorkOf(OstraSpl_OmxFFTSpec* spec) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<char*>(spec) + spec->buffer);
}

// A one-point transform is the sample itself, so only the scaling remains.
void CopyAndShift(const int16_t* src, int16_t* dst, int shift) {
  dst[0] = src[0];
  dst[1] = src[1];
  RoundingShift(dst, 1, shift);
}

}  // namespace

int OstraSpl_OmxFFTGetBufSize(int order, int32_t* size) {
  // Work buffer of 4n bytes, 3n/4 twiddles of 4 bytes each, and 78 for the 16-byte struct plus two
  // alignments of up to 31 bytes. Order 4 needs 64 + 48 + 78 = 190.
  if (order <= 0) {
    *size = 16;
  } else {
    *size = (4 << order) + ((3 << order) & ~3) + 78;
  }
  return 0;
}

const int16_t* OstraSpl_OmxFFTTwiddles(const OstraSpl_OmxFFTSpec* spec) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(spec) + spec->twiddle);
}

int OstraSpl_OmxFFTInit(OstraSpl_OmxFFTSpec* spec, int order) {
  // Larger orders are cut to 12 without an error, so spec->n tells the size really set up.
  if (order > kMaxOrder) order = kMaxOrder;
  const int n = 1 << (order < 0 ? 0 : order);
  spec->n = n;
  spec->bit_reverse = 0;
  spec->twiddle = 0;
  spec->buffer = 0;
  if (order <= 0) return 0;

  const uintptr_t base = reinterpret_cast<uintptr_t>(spec);
  // Both areas are rounded up to 32-byte boundaries from the actual address of the spec, so a copy
  // at another address may lose the alignment.
  const uintptr_t twiddle = (base + sizeof(OstraSpl_OmxFFTSpec) + 31) & ~uintptr_t{31};
  const int entries = 3 * n / 4;
  const uintptr_t buffer = (twiddle + 4 * entries + 31) & ~uintptr_t{31};
  spec->twiddle = static_cast<uint32_t>(twiddle - base);
  spec->buffer = static_cast<uint32_t>(buffer - base);
  int16_t* t = reinterpret_cast<int16_t*>(twiddle);

  auto rounded = [](int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>((int64_t{v} + 32768) >> 16)); };
  // +32768 does not fit 16 bits, so negating -32768 gives 32767.
  auto negate = [](int16_t v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); };
  auto set = [t](int index, int16_t re, int16_t im) {
    t[2 * index] = re;
    t[2 * index + 1] = im;
  };
  const int16_t A0 = rounded(OstraSpl_kOmxTwiddleTableQ31[0][0]);
  const int16_t B0 = rounded(OstraSpl_kOmxTwiddleTableQ31[0][1]);
  set(0, A0, B0);
  // Two points need one twiddle, and the table has room for just that entry.
  if (order == 1) return 0;
  if (order == 2) {
    set(1, 0, 32767);
    set(2, 32767, 0);
    return 0;
  }
  set(n / 4, 0, 32767);
  set(n / 2, 32767, 0);
  // Only an eighth of the turn is read from the Q31 table; the other entries follow by swapping
  // and negating the two parts.
  for (int i = 1; i <= n / 8; ++i) {
    // The source table is spaced for 4096 points, so smaller sizes step over entries: for n = 16,
    // i = 1 reads row 256.
    const int j = i << (12 - order);
    const int16_t A = rounded(OstraSpl_kOmxTwiddleTableQ31[j][0]);
    const int16_t B = rounded(OstraSpl_kOmxTwiddleTableQ31[j][1]);
    set(i, A, B);
    set(n / 4 - i, negate(B), negate(A));
    set(n / 4 + i, B, negate(A));
    set(n / 2 - i, negate(A), B);
    set(n / 2 + i, negate(A), negate(B));
    set(3 * n / 4 - i, B, A);
  }
  return 0;
}

int ostra_fft::Forward(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor,
                       const Kernels& kernels) {
  const int order = Order(spec->n);
  if (order == 0) {
    CopyAndShift(src, dst, scaleFactor);
    return 0;
  }
  const Transform t = TransformOf(spec, false, kernels);
  Stage stages[kMaxOrder];
  int count = 0;
  int post_shift = 0;
  if (order <= 3) {
    // The first scaleFactor stages halve, and any excess is left to the rounding shift: order 3
    // with scaleFactor 5 halves three times and then shifts by 2.
    for (int s = 0; s < order; ++s) stages[count++] = {2, s < scaleFactor ? 1 : 0};
    post_shift = scaleFactor - order;
  } else if (scaleFactor == 0) {
    count = NormalPlan(order, 0, stages);
  } else if (scaleFactor >= order) {
    count = NormalPlan(order, 1, stages);
    post_shift = scaleFactor - order;
  } else {
    // Does all the scaling in leading radix-2 stages, one halving each, and then runs the rest
    // unscaled. Order 7 with scaleFactor 3 gives 2, 2, 2, 4, 4; with 2 the rest is odd and stays
    // radix 2 throughout.
    for (int s = 0; s < scaleFactor; ++s) stages[count++] = {2, 1};
    const int rest = order - scaleFactor;
    if (rest % 2 == 1) {
      for (int s = 0; s < rest; ++s) stages[count++] = {2, 0};
    } else {
      for (int s = 0; s < rest / 2; ++s) stages[count++] = {4, 0};
    }
  }
  Run(t, src, dst, WorkOf(spec), stages, count, false, kernels);
  RoundingShift(dst, spec->n, post_shift);
  return 0;
}

int ostra_fft::Inverse(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor,
                       const Kernels& kernels) {
  const int order = Order(spec->n);
  if (order == 0) {
    CopyAndShift(src, dst, scaleFactor);
    return 0;
  }
  const Transform t = TransformOf(spec, true, kernels);
  Stage stages[kMaxOrder];
  int count = 0;
  if (order <= 3) {
    // Each stage halves, which gives the inverse its factor 1/n; scaleFactor comes on top of that.
    // The return value 0 does not count these halvings.
    for (int s = 0; s < order; ++s) stages[count++] = {2, 1};
    Run(t, src, dst, WorkOf(spec), stages, count, false, kernels);
    RoundingShift(dst, spec->n, scaleFactor);
    return 0;
  }
  if (scaleFactor > 0) {
    count = NormalPlan(order, 1, stages);
    Run(t, src, dst, WorkOf(spec), stages, count, false, kernels);
    RoundingShift(dst, spec->n, scaleFactor);
    return 0;
  }
  count = NormalPlan(order, 0, stages);
  // Only this path reports a shift. The result is the plain sum divided by two to that power,
  // without a fixed 1/n, so the caller needs the value to know the scale.
  return Run(t, src, dst, WorkOf(spec), stages, count, true, kernels);
}

namespace {
// The portable kernels. With the last field false, TransformOf leaves the vector twiddle pointer
// null.
constexpr ostra_fft::Kernels kScalarKernels{ostra_fft::ScalarStage, ostra_fft::ScalarMaxMagnitude, false};
}  // namespace

int OstraSpl_OmxFFTForward(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Forward(src, dst, spec, scaleFactor, kScalarKernels);
}

int OstraSpl_OmxFFTInverse(const int16_t* src, int16_t* dst, OstraSpl_OmxFFTSpec* spec, int scaleFactor) {
  return ostra_fft::Inverse(src, dst, spec, scaleFactor, kScalarKernels);
}
