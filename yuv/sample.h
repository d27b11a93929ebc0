// Import of one captured sample, in any of the frame library's 28 layouts,
// into a caller-owned I420 image (with crop, vertical inversion and rotation),
// and export of an I420 frame as a sample. Plain functions; reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yuv {

// 0 success; -1 bad argument, unsupported code or rotation, a sample smaller
// than its layout needs, a crop window outside the sample (or, for the
// layouts with interleaved chroma, at an odd column), or a converter failure;
// 1 when the temporary image cannot be allocated. The output is dst_width x
// |dst_height|, or |dst_height| x dst_width for 90 and 270.
int ImportSampleAsI420(const uint8_t* sample, size_t sample_size, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                       int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int crop_x, int crop_y, int src_width,
                       int src_height, int dst_width, int dst_height, int rotation, uint32_t fourcc);

// The bytes a sample of this layout and size occupies; -1 for a code the
// import does not read.
int64_t SampleSizeOfLayout(uint32_t canonical_fourcc, int src_width, int abs_src_height);

// A dst_sample_stride of 0 selects the tight default; planar outputs are
// always tightly packed. -1 for a missing pointer, width <= 0, height == 0
// or an unlisted code.
int ExportI420AsSample(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                       const uint8_t* src_v, int src_stride_v, uint8_t* dst_sample, int dst_sample_stride, int width,
                       int height, uint32_t fourcc);

}  // namespace yuv
