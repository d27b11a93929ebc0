// Plane and frame primitives of the frame library: copies and fills of
// planes, ARGB frames and I420 frames. Plain functions; reentrant. Results:
// 0 success, -1 bad argument.
#pragma once

#include <cstdint>

namespace yuv {

// No checks, no result; one run when both strides equal the width.
void CopyPlaneRows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);
// The low byte of `value` in every byte of the rectangle.
void FillPlaneRows(uint8_t* dst, int stride, int width, int height, uint32_t value);
// Each row is 4 * width bytes. Pass a negative height to flip the image
// vertically while copying.
int CopyArgbFrame(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);

int FillI420Rectangle(uint8_t* dst_y, int stride_y, uint8_t* dst_u, int stride_u, uint8_t* dst_v, int stride_v, int x,
                      int y, int width, int height, int value_y, int value_u, int value_v);
// Pass a negative height to flip the image vertically while copying.
int CopyI420Frame(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                  const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                  int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height);

}  // namespace yuv
