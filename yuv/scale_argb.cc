// ARGB frame scaling: the half path, the whole-step centre sampling, and the
// general bilinear or nearest resampler. Output row r is written after the
// source rows it needs were read and reductions never read above row r, so
// a frame may be shrunk in its own buffer.
#include <cstring>

#include "yuv/cpu_features.h"
#include "yuv/planes.h"
#include "yuv/scale.h"
#include "yuv/scale_rows.h"

namespace yuv {
namespace {

// Widest source row, in pixels, that the blending path can hold in its stack buffer. Wider frames
// fall through to the nearest loop whichever filter was asked for.
constexpr int kMaxRowBufferWidth = 2560;

int StartValue(int step) { return step < 65536 ? step >> 1 : (step >> 1) - 32768; }
// Widened before the shift, since a size of 32768 or more would overflow 32 bits. The quotient
// truncates, so summed steps may fall short of the exact position but never pass it.
int Step(int src, int dst) { return static_cast<int>((static_cast<int64_t>(src) << 16) / dst); }

const uint8_t* Row(const uint8_t* plane, int stride, int row) { return plane + static_cast<ptrdiff_t>(row) * stride; }
uint8_t* Row(uint8_t* plane, int stride, int row) { return plane + static_cast<ptrdiff_t>(row) * stride; }

// When a frame is shrunk in its own buffer the first pixel can map onto itself, which needs no
// copy.
void CopyPixel(const uint8_t* src, uint8_t* dst) {
  if (src != dst) std::memmove(dst, src, 4);
}

}  // namespace

// Row kernels of the ARGB paths (scalar; the vector forms give the same values).
void ScaleArgbRowHalfPoint(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) CopyPixel(src + 8 * i, dst + 4 * i);
}
void ScaleArgbRowHalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  const uint8_t* t = src + src_stride;
  for (int i = 0; i < dst_width; ++i) {
    uint8_t out[4];
    for (int c = 0; c < 4; ++c)
      out[c] = static_cast<uint8_t>((src[8 * i + c] + src[8 * i + 4 + c] + t[8 * i + c] + t[8 * i + 4 + c] + 2) >> 2);
    std::memcpy(dst + 4 * i, out, 4);
  }
}
// One pixel per output, `col_step` pixels apart.
void ScaleArgbRowStepPoint(const uint8_t* src, int col_step, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) CopyPixel(src + 4 * col_step * i, dst + 4 * i);
}
// The rounded mean of the 2 x 2 pixels at each step.
void ScaleArgbRowStepBox(const uint8_t* src, ptrdiff_t src_stride, int col_step, uint8_t* dst, int dst_width) {
  for (int i = 0; i < dst_width; ++i) {
    // src already points at the centre column, so p and p + 4 are the two middle pixels of the
    // step.
    const uint8_t* p = src + 4 * col_step * i;
    const uint8_t* q = p + src_stride;
    uint8_t out[4];
    for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((p[c] + p[4 + c] + q[c] + q[4 + c] + 2) >> 2);
    std::memcpy(dst + 4 * i, out, 4);
  }
}

int ResampleArgbFrame(const uint8_t* src, int ss, int sw, int sh, uint8_t* dst, int ds, int dw, int dh,
                      ResampleFilter filter) {
  if (src == nullptr || dst == nullptr || sw <= 0 || sh == 0 || dw <= 0 || dh <= 0) return -1;
  // Bottom-up source: start at the last row and walk back. A height of -4 moves src down three
  // rows and negates the stride.
  if (sh < 0) {
    sh = -sh;
    src += static_cast<ptrdiff_t>(sh - 1) * ss;
    ss = -ss;
  }
  if (sw == dw && sh == dh) return CopyArgbFrame(src, ss, dst, ds, sw, sh);
  if (sw == 2 * dw && sh == 2 * dh) {
    for (int j = 0; j < dh; ++j) {
      if (filter != kResampleNearest) {
        ScaleArgbRowHalfBox(Row(src, ss, 2 * j), ss, Row(dst, ds, j), dw);
      } else {
        ScaleArgbRowHalfPoint(Row(src, ss, 2 * j), ss, Row(dst, ds, j), dw);
      }
    }
    return 0;
  }
  const int col_step = sw / dw;
  const int row_step = sh / dh;
  if (col_step * dw == sw && row_step * dh == sh && col_step > 0 && row_step > 0) {
    const bool even = col_step % 2 == 0 && row_step % 2 == 0;
    const bool odd = col_step % 2 == 1 && row_step % 2 == 1;
    if (even) {
      // Step 4 gives cx 1, so pixels 1 and 2 of each four are averaged; nearest takes pixel 1
      // alone.
      const int cx = col_step / 2 - 1;
      const int cy = row_step / 2 - 1;
      for (int j = 0; j < dh; ++j) {
        const uint8_t* row = Row(src, ss, j * row_step + cy) + 4 * cx;
        if (filter != kResampleNearest) {
          ScaleArgbRowStepBox(row, ss, col_step, Row(dst, ds, j), dw);
        } else {
          ScaleArgbRowStepPoint(row, col_step, Row(dst, ds, j), dw);
        }
      }
      return 0;
    }
    // An odd step has one exact centre pixel, so no blend is needed: step 3 starts at 65536, which
    // is column 1.
    if (odd) filter = kResampleNearest;
  }
  const int dx = Step(sw, dw);
  const int dy = Step(sh, dh);
  int64_t y = StartValue(dy);
  if (filter != kResampleNearest && sw <= kMaxRowBufferWidth) {
    // Stays one unit below the last row so that the row after y exists: 4 rows give 196607, row 2
    // with a blend of 255. A single row clamps to 0, and fraction 0 reads no second row.
    const int64_t maxy = sh > 1 ? (static_cast<int64_t>(sh - 1) << 16) - 1 : 0;
    // Room for one pixel more than the row, since the blend repeats the last pixel and the column
    // loop reads a[4 + c] there.
    uint8_t row[4 * (kMaxRowBufferWidth + 1)];
    const auto blend = VectorUnitUsable() && sw % 4 == 0 ? RowInterpolateArgbVector : RowInterpolateArgb;
    for (int j = 0; j < dh; ++j, y += dy) {
      if (y > maxy) y = maxy;
      blend(Row(src, ss, static_cast<int>(y >> 16)), ss, row, sw, static_cast<int>((y >> 8) & 255));
      uint8_t* out = Row(dst, ds, j);
      int64_t x = StartValue(dx);
      for (int i = 0; i < dw; ++i, x += dx) {
        const uint8_t* a = row + 4 * (x >> 16);
        const int f = static_cast<int>(x & 65535);
        for (int c = 0; c < 4; ++c) out[4 * i + c] = static_cast<uint8_t>(a[c] + ((f * (a[4 + c] - a[c])) >> 16));
      }
    }
    return 0;
  }
  for (int j = 0; j < dh; ++j, y += dy) {
    const uint8_t* row = Row(src, ss, static_cast<int>(y >> 16));
    uint8_t* out = Row(dst, ds, j);
    int64_t x = StartValue(dx);
    for (int i = 0; i < dw; ++i, x += dx) CopyPixel(row + 4 * (x >> 16), out + 4 * i);
  }
  return 0;
}

}  // namespace yuv
