// Row kernels of the scaler. Each takes a source row, the distance in bytes
// to the next source row (0: the row is used alone; may be negative), the
// output row and the output width. Vector forms take whole blocks (16 for
// the half, 4 for the quarter, 24 for three-quarters, 12 for three-eighths
// outputs). Stateless.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yuv {

#define YUV_SCALE_ROW(name) void name(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width)
YUV_SCALE_ROW(ScaleRowHalfPoint);
YUV_SCALE_ROW(ScaleRowHalfBox);
YUV_SCALE_ROW(ScaleRowHalfPointVector);
YUV_SCALE_ROW(ScaleRowHalfBoxVector);
YUV_SCALE_ROW(ScaleRowQuarterPoint);
YUV_SCALE_ROW(ScaleRowQuarterBox);
YUV_SCALE_ROW(ScaleRowQuarterPointVector);
YUV_SCALE_ROW(ScaleRowQuarterBoxVector);
YUV_SCALE_ROW(ScaleRowEighthPoint);
// dst_width at most 640 (two intermediate rows of 1280 values).
YUV_SCALE_ROW(ScaleRowEighthBox);
YUV_SCALE_ROW(ScaleRowThreeQuartersPoint);
YUV_SCALE_ROW(ScaleRowThreeQuartersBoxOuter);
YUV_SCALE_ROW(ScaleRowThreeQuartersBoxMiddle);
YUV_SCALE_ROW(ScaleRowThreeQuartersPointVector);
YUV_SCALE_ROW(ScaleRowThreeQuartersBoxOuterVector);
YUV_SCALE_ROW(ScaleRowThreeQuartersBoxMiddleVector);
YUV_SCALE_ROW(ScaleRowThreeEighthsPoint);
YUV_SCALE_ROW(ScaleRowThreeEighthsBox3);
YUV_SCALE_ROW(ScaleRowThreeEighthsBox2);
YUV_SCALE_ROW(ScaleRowThreeEighthsPointVector);
YUV_SCALE_ROW(ScaleRowThreeEighthsBox3Vector);
YUV_SCALE_ROW(ScaleRowThreeEighthsBox2Vector);
#undef YUV_SCALE_ROW

// The box filter's column sums: `rows` source rows added into 32-bit sums
// of `width` columns (set, not added to). The vector form takes widths that
// are multiples of 16; both give the same sums.
void ScaleSumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows);
void ScaleSumRowsVector(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows);

// Blend two rows with fraction f (0..255) into dst, then repeat the last
// byte one position past the row (width + 1 bytes written).
void RowInterpolateBytes(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction);
void RowInterpolateBytesVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction);
// The same over ARGB pixels (width pixels, then one repeated pixel).
void RowInterpolateArgb(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction);
void RowInterpolateArgbVector(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int width, int fraction);

}  // namespace yuv
