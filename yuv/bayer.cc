// Bayer mosaics: demosaic rows into ARGB, the converters to I420 on top of
// the ARGB kernels, and mosaic writing from I420. Edge sites take the
// neighbour that exists, so nothing outside the mosaic's rows is read.
#include <cstddef>

#include "yuv/convert.h"
#include "yuv/cpu_features.h"
#include "yuv/fourcc.h"
#include "yuv/row_kernels.h"

namespace yuv {
namespace {

constexpr int kB = 0, kG = 1, kR = 2;

// One mosaic row whose even and odd sites hold c0 and c1, beside a row whose
// even and odd sites hold n0 and n1.
void DemosaicRow(const uint8_t* row, int neighbour_offset, uint8_t* dst, int width, int c0, int c1, int n0, int n1) {
  const uint8_t* nb = row + neighbour_offset;
  const int third = 3 - c0 - c1;
  for (int x = 0; x < width; ++x) {
    const int left = x > 0 ? x - 1 : (x + 1 < width ? x + 1 : x);
    const int right = x + 1 < width ? x + 1 : left;
    const int own = (x & 1) ? c1 : c0;
    const int other = (x & 1) ? c0 : c1;
    const int there = (x & 1) ? n1 : n0;
    uint8_t* p = dst + 4 * x;
    p[own] = row[x];
    p[other] = static_cast<uint8_t>((row[left] + row[right]) >> 1);
    p[third] = there == third ? nb[x] : static_cast<uint8_t>((nb[left] + nb[right]) >> 1);
    p[3] = 255;
  }
}

struct Pattern {
  uint32_t fourcc;
  void (*first)(const uint8_t*, int, uint8_t*, int);
  void (*second)(const uint8_t*, int, uint8_t*, int);
  int even[2];  // colours written for the first and second pixel of a pair
  int odd[2];
};

uint32_t Selector(const int colours[2]) {
  return static_cast<uint32_t>(colours[0]) | (static_cast<uint32_t>(4 + colours[1]) << 8) |
         (static_cast<uint32_t>(8 + colours[0]) << 16) | (static_cast<uint32_t>(12 + colours[1]) << 24);
}

}  // namespace

void BayerRowBgToArgb(const uint8_t* src, int off, uint8_t* dst, int width) {
  DemosaicRow(src, off, dst, width, kB, kG, kG, kR);
}
void BayerRowGrToArgb(const uint8_t* src, int off, uint8_t* dst, int width) {
  DemosaicRow(src, off, dst, width, kG, kR, kB, kG);
}
void BayerRowGbToArgb(const uint8_t* src, int off, uint8_t* dst, int width) {
  DemosaicRow(src, off, dst, width, kG, kB, kR, kG);
}
void BayerRowRgToArgb(const uint8_t* src, int off, uint8_t* dst, int width) {
  DemosaicRow(src, off, dst, width, kR, kG, kG, kB);
}

namespace {
const Pattern kPatterns[] = {
    {kFourccBGGR, BayerRowBgToArgb, BayerRowGrToArgb, {kB, kG}, {kG, kR}},
    {kFourccGBRG, BayerRowGbToArgb, BayerRowRgToArgb, {kG, kB}, {kR, kG}},
    {kFourccGRBG, BayerRowGrToArgb, BayerRowBgToArgb, {kG, kR}, {kB, kG}},
    {kFourccRGGB, BayerRowRgToArgb, BayerRowGbToArgb, {kR, kG}, {kG, kB}},
};
const Pattern* FindPattern(uint32_t fourcc) {
  for (const Pattern& p : kPatterns) {
    if (p.fourcc == fourcc) return &p;
  }
  return nullptr;
}
template <class P>
P* At(P* p, int stride, int row) {
  return p + static_cast<ptrdiff_t>(row) * stride;
}
}  // namespace

int BayerFrameToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, uint32_t fourcc) {
  const Pattern* pattern = FindPattern(fourcc);
  if (src == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr || width <= 0 || height == 0 ||
      width > kMaxRowBufferPixels || pattern == nullptr) {
    return -1;
  }
  if (height < 0) {
    height = -height;
    dst_y = At(dst_y, dst_stride_y, height - 1);
    dst_u = At(dst_u, dst_stride_u, (height + 1) / 2 - 1);
    dst_v = At(dst_v, dst_stride_v, (height + 1) / 2 - 1);
    dst_stride_y = -dst_stride_y;
    dst_stride_u = -dst_stride_u;
    dst_stride_v = -dst_stride_v;
  }
  alignas(16) uint8_t rows[2][kMaxRowBufferPixels * 4];
  RgbKernels k;
  ChooseRgbToI420Kernels(kFourccARGB, width, &k);
  const int row_distance = static_cast<int>(rows[1] - rows[0]);
  int y = 0;
  for (; y + 1 < height; y += 2) {
    pattern->first(src, src_stride, rows[0], width);
    pattern->second(src + src_stride, -src_stride, rows[1], width);
    k.chroma(rows[0], row_distance, dst_u, dst_v, width);
    k.luma(rows[0], dst_y, width);
    k.luma(rows[1], dst_y + dst_stride_y, width);
    src += 2 * static_cast<ptrdiff_t>(src_stride);
    dst_y += 2 * static_cast<ptrdiff_t>(dst_stride_y);
    dst_u += dst_stride_u;
    dst_v += dst_stride_v;
  }
  if (y < height) {
    // No row below the last one: its neighbour is the row above (itself for
    // a one-row mosaic).
    pattern->first(src, height > 1 ? -src_stride : 0, rows[0], width);
    k.chroma(rows[0], 0, dst_u, dst_v, width);
    k.luma(rows[0], dst_y, width);
  }
  return 0;
}

int I420FrameToBayer(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                     const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height,
                     uint32_t fourcc) {
  const Pattern* pattern = FindPattern(fourcc);
  if (src_y == nullptr || src_u == nullptr || src_v == nullptr || dst == nullptr || width <= 0 || height == 0 ||
      width > kMaxRowBufferPixels || pattern == nullptr) {
    return -1;
  }
  if (height < 0) {
    height = -height;
    src_y = At(src_y, src_stride_y, height - 1);
    src_u = At(src_u, src_stride_u, (height + 1) / 2 - 1);
    src_v = At(src_v, src_stride_v, (height + 1) / 2 - 1);
    src_stride_y = -src_stride_y;
    src_stride_u = -src_stride_u;
    src_stride_v = -src_stride_v;
  }
  alignas(16) uint8_t row[kMaxRowBufferPixels * 4];
  const Yuv422RowFn to_argb = ChooseYuv422ToRgbKernel(kFourccARGB, width);
  const bool vector = VectorUnitUsable() && width >= 4;
  const BayerWriteRowFn write = !vector ? RowArgbToBayer : (width % 4 == 0 ? RowArgbToBayerVector : RowArgbToBayerAnyWidth);
  const uint32_t selectors[2] = {Selector(pattern->even), Selector(pattern->odd)};
  for (int y = 0; y < height; ++y) {
    to_argb(At(src_y, src_stride_y, y), At(src_u, src_stride_u, y / 2), At(src_v, src_stride_v, y / 2), row, width);
    write(row, At(dst, dst_stride, y), selectors[y & 1], width);
  }
  return 0;
}

#define YUV_BAYER_NAMED(to_i420, from_i420, code)                                                                \
  int to_i420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,               \
              int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {                        \
    return BayerFrameToI420(src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, \
                            height, code);                                                                       \
  }                                                                                                              \
  int from_i420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,                  \
                const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {    \
    return I420FrameToBayer(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst, dst_stride, width, \
                            height, code);                                                                       \
  }
YUV_BAYER_NAMED(BggrFrameToI420, I420FrameToBggr, kFourccBGGR)
YUV_BAYER_NAMED(GbrgFrameToI420, I420FrameToGbrg, kFourccGBRG)
YUV_BAYER_NAMED(GrbgFrameToI420, I420FrameToGrbg, kFourccGRBG)
YUV_BAYER_NAMED(RggbFrameToI420, I420FrameToRggb, kFourccRGGB)
#undef YUV_BAYER_NAMED

}  // namespace yuv
