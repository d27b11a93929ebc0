// Rotation by multiples of 90 degrees clockwise, transposition and mirroring
// of planes, for planar and two-plane 4:2:0 frames. Plain functions;
// reentrant. The plane operations do not check their arguments.
#pragma once

#include <cstdint>

namespace yuv {

// -1 for a null plane, width <= 0, height == 0 or a rotation other than 0,
// 90, 180 and 270; 0 otherwise. width and height describe the source; a
// negative height reads it bottom-up.
int RotateI420Frame(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, int rotation);
int RotateNv12FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv,
                          uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                          int dst_stride_v, int width, int height, int rotation);

// Destination row x, column y holds source row y, column x.
void TransposeBytePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);
// width counts U,V pairs; the first bytes go to dst_a, the second to dst_b.
void TransposeSplitChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                               int stride_b, int width, int height);
// Works in place. Rows of up to 11,520 bytes use the row buffer; wider rows
// are swapped pairwise without one, so no row is ever written past its end.
void RotatePlaneHalfTurn(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);
void MirrorSplitChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                            int stride_b, int width, int height);

// Strip kernels: 8 source rows into 8 destination columns.
void TransposeBlock8Scalar(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width);
void TransposeBlock8Vector(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width);
void TransposeSplitBlock8Scalar(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                                int stride_b, int width);
void TransposeSplitBlock8Vector(const uint8_t* src, int src_stride, uint8_t* dst_a, int stride_a, uint8_t* dst_b,
                                int stride_b, int width);

}  // namespace yuv
