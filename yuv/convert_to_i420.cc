// Converters to I420: the RGB family, packed 4:2:2, Q420, the two-plane
// layouts, planar 4:2:2, 4:4:4, 4:1:1 and grey.
#include <cstddef>
#include <tuple>

#include "yuv/convert.h"
#include "yuv/cpu_features.h"
#include "yuv/fourcc.h"
#include "yuv/planes.h"
#include "yuv/row_kernels.h"
#include "yuv/scale.h"

namespace yuv {
namespace {

// Steps to a row in ptrdiff_t, because row times stride can exceed 32 bits: row 40000 at stride
// 61440 is 2,457,600,000 bytes. A negative stride walks upwards, which is what the flip helpers
// below rely on.
template <class P>
P* At(P* p, int stride, int row) {
  return p + static_cast<ptrdiff_t>(row) * stride;
}

// Reads the source bottom-up for a negative height.
template <class P>
void FlipSource(P** src, int* stride, int* height) {
  // The height is made positive first, since the step to the last row uses it. With height -4 and
  // stride 100 the pointer moves on 300 bytes, the stride becomes -100 and the caller goes on with
  // height 4. Calling it again is harmless because the height is then positive.
  if (*height < 0) {
    *height = -*height;
    *src = At(*src, *stride, *height - 1);
    *stride = -*stride;
  }
}

// Turns one plane upside down by pointer and stride alone; no pixel moves. The row count must be
// that of this plane, not of the frame, and at least 1.
template <class P>
void FlipPlane(P** plane, int* stride, int rows) {
  *plane = At(*plane, *stride, rows - 1);
  *stride = -*stride;
}

// Writes the destination bottom-up for a negative height.
void FlipDestination(uint8_t** y, int* sy, uint8_t** u, int* su, uint8_t** v, int* sv, int* height) {
  if (*height < 0) {
    *height = -*height;
    FlipPlane(y, sy, *height);
    // Chroma planes have half the rows, rounded up. For height -5 the luma pointer moves down 4
    // rows, but each chroma pointer only 2, to the last of its 3 rows.
    FlipPlane(u, su, (*height + 1) / 2);
    FlipPlane(v, sv, (*height + 1) / 2);
  }
}

// Returns the column used in the kernel tables below: 0 scalar, 1 vector for whole blocks, 2
// vector for any width. With a block of 16, width 10 gives 0, 48 gives 1 and 50 gives 2. Each
// table must keep its entries in this order.
int KernelForm(int width, int block) {
  if (!VectorUnitUsable() || width < block) return 0;
  return width % block == 0 ? 1 : 2;
}

// Shared body of the RGB converters. One pass over the source makes both outputs: each pair of
// rows gives two luma rows and one row each of U and V. Returns -1 for a null pointer, a width
// below 1, a zero height or a width over the limit.
int RgbFamilyToI420(uint32_t fourcc, bool limited, const uint8_t* src, int src_stride, uint8_t* dst_y,
                    int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                    int height) {
  if (src == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr || width <= 0 || height == 0) return -1;
  // Only formats passed with limited set are held to kMaxRowBufferPixels; the four-byte formats
  // take wider rows.
  if (limited && width > kMaxRowBufferPixels) return -1;
  RgbKernels k;
  // The kernels depend on format and width alone, so one choice serves every row.
  ChooseRgbToI420Kernels(fourcc, width, &k);
  FlipSource(&src, &src_stride, &height);
  int y = 0;
  // Runs while a full pair is left. Height 5 handles rows 0-1 and 2-3 and leaves y at 4 for the
  // tail below.
  for (; y + 1 < height; y += 2) {
    // The chroma kernel gets the stride as well, so that it can reach the second row of the pair
    // from the first.
    k.chroma(src, src_stride, dst_u, dst_v, width);
    k.luma(src, dst_y, width);
    k.luma(src + src_stride, dst_y + dst_stride_y, width);
    // The source and luma pointers advance two rows per pass, the chroma pointers one.
    src += 2 * static_cast<ptrdiff_t>(src_stride);
    dst_y += 2 * static_cast<ptrdiff_t>(dst_stride_y);
    dst_u += dst_stride_u;
    dst_v += dst_stride_v;
  }
  if (y < height) {
    // The last row of an odd height has no partner. A stride of 0 makes the kernel use the same
    // row twice, so nothing below the image is read.
    k.chroma(src, 0, dst_u, dst_v, width);
    k.luma(src, dst_y, width);
  }
  return 0;
}

// Shared body for YUY2 and UYVY, which differ only in the kernels picked. It walks row pairs in
// the same way as RgbFamilyToI420.
int PackedToI420(bool uyvy, const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                 int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  // The first index is the uyvy flag, with false as YUY2, and the second is the KernelForm result.
  // The luma and chroma tables must keep the same layout, because both are indexed with the same
  // pair.
  static const LumaRowFn kLuma[2][3] = {{RowYuy2ToLuma, RowYuy2ToLumaVector, RowYuy2ToLumaAnyWidth},
                                        {RowUyvyToLuma, RowUyvyToLumaVector, RowUyvyToLumaAnyWidth}};
  static const ChromaRowFn kChroma[2][3] = {{RowYuy2ToChroma, RowYuy2ToChromaVector, RowYuy2ToChromaAnyWidth},
                                            {RowUyvyToChroma, RowUyvyToChromaVector, RowUyvyToChromaAnyWidth}};
  const int form = KernelForm(width, 16);
  const LumaRowFn luma = kLuma[uyvy][form];
  const ChromaRowFn chroma = kChroma[uyvy][form];
  FlipSource(&src, &src_stride, &height);
  int y = 0;
  for (; y + 1 < height; y += 2) {
    chroma(src, src_stride, dst_u, dst_v, width);
    luma(src, dst_y, width);
    luma(src + src_stride, dst_y + dst_stride_y, width);
    src += 2 * static_cast<ptrdiff_t>(src_stride);
    dst_y += 2 * static_cast<ptrdiff_t>(dst_stride_y);
    dst_u += dst_stride_u;
    dst_v += dst_stride_v;
  }
  if (y < height) {
    // Stride 0 again pairs the odd last row with itself.
    chroma(src, 0, dst_u, dst_v, width);
    luma(src, dst_y, width);
  }
  return 0;
}

}  // namespace

// Each use defines one public converter that fixes the format code and the limited flag. All of
// them share one signature, which lets callers pick a converter through a function pointer.
#define YUV_RGB_TO_I420(name, code, limited)                                                                     \
  int name(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, \
           uint8_t* dst_v, int dst_stride_v, int width, int height) {                                            \
    return RgbFamilyToI420(code, limited, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,      \
                           dst_stride_v, width, height);                                                         \
  }
// The four-byte formats pass false; the three-byte and two-byte ones pass true and so are bound by
// the row buffer limit.
YUV_RGB_TO_I420(ArgbFrameToI420, kFourccARGB, false)
YUV_RGB_TO_I420(BgraFrameToI420, kFourccBGRA, false)
YUV_RGB_TO_I420(AbgrFrameToI420, kFourccABGR, false)
YUV_RGB_TO_I420(RgbaFrameToI420, kFourccRGBA, false)
YUV_RGB_TO_I420(Rgb24FrameToI420, kFourcc24BG, true)
YUV_RGB_TO_I420(RawFrameToI420, kFourccRAW, true)
YUV_RGB_TO_I420(Rgb565FrameToI420, kFourccRGBP, true)
YUV_RGB_TO_I420(Argb1555FrameToI420, kFourccRGBO, true)
YUV_RGB_TO_I420(Argb4444FrameToI420, kFourccR444, true)
#undef YUV_RGB_TO_I420

int Yuy2FrameToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  return PackedToI420(false, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
                      height);
}

int UyvyFrameToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  return PackedToI420(true, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
                      height);
}

// Source rows come in pairs: a plain luma row, then a YUY2 row that carries the second luma row
// and the chroma for both. Chroma therefore comes from a single row, with no averaging between
// rows.
int Q420FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_yuy2, int src_stride_yuy2,
                    uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                    int dst_stride_v, int width, int height) {
  if (src_y == nullptr || src_yuy2 == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr ||
      width <= 0 || height == 0) {
    return -1;
  }
  // The destination is flipped rather than the source. The two source rows of a pair hold
  // different data, so reading them bottom-up would break the order of luma row and YUY2 row.
  FlipDestination(&dst_y, &dst_stride_y, &dst_u, &dst_stride_u, &dst_v, &dst_stride_v, &height);
  static const LumaRowFn kLuma[3] = {RowYuy2ToLuma, RowYuy2ToLumaVector, RowYuy2ToLumaAnyWidth};
  static const ChromaOneRowFn kChroma[3] = {RowYuy2ToChromaOneRow, RowYuy2ToChromaOneRowVector,
                                            RowYuy2ToChromaOneRowAnyWidth};
  const int form = KernelForm(width, 16);
  // The vector copy is used only for widths that are multiples of 32, twice the block of the other
  // kernels. Width 48 thus takes the scalar copy but the whole-block vector forms for luma and
  // chroma.
  const auto copy = VectorUnitUsable() && width % 32 == 0 ? RowCopyBytesVector : RowCopyBytes;
  int y = 0;
  for (; y + 1 < height; y += 2) {
    copy(src_y, dst_y, width);
    kChroma[form](src_yuy2, dst_u, dst_v, width);
    kLuma[form](src_yuy2, dst_y + dst_stride_y, width);
    // Each source stride spans a whole pair of rows, so both pointers advance by one stride while
    // the luma output advances by two.
    src_y += src_stride_y;
    src_yuy2 += src_stride_yuy2;
    dst_y += 2 * static_cast<ptrdiff_t>(dst_stride_y);
    dst_u += dst_stride_u;
    dst_v += dst_stride_v;
  }
  // With an odd height the last pair gives only its plain luma row, yet its YUY2 row is still read
  // for chroma and must be present.
  if (y < height) {
    copy(src_y, dst_y, width);
    kChroma[form](src_yuy2, dst_u, dst_v, width);
  }
  return 0;
}

// Splits interleaved chroma into two planes and copies luma whose row steps may alternate:
// src_stride_y0 leads from an even row to the next odd one, src_stride_y1 from there to the next
// even one. This lets luma rows be read around a chroma row that sits between the pairs.
int SplitChromaFrameToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1, const uint8_t* src_uv,
                           int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                           uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (src_y == nullptr || src_uv == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr ||
      width <= 0 || height == 0) {
    return -1;
  }
  // Flipping the destination keeps the alternating luma steps in their forward order.
  FlipDestination(&dst_y, &dst_stride_y, &dst_u, &dst_stride_u, &dst_v, &dst_stride_v, &height);
  const int half_width = (width + 1) / 2;
  int half_height = (height + 1) / 2;
  // Equal steps mean an ordinary plane, which is copied in one call.
  if (src_stride_y0 == src_stride_y1) {
    CopyPlaneRows(src_y, src_stride_y0, dst_y, dst_stride_y, width, height);
  } else {
    const auto copy = VectorUnitUsable() && width % 32 == 0 ? RowCopyBytesVector : RowCopyBytes;
    const uint8_t* row = src_y;
    for (int y = 0; y < height; y += 2) {
      copy(row, At(dst_y, dst_stride_y, y), width);
      // The second row of the last pair is skipped when the height is odd.
      if (y + 1 < height) copy(row + src_stride_y0, At(dst_y, dst_stride_y, y + 1), width);
      // With steps of 100 and 200, successive rows start at 0, 100, 300 and 400.
      row += static_cast<ptrdiff_t>(src_stride_y0) + src_stride_y1;
    }
  }
  // Contiguous chroma planes split as one long row.
  int pairs = half_width;
  // All three strides must equal the row size exactly. A flipped destination has negative strides
  // and so goes row by row. The product is tested in 64 bits because pairs is an int. A 1280 x 720
  // frame without padding becomes one row of 640 * 360 = 230400 pairs.
  if (src_stride_uv == 2 * half_width && dst_stride_u == half_width && dst_stride_v == half_width &&
      static_cast<int64_t>(half_width) * half_height <= INT32_MAX) {
    pairs = half_width * half_height;
    half_height = 1;
  }
  static const SplitRowFn kSplit[3] = {RowSplitChroma, RowSplitChromaVector, RowSplitChromaAnyWidth};
  // The form is chosen after the merge, since the merged length counts: 20 pairs per row need the
  // any-width form, but four such rows merged make 80, a multiple of 16.
  const SplitRowFn split = kSplit[KernelForm(pairs, 16)];
  for (int r = 0; r < half_height; ++r) {
    split(At(src_uv, src_stride_uv, r), At(dst_u, dst_stride_u, r), At(dst_v, dst_stride_v, r), pairs);
  }
  return 0;
}

int Nv12FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y,
                    int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                    int height) {
  // Plain NV12 has evenly spaced luma rows, so both luma steps are the same stride. Swapping the U
  // and V destinations, strides included, reads NV21.
  return SplitChromaFrameToI420(src_y, src_stride_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y, dst_u,
                                dst_stride_u, dst_v, dst_stride_v, width, height);
}

namespace {
bool PlanarArgumentsBad(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, const uint8_t* e,
                        const uint8_t* f, int width, int height) {
  return a == nullptr || b == nullptr || c == nullptr || d == nullptr || e == nullptr || f == nullptr || width <= 0 ||
         height == 0;
}
// Flips all three source planes for a negative height. The callback turns the luma row count into
// the chroma row count, so that each chroma pointer lands on its own last row.
void FlipSourcePlanes(const uint8_t** y, int* sy, const uint8_t** u, int* su, const uint8_t** v, int* sv,
                      int chroma_rows_of_height(int), int* height) {
  if (*height < 0) {
    *height = -*height;
    FlipPlane(y, sy, *height);
    FlipPlane(u, su, chroma_rows_of_height(*height));
    FlipPlane(v, sv, chroma_rows_of_height(*height));
  }
}
// The planar layouts below have as many chroma rows as luma rows.
int FullRows(int height) { return height; }
}  // namespace

// Chroma already has half the width here, so only its rows are halved, by averaging each pair.
// Luma is copied as it is.
int I422FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (PlanarArgumentsBad(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  FlipSourcePlanes(&src_y, &src_stride_y, &src_u, &src_stride_u, &src_v, &src_stride_v, FullRows, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  const int half_width = (width + 1) / 2;
  // The multiple of 16 is tested on the chroma width, as that is the length of the averaged rows:
  // width 64 gives 32 and may use the vector form, width 40 gives 20 and may not.
  const auto average = VectorUnitUsable() && half_width % 16 == 0 ? RowAverageTwoRowsVector : RowAverageTwoRows;
  for (const auto& [src, ss, dst, ds] : {std::tuple{src_u, src_stride_u, dst_u, dst_stride_u},
                                         std::tuple{src_v, src_stride_v, dst_v, dst_stride_v}}) {
    int r = 0;
    for (; r + 1 < height; r += 2) average(At(src, ss, r), ss, At(dst, ds, r / 2), half_width);
    // An odd last chroma row has nothing to be averaged with and is copied. For height 5 that is
    // source row 4, which goes to output row 2.
    if (r < height) CopyPlaneRows(At(src, ss, r), ss, At(dst, ds, r / 2), ds, half_width, 1);
  }
  return 0;
}

// Rounded 2 x 2 boxes; an odd last column or row is paired with itself, so
// nothing past the plane is read.
int I444FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (PlanarArgumentsBad(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  FlipSourcePlanes(&src_y, &src_stride_y, &src_u, &src_stride_u, &src_v, &src_stride_v, FullRows, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  const int half_width = (width + 1) / 2;
  for (const auto& [src, ss, dst, ds] : {std::tuple{src_u, src_stride_u, dst_u, dst_stride_u},
                                         std::tuple{src_v, src_stride_v, dst_v, dst_stride_v}}) {
    for (int r = 0; r < height; r += 2) {
      const uint8_t* a = At(src, ss, r);
      // On an odd last row b is the same row as a, so each sample counts twice and the average is
      // unchanged.
      const uint8_t* b = r + 1 < height ? At(src, ss, r + 1) : a;
      uint8_t* out = At(dst, ds, r / 2);
      for (int i = 0; i < half_width; ++i) {
        const int x0 = 2 * i;
        // Width 5 gives three outputs; the last has x0 = 4 and uses column 4 for x1 too.
        const int x1 = x0 + 1 < width ? x0 + 1 : x0;
        // Adding 2 before the shift rounds to nearest: 10, 11, 20 and 22 sum to 63, and 65 >> 2 is
        // 16. Four samples of 255 give 1022 >> 2 = 255, so the result fits a byte.
        out[i] = static_cast<uint8_t>((a[x0] + a[x1] + b[x0] + b[x1] + 2) >> 2);
      }
    }
  }
  return 0;
}

// Chroma has a quarter of the width at full height, so it must grow sideways and shrink downwards.
// A nearest-sample resize does both in one call.
int I411FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (PlanarArgumentsBad(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  FlipSourcePlanes(&src_y, &src_stride_y, &src_u, &src_stride_u, &src_v, &src_stride_v, FullRows, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  // Both widths round up so that a partial last group keeps its chroma: width 10 reads 3 samples
  // per row and writes 5.
  const int quarter_width = (width + 3) / 4;
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  ResamplePlane(src_u, src_stride_u, quarter_width, height, dst_u, dst_stride_u, half_width, half_height,
                kResampleNearest);
  ResamplePlane(src_v, src_stride_v, quarter_width, height, dst_v, dst_stride_v, half_width, half_height,
                kResampleNearest);
  return 0;
}

int GreyFrameToI420(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (src_y == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr || width <= 0 || height == 0) {
    return -1;
  }
  FlipSource(&src_y, &src_stride_y, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  // A chroma value of 128 is the neutral midpoint, so the picture has no colour. Both planes are
  // filled at the rounded-up half size.
  FillPlaneRows(dst_u, dst_stride_u, (width + 1) / 2, (height + 1) / 2, 128);
  FillPlaneRows(dst_v, dst_stride_v, (width + 1) / 2, (height + 1) / 2, 128);
  return 0;
}

}  // namespace yuv
