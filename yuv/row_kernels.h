// Row kernels of the frame library: one row (or a pair of rows) of a fixed
// width converted, split, merged, copied or mirrored. Each kind has a scalar
// form for any width, a vector form for whole blocks (8, 16 or 32 pixels;
// SSE2 or AVX2 on x86-64) and, where the converters need it, an any-width
// wrapper. Scalar and vector colour kernels follow different formulas; the
// converters pick a form once per call from the CPU feature word. Stateless.
#pragma once

#include <cstdint>

namespace yuv {

// The nine RGB layouts the kernels read and write, in memory byte order:
// Argb B,G,R,A; Bgra A,R,G,B; Abgr R,G,B,A; Rgba A,B,G,R; Rgb24 B,G,R;
// Raw R,G,B; Rgb565, Argb1555 and Argb4444 are little-endian 16-bit words.
#define YUV_RGB_LAYOUTS(X) X(Argb) X(Bgra) X(Abgr) X(Rgba) X(Rgb24) X(Raw) X(Rgb565) X(Argb1555) X(Argb4444)

using LumaRowFn = void (*)(const uint8_t* src, uint8_t* dst_y, int width);
// Two source rows `src_stride` bytes apart (0: the row alone); (width+1)/2 outputs.
using ChromaRowFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
using Yuv422RowFn = void (*)(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
                             int width);
using ChromaOneRowFn = void (*)(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width);
using SplitRowFn = void (*)(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);
using MergeRowFn = void (*)(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width);
using AverageRowFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int width);
using BayerWriteRowFn = void (*)(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width);

#define YUV_DECLARE_RGB_KERNELS(L)                                                                        \
  void Row##L##ToLuma(const uint8_t* src, uint8_t* dst_y, int width);                                    \
  void Row##L##ToLumaVector(const uint8_t* src, uint8_t* dst_y, int width);                              \
  void Row##L##ToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width);                            \
  void Row##L##ToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);   \
  void Row##L##ToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v,         \
                              int width);                                                                 \
  void Row##L##ToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v,       \
                                int width);                                                               \
  void RowYuv422To##L(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,     \
                      int width);                                                                         \
  void RowYuv422To##L##Vector(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,           \
                              uint8_t* dst, int width);                                                   \
  void RowYuv422To##L##AnyWidth(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,         \
                                uint8_t* dst, int width);
YUV_RGB_LAYOUTS(YUV_DECLARE_RGB_KERNELS)
#undef YUV_DECLARE_RGB_KERNELS

// Packed 4:2:2 (YUY2: Y0,U,Y1,V; UYVY: U,Y0,V,Y1).
void RowYuy2ToLuma(const uint8_t* src, uint8_t* dst_y, int width);
void RowYuy2ToLumaVector(const uint8_t* src, uint8_t* dst_y, int width);
void RowYuy2ToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width);
void RowUyvyToLuma(const uint8_t* src, uint8_t* dst_y, int width);
void RowUyvyToLumaVector(const uint8_t* src, uint8_t* dst_y, int width);
void RowUyvyToLumaAnyWidth(const uint8_t* src, uint8_t* dst_y, int width);
void RowYuy2ToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuy2ToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuy2ToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowUyvyToChroma(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowUyvyToChromaVector(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowUyvyToChromaAnyWidth(const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuy2ToChromaOneRow(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuy2ToChromaOneRowVector(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuy2ToChromaOneRowAnyWidth(const uint8_t* src, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowYuv422ToYuy2(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width);
void RowYuv422ToYuy2Vector(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
                           int width);
void RowYuv422ToYuy2AnyWidth(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
                             int width);
void RowYuv422ToUyvy(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst, int width);
void RowYuv422ToUyvyVector(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
                           int width);
void RowYuv422ToUyvyAnyWidth(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
                             int width);

// Interleaved chroma: width counts U,V pairs.
void RowSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowSplitChromaVector(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowSplitChromaAnyWidth(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowMergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width);
void RowMergeChromaVector(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width);
void RowMergeChromaAnyWidth(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int width);

// (a + b + 1) >> 1 of two rows.
void RowAverageTwoRows(const uint8_t* src, int src_stride, uint8_t* dst, int width);
void RowAverageTwoRowsVector(const uint8_t* src, int src_stride, uint8_t* dst, int width);
void RowCopyBytes(const uint8_t* src, uint8_t* dst, int count);
void RowCopyBytesVector(const uint8_t* src, uint8_t* dst, int count);
void RowFillBytes(uint8_t* dst, uint8_t value, int count);
// `value` is the fill byte repeated into a 32-bit word.
void RowFillWordsVector(uint8_t* dst, uint32_t value, int count);
void RowMirrorBytes(const uint8_t* src, uint8_t* dst, int width);
void RowMirrorBytesVector(const uint8_t* src, uint8_t* dst, int width);
// Reversed split: output j takes pair width - 1 - j.
void RowMirrorSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);
void RowMirrorSplitChromaVector(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int width);

// Mosaic writing: the selector holds four byte indexes into 4 ARGB pixels.
void RowArgbToBayer(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width);
void RowArgbToBayerVector(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width);
void RowArgbToBayerAnyWidth(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width);

// Kernel choice, made once per converter call (width in pixels).
struct RgbKernels {
  LumaRowFn luma;
  ChromaRowFn chroma;
};
// The luma and chroma kernels for one of the nine layouts (by FourCC).
bool ChooseRgbToI420Kernels(uint32_t fourcc, int width, RgbKernels* kernels);
Yuv422RowFn ChooseYuv422ToRgbKernel(uint32_t fourcc, int width);

}  // namespace yuv
