/*
 * Copies and fills byte planes row by row and builds the ARGB and I420 frame operations on those
 * two loops. The frame functions check their arguments, return -1 before touching memory, and pass
 * each plane on with its own size. The copies turn a negative height into a source that starts at
 * its last row with a negated stride. The row loops check nothing and pick one row kernel per
 * call.
 */
#include "yuv/planes.h"

#include <cstddef>

#include "yuv/cpu_features.h"
#include "yuv/row_kernels.h"

namespace yuv {

void CopyPlaneRows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height) {
  if (src_stride == width && dst_stride == width) {
    const int64_t total = static_cast<int64_t>(width) * height;
    // The kernels take an int count, so the product is formed in 64 bits and a larger plane stays
    // row by row.
    if (total <= INT32_MAX) {
      width = static_cast<int>(total);
      height = 1;
    }
  }
  // Chosen after the merge: a gapless 40 x 4 plane is now one run of 160 bytes and passes the test
  // for 32, though 40 alone would not.
  const auto copy = VectorUnitUsable() && width % 32 == 0 ? RowCopyBytesVector : RowCopyBytes;
  for (int y = 0; y < height; ++y) {
    copy(src, dst, width);
    src += src_stride;
    dst += dst_stride;
  }
}

void FillPlaneRows(uint8_t* dst, int stride, int width, int height, uint32_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  if (stride == width) {
    const int64_t total = static_cast<int64_t>(width) * height;
    if (total <= INT32_MAX) {
      width = static_cast<int>(total);
      height = 1;
    }
  }
  // The stride counts too, because every row start must be 16-byte aligned, not just the first.
  const bool words = VectorUnitUsable() && width % 16 == 0 && stride % 16 == 0 &&
                     reinterpret_cast<uintptr_t>(dst) % 16 == 0;
  for (int y = 0; y < height; ++y, dst += stride) {
    if (words) {
      RowFillWordsVector(dst, byte * 0x01010101u, width);
    } else {
      RowFillBytes(dst, byte, width);
    }
  }
}

int CopyArgbFrame(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height) {
  if (src == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  if (height < 0) {
    height = -height;
    // For height -4 and stride 100 this moves 300 bytes, to row 3; the rows are then read 3, 2, 1,
    // 0. The cast keeps the product from overflowing int.
    src += static_cast<ptrdiff_t>(height - 1) * src_stride;
    src_stride = -src_stride;
  }
  CopyPlaneRows(src, src_stride, dst, dst_stride, width * 4, height);
  return 0;
}

int FillI420Rectangle(uint8_t* dst_y, int stride_y, uint8_t* dst_u, int stride_u, uint8_t* dst_v, int stride_v, int x,
                      int y, int width, int height, int value_y, int value_u, int value_v) {
  if (dst_y == nullptr || dst_u == nullptr || dst_v == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 ||
      value_y < 0 || value_y >= 256 || value_u < 0 || value_u >= 256 || value_v < 0 || value_v >= 256) {
    return -1;
  }
  // Rounded up so that an odd last column or row still has its chroma sample: width 5 gives 3.
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  FillPlaneRows(dst_y + static_cast<ptrdiff_t>(y) * stride_y + x, stride_y, width, height, static_cast<uint32_t>(value_y));
  FillPlaneRows(dst_u + static_cast<ptrdiff_t>(y / 2) * stride_u + x / 2, stride_u, half_width, half_height,
                static_cast<uint32_t>(value_u));
  FillPlaneRows(dst_v + static_cast<ptrdiff_t>(y / 2) * stride_v + x / 2, stride_v, half_width, half_height,
                static_cast<uint32_t>(value_v));
  return 0;
}

int CopyI420Frame(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                  const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                  int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (src_y == nullptr || src_u == nullptr || src_v == nullptr || dst_y == nullptr || dst_u == nullptr ||
      dst_v == nullptr || width <= 0 || height == 0) {
    return -1;
  }
  if (height < 0) {
    height = -height;
    // Needs the height already made positive: -5 becomes 5, which has 3 chroma rows, so the chroma
    // pointers move 2 strides.
    const int half = (height + 1) / 2;
    src_y += static_cast<ptrdiff_t>(height - 1) * src_stride_y;
    src_u += static_cast<ptrdiff_t>(half - 1) * src_stride_u;
    src_v += static_cast<ptrdiff_t>(half - 1) * src_stride_v;
    src_stride_y = -src_stride_y;
    src_stride_u = -src_stride_u;
    src_stride_v = -src_stride_v;
  }
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  CopyPlaneRows(src_y, src_stride_y, dst_y, dst_stride_y, width, height);
  CopyPlaneRows(src_u, src_stride_u, dst_u, dst_stride_u, half_width, half_height);
  CopyPlaneRows(src_v, src_stride_v, dst_v, dst_stride_v, half_width, half_height);
  return 0;
}

}  // namespace yuv
