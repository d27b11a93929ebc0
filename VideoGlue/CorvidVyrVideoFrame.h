// The call stack's one concrete video frame: an I420 picture held in an SDK
// YUV 4:2:0 image, so that the encoders take it and the renderers show a
// decoded picture without a copy. Copies share the pixels; a holder writes
// only after MakeExclusive.
//
// Used by one thread at a time (the capture thread while it is filled, then
// whoever it is handed to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Vyr/Sdk/VyrYuvImage.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/media/videoframe.h"

namespace corvid {

class CorvidVyrVideoFrame : public VideoFrame {
 public:
  CorvidVyrVideoFrame() = default;
  ~CorvidVyrVideoFrame() override;

  bool InitToBlack(int width, int height, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                   int64_t time_stamp) override;
  // Converts a sample into the frame, the crop centred and rotated.
  bool Init(uint32_t fourcc, int width, int height, int crop_width, int crop_height, const uint8_t* sample,
            size_t sample_size, size_t pixel_width, size_t pixel_height, int64_t elapsed_time, int64_t time_stamp,
            int rotation);
  bool Reset(uint32_t fourcc, int width, int height, int dst_width, int dst_height, uint8_t* sample,
             size_t sample_size, size_t pixel_width, size_t pixel_height, int64_t elapsed_time, int64_t time_stamp,
             int rotation) override {
    return Init(fourcc, width, height, dst_width, dst_height, sample, sample_size, pixel_width, pixel_height,
                elapsed_time, time_stamp, rotation);
  }
  // Validates the captured buffer first; a rotation other than 90, 180 or
  // 270 counts as none.
  bool InitFromCapturedFrame(const CapturedFrame* frame, int crop_width, int crop_height);

  size_t GetWidth() const override;
  size_t GetHeight() const override;
  // The writable forms hand out the same pixels: a frame whose image is
  // shared must be made exclusive before it is written.
  uint8_t* GetYPlane() override { return Plane(VYR_YUV_PLANE_Y); }
  uint8_t* GetUPlane() override { return Plane(VYR_YUV_PLANE_U); }
  uint8_t* GetVPlane() override { return Plane(VYR_YUV_PLANE_V); }
  const uint8_t* GetYPlane() const override { return Plane(VYR_YUV_PLANE_Y); }
  const uint8_t* GetUPlane() const override { return Plane(VYR_YUV_PLANE_U); }
  const uint8_t* GetVPlane() const override { return Plane(VYR_YUV_PLANE_V); }
  int32_t GetYPitch() const override { return Pitch(VYR_YUV_PLANE_Y); }
  int32_t GetUPitch() const override { return Pitch(VYR_YUV_PLANE_U); }
  int32_t GetVPitch() const override { return Pitch(VYR_YUV_PLANE_V); }
  size_t GetPixelWidth() const override { return pixel_width_; }
  size_t GetPixelHeight() const override { return pixel_height_; }
  int64_t GetElapsedTime() const override { return elapsed_time_; }
  int64_t GetTimeStamp() const override { return time_stamp_; }
  void SetElapsedTime(int64_t elapsed_time) override { elapsed_time_ = elapsed_time; }
  void SetTimeStamp(int64_t time_stamp) override { time_stamp_ = time_stamp; }
  int GetRotation() const override { return rotation_; }
  VideoFrame* Copy() const override;
  bool MakeExclusive() override;
  size_t CopyToBuffer(uint8_t* buffer, size_t size) const override;
  size_t ConvertToRgbBuffer(uint32_t to_fourcc, uint8_t* buffer, size_t size, int stride_rgb) const override;
  VideoFrame* CreateEmptyFrame(int width, int height, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
                               int64_t time_stamp) const override;

  // Adopts an image (one more share of its pixels) with these attributes and
  // rotation 0; Detach gives the share back to the caller.
  void Attach(const VyrYuvImage& image, size_t pixel_width, size_t pixel_height, int64_t elapsed_time,
              int64_t time_stamp);
  std::unique_ptr<VyrYuvImage> Detach();
  const VyrYuvImage* image() const { return image_.get(); }

 private:
  uint8_t* Plane(VyrYuvPlane plane) const;
  int32_t Pitch(VyrYuvPlane plane) const { return image_ ? image_->pitch[plane] : 0; }
  // Keeps the held image when it has this size, else makes a new one.
  bool EnsureImage(int width, int height);
  void ReleaseImage();

  std::unique_ptr<VyrYuvImage> image_;
  size_t pixel_width_ = 1;
  size_t pixel_height_ = 1;
  int64_t elapsed_time_ = 0;
  int64_t time_stamp_ = 0;
  int rotation_ = 0;
};

}  // namespace corvid
