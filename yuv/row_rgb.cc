// The RGB-family row kernels: luma and chroma from the nine layouts and
// 4:2:2 to each of them, in scalar, vector and any-width forms.
#include "yuv/cpu_features.h"
#include "yuv/fourcc.h"
#include "yuv/rgb_layouts.h"
#include "yuv/row_kernels.h"
#include "yuv/row_simd.h"

namespace yuv {
namespace {
using namespace internal;

// Converts rows of nine RGB-family layouts to luma and 2 x 2 averaged chroma, and 4:2:2 rows back
// to those layouts. Templates hold the arithmetic and leave pixel access to a layout class; a
// macro makes named functions from them, and a table keyed by fourcc groups their three forms. The
// two Choose functions find the table row, then pick a form by width, block size and whether the
// vector unit is usable. Scalar and vector luma and chroma go through different formulas, so
// changing which form is picked may change output pixels.
constexpr int kLumaBlock = 8;
constexpr int kChromaBlock = 16;
constexpr int kYuvBlock = 8;

template <class L>
void LumaScalar(const uint8_t* src, uint8_t* dst_y, int width) {
  // Handles exactly width pixels and none when width is zero or less, so rows of any length can be
  // sent here.
  for (int x = 0; x < width; ++x, src += L::kBytes) {
    int b, g, r;
    L::Read(src, &b, &g, &r);
    dst_y[x] = ScalarLuma(r, g, b);
  }
}

// Whole blocks of 8; at least one block is run.
template <class L>
void LumaVector(const uint8_t* src, uint8_t* dst_y, int width) {
  const int count = width <= 0 ? kLumaBlock : (width + kLumaBlock - 1) / kLumaBlock * kLumaBlock;
  // Which branch runs depends on the host, so the SIMD body and the loop below must agree on each
  // value; a change to VectorLuma has to be made in both.
  if (simd::LumaVectorBlocks(L::kBytes, LayoutId<L>(), src, dst_y, count)) return;
  for (int x = 0; x < count; ++x, src += L::kBytes) {
    int b, g, r;
    L::Read(src, &b, &g, &r);
    dst_y[x] = VectorLuma(r, g, b);
  }
}

// Overlapping: every output from the vector formula; needs width >= 8.
template <class L>
void LumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width) {
  // Width 13 gives head 5: the first call rounds up to pixels 0-7 and the last one does 5-12, so
  // pixels 5-7 are computed twice with equal results. Below 8, head is negative and the last call
  // would start before the row.
  const int head = width - kLumaBlock;
  if (head > 0) LumaVector<L>(src, dst_y, head);  // rounds up, still inside the row
  LumaVector<L>(src + head * L::kBytes, dst_y + head, kLumaBlock);
}

template <class L>
void ChromaScalar(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  // Each block is reduced to a mean colour first, and that mean is converted to U and V.
  const uint8_t* next = src + src_stride;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const int o0 = x * L::kBytes;
    const int o1 = o0 + L::kBytes;
    int mb, mg, mr;
    // The 16-bit layouts add up what Fields returns and leave the scaling to Means4 and Means2.
    // The choice is made at compile time, so a layout with kPacked16 false need not have those
    // functions.
    if constexpr (L::kPacked16) {
      int sb = 0, sg = 0, sr = 0;
      for (int o : {o0, o1}) {
        for (const uint8_t* row : {src, next}) {
          int b, g, r;
          L::Fields(row + o, &b, &g, &r);
          sb += b;
          sg += g;
          sr += r;
        }
      }
      L::Means4(sb, sg, sr, &mb, &mg, &mr);
    } else {
      int sb = 0, sg = 0, sr = 0;
      for (int o : {o0, o1}) {
        for (const uint8_t* row : {src, next}) {
          int b, g, r;
          L::Read(row + o, &b, &g, &r);
          sb += b;
          sg += g;
          sr += r;
        }
      }
      // The shift drops the fraction: 10, 11, 11, 11 add up to 43 and give 10, not 11.
      mb = sb >> 2;
      mg = sg >> 2;
      mr = sr >> 2;
    }
    dst_u[x / 2] = ScalarU(mb, mg, mr);
    dst_v[x / 2] = ScalarV(mb, mg, mr);
  }
  // An odd width leaves one column, so two pixels, one from each row, are averaged and nothing
  // past the row is read. Width 5 writes output 2 here.
  if (x < width) {
    const int o = x * L::kBytes;
    int mb, mg, mr;
    int b0, g0, r0, b1, g1, r1;
    if constexpr (L::kPacked16) {
      L::Fields(src + o, &b0, &g0, &r0);
      L::Fields(next + o, &b1, &g1, &r1);
      L::Means2(b0 + b1, g0 + g1, r0 + r1, &mb, &mg, &mr);
    } else {
      L::Read(src + o, &b0, &g0, &r0);
      L::Read(next + o, &b1, &g1, &r1);
      mb = (b0 + b1) >> 1;
      mg = (g0 + g1) >> 1;
      mr = (r0 + r1) >> 1;
    }
    dst_u[x / 2] = ScalarU(mb, mg, mr);
    dst_v[x / 2] = ScalarV(mb, mg, mr);
  }
}

// Whole blocks of 16 pixels (8 outputs).
template <class L>
void ChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  // Both source rows and both outputs need room for the rounded width: 20 becomes 32 pixels read
  // per row and 16 values written to each plane.
  const int count = width <= 0 ? kChromaBlock : (width + kChromaBlock - 1) / kChromaBlock * kChromaBlock;
  if (simd::ChromaVectorBlocks(L::kBytes, LayoutId<L>(), src, src_stride, dst_u, dst_v, count)) return;
  const uint8_t* next = src + src_stride;
  for (int x = 0; x < count; x += 2) {
    int sb = 0, sg = 0, sr = 0;
    for (int o : {x * L::kBytes, (x + 1) * L::kBytes}) {
      for (const uint8_t* row : {src, next}) {
        int b, g, r;
        L::Read(row + o, &b, &g, &r);
        sb += b;
        sg += g;
        sr += r;
      }
    }
    // The formulas take the undivided four-pixel sums, up to 1020 for 8-bit samples, so no
    // fraction is lost before weighting as it is in ChromaScalar. The 16-bit layouts also differ
    // from it in being summed through Read.
    dst_u[x / 2] = VectorU(sb, sg, sr);
    dst_v[x / 2] = VectorV(sb, sg, sr);
  }
}

// Body and tail: the tail's outputs come from the scalar formula.
template <class L>
void ChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {
  // Luma's overlap would not do here: an odd starting pixel would pair the columns differently.
  // Width 38 runs 32 pixels as blocks, and the last 6 give three outputs from index 16 on.
  const int body = width / kChromaBlock * kChromaBlock;
  // Needed because ChromaVector turns a width of 0 into a full block.
  if (body > 0) ChromaVector<L>(src, src_stride, dst_u, dst_v, body);
  if (width > body) ChromaScalar<L>(src + body * L::kBytes, src_stride, dst_u + body / 2, dst_v + body / 2, width - body);
}

template <class L>
void Yuv422Scalar(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, dst += L::kBytes) {
    int b, g, r;
    // Neighbouring pixels share a chroma sample, and an odd last pixel has one to itself: width 5
    // reads samples 0 to 2.
    YuvToRgb(src_y[x], src_u[x / 2], src_v[x / 2], &b, &g, &r);
    L::Write(dst, b, g, r);
  }
}

// Saturating 16-bit arithmetic gives the scalar values for every input.
template <class L>
void Yuv422Vector(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width) {
  const int count = width <= 0 ? kYuvBlock : (width + kYuvBlock - 1) / kYuvBlock * kYuvBlock;
  if (simd::Yuv422VectorBlocks(L::kBytes, LayoutId<L>(), src_y, src_u, src_v, dst, count)) return;
  // Since the values are equal, the scalar function itself can serve as the fallback, and a row
  // joined from vector body and scalar tail shows no seam.
  Yuv422Scalar<L>(src_y, src_u, src_v, dst, count);
}

template <class L>
void Yuv422AnyWidth(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width) {
  // A multiple of 8 lets the tail start on a fresh chroma sample: width 13 goes on at pixel 8 and
  // sample 4.
  const int body = width / kYuvBlock * kYuvBlock;
  if (body > 0) Yuv422Vector<L>(src_y, src_u, src_v, dst, body);
  if (width > body)
    Yuv422Scalar<L>(src_y + body, src_u + body / 2, src_v + body / 2, dst + body * L::kBytes, width - body);
}

}  // namespace

// Each use defines nine functions, three forms for each of the three conversions. L is pasted into
// the function names and into Layout##L, so a list entry must match the ending of its layout class
// name.
#define YUV_DEFINE_RGB_KERNELS(L)                                                                              \
  void Row##L##ToLuma(const uint8_t* src, uint8_t* dst_y, int width) { LumaScalar<Layout##L>(src, dst_y, width); } \
  void Row##L##ToLumaVector(const uint8_t* src, uint8_t* dst_y, int width) {                                   \
    LumaVector<Layout##L>(src, dst_y, width);                                                                  \
  }                                                                                                            \
  void Row##L##ToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width) {                                 \
    LumaAnyWidth<Layout##L>(src, dst_y, width);                                                                \
  }                                                                                                            \
  void Row##L##ToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {        \
    ChromaScalar<Layout##L>(src, src_stride, dst_u, dst_v, width);                                             \
  }                                                                                                            \
  void Row##L##ToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width) {  \
    ChromaVector<Layout##L>(src, src_stride, dst_u, dst_v, width);                                             \
  }                                                                                                            \
  void Row##L##ToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v,             \
                                int width) {                                                                   \
    ChromaAnyWidth<Layout##L>(src, src_stride, dst_u, dst_v, width);                                           \
  }                                                                                                            \
  void RowYuv422To##L(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {          \
    Yuv422Scalar<Layout##L>(y, u, v, dst, width);                                                              \
  }                                                                                                            \
  void RowYuv422To##L##Vector(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {  \
    Yuv422Vector<Layout##L>(y, u, v, dst, width);                                                              \
  }                                                                                                            \
  void RowYuv422To##L##AnyWidth(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,             \
                                int width) {                                                                   \
    Yuv422AnyWidth<Layout##L>(y, u, v, dst, width);                                                            \
  }
// A layout added to this list gets its functions, but the Choose functions find it only once
// kFamilies has a row for it too.
YUV_RGB_LAYOUTS(YUV_DEFINE_RGB_KERNELS)
#undef YUV_DEFINE_RGB_KERNELS

namespace {
// The kernels of one layout. FormFor's result indexes each array, so the order of the slots is
// fixed.
struct RgbFamily {
  uint32_t fourcc;
  LumaRowFn luma[3];
  ChromaRowFn chroma[3];
  Yuv422RowFn yuv[3];
};
// Slots go scalar, vector, any-width. The three share one signature, so a swap would still compile
// and simply run the wrong form.
#define YUV_FAMILY_ROW(L, code)                                                           \
  {code,                                                                                  \
   {Row##L##ToLuma, Row##L##ToLumaVector, Row##L##ToLumaAnyWidth},                        \
   {Row##L##ToChroma, Row##L##ToChromaVector, Row##L##ToChromaAnyWidth},                  \
   {RowYuv422To##L, RowYuv422To##L##Vector, RowYuv422To##L##AnyWidth}}
const RgbFamily kFamilies[] = {
    YUV_FAMILY_ROW(Argb, kFourccARGB),     YUV_FAMILY_ROW(Bgra, kFourccBGRA),         YUV_FAMILY_ROW(Abgr, kFourccABGR),
    YUV_FAMILY_ROW(Rgba, kFourccRGBA),     YUV_FAMILY_ROW(Rgb24, kFourcc24BG),        YUV_FAMILY_ROW(Raw, kFourccRAW),
    YUV_FAMILY_ROW(Rgb565, kFourccRGBP),   YUV_FAMILY_ROW(Argb1555, kFourccRGBO),     YUV_FAMILY_ROW(Argb4444, kFourccR444),
};
#undef YUV_FAMILY_ROW

// Returns a pointer into the constant table, valid for the life of the program, or null when no
// row has the fourcc.
const RgbFamily* FindFamily(uint32_t fourcc) {
  for (const RgbFamily& f : kFamilies) {
    if (f.fourcc == fourcc) return &f;
  }
  return nullptr;
}

// 0 scalar, 1 vector, 2 any-width.
int FormFor(int width, int block, bool vector) {
  // A row shorter than one block must go scalar: the vector form would run past its end and
  // LumaAnyWidth would start before it. Zero and negative widths end here too.
  if (!vector || width < block) return 0;
  // Width 24 is three luma blocks of 8 and gets the vector form, but is one and a half chroma
  // blocks of 16 and gets any-width.
  return width % block == 0 ? 1 : 2;
}
}  // namespace

bool ChooseRgbToI420Kernels(uint32_t fourcc, int width, RgbKernels* kernels) {
  const RgbFamily* f = FindFamily(fourcc);
  // On failure *kernels is left as it was, so its contents must not be used.
  if (f == nullptr) return false;
  const bool vector = VectorUnitUsable();
  // The two forms are chosen separately, as the block sizes differ: width 12 pairs any-width luma
  // with scalar chroma.
  kernels->luma = f->luma[FormFor(width, kLumaBlock, vector)];
  kernels->chroma = f->chroma[FormFor(width, kChromaBlock, vector)];
  return true;
}

Yuv422RowFn ChooseYuv422ToRgbKernel(uint32_t fourcc, int width) {
  const RgbFamily* f = FindFamily(fourcc);
  // The caller must test for this null before calling through the result.
  if (f == nullptr) return nullptr;
  return f->yuv[FormFor(width, kYuvBlock, VectorUnitUsable())];
}

}  // namespace yuv
