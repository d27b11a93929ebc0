/*
 * Writes an I420 frame into one sample buffer in the layout that a FourCC names. The code is first
 * reduced to its canonical form, then a chain of tests finds the layout, works out where its
 * planes start and hands over to the matching converter, whose result is returned. Planar layouts
 * with chroma are packed without padding and ignore the sample stride; grey, two-plane and packed
 * layouts use it, with 0 meaning tight rows. The caller must supply a buffer large enough, as no
 * size is passed in.
 */
#include <cstdlib>
#include <utility>

#include "yuv/convert.h"
#include "yuv/fourcc.h"
#include "yuv/planes.h"
#include "yuv/sample.h"

namespace yuv {

int ExportI420AsSample(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                       const uint8_t* src_v, int src_stride_v, uint8_t* dst_sample, int dst_sample_stride, int width,
                       int height, uint32_t fourcc) {
  const uint32_t f = ResolveFourccAlias(fourcc);
  if (src_y == nullptr || src_u == nullptr || src_v == nullptr || dst_sample == nullptr || width <= 0 || height == 0) {
    return -1;
  }
  const int64_t w = width;
  // Plane offsets need the positive row count. The signed height still goes to the converters,
  // which receive the request to flip through it.
  const int64_t h = std::abs(height);
  const int64_t half_width = (w + 1) / 2;
  const int64_t quarter_width = (w + 3) / 4;
  const int stride = dst_sample_stride;
  // A stride of 0 asks for rows without padding; any other value is used as given.
  auto tight = [stride](int64_t bytes) { return stride != 0 ? stride : static_cast<int>(bytes); };
  uint8_t* d = dst_sample;
  const int hw = static_cast<int>(half_width);
  if (f == kFourccI400) {
    return I420FrameToGrey(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, tight(w), width, height);
  }
  if (f == kFourccI420 || f == kFourccYU12 || f == kFourccYV12) {
    // Offsets are 64-bit and chroma sizes round up. For 5 x 3 the luma takes 15 bytes and each
    // chroma plane 3 * 2 = 6, so the planes start at 0, 15 and 21.
    uint8_t* u = d + w * h;
    uint8_t* v = u + half_width * ((h + 1) / 2);
    // YV12 differs only in plane order, so swapping the two targets is enough.
    if (f == kFourccYV12) std::swap(u, v);
    return CopyI420Frame(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, width, u, hw, v, hw, width,
                         height);
  }
  if (f == kFourccI422 || f == kFourccYV16) {
    uint8_t* u = d + w * h;
    // Chroma keeps every row here, so V starts after h rows of luma and h rows of U.
    uint8_t* v = d + h * (w + half_width);
    if (f == kFourccYV16) std::swap(u, v);
    return I420FrameToI422(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, width, u, hw, v, hw,
                           width, height);
  }
  if (f == kFourccI444 || f == kFourccYV24) {
    uint8_t* u = d + w * h;
    uint8_t* v = d + 2 * w * h;
    if (f == kFourccYV24) std::swap(u, v);
    return I420FrameToI444(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, width, u, width, v,
                           width, width, height);
  }
  if (f == kFourccI411) {
    const int qw = static_cast<int>(quarter_width);
    return I420FrameToI411(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, width, d + w * h, qw,
                           d + h * (w + quarter_width), qw, width, height);
  }
  if (f == kFourccNV12 || f == kFourccNV21) {
    // The chroma plane follows the luma rows as strided, and its rows of
    // 2 * halfwidth bytes never overlap (odd widths, short strides).
    const int s = tight(w);
    // Width 5 with tight rows gives s = 5 but needs 6 chroma bytes, so the chroma stride becomes
    // 6.
    const int uv_stride = s >= 2 * hw ? s : 2 * hw;
    uint8_t* uv = d + static_cast<int64_t>(s) * h;
    // NV21 stores V first. There is a single chroma target, so the source planes trade places
    // instead.
    if (f == kFourccNV21) {
      return I420FrameToNv12(src_y, src_stride_y, src_v, src_stride_v, src_u, src_stride_u, d, s, uv, uv_stride,
                             width, height);
    }
    return I420FrameToNv12(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, s, uv, uv_stride, width,
                           height);
  }
  // Packed 4:2:2 rows hold whole pixel pairs, so an odd width takes the
  // even width's row by default (as the import reads them).
  if (f == kFourccYUY2)
    return I420FrameToYuy2(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, tight(4 * half_width),
                           width, height);
  if (f == kFourccUYVY)
    return I420FrameToUyvy(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, tight(4 * half_width),
                           width, height);
  struct Packed {
    uint32_t code;
    int bytes;
    int (*convert)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);
  };
  // One row per packed format: its code, its bytes per pixel for the default stride, and its
  // converter. A 24BG row of width 7 defaults to 21 bytes.
  static const Packed kPacked[] = {
      {kFourccARGB, 4, I420FrameToArgb},     {kFourccBGRA, 4, I420FrameToBgra},     {kFourccABGR, 4, I420FrameToAbgr},
      {kFourccRGBA, 4, I420FrameToRgba},     {kFourcc24BG, 3, I420FrameToRgb24},    {kFourccRAW, 3, I420FrameToRaw},
      {kFourccRGBP, 2, I420FrameToRgb565},   {kFourccRGBO, 2, I420FrameToArgb1555}, {kFourccR444, 2, I420FrameToArgb4444},
      {kFourccBGGR, 1, I420FrameToBggr},     {kFourccGBRG, 1, I420FrameToGbrg},     {kFourccGRBG, 1, I420FrameToGrbg},
      {kFourccRGGB, 1, I420FrameToRggb},
  };
  for (const Packed& p : kPacked) {
    if (p.code == f) {
      return p.convert(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, d, tight(p.bytes * w), width,
                       height);
    }
  }
  // Codes that match no layout end here with nothing written.
  return -1;
}

}  // namespace yuv
