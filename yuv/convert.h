// Frame conversions between I420 and the other layouts of the frame
// library. Each converter takes the source planes and strides, then the
// destination planes and strides, then width and height (height signed: a
// negative height means one side is stored bottom-up). 0 success, -1 bad
// argument (null plane, width <= 0, height == 0, or a named limit).
// Plain functions; reentrant, row buffers on the call's stack.
#pragma once

#include <cstdint>

namespace yuv {

// Rows wider than this are refused by the 24-bit, 16-bit and Bayer converters.
inline constexpr int kMaxRowBufferPixels = 2880;

#define YUV_TO_I420_PACKED(name)                                                                            \
  int name(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, \
           uint8_t* dst_v, int dst_stride_v, int width, int height)
// Negative height flips the source.
YUV_TO_I420_PACKED(ArgbFrameToI420);
YUV_TO_I420_PACKED(BgraFrameToI420);
YUV_TO_I420_PACKED(AbgrFrameToI420);
YUV_TO_I420_PACKED(RgbaFrameToI420);
YUV_TO_I420_PACKED(Rgb24FrameToI420);
YUV_TO_I420_PACKED(RawFrameToI420);
YUV_TO_I420_PACKED(Rgb565FrameToI420);
YUV_TO_I420_PACKED(Argb1555FrameToI420);
YUV_TO_I420_PACKED(Argb4444FrameToI420);
// No checks; always 0 (callers check first).
YUV_TO_I420_PACKED(Yuy2FrameToI420);
YUV_TO_I420_PACKED(UyvyFrameToI420);
// Negative height flips the destination. Bayer converters refuse widths over 2880.
YUV_TO_I420_PACKED(BggrFrameToI420);
YUV_TO_I420_PACKED(GbrgFrameToI420);
YUV_TO_I420_PACKED(GrbgFrameToI420);
YUV_TO_I420_PACKED(RggbFrameToI420);
#undef YUV_TO_I420_PACKED
int BayerFrameToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, uint32_t fourcc);

// Luma rows plus YUY2 rows; negative height flips the destination.
int Q420FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_yuy2, int src_stride_yuy2,
                    uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                    int dst_stride_v, int width, int height);
// Two luma rows (the second src_stride_y0 after the first, the next pair
// src_stride_y0 + src_stride_y1 after it) and one interleaved chroma row per
// pair; negative height flips the destination.
int SplitChromaFrameToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1, const uint8_t* src_uv,
                           int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                           uint8_t* dst_v, int dst_stride_v, int width, int height);
int Nv12FrameToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y,
                    int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                    int height);

#define YUV_PLANAR_TO_I420(name)                                                                                 \
  int name(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,  \
           int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,  \
           int dst_stride_v, int width, int height)
// Negative height flips the source.
YUV_PLANAR_TO_I420(I422FrameToI420);
YUV_PLANAR_TO_I420(I444FrameToI420);
YUV_PLANAR_TO_I420(I411FrameToI420);
#undef YUV_PLANAR_TO_I420
int GreyFrameToI420(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                    int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height);

#define YUV_FROM_I420_PACKED(name)                                                                               \
  int name(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,  \
           int src_stride_v, uint8_t* dst, int dst_stride, int width, int height)
// Negative height flips the destination.
YUV_FROM_I420_PACKED(I420FrameToArgb);
YUV_FROM_I420_PACKED(I420FrameToBgra);
YUV_FROM_I420_PACKED(I420FrameToAbgr);
YUV_FROM_I420_PACKED(I420FrameToRgba);
YUV_FROM_I420_PACKED(I420FrameToRgb24);
YUV_FROM_I420_PACKED(I420FrameToRaw);
YUV_FROM_I420_PACKED(I420FrameToRgb565);
YUV_FROM_I420_PACKED(I420FrameToArgb1555);
YUV_FROM_I420_PACKED(I420FrameToArgb4444);
YUV_FROM_I420_PACKED(I420FrameToYuy2);
YUV_FROM_I420_PACKED(I420FrameToUyvy);
// Negative height flips the source; widths over 2880 are refused.
YUV_FROM_I420_PACKED(I420FrameToBggr);
YUV_FROM_I420_PACKED(I420FrameToGbrg);
YUV_FROM_I420_PACKED(I420FrameToGrbg);
YUV_FROM_I420_PACKED(I420FrameToRggb);
#undef YUV_FROM_I420_PACKED
int I420FrameToBayer(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                     const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, int height,
                     uint32_t fourcc);
// Negative height flips the source.
int I420FrameToGrey(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, int width, int height);
// Negative height flips the destination.
int I420FrameToNv12(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                    const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_uv,
                    int dst_stride_uv, int width, int height);
#define YUV_I420_TO_PLANAR(name)                                                                                 \
  int name(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,  \
           int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,  \
           int dst_stride_v, int width, int height)
YUV_I420_TO_PLANAR(I420FrameToI422);
YUV_I420_TO_PLANAR(I420FrameToI444);
YUV_I420_TO_PLANAR(I420FrameToI411);
#undef YUV_I420_TO_PLANAR

// Bayer demosaic of one mosaic row with the help of one neighbour row
// `neighbour_offset` bytes away; width ARGB pixels out.
void BayerRowBgToArgb(const uint8_t* src, int neighbour_offset, uint8_t* dst_argb, int width);
void BayerRowGrToArgb(const uint8_t* src, int neighbour_offset, uint8_t* dst_argb, int width);
void BayerRowGbToArgb(const uint8_t* src, int neighbour_offset, uint8_t* dst_argb, int width);
void BayerRowRgToArgb(const uint8_t* src, int neighbour_offset, uint8_t* dst_argb, int width);

}  // namespace yuv
