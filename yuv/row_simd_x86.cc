// Which SIMD body runs a vector kernel: AVX2 for the whole 32-byte steps
// where the processor has it, SSE2 for the rest, none off x86-64 (the
// portable vector forms then run).
#include "yuv/row_simd.h"

#include <atomic>

#include "yuv/cpu_features.h"
#include "yuv/row_simd_bodies.h"

namespace yuv::simd {

#if defined(__x86_64__)

namespace {
using internal::RgbLayoutId;

// SSE2 is part of x86-64 itself, so it is the floor and needs no check.
int HostLevel() { return HostHasAvx2() ? kSimdAvx2 : kSimdSse2; }
// Asked apart from the level, because SSSE3 is not a level of its own: a level forced to SSE2
// still lets the SSSE3 bodies run. The answer is looked up once and kept.
bool HostHasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// A negative value means no forced level. It guards no other data, so relaxed loads and stores
// suffice.
std::atomic<int> g_test_level{-1};

// Gives each channel's byte position in memory and false for other layouts, leaving *o unset. For
// kBgra, B is at byte 3 and R at byte 1; byte 0 is not used.
bool FourByteOffsets(RgbLayoutId layout, ByteOffsets* o) {
  switch (layout) {
    case RgbLayoutId::kArgb: *o = {0, 1, 2}; return true;
    case RgbLayoutId::kBgra: *o = {3, 2, 1}; return true;
    case RgbLayoutId::kAbgr: *o = {2, 1, 0}; return true;
    case RgbLayoutId::kRgba: *o = {1, 2, 3}; return true;
    default: return false;
  }
}
}  // namespace

// The kernels below call this once per row call, so a change of level takes effect at the next
// call, not within one.
int SimdLevel() {
  const int forced = g_test_level.load(std::memory_order_relaxed);
  return forced >= 0 ? forced : HostLevel();
}

void SetSimdLevelForTesting(int level) {
  // A request above the host's level is cut down to it, so a test cannot select AVX2 bodies the
  // processor would fault on. Any negative level restores the host's choice.
  g_test_level.store(level < 0 ? -1 : (level < HostLevel() ? level : HostLevel()), std::memory_order_relaxed);
}

namespace {
bool ThreeByteOffsets(RgbLayoutId layout, ByteOffsets* o) {
  if (layout == RgbLayoutId::kRgb24) *o = {0, 1, 2};
  else if (layout == RgbLayoutId::kRaw) *o = {2, 1, 0};
  else return false;
  // Without SSSE3 a 3-byte layout is refused even though *o is filled. The caller then tries
  // WordFields, which refuses it too, and ends up returning false.
  return HostHasSsse3();
}

// Shift and width pairs in the order B, G, R. For kRgb565 that is B at bits 0-4, G at 5-10 and R
// at 11-15; the top bits of the other two layouts are ignored.
bool WordFields(RgbLayoutId layout, Fields16* f) {
  switch (layout) {
    case RgbLayoutId::kRgb565: *f = {0, 5, 5, 6, 11, 5}; return true;
    case RgbLayoutId::kArgb1555: *f = {0, 5, 5, 5, 10, 5}; return true;
    case RgbLayoutId::kArgb4444: *f = {0, 4, 4, 4, 8, 4}; return true;
    default: return false;
  }
}
}  // namespace

// True means all count pixels were written; false means none were, and the caller must produce the
// row itself. The 8-pixel bodies round up to whole steps, so count must be a multiple of 8. The
// same true or false contract holds for the other kernels here.
bool LumaVectorBlocks(int, RgbLayoutId layout, const uint8_t* src, uint8_t* dst_y, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  ByteOffsets o;
  Fields16 f;
  if (FourByteOffsets(layout, &o)) {
    // At a lower level done is 0, so the SSE2 body takes the whole row.
    const int done = level == kSimdAvx2 ? avx2::Luma4(o, src, dst_y, count) : 0;
    // The rest starts 4 bytes per finished pixel further on: if 32 of 40 pixels are done, SSE2
    // reads from byte 128 and writes 8 luma bytes from index 32.
    if (done < count) sse::Luma4(o, src + 4 * done, dst_y + done, count - done);
  } else if (ThreeByteOffsets(layout, &o)) {
    ssse3::Luma3(o, src, dst_y, count);
  } else if (WordFields(layout, &f)) {
    sse::Luma16(f, src, dst_y, count);
  } else {
    return false;
  }
  return true;
}

bool ChromaVectorBlocks(int, RgbLayoutId layout, const uint8_t* src, int src_stride, uint8_t* dst_u, uint8_t* dst_v,
                        int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  ByteOffsets o;
  Fields16 f;
  if (FourByteOffsets(layout, &o)) {
    const int done = level == kSimdAvx2 ? avx2::Chroma4(o, src, src_stride, dst_u, dst_v, count) : 0;
    // Chroma has half the pixels' width, so the outputs move by done / 2. The stride is unchanged,
    // as both rows advance by the same amount. What is left must still be a multiple of 16.
    if (done < count) sse::Chroma4(o, src + 4 * done, src_stride, dst_u + done / 2, dst_v + done / 2, count - done);
  } else if (ThreeByteOffsets(layout, &o)) {
    ssse3::Chroma3(o, src, src_stride, dst_u, dst_v, count);
  } else if (WordFields(layout, &f)) {
    sse::Chroma16(f, src, src_stride, dst_u, dst_v, count);
  } else {
    return false;
  }
  return true;
}

// The 3-byte and 16-bit layouts keep the portable form.
bool Yuv422VectorBlocks(int, RgbLayoutId layout, const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                        uint8_t* dst, int count) {
  // There is no AVX2 body for this kernel, so both SIMD levels use the SSE2 one.
  if (SimdLevel() == kSimdNone) return false;
  PixelOrder order;
  switch (layout) {
    // These tables run the other way from ByteOffsets: they give the channel held by each byte.
    // kRgba has B, G, R at bytes 1, 2, 3 there, which becomes {3, 0, 1, 2} here, with alpha first.
    // The two must be changed together.
    case RgbLayoutId::kArgb: order = {{0, 1, 2, 3}}; break;
    case RgbLayoutId::kBgra: order = {{3, 2, 1, 0}}; break;
    case RgbLayoutId::kAbgr: order = {{2, 1, 0, 3}}; break;
    case RgbLayoutId::kRgba: order = {{3, 0, 1, 2}}; break;
    default: return false;
  }
  sse::Yuv422To4(order, src_y, src_u, src_v, dst, count);
  return true;
}

bool SplitChromaBlocks(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::SplitChroma(src_uv, dst_u, dst_v, count) : 0;
  // The source holds two bytes per pair, so it moves twice as far as each output plane.
  if (done < count) sse::SplitChroma(src_uv + 2 * done, dst_u + done, dst_v + done, count - done);
  return true;
}

bool MergeChromaBlocks(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::MergeChroma(src_u, src_v, dst_uv, count) : 0;
  // Here the output is the interleaved side, so it is dst_uv that moves by 2 * done.
  if (done < count) sse::MergeChroma(src_u + done, src_v + done, dst_uv + 2 * done, count - done);
  return true;
}

bool AverageTwoRowsBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::AverageTwoRows(src, src_stride, dst, count) : 0;
  if (done < count) sse::AverageTwoRows(src + done, src_stride, dst + done, count - done);
  return true;
}

bool HalfBoxBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::HalfBox(src, src_stride, dst, count) : 0;
  // done counts outputs, and each uses two source columns: after 32 outputs the source resumes at
  // byte 64 of both rows.
  if (done < count) sse::HalfBox(src + 2 * done, src_stride, dst + done, count - done);
  return true;
}

bool HalfPointBlocks(const uint8_t* src, uint8_t* dst, int count) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::HalfPoint(src, dst, count) : 0;
  if (done < count) sse::HalfPoint(src + 2 * done, dst + done, count - done);
  return true;
}

bool InterpolateBlocks(const uint8_t* src, int src_stride, uint8_t* dst, int count, int fraction) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  const int done = level == kSimdAvx2 ? avx2::Interpolate(src, src_stride, dst, count, fraction) : 0;
  // The fraction goes unchanged to both bodies, so they must round alike or a seam would show
  // where one hands over to the other.
  if (done < count) sse::Interpolate(src + done, src_stride, dst + done, count - done, fraction);
  return true;
}

bool MirrorBytesBlocks(const uint8_t* src, uint8_t* dst, int count) {
  if (SimdLevel() == kSimdNone) return false;
  // The SSE2 body finds its source from the end of the row, so it must be given the full count; a
  // split would need different offsets from those of the forward kernels.
  sse::MirrorBytes(src, dst, count);
  return true;
}

bool MirrorSplitChromaBlocks(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  if (SimdLevel() == kSimdNone) return false;
  sse::MirrorSplitChroma(src_uv, dst_u, dst_v, count);
  return true;
}

bool QuarterBoxBlocks(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  if (SimdLevel() == kSimdNone) return false;
  sse::QuarterBox(src, src_stride, dst, count);
  return true;
}

bool ThreeQuartersBoxBlocks(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, bool middle) {
  // Needs SSSE3 as well as a level above none; on a processor without it the caller gets false,
  // even though other kernels still run in SSE2.
  if (SimdLevel() == kSimdNone || !HostHasSsse3()) return false;
  ssse3::ThreeQuartersBox(src, src_stride, dst, count, middle);
  return true;
}

bool SumRowsBlocks(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  const int level = SimdLevel();
  if (level == kSimdNone) return false;
  // The AVX2 body covers the whole width and returns no count, so this is a choice of one body and
  // not a handover.
  if (level == kSimdAvx2) {
    avx2::SumRows(src, src_stride, sums, width, rows);
  } else {
    sse::SumRows(src, src_stride, sums, width, rows);
  }
  return true;
}

bool PackedLumaBlocks(bool uyvy, const uint8_t* src, uint8_t* dst_y, int count) {
  if (SimdLevel() == kSimdNone) return false;
  sse::PackedLuma(uyvy, src, dst_y, count);
  return true;
}

bool PackedChromaBlocks(bool uyvy, const uint8_t* src, ptrdiff_t src_stride, bool two_rows, uint8_t* dst_u,
                        uint8_t* dst_v, int count) {
  if (SimdLevel() == kSimdNone) return false;
  // src_stride matters just when two_rows is set; count is in pixels, and each plane receives half
  // as many bytes.
  sse::PackedChroma(uyvy, src, src_stride, two_rows, dst_u, dst_v, count);
  return true;
}

#else  // no SIMD bodies: the portable vector forms run

int SimdLevel() { return kSimdNone; }
// The request is dropped, so SimdLevel goes on answering kSimdNone.
void SetSimdLevelForTesting(int) {}
// From here on each kernel touches no buffer and returns false, the same answer the x86-64
// versions give at kSimdNone, so callers need no platform test.
bool LumaVectorBlocks(int, internal::RgbLayoutId, const uint8_t*, uint8_t*, int) { return false; }
bool ChromaVectorBlocks(int, internal::RgbLayoutId, const uint8_t*, int, uint8_t*, uint8_t*, int) { return false; }
bool Yuv422VectorBlocks(int, internal::RgbLayoutId, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int) {
  return false;
}
bool SplitChromaBlocks(const uint8_t*, uint8_t*, uint8_t*, int) { return false; }
bool MergeChromaBlocks(const uint8_t*, const uint8_t*, uint8_t*, int) { return false; }
bool AverageTwoRowsBlocks(const uint8_t*, int, uint8_t*, int) { return false; }
bool HalfBoxBlocks(const uint8_t*, int, uint8_t*, int) { return false; }
bool HalfPointBlocks(const uint8_t*, uint8_t*, int) { return false; }
bool InterpolateBlocks(const uint8_t*, int, uint8_t*, int, int) { return false; }
bool MirrorBytesBlocks(const uint8_t*, uint8_t*, int) { return false; }
bool MirrorSplitChromaBlocks(const uint8_t*, uint8_t*, uint8_t*, int) { return false; }
bool QuarterBoxBlocks(const uint8_t*, ptrdiff_t, uint8_t*, int) { return false; }
bool ThreeQuartersBoxBlocks(const uint8_t*, ptrdiff_t, uint8_t*, int, bool) { return false; }
bool SumRowsBlocks(const uint8_t*, ptrdiff_t, uint32_t*, int, int) { return false; }
bool PackedLumaBlocks(bool, const uint8_t*, uint8_t*, int) { return false; }
bool PackedChromaBlocks(bool, const uint8_t*, ptrdiff_t, bool, uint8_t*, uint8_t*, int) { return false; }

#endif

}  // namespace yuv::simd
