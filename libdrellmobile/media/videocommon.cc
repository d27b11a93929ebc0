/*
 * Arithmetic on formats and sizes, with no state kept between calls. The bit depths are keyed by
 * canonical codes, so an alias goes through CanonicalFourCC first or may land in the default.
 * Scaling and cropping change only the sizes they report and touch no pixels. A side they
 * recalculate is rounded down, to a multiple of 4 or to an even number; a side they leave alone
 * keeps its value, odd or not.
 */
#include "libdrellmobile/media/videocommon.h"

#include <cmath>

#include "yuv/fourcc.h"

namespace corvid {

uint32_t CanonicalFourCC(uint32_t fourcc) { return yuv::ResolveFourccAlias(fourcc); }

int FourCCBitsPerPixel(uint32_t f) {
  using namespace yuv;
  switch (f) {
    case kFourccI420: case kFourccYU12: case kFourccYV12: case kFourccNV12: case kFourccNV21: case kFourccI411:
    case kFourccM420: case kFourccQ420:
      return 12;
    case kFourccI422: case kFourccYV16: case kFourccYUY2: case kFourccUYVY: case kFourccRGBP: case kFourccRGBO:
    case kFourccR444:
      return 16;
    case kFourccV210:
      return 22;
    case kFourccI444: case kFourccYV24: case kFourcc24BG: case kFourccRAW:
      return 24;
    case kFourccARGB: case kFourccBGRA: case kFourccABGR:
      return 32;
    // Compressed data has no fixed size per pixel; Validate takes the 0 as its cue to use a
    // different minimum.
    case kFourccMJPG: case kFourccH264:
      return 0;
    default:
      return 8;
  }
}

void ComputeScale(int w, int h, int* scaled_width, int* scaled_height) {
  constexpr int kMaxWidth = 4096;
  constexpr int kMaxHeight = 3072;
  constexpr int kMaxPixels = 5184000;
  if (w > kMaxWidth) {
    h = static_cast<int>(static_cast<int64_t>(h) * kMaxWidth / w) & ~1;
    w = kMaxWidth;
  }
  if (h > kMaxHeight) {
    w = static_cast<int>(static_cast<int64_t>(w) * kMaxHeight / h) & ~3;
    h = kMaxHeight;
  }
  // The area is checked last, on sides already within their limits. 4096 x 3072 passes both side
  // limits but not this one: the width becomes sqrt(4096 * 5184000 / 3072) = 2629, rounded to
  // 2628, and the height 5184000 / 2628 = 1972.
  if (static_cast<int64_t>(w) * h > kMaxPixels) {
    w = static_cast<int>(std::sqrt(static_cast<float>(w) * 5184000.0f / static_cast<float>(h))) & ~3;
    h = (kMaxPixels / w) & ~1;
  }
  *scaled_width = w;
  *scaled_height = h;
}

void ComputeCrop(int cw, int ch, int fw, int fh, int pw, int ph, int rotation, int* cropped_width,
                 int* cropped_height) {
  constexpr float kK = 1.3433332f;
  const bool rotated = rotation == 90 || rotation == 270;
  // A zero pixel aspect counts as 1, which keeps the divisions below defined.
  const int pw1 = pw != 0 ? pw : 1;
  const int ph1 = ph != 0 ? ph : 1;
  float frame_aspect = static_cast<float>(fw * pw1) / static_cast<float>(fh * ph1);
  const float crop_aspect = static_cast<float>(cw) / static_cast<float>(ch != 0 ? ch : 1);
  int a = fw, b = fh;
  if (rotated) {
    a = fh;
    b = fw;
    frame_aspect = 1.0f / frame_aspect;
  }
  // At most one side is cut, and only for a moderate mismatch. An unrotated 640x480 frame with
  // square pixels, wanted as 1280x720, has aspect 1.333 against 1.778; that is below 1.333 *
  // 1.3433 = 1.791, so the height is cut to 640 / 1.778 = 360. Equal or too distant aspects leave
  // the frame whole.
  if (crop_aspect < frame_aspect && frame_aspect < crop_aspect * kK) {
    a = static_cast<int>(static_cast<float>(ph1) * (crop_aspect * static_cast<float>(fh)) / static_cast<float>(pw1) + 0.5f) & ~3;
  } else if (crop_aspect > frame_aspect && crop_aspect < frame_aspect * kK) {
    b = static_cast<int>(static_cast<float>(fw * pw1) / (crop_aspect * static_cast<float>(ph1)) + 0.5f) & ~1;
  }
  if (rotated) {
    *cropped_width = b;
    *cropped_height = a;
  } else {
    *cropped_width = a;
    *cropped_height = b;
  }
}

}  // namespace corvid
