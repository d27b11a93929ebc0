// Scaling of planes and frames. Sizes with a fixed ratio to the source
// (halves, quarters, eighths, three quarters and three eighths) take their
// own exact kernels; other sizes go through the box, bilinear or nearest
// paths as the filter and the ratio decide, with 16.16 fixed-point positions.
// Plain functions, reentrant: row buffers are made per call.
#pragma once

#include <cstdint>

namespace yuv {

enum ResampleFilter { kResampleNearest = 0, kResampleBilinear = 1, kResampleBox = 2 };

// Trusts its caller (the checked frame functions) with the sizes and
// reports nothing. With a negative stride the plane is read from its last
// row up.
void ResamplePlane(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst, int dst_stride,
                   int dst_width, int dst_height, ResampleFilter filter);

// Source planes, then their strides; likewise for the destination.
// interpolate selects the box filter, zero nearest sampling.
int ResampleI420Planes(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride_y,
                       int src_stride_u, int src_stride_v, int src_width, int src_height, uint8_t* dst_y,
                       uint8_t* dst_u, uint8_t* dst_v, int dst_stride_y, int dst_stride_u, int dst_stride_v,
                       int dst_width, int dst_height, int interpolate);

// 4 bytes per pixel. A negative src_height reads the source bottom-up. The
// same buffer may be source and destination of a reduction.
int ResampleArgbFrame(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
                      int dst_stride, int dst_width, int dst_height, ResampleFilter filter);

// The methods ResamplePlane chooses from, callable alone.
void ResamplePlanePoint(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
                        int dst_stride, int dst_width, int dst_height);
void ResamplePlaneBilinear(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
                           int dst_stride, int dst_width, int dst_height);
void ResamplePlaneDown(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
                       int dst_stride, int dst_width, int dst_height, ResampleFilter filter);

}  // namespace yuv
