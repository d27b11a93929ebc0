/*
 * Output, scaling and checking of I420 pictures, done through the virtual plane getters so that it
 * serves different concrete frames. The stretch calls meet in one place: Stretch creates an empty
 * frame and fills it through StretchToFrame, which like StretchToBuffer hands its destination
 * planes to StretchToPlanes, where the crop and the resampling happen. Validate stands apart: it
 * needs no frame and judges a raw sample by its code, dimensions and byte count.
 */
#include "libdrellmobile/media/videoframe.h"

#include <cstdlib>
#include <memory>

#include "libdrellmobile/media/videocommon.h"
#include "yuv/planes.h"
#include "yuv/scale.h"

namespace corvid {

drell_base::StreamResult VideoFrame::Write(drell_base::StreamInterface* stream, int* error) {
  if (GetYPlane() == nullptr || GetUPlane() == nullptr || GetVPlane() == nullptr) return drell_base::SR_SUCCESS;
  const size_t width = GetWidth();
  const size_t height = GetHeight();
  const struct {
    const uint8_t* plane;
    int32_t pitch;
    size_t width, rows;
  } planes[3] = {{GetYPlane(), GetYPitch(), width, height},
                 {GetUPlane(), GetUPitch(), (width + 1) / 2, (height + 1) / 2},
                 {GetVPlane(), GetVPitch(), (width + 1) / 2, (height + 1) / 2}};
  for (const auto& p : planes) {
    const uint8_t* row = p.plane;
    // Steps by the pitch but writes only the visible width, which keeps row padding out of the
    // stream. A failure part way leaves the earlier rows written.
    for (size_t r = 0; r < p.rows; ++r, row += p.pitch) {
      const drell_base::StreamResult result = stream->WriteAll(row, p.width, nullptr, error);
      if (result != drell_base::SR_SUCCESS) return result;
    }
  }
  return drell_base::SR_SUCCESS;
}

void VideoFrame::StretchToPlanes(uint8_t* y, uint8_t* u, uint8_t* v, int32_t pitch_y, int32_t pitch_u,
                                 int32_t pitch_v, size_t width, size_t height, bool interpolate, bool crop) const {
  if (GetYPlane() == nullptr || GetUPlane() == nullptr || GetVPlane() == nullptr) return;
  const uint8_t* src_y = GetYPlane();
  const uint8_t* src_u = GetUPlane();
  const uint8_t* src_v = GetVPlane();
  int64_t sw = static_cast<int64_t>(GetWidth());
  int64_t sh = static_cast<int64_t>(GetHeight());
  const int64_t w = static_cast<int64_t>(width);
  const int64_t h = static_cast<int64_t>(height);
  if (crop && w > 0 && h > 0) {
    // Compares the aspect ratios by cross-multiplying in 64 bits, which avoids rounding and int
    // overflow. Here the source is too wide: 640x480 into 480x480 keeps 480 columns and skips 80
    // luma and 40 chroma columns on the left.
    if (w * sh < h * sw) {
      const int64_t cut_width = (w * sh / h) & ~int64_t{1};
      const int64_t m = sw - cut_width;
      // The luma offset is forced even so that it is exactly twice the chroma offset; otherwise
      // colour would shift against brightness.
      src_y += (m / 2) & ~int64_t{1};
      src_u += m / 4;
      src_v += m / 4;
      sw = cut_width;
    } else if (h * sw < w * sh) {
      const int64_t cut_height = h * sw / w;
      // Counted in chroma rows, each covering two luma rows. For 640x480 into 1280x720 the cut
      // height is 360 and k is 30, so 60 luma rows and 30 chroma rows are skipped at the top.
      const int64_t k = (sh - cut_height) / 4;
      src_y += 2 * k * GetYPitch();
      src_u += k * GetUPitch();
      src_v += k * GetVPitch();
      sh = cut_height;
    }
  }
  yuv::ResampleI420Planes(src_y, src_u, src_v, GetYPitch(), GetUPitch(), GetVPitch(), static_cast<int>(sw),
                          static_cast<int>(sh), y, u, v, pitch_y, pitch_u, pitch_v, static_cast<int>(w),
                          static_cast<int>(h), interpolate ? 1 : 0);
}

size_t VideoFrame::StretchToBuffer(size_t width, size_t height, uint8_t* buffer, size_t size, bool interpolate,
                                   bool crop) const {
  if (buffer == nullptr) return 0;
  const size_t half_width = (width + 1) / 2;
  // Planes are packed without padding: 5x3 needs 15 + 2 * 2 * 3 = 27 bytes. The figure is returned
  // even if the buffer is too small, so a caller must compare it with its size to know whether
  // anything was written.
  const size_t needed = width * height + ((height + 1) / 2) * 2 * half_width;
  if (size >= needed) {
    uint8_t* u = buffer + width * height;
    uint8_t* v = u + half_width * ((height + 1) / 2);
    StretchToPlanes(buffer, u, v, static_cast<int32_t>(width), static_cast<int32_t>(half_width),
                    static_cast<int32_t>(half_width), width, height, interpolate, crop);
  }
  return needed;
}

void VideoFrame::StretchToFrame(VideoFrame* target, bool interpolate, bool crop) const {
  if (target == nullptr) return;
  // The target's own dimensions decide the scale; its times are then taken from this frame.
  StretchToPlanes(target->GetYPlane(), target->GetUPlane(), target->GetVPlane(), target->GetYPitch(),
                  target->GetUPitch(), target->GetVPitch(), target->GetWidth(), target->GetHeight(), interpolate, crop);
  target->SetElapsedTime(GetElapsedTime());
  target->SetTimeStamp(GetTimeStamp());
}

VideoFrame* VideoFrame::Stretch(size_t width, size_t height, bool interpolate, bool crop) const {
  VideoFrame* frame = CreateEmptyFrame(static_cast<int>(width), static_cast<int>(height), GetPixelWidth(),
                                       GetPixelHeight(), GetElapsedTime(), GetTimeStamp());
  if (frame != nullptr) StretchToFrame(frame, interpolate, crop);
  return frame;
}

bool VideoFrame::SetToBlack() {
  return yuv::FillI420Rectangle(GetYPlane(), GetYPitch(), GetUPlane(), GetUPitch(), GetVPlane(), GetVPitch(), 0, 0,
                                static_cast<int>(GetWidth()), static_cast<int>(GetHeight()), 16, 128, 128) == 0;
}

bool VideoFrame::Validate(uint32_t fourcc, int width, int height, const uint8_t* sample, size_t sample_size) {
  constexpr int kMaxDimension = 16384;
  // A negative height is accepted by its magnitude; widening before taking it keeps the smallest
  // int from overflowing.
  const int64_t abs_height = std::llabs(static_cast<int64_t>(height));
  if (width < 1 || width > kMaxDimension || abs_height < 1 || abs_height > kMaxDimension) return false;
  const int bits = FourCCBitsPerPixel(CanonicalFourCC(fourcc));
  const int64_t w = width;
  // Compressed samples need at least 4 bits per 16x16 block, so 600 bytes for 640x480. Others need
  // whole bytes per row: I420 at 640x480 takes 480 * 960 = 460800.
  const int64_t expected = bits == 0 ? ((abs_height + 15) / 16) * ((w + 15) / 16) * 4 / 8
                                     : abs_height * ((w * bits + 7) / 8);
  // The upper bound on the sample also rules out some sizes allowed above: 16384x16384 at 32 bits
  // needs 1,073,741,824 bytes and therefore fails.
  return sample != nullptr && static_cast<int64_t>(sample_size) >= expected && sample_size <= 1000000000u;
}

}  // namespace corvid
