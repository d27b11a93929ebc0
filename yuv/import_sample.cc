/*
 * Converts a cropped window of one packed sample buffer to I420, optionally flipped and rotated.
 * The arguments and the sample size are checked before any source offset is formed; then the
 * layout decides where each plane of the window starts and which converter runs. The common 4:2:0
 * layouts rotate while converting. Other layouts, and a sample that shares its start with the luma
 * output, go through a temporary I420 frame that is rotated into the destination afterwards.
 * SampleSizeOfLayout and the offset code describe the same layouts and must change together.
 */
#include <cstdlib>
#include <memory>
#include <utility>
#include <new>

#include "yuv/convert.h"
#include "yuv/fourcc.h"
#include "yuv/rotate.h"
#include "yuv/sample.h"

namespace yuv {
namespace {

// Layouts whose converter call takes the rotation directly; the others need a separate rotation
// step.
bool RotatesInOnePass(uint32_t f) {
  return f == kFourccI420 || f == kFourccYU12 || f == kFourccYV12 || f == kFourccNV12 || f == kFourccNV21;
}

// Layouts whose chroma is interleaved with its luma or its pair: a window
// must start at an even column, or it would read chroma bytes out of order
// and run one pair past its row.
bool NeedsEvenCropX(uint32_t f) {
  return f == kFourccNV12 || f == kFourccNV21 || f == kFourccM420 || f == kFourccQ420 || f == kFourccYUY2 ||
         f == kFourccUYVY;
}

}  // namespace

// Gives the byte size of a tightly packed sample, or -1 for an unknown layout. It expects a
// canonical code and a positive height, and computes in 64 bits so that large frames do not
// overflow.
int64_t SampleSizeOfLayout(uint32_t f, int w, int h) {
  const int64_t sw = w;
  const int64_t rows = h;
  const int64_t half_width = (sw + 1) / 2;
  const int64_t quarter_width = (sw + 3) / 4;
  // The width rounded up to a whole pixel pair: 5 becomes 6, 6 stays 6.
  const int64_t aligned = (sw + 1) / 2 * 2;
  const int64_t half_rows = (rows + 1) / 2;
  // For 5 x 3 this is 15 + 2 * 3 * 2 = 27 bytes.
  if (f == kFourccI420 || f == kFourccYU12 || f == kFourccYV12) return sw * rows + 2 * half_width * half_rows;
  if (f == kFourccI422 || f == kFourccYV16) return sw * rows + 2 * half_width * rows;
  if (f == kFourccI444 || f == kFourccYV24) return 3 * sw * rows;
  if (f == kFourccI411) return sw * rows + 2 * quarter_width * rows;
  if (f == kFourccI400) return sw * rows;
  if (f == kFourccNV12 || f == kFourccNV21) return aligned * (rows + half_rows);
  // Groups of two luma rows and one chroma row; the last chroma row reads a
  // whole pair row.
  if (f == kFourccM420) return 3 * sw * (half_rows - 1) + 2 * sw + aligned;
  // Each pair of rows takes one luma row and one YUY2 row. For 6 x 4 that is (6 + 12) * 2 = 36
  // bytes.
  if (f == kFourccQ420) return (sw + 2 * aligned) * half_rows;
  if (f == kFourccYUY2 || f == kFourccUYVY) return 2 * aligned * rows;
  if (f == kFourccARGB || f == kFourccBGRA || f == kFourccABGR || f == kFourccRGBA) return 4 * sw * rows;
  if (f == kFourcc24BG || f == kFourccRAW) return 3 * sw * rows;
  if (f == kFourccRGBP || f == kFourccRGBO || f == kFourccR444) return 2 * sw * rows;
  if (f == kFourccBGGR || f == kFourccGBRG || f == kFourccGRBG || f == kFourccRGGB) return sw * rows;
  return -1;
}

// Returns -1 for rejected arguments, 1 when the temporary frame is too large or cannot be
// allocated, and otherwise the result of the converter or of the final rotation.
int ImportSampleAsI420(const uint8_t* sample, size_t sample_size, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                       int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int crop_x, int crop_y, int src_width,
                       int src_height, int dst_width, int dst_height, int rotation, uint32_t fourcc) {
  const uint32_t f = ResolveFourccAlias(fourcc);
  if (sample == nullptr || dst_y == nullptr || dst_u == nullptr || dst_v == nullptr || src_width <= 0 ||
      dst_width <= 0 || src_height == 0 || dst_height == 0) {
    return -1;
  }
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return -1;
  const int h = std::abs(src_height);
  const int abs_dst_height = std::abs(dst_height);
  const int64_t needed = SampleSizeOfLayout(f, src_width, h);
  // A negative size means the layout is unknown. This must come before the comparison below, where
  // the cast to unsigned would turn -1 into a huge number.
  if (needed < 0) return -1;
  // The sample must hold its whole layout and the window must lie inside it.
  if (static_cast<uint64_t>(needed) > sample_size) return -1;
  // The sums are made in 64 bits so that a large crop offset cannot wrap around and pass the test.
  if (crop_x < 0 || crop_y < 0 || static_cast<int64_t>(crop_x) + dst_width > src_width ||
      static_cast<int64_t>(crop_y) + abs_dst_height > h) {
    return -1;
  }
  if (NeedsEvenCropX(f) && crop_x % 2 != 0) return -1;
  // An odd first row of M420 would fall between a group's luma rows.
  if (f == kFourccM420 && crop_y % 2 != 0) return -1;

  // A negative source height asks for a vertical flip, which is handed on as a negative height.
  // The sign of dst_height plays no part.
  const int written_height = src_height < 0 ? -abs_dst_height : abs_dst_height;
  // Writing over the sample while reading it would destroy rows not yet converted. Only an
  // identical start address is recognised, not a partial overlap.
  const bool in_place = dst_y == sample;
  const bool use_temporary = in_place || (rotation != 0 && !RotatesInOnePass(f));

  std::unique_ptr<uint8_t[]> temporary;
  uint8_t* out_y = dst_y;
  uint8_t* out_u = dst_u;
  uint8_t* out_v = dst_v;
  int out_sy = dst_stride_y, out_su = dst_stride_u, out_sv = dst_stride_v;
  if (use_temporary) {
    const int64_t half_width = (static_cast<int64_t>(dst_width) + 1) / 2;
    const int64_t y_size = static_cast<int64_t>(dst_width) * abs_dst_height;
    // The temporary frame has the size of the window before rotation. For 640 x 480 it takes
    // 307200 + 2 * 76800 = 460800 bytes.
    const int64_t c_size = half_width * ((abs_dst_height + 1) / 2);
    const int64_t total = y_size + 2 * c_size;
    if (total > INT32_MAX) return 1;
    // The nothrow form returns null on failure, which lets the function report 1 instead of
    // throwing.
    temporary.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
    if (!temporary) return 1;
    // From here the converters write to the three planes of the temporary frame, laid end to end
    // without padding. The unique_ptr frees it on every return.
    out_y = temporary.get();
    out_u = out_y + y_size;
    out_v = out_u + c_size;
    out_sy = dst_width;
    out_su = out_sv = static_cast<int>(half_width);
  }
  // With the temporary in use the rotation comes after the conversion.
  const int pass_rotation = use_temporary ? 0 : rotation;

  const int64_t sw = src_width;
  const int64_t cx = crop_x, cy = crop_y;
  const int64_t half_width = (sw + 1) / 2;
  const int64_t quarter_width = (sw + 3) / 4;
  const int64_t aligned = (sw + 1) / 2 * 2;
  const int64_t rows = h;
  const int sws = src_width;
  auto at = [sample](int64_t offset) { return sample + offset; };
  int result = -1;
  if (f == kFourccI420 || f == kFourccYU12 || f == kFourccYV12) {
    const uint8_t* y = at(sw * cy + cx);
    const uint8_t* u = at(sw * rows + half_width * (cy / 2) + cx / 2);
    // Both chroma offsets halve the crop position. For an 8 x 6 sample cropped at (4, 2), Y starts
    // at 20, U at 48 + 4 + 2 = 54 and V at 12 bytes after U, at 66.
    const uint8_t* v = at(sw * rows + half_width * ((rows + 1) / 2) + half_width * (cy / 2) + cx / 2);
    if (f == kFourccYV12) std::swap(u, v);
    result = RotateI420Frame(y, sws, u, static_cast<int>(half_width), v, static_cast<int>(half_width), out_y, out_sy,
                             out_u, out_su, out_v, out_sv, dst_width, written_height, pass_rotation);
  } else if (f == kFourccI422 || f == kFourccYV16) {
    // 4:2:2 chroma has every row, so only the column is halved and crop_y is used whole.
    const uint8_t* u = at(sw * rows + half_width * cy + cx / 2);
    const uint8_t* v = at(sw * rows + half_width * rows + half_width * cy + cx / 2);
    if (f == kFourccYV16) std::swap(u, v);
    result = I422FrameToI420(at(sw * cy + cx), sws, u, static_cast<int>(half_width), v, static_cast<int>(half_width),
                             out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width, written_height);
  } else if (f == kFourccI444 || f == kFourccYV24) {
    // Full-size chroma takes the same crop offset as luma, moved on by one or two whole planes.
    const uint8_t* u = at(sw * (rows + cy) + cx);
    const uint8_t* v = at(sw * (2 * rows + cy) + cx);
    if (f == kFourccYV24) std::swap(u, v);
    result = I444FrameToI420(at(sw * cy + cx), sws, u, sws, v, sws, out_y, out_sy, out_u, out_su, out_v, out_sv,
                             dst_width, written_height);
  } else if (f == kFourccI411) {
    // One chroma sample covers four columns, so the column offset is crop_x / 4, rounded down.
    const uint8_t* u = at(sw * rows + quarter_width * cy + cx / 4);
    const uint8_t* v = at(sw * rows + quarter_width * (rows + cy) + cx / 4);
    result = I411FrameToI420(at(sw * cy + cx), sws, u, static_cast<int>(quarter_width), v,
                             static_cast<int>(quarter_width), out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                             written_height);
  } else if (f == kFourccI400) {
    result = GreyFrameToI420(at(sw * cy + cx), sws, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                             written_height);
  } else if (f == kFourccNV12 || f == kFourccNV21) {
    // Two columns share one two-byte chroma pair, so crop_x is already the byte offset; it is even
    // by the check above.
    const uint8_t* uv = at(aligned * (rows + cy / 2) + cx);
    uint8_t* u = out_u;
    uint8_t* v = out_v;
    int su = out_su, sv = out_sv;
    if (f == kFourccNV21) {
      std::swap(u, v);
      // The strides must be swapped along with the planes, since the caller may give U and V
      // different ones.
      std::swap(su, sv);
    }
    result = RotateNv12FrameToI420(at(sw * cy + cx), sws, uv, static_cast<int>(aligned), out_y, out_sy, u, su, v, sv,
                                   dst_width, written_height, pass_rotation);
  } else if (f == kFourccM420) {
    // A group of two luma rows and one chroma row takes 3 * sw bytes, so a row counts as 12/8 of
    // the width. With crop_y 2 the offset is 3 * sw, exactly one group.
    const uint8_t* y = at(cx + (cy * sw * 12) / 8);
    // The luma steps skip the chroma row: one row to the second luma row, then two to the next
    // group. Chroma starts two rows after the luma and repeats every three.
    result = SplitChromaFrameToI420(y, sws, 2 * sws, y + 2 * sw, 3 * sws, out_y, out_sy, out_u, out_su, out_v, out_sv,
                                    dst_width, written_height);
  } else if (f == kFourccQ420) {
    // One pair of rows is a luma row and a YUY2 row of 2 * aligned bytes.
    const int64_t pair = sw + 2 * aligned;
    // The plain luma row has one byte per pixel and the YUY2 row two, hence cx in one offset and 2
    // * cx in the other.
    result = Q420FrameToI420(at(pair * (cy / 2) + cx), static_cast<int>(pair), at(pair * (cy / 2) + sw + 2 * cx),
                             static_cast<int>(pair), out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                             written_height);
  } else if (f == kFourccYUY2 || f == kFourccUYVY) {
    // Rows are a whole number of pixel pairs long, so the row step uses the aligned width, at two
    // bytes per pixel.
    const uint8_t* src = at((aligned * cy + cx) * 2);
    const int stride = static_cast<int>(2 * aligned);
    result = f == kFourccYUY2 ? Yuy2FrameToI420(src, stride, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                                                written_height)
                              : UyvyFrameToI420(src, stride, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                                                written_height);
  } else if (f == kFourccARGB || f == kFourccBGRA || f == kFourccABGR || f == kFourccRGBA) {
    const uint8_t* src = at((sw * cy + cx) * 4);
    const auto convert = f == kFourccARGB   ? ArgbFrameToI420
                         : f == kFourccBGRA ? BgraFrameToI420
                         : f == kFourccABGR ? AbgrFrameToI420
                                            : RgbaFrameToI420;
    result = convert(src, 4 * sws, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width, written_height);
  } else if (f == kFourcc24BG || f == kFourccRAW) {
    const uint8_t* src = at((sw * cy + cx) * 3);
    const auto convert = f == kFourcc24BG ? Rgb24FrameToI420 : RawFrameToI420;
    result = convert(src, 3 * sws, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width, written_height);
  } else if (f == kFourccRGBP || f == kFourccRGBO || f == kFourccR444) {
    const uint8_t* src = at((sw * cy + cx) * 2);
    const auto convert = f == kFourccRGBP   ? Rgb565FrameToI420
                         : f == kFourccRGBO ? Argb1555FrameToI420
                                            : Argb4444FrameToI420;
    result = convert(src, 2 * sws, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width, written_height);
  } else {
    // Only the four Bayer codes reach this branch, because unknown layouts were turned away by the
    // size check. The code is passed on since one converter serves all four.
    result = BayerFrameToI420(at(sw * cy + cx), sws, out_y, out_sy, out_u, out_su, out_v, out_sv, dst_width,
                              written_height, f);
  }
  // Runs for rotation 0 as well, as that is how an in-place result gets from the temporary frame
  // to the destination. If the conversion failed, the destination has not been touched.
  if (use_temporary && result == 0) {
    // The height is positive here because the flip was already applied during conversion; a
    // negative one would ask for it a second time.
    result = RotateI420Frame(out_y, out_sy, out_u, out_su, out_v, out_sv, dst_y, dst_stride_y, dst_u, dst_stride_u,
                             dst_v, dst_stride_v, dst_width, abs_dst_height, rotation);
  }
  return result;
}

}  // namespace yuv
