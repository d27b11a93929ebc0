// The abstract video frame of the call model: an I420 picture with pixel
// aspect, times and rotation. The concrete frame of the video engine supplies
// the planes; the operations here (write, stretch, paint black, validate)
// are shared by every frame. A frame is used by one thread at a time: the
// capture thread while it is filled, then whoever it is handed to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libdrellmobile/base/stream.h"

namespace corvid {

class VideoFrame {
 public:
  VideoFrame() = default;
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;
  virtual ~VideoFrame() = default;

  virtual bool InitToBlack(int width, int height, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                           int64_t time_stamp) = 0;
  virtual bool Reset(uint32_t fourcc, int width, int height, int dst_width, int dst_height, uint8_t* sample,
                     size_t sample_size, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                     int64_t time_stamp, int rotation) = 0;
  virtual size_t GetWidth() const = 0;
  virtual size_t GetHeight() const = 0;
  virtual uint8_t* GetYPlane() = 0;
  virtual uint8_t* GetUPlane() = 0;
  virtual uint8_t* GetVPlane() = 0;
  virtual const uint8_t* GetYPlane() const = 0;
  virtual const uint8_t* GetUPlane() const = 0;
  virtual const uint8_t* GetVPlane() const = 0;
  virtual int32_t GetYPitch() const = 0;
  virtual int32_t GetUPitch() const = 0;
  virtual int32_t GetVPitch() const = 0;
  virtual size_t GetPixelWidth() const = 0;
  virtual size_t GetPixelHeight() const = 0;
  virtual int64_t GetElapsedTime() const = 0;
  virtual int64_t GetTimeStamp() const = 0;
  virtual void SetElapsedTime(int64_t elapsed_time) = 0;
  virtual void SetTimeStamp(int64_t time_stamp) = 0;
  virtual int GetRotation() const = 0;
  virtual VideoFrame* Copy() const = 0;
  virtual bool MakeExclusive() = 0;
  virtual size_t CopyToBuffer(uint8_t* buffer, size_t size) const = 0;

  // Y rows of width bytes, then U and V rows of (width + 1) / 2 bytes; a
  // frame missing a plane writes nothing and succeeds.
  virtual drell_base::StreamResult Write(drell_base::StreamInterface* stream, int* error);
  virtual size_t ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size, int stride_rgb) const = 0;
  // Scales (box-filtered when interpolating) into three planes; with crop,
  // the source is cut to the destination's aspect ratio first.
  virtual void StretchToPlanes(uint8_t* y, uint8_t* u, uint8_t* v, int32_t pitch_y, int32_t pitch_u, int32_t pitch_v,
                               size_t width, size_t height, bool interpolate, bool crop) const;
  // The bytes an I420 picture of width x height needs; stretched into the
  // buffer only when it is that large.
  virtual size_t StretchToBuffer(size_t width, size_t height, uint8_t* buffer, size_t size, bool interpolate,
                                 bool crop) const;
  virtual void StretchToFrame(VideoFrame* target, bool interpolate, bool crop) const;
  // A new frame of that size (owned by the caller), or null.
  virtual VideoFrame* Stretch(size_t width, size_t height, bool interpolate, bool crop) const;
  virtual VideoFrame* CreateEmptyFrame(int width, int height, size_t pixel_width, size_t pixel_height,
                                       int64_t elapsed_time, int64_t time_stamp) const = 0;

  // Y 16, U and V 128 over the whole frame.
  bool SetToBlack();

  // Whether a sample of this code and size can hold a width x height picture.
  static bool Validate(uint32_t fourcc, int width, int height, const uint8_t* sample, size_t sample_size);
};

}  // namespace corvid
