// Converters from I420 to the RGB layouts, packed 4:2:2, NV12, planar 4:2:2,
// 4:4:4, 4:1:1 and grey.
#include <cstddef>

#include "yuv/convert.h"
#include "yuv/cpu_features.h"
#include "yuv/fourcc.h"
#include "yuv/planes.h"
#include "yuv/row_kernels.h"
#include "yuv/scale.h"

namespace yuv {
namespace {

template <class P>
P* At(P* p, int stride, int row) {
  return p + static_cast<ptrdiff_t>(row) * stride;
}

bool Bad(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, int width, int height) {
  return a == nullptr || b == nullptr || c == nullptr || d == nullptr || width <= 0 || height == 0;
}

void FlipDestination(uint8_t** dst, int* stride, int* height) {
  if (*height < 0) {
    *height = -*height;
    *dst = At(*dst, *stride, *height - 1);
    *stride = -*stride;
  }
}

int KernelForm(int width, int block) {
  if (!VectorUnitUsable() || width < block) return 0;
  return width % block == 0 ? 1 : 2;
}

int I420ToRgbFamily(uint32_t fourcc, const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  if (Bad(src_y, src_u, src_v, dst, width, height)) return -1;
  FlipDestination(&dst, &dst_stride, &height);
  const Yuv422RowFn row = ChooseYuv422ToRgbKernel(fourcc, width);
  for (int y = 0; y < height; ++y) {
    row(At(src_y, src_stride_y, y), At(src_u, src_stride_u, y / 2), At(src_v, src_stride_v, y / 2),
        At(dst, dst_stride, y), width);
  }
  return 0;
}

int I420ToPacked(bool uyvy, const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                 const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  if (Bad(src_y, src_u, src_v, dst, width, height)) return -1;
  FlipDestination(&dst, &dst_stride, &height);
  static const Yuv422RowFn kRows[2][3] = {{RowYuv422ToYuy2, RowYuv422ToYuy2Vector, RowYuv422ToYuy2AnyWidth},
                                          {RowYuv422ToUyvy, RowYuv422ToUyvyVector, RowYuv422ToUyvyAnyWidth}};
  const Yuv422RowFn row = kRows[uyvy][KernelForm(width, 16)];
  for (int y = 0; y < height; ++y) {
    row(At(src_y, src_stride_y, y), At(src_u, src_stride_u, y / 2), At(src_v, src_stride_v, y / 2),
        At(dst, dst_stride, y), width);
  }
  return 0;
}

}  // namespace

#define YUV_I420_TO_RGB(name, code)                                                                              \
  int name(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,  \
           int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {                              \
    return I420ToRgbFamily(code, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst, dst_stride,  \
                           width, height);                                                                       \
  }
YUV_I420_TO_RGB(I420FrameToArgb, kFourccARGB)
YUV_I420_TO_RGB(I420FrameToBgra, kFourccBGRA)
YUV_I420_TO_RGB(I420FrameToAbgr, kFourccABGR)
YUV_I420_TO_RGB(I420FrameToRgba, kFourccRGBA)
YUV_I420_TO_RGB(I420FrameToRgb24, kFourcc24BG)
YUV_I420_TO_RGB(I420FrameToRaw, kFourccRAW)
YUV_I420_TO_RGB(I420FrameToRgb565, kFourccRGBP)
YUV_I420_TO_RGB(I420FrameToArgb1555, kFourccRGBO)
YUV_I420_TO_RGB(I420FrameToArgb4444, kFourccR444)
#undef YUV_I420_TO_RGB

int I420FrameToYuy2(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  return I420ToPacked(false, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst, dst_stride, width,
                      height);
}

int I420FrameToUyvy(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  return I420ToPacked(true, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst, dst_stride, width,
                      height);
}

int I420FrameToNv12(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_uv,
                    int dst_stride_uv, int width, int height) {
  if (Bad(src_y, src_u, src_v, dst_y, width, height) || dst_uv == nullptr) return -1;
  if (height < 0) {
    height = -height;
    dst_y = At(dst_y, dst_stride_y, height - 1);
    dst_stride_y = -dst_stride_y;
    dst_uv = At(dst_uv, dst_stride_uv, (height + 1) / 2 - 1);
    dst_stride_uv = -dst_stride_uv;
  }
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  const int half_width = (width + 1) / 2;
  static const MergeRowFn kMerge[3] = {RowMergeChroma, RowMergeChromaVector, RowMergeChromaAnyWidth};
  const MergeRowFn merge = kMerge[KernelForm(half_width, 16)];
  for (int r = 0; r < (height + 1) / 2; ++r) {
    merge(At(src_u, src_stride_u, r), At(src_v, src_stride_v, r), At(dst_uv, dst_stride_uv, r), half_width);
  }
  return 0;
}

namespace {
bool PlanarBad(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, const uint8_t* e,
               const uint8_t* f, int width, int height) {
  return Bad(a, b, c, d, width, height) || e == nullptr || f == nullptr;
}
void FlipPlanes(uint8_t** y, int* sy, uint8_t** u, int* su, uint8_t** v, int* sv, int* height) {
  if (*height < 0) {
    *height = -*height;
    *y = At(*y, *sy, *height - 1);
    *u = At(*u, *su, *height - 1);
    *v = At(*v, *sv, *height - 1);
    *sy = -*sy;
    *su = -*su;
    *sv = -*sv;
  }
}
}  // namespace

int I420FrameToI422(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (PlanarBad(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  FlipPlanes(&dst_y, &dst_stride_y, &dst_u, &dst_stride_u, &dst_v, &dst_stride_v, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  const int half_width = (width + 1) / 2;
  for (int r = 0; r < height; ++r) {
    CopyPlaneRows(At(src_u, src_stride_u, r / 2), src_stride_u, At(dst_u, dst_stride_u, r), dst_stride_u, half_width, 1);
    CopyPlaneRows(At(src_v, src_stride_v, r / 2), src_stride_v, At(dst_v, dst_stride_v, r), dst_stride_v, half_width, 1);
  }
  return 0;
}

namespace {
int I420ToResampledChroma(int chroma_width_of(int), const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                          int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
                          uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (PlanarBad(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  FlipPlanes(&dst_y, &dst_stride_y, &dst_u, &dst_stride_u, &dst_v, &dst_stride_v, &height);
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  const int out_width = chroma_width_of(width);
  ResamplePlane(src_u, src_stride_u, half_width, half_height, dst_u, dst_stride_u, out_width, height, kResampleNearest);
  ResamplePlane(src_v, src_stride_v, half_width, half_height, dst_v, dst_stride_v, out_width, height, kResampleNearest);
  return 0;
}
int FullWidth(int width) { return width; }
int QuarterWidth(int width) { return (width + 3) / 4; }
}  // namespace

int I420FrameToI444(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  return I420ToResampledChroma(FullWidth, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y,
                               dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, height);
}

int I420FrameToI411(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  return I420ToResampledChroma(QuarterWidth, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y,
                               dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, height);
}

int I420FrameToGrey(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, int width, int height) {
  (void)src_stride_u;
  (void)src_stride_v;
  if (Bad(src_y, src_u, src_v, dst_y, width, height)) return -1;
  if (height < 0) {
    height = -height;
    src_y = At(src_y, src_stride_y, height - 1);
    src_stride_y = -src_stride_y;
  }
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  return 0;
}

}  // namespace yuv
