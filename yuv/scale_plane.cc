// Plane scaling: the method choice, the exact-ratio paths, the box filter,
// nearest sampling and the bilinear filter; and I420 frame scaling on top.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "yuv/cpu_features.h"
#include "yuv/planes.h"
#include "yuv/scale.h"
#include "yuv/scale_rows.h"

namespace yuv {
namespace {

using ScaleRowFn = void (*)(const uint8_t*, ptrdiff_t, uint8_t*, int);

// Longest source row the bilinear stack buffer takes, and the limit up to which BoxFilter sums
// whole rows first.
constexpr int kMaxRowBufferWidth = 2560;

// Half a step, less half a pixel when reducing.
int StartValue(int step) { return step < 65536 ? step >> 1 : (step >> 1) - 32768; }
// 16.16 source distance per output, truncated: 5 to 3 gives 109226, so the summed positions never
// run past the exact ones.
int Step(int src, int dst) { return static_cast<int>((static_cast<int64_t>(src) << 16) / dst); }

const uint8_t* Row(const uint8_t* plane, int stride, int row) { return plane + static_cast<ptrdiff_t>(row) * stride; }
uint8_t* Row(uint8_t* plane, int stride, int row) { return plane + static_cast<ptrdiff_t>(row) * stride; }

void HalfPath(const uint8_t* src, int ss, uint8_t* dst, int ds, int dw, int dh, ResampleFilter filter) {
  // The vector rows round their width up to blocks of 16, so a dw of 24 would write 32 bytes. Only
  // exact multiples take them.
  const bool vector = VectorUnitUsable() && dw % 16 == 0;
  // Bilinear shares the box kernel: at two to one the sample point lies midway between pixels,
  // where an equal blend of 2 x 2 is the box mean.
  ScaleRowFn row = filter == kResampleNearest ? (vector ? ScaleRowHalfPointVector : ScaleRowHalfPoint)
                                              : (vector ? ScaleRowHalfBoxVector : ScaleRowHalfBox);
  for (int j = 0; j < dh; ++j) row(Row(src, ss, 2 * j), ss, Row(dst, ds, j), dw);
}

void QuarterPath(const uint8_t* src, int ss, uint8_t* dst, int ds, int dw, int dh, ResampleFilter filter) {
  const bool vector = VectorUnitUsable() && dw % 4 == 0;
  // ResamplePlane sends no bilinear request here, so whatever is not box is nearest: the top left
  // pixel of each 4 x 4.
  ScaleRowFn row = filter == kResampleBox ? (vector ? ScaleRowQuarterBoxVector : ScaleRowQuarterBox)
                                          : (vector ? ScaleRowQuarterPointVector : ScaleRowQuarterPoint);
  for (int j = 0; j < dh; ++j) row(Row(src, ss, 4 * j), ss, Row(dst, ds, j), dw);
}

void EighthPath(const uint8_t* src, int ss, uint8_t* dst, int ds, int dw, int dh, ResampleFilter filter) {
  // ScaleRowEighthBox holds intermediate rows of 1280 bytes, twice the output width, hence the
  // limit of 640. Wider outputs take one pixel of each 8 x 8 instead.
  ScaleRowFn row = filter == kResampleBox && dw <= 640 ? ScaleRowEighthBox : ScaleRowEighthPoint;
  for (int j = 0; j < dh; ++j) row(Row(src, ss, 8 * j), ss, Row(dst, ds, j), dw);
}

void ThreeQuartersPath(const uint8_t* src, int ss, uint8_t* dst, int ds, int dw, int dh, ResampleFilter filter) {
  const bool vector = VectorUnitUsable() && dw % 24 == 0;
  int done = 0;
  if (filter == kResampleNearest) {
    ScaleRowFn point = vector ? ScaleRowThreeQuartersPointVector : ScaleRowThreeQuartersPoint;
    // Source rows kept from each four; the third is dropped. Output row 5 reads row 1 * 4 + 3 = 7.
    static constexpr int kRows[3] = {0, 1, 3};
    for (; done < dh; ++done) point(Row(src, ss, (done / 3) * 4 + kRows[done % 3]), ss, Row(dst, ds, done), dw);
    return;
  }
  ScaleRowFn outer = vector ? ScaleRowThreeQuartersBoxOuterVector : ScaleRowThreeQuartersBoxOuter;
  ScaleRowFn middle = vector ? ScaleRowThreeQuartersBoxMiddleVector : ScaleRowThreeQuartersBoxMiddle;
  int s = 0;
  // Four source rows give three outputs. The first weighs rows 0 and 1 by 3:1, the second averages
  // rows 1 and 2. The third starts on row 3 with a negated stride, so that row 3 gets the weight
  // of three and row 2 that of one.
  for (; done < dh - 2; done += 3, s += 4) {
    outer(Row(src, ss, s), ss, Row(dst, ds, done), dw);
    middle(Row(src, ss, s + 1), ss, Row(dst, ds, done + 1), dw);
    outer(Row(src, ss, s + 3), -static_cast<ptrdiff_t>(ss), Row(dst, ds, done + 2), dw);
  }
  if (dh - done == 1) {
    outer(Row(src, ss, s), 0, Row(dst, ds, done), dw);
  } else if (dh - done == 2) {
    outer(Row(src, ss, s), ss, Row(dst, ds, done), dw);
    middle(Row(src, ss, s + 1), 0, Row(dst, ds, done + 1), dw);
  }
}

void ThreeEighthsPath(const uint8_t* src, int ss, uint8_t* dst, int ds, int dw, int dh, ResampleFilter filter) {
  // The vector rows write whole blocks of 12 outputs. Their box forms also round to nearest where
  // the scalar ones truncate, so the width decides which values come out.
  const bool vector = VectorUnitUsable() && dw % 12 == 0;
  if (filter == kResampleNearest) {
    ScaleRowFn point = vector ? ScaleRowThreeEighthsPointVector : ScaleRowThreeEighthsPoint;
    for (int j = 0; j < dh; ++j) point(Row(src, ss, (j / 3) * 8 + (j % 3) * 3), ss, Row(dst, ds, j), dw);
    return;
  }
  ScaleRowFn box3 = vector ? ScaleRowThreeEighthsBox3Vector : ScaleRowThreeEighthsBox3;
  ScaleRowFn box2 = vector ? ScaleRowThreeEighthsBox2Vector : ScaleRowThreeEighthsBox2;
  int done = 0;
  int s = 0;
  // Eight source rows split 3 + 3 + 2 over three outputs, which is why the third uses the two-row
  // kernel.
  for (; done < dh - 2; done += 3, s += 8) {
    box3(Row(src, ss, s), ss, Row(dst, ds, done), dw);
    box3(Row(src, ss, s + 3), ss, Row(dst, ds, done + 1), dw);
    box2(Row(src, ss, s + 6), ss, Row(dst, ds, done + 2), dw);
  }
  if (dh - done == 1) {
    // One output left, as when 10 rows become 4. Stride 0 makes the kernel read this source row
    // three times, so the result is its own average and no row below is touched.
    box3(Row(src, ss, s), 0, Row(dst, ds, done), dw);
  } else if (dh - done == 2) {
    box3(Row(src, ss, s), ss, Row(dst, ds, done), dw);
    box3(Row(src, ss, s + 3), 0, Row(dst, ds, done + 1), dw);
  }
}

// Box filter. Column sums are kept in 32 bits: 16-bit sums would overflow
// for boxes taller than 257 rows, and below that both give the same values.
void BoxFilter(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh) {
  const int dx = Step(sw, dw);
  const int dy = Step(sh, dh);
  const int64_t maxy = static_cast<int64_t>(sh) << 16;
  // Rows are summed into columns once and shared by the boxes across. The width must be a multiple
  // of 16 because the vector sum gets it unrounded.
  const bool fast = sw % 16 == 0 && sw <= kMaxRowBufferWidth;
  std::vector<uint32_t> sums(fast ? static_cast<size_t>(sw) : 0);
  const auto sum_rows = VectorUnitUsable() ? ScaleSumRowsVector : ScaleSumRows;
  int64_t y = 0;
  for (int j = 0; j < dh; ++j) {
    const int64_t ny = std::min<int64_t>(y + dy, maxy);
    const int top = static_cast<int>(y >> 16);
    // Heights vary with the fraction of y: 5 rows to 2 step by 2.5, so the boxes are 2 and then 3
    // rows tall.
    const int box_height = static_cast<int>(ny >> 16) - top;
    uint8_t* out = Row(dst, ds, j);
    if (fast) {
      // Sum the box's rows, then one precomputed factor per box shape.
      sum_rows(Row(src, ss, top), ss, sums.data(), sw, box_height);
      const int whole = dx >> 16;
      // Reciprocals in 16.16 replace a division per pixel. whole must be at least 1, so dw may not
      // exceed sw; ResamplePlane sends enlargements in either direction elsewhere.
      const uint32_t factor0 = static_cast<uint32_t>(65536 / (box_height * whole));
      const uint32_t factor1 = static_cast<uint32_t>(65536 / (box_height * (whole + 1)));
      int64_t x = 0;
      for (int i = 0; i < dw; ++i, x += dx) {
        const int left = static_cast<int>(x >> 16);
        const int right = static_cast<int>((x + dx) >> 16);
        uint64_t sum = 0;
        for (int c = left; c < right; ++c) sum += sums[static_cast<size_t>(c)];
        // A box is whole or whole + 1 columns wide, so two factors suffice. They are truncated:
        // six pixels of 100 give (600 * 10922) >> 16 = 99, where the division in the other branch
        // gives 100.
        const uint32_t factor = right - left == whole ? factor0 : factor1;
        out[i] = static_cast<uint8_t>((sum * factor) >> 16);
      }
    } else {
      int64_t x = 0;
      for (int i = 0; i < dw; ++i, x += dx) {
        const int left = static_cast<int>(x >> 16);
        const int right = static_cast<int>((x + dx) >> 16);
        uint64_t sum = 0;
        // Without column sums each box adds its pixels straight from the source and divides by
        // their exact count.
        for (int r = 0; r < box_height; ++r) {
          const uint8_t* row = Row(src, ss, top + r);
          for (int c = left; c < right; ++c) sum += row[c];
        }
        out[i] = static_cast<uint8_t>(sum / static_cast<uint64_t>((right - left) * box_height));
      }
    }
    // The next box begins where this one ended, so rows are neither skipped between boxes nor
    // counted twice.
    y = ny;
  }
}

}  // namespace

void ResamplePlanePoint(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh) {
  const int dx = Step(sw, dw);
  const int dy = Step(sh, dh);
  // Starting off the edge centres the samples: 6 pixels to 2 step by 3.0 from 1.0 and take columns
  // 1 and 4.
  int64_t y = StartValue(dy);
  for (int j = 0; j < dh; ++j, y += dy) {
    const uint8_t* row = Row(src, ss, static_cast<int>(y >> 16));
    uint8_t* out = Row(dst, ds, j);
    int64_t x = StartValue(dx);
    for (int i = 0; i < dw; ++i, x += dx) out[i] = row[x >> 16];
  }
}

void ResamplePlaneBilinear(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh) {
  const int dx = Step(sw, dw);
  const int dy = Step(sh, dh);
  // Keeps the row below y inside the plane: with 4 rows y stops at 196607, just short of row 3.
  // With a single row it is 0, whose zero fraction makes the blend a plain copy.
  const int64_t maxy = sh > 1 ? (static_cast<int64_t>(sh - 1) << 16) - 1 : 0;
  const int64_t maxx = (static_cast<int64_t>(sw - 1) << 16) - 1;
  int64_t y = StartValue(dy);
  if (sw <= kMaxRowBufferWidth) {
    // The blend writes one byte past sw, a copy of the last, which row[(x >> 16) + 1] reads at the
    // right edge.
    uint8_t row[kMaxRowBufferWidth + 16];
    const auto blend = VectorUnitUsable() && sw % 16 == 0 ? RowInterpolateBytesVector : RowInterpolateBytes;
    for (int j = 0; j < dh; ++j, y += dy) {
      if (y > maxy) y = maxy;
      // Vertical blend first, with only the top 8 bits of the fraction: y = 98304 is row 1 with
      // fraction 128.
      blend(Row(src, ss, static_cast<int>(y >> 16)), ss, row, sw, static_cast<int>((y >> 8) & 255));
      uint8_t* out = Row(dst, ds, j);
      int64_t x = StartValue(dx);
      for (int i = 0; i < dw; ++i, x += dx) {
        const int a = row[x >> 16];
        const int b = row[(x >> 16) + 1];
        out[i] = static_cast<uint8_t>(a + ((static_cast<int>(x & 65535) * (b - a)) >> 16));
      }
    }
    return;
  }
  for (int j = 0; j < dh; ++j) {
    // Rows too wide for the buffer are blended pixel by pixel: across both rows first, then down,
    // with all 16 fraction bits. Values can therefore differ slightly from the buffered path.
    const int upper = static_cast<int>(y >> 16);
    // y is clamped only after it advances, so a one-row plane can start with a non-zero fraction;
    // repeating the row keeps the read inside.
    const int lower = upper + 1 < sh ? upper + 1 : upper;
    const uint8_t* top_row = Row(src, ss, upper);
    const uint8_t* bottom_row = Row(src, ss, lower);
    const int fy = static_cast<int>(y & 65535);
    uint8_t* out = Row(dst, ds, j);
    int64_t x = StartValue(dx);
    for (int i = 0; i < dw; ++i) {
      const int left = static_cast<int>(x >> 16);
      const int right = left + 1 < sw ? left + 1 : left;
      const int fx = static_cast<int>(x & 65535);
      const int top = top_row[left] + ((fx * (top_row[right] - top_row[left])) >> 16);
      const int bottom = bottom_row[left] + ((fx * (bottom_row[right] - bottom_row[left])) >> 16);
      out[i] = static_cast<uint8_t>(top + ((fy * (bottom - top)) >> 16));
      x += dx;
      // Holds x just before the last column, so the far right of an enlargement blends almost
      // wholly from the last pixel.
      if (x > maxx) x = maxx;
    }
    y += dy;
    if (y > maxy) y = maxy;
  }
}

void ResamplePlaneDown(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh,
                       ResampleFilter filter) {
  if (filter == kResampleNearest) {
    ResamplePlanePoint(src, ss, sw, sh, dst, ds, dw, dh);
  } else if (filter == kResampleBilinear || sh < 2 * dh) {
    // The box pays off only when it covers at least two rows. The test looks at the height alone,
    // so a width reduced further is still sampled bilinearly.
    ResamplePlaneBilinear(src, ss, sw, sh, dst, ds, dw, dh);
  } else {
    BoxFilter(src, ss, sw, sh, dst, ds, dw, dh);
  }
}

void ResamplePlane(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh,
                   ResampleFilter filter) {
  // The order of these tests matters: equal sizes are copied, and an enlargement in either
  // direction leaves before the reducing paths, which assume dw <= sw and dh <= sh.
  if (sw == dw && sh == dh) {
    CopyPlaneRows(src, ss, dst, ds, sw, sh);
  } else if (dw > sw || dh > sh) {
    if (filter == kResampleNearest) {
      ResamplePlanePoint(src, ss, sw, sh, dst, ds, dw, dh);
    } else {
      // Box has no enlarging form, so it is treated as bilinear.
      ResamplePlaneBilinear(src, ss, sw, sh, dst, ds, dw, dh);
    }
  } else if (4 * dw == 3 * sw && 4 * dh == 3 * sh) {
    ThreeQuartersPath(src, ss, dst, ds, dw, dh, filter);
  } else if (sw == 2 * dw && sh == 2 * dh) {
    HalfPath(src, ss, dst, ds, dw, dh, filter);
  } else if (8 * dw == 3 * sw && dh == (3 * sh + 7) / 8) {
    // The height is rounded up, so it need not divide evenly: 100 rows match a dh of 38.
    ThreeEighthsPath(src, ss, dst, ds, dw, dh, filter);
  } else if (sw == 4 * dw && sh == 4 * dh && filter != kResampleBilinear) {
    // The quarter and eighth kernels offer one pixel or the full box, nothing between, so bilinear
    // requests go on to ResamplePlaneDown.
    QuarterPath(src, ss, dst, ds, dw, dh, filter);
  } else if (sw == 8 * dw && sh == 8 * dh && filter != kResampleBilinear) {
    EighthPath(src, ss, dst, ds, dw, dh, filter);
  } else {
    ResamplePlaneDown(src, ss, sw, sh, dst, ds, dw, dh, filter);
  }
}

namespace {
// Odd widths round up unless the stride has no room for it: width 5 gives 3, but 2 with a stride
// of 2. The magnitude is used because a bottom-up source has negated strides.
int ChromaWidth(int width, int stride_u) {
  const int half = (width + 1) / 2;
  const int magnitude = std::abs(stride_u);
  return width % 2 == 1 && magnitude != 0 && magnitude < half ? width / 2 : half;
}
int ChromaHeight(int height, const uint8_t* u, const uint8_t* v, int chroma_width) {
  // For an odd height, a v plane that begins before a rounded-up u plane would end shows that the
  // planes were packed with the half rounded down. Height 5 and chroma width 4 with v at u + 8
  // give 2 rows, since 8 < 12.
  const int half = (height + 1) / 2;
  if (height % 2 == 1 && v > u && v < u + static_cast<ptrdiff_t>(chroma_width) * half) return height / 2;
  return half;
}
}  // namespace

int ResampleI420Planes(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride_y,
                       int src_stride_u, int src_stride_v, int src_width, int src_height, uint8_t* dst_y,
                       uint8_t* dst_u, uint8_t* dst_v, int dst_stride_y, int dst_stride_u, int dst_stride_v,
                       int dst_width, int dst_height, int interpolate) {
  if (src_y == nullptr || src_u == nullptr || src_v == nullptr || dst_y == nullptr || dst_u == nullptr ||
      dst_v == nullptr || src_width <= 0 || src_height == 0 || dst_width <= 0 || dst_height <= 0) {
    return -1;
  }
  if (src_height < 0) {
    src_height = -src_height;
    const int half = (src_height + 1) / 2;
    src_y += static_cast<ptrdiff_t>(src_height - 1) * src_stride_y;
    src_u += static_cast<ptrdiff_t>(half - 1) * src_stride_u;
    src_v += static_cast<ptrdiff_t>(half - 1) * src_stride_v;
    src_stride_y = -src_stride_y;
    src_stride_u = -src_stride_u;
    src_stride_v = -src_stride_v;
  }
  const int src_cw = ChromaWidth(src_width, src_stride_u);
  const int dst_cw = ChromaWidth(dst_width, dst_stride_u);
  const int src_ch = ChromaHeight(src_height, src_u, src_v, src_cw);
  const int dst_ch = ChromaHeight(dst_height, dst_u, dst_v, dst_cw);
  // Bilinear is not requested here, yet it still runs for enlargements and for heights reduced by
  // less than two to one.
  const ResampleFilter filter = interpolate != 0 ? kResampleBox : kResampleNearest;
  ResamplePlane(src_y, src_stride_y, src_width, src_height, dst_y, dst_stride_y, dst_width, dst_height, filter);
  // Each plane picks its path from its own size. A 10 x 10 frame halved to 5 x 5 takes HalfPath
  // for luma, while chroma goes from 5 x 5 to 3 x 3 through the bilinear filter.
  ResamplePlane(src_u, src_stride_u, src_cw, src_ch, dst_u, dst_stride_u, dst_cw, dst_ch, filter);
  ResamplePlane(src_v, src_stride_v, src_cw, src_ch, dst_v, dst_stride_v, dst_cw, dst_ch, filter);
  return 0;
}

}  // namespace yuv
