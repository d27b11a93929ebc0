// A video frame over three plain vectors (I420, optional row padding), for
// the tests of code that takes frames: the frame operations, and the call
// model's video streams.
//
// Used on one thread at a time, like any frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libdrellmobile/media/videoframe.h"

namespace rellix::test {

// Holds its pixels in three vectors that it owns and hands out pointers and pitches into them, so
// a test can fill the planes directly and pass the frame to the code under test. Sizes are fixed
// at construction; the operations that would reinitialise, copy or convert a frame are stubs that
// report failure or zero.
class PlainFrame : public corvid::VideoFrame {
 public:
  // Chroma sizes round up so that odd frames keep their last column and row. With w 5, h 3 and pad
  // 2 the luma pitch is 7 and its plane 21 bytes; the chroma pitch is 3 + 2 = 5 and each chroma
  // plane 5 * 2 = 10 bytes. The bytes start at zero, which is not black, since neutral chroma is
  // 128.
  PlainFrame(int w, int h, int pad = 0)
      : w_(w), h_(h), py_(w + pad), pc_((w + 1) / 2 + pad),
        y_(static_cast<size_t>(py_) * h), u_(static_cast<size_t>(pc_) * ((h + 1) / 2)), v_(u_.size()) {}
  bool InitToBlack(int, int, size_t, size_t, int64_t, int64_t) override { return false; }
  bool Reset(uint32_t, int, int, int, int, uint8_t*, size_t, size_t, size_t, int64_t, int64_t, int) override { return false; }
  size_t GetWidth() const override { return static_cast<size_t>(w_); }
  size_t GetHeight() const override { return static_cast<size_t>(h_); }
  uint8_t* GetYPlane() override { return y_.data(); }
  uint8_t* GetUPlane() override { return u_.data(); }
  uint8_t* GetVPlane() override { return v_.data(); }
  const uint8_t* GetYPlane() const override { return y_.data(); }
  const uint8_t* GetUPlane() const override { return u_.data(); }
  const uint8_t* GetVPlane() const override { return v_.data(); }
  // Larger than the width when there is padding, so the pixel in row r and column c is at r *
  // pitch + c.
  int32_t GetYPitch() const override { return py_; }
  int32_t GetUPitch() const override { return pc_; }
  int32_t GetVPitch() const override { return pc_; }
  size_t GetPixelWidth() const override { return 1; }
  size_t GetPixelHeight() const override { return 1; }
  int64_t GetElapsedTime() const override { return elapsed_; }
  int64_t GetTimeStamp() const override { return stamp_; }
  void SetElapsedTime(int64_t t) override { elapsed_ = t; }
  void SetTimeStamp(int64_t t) override { stamp_ = t; }
  int GetRotation() const override { return 0; }
  // Code under test that copies its frame gets null here.
  VideoFrame* Copy() const override { return nullptr; }
  // True without any work, because the planes belong to this frame alone.
  bool MakeExclusive() override { return true; }
  size_t CopyToBuffer(uint8_t*, size_t) const override { return 0; }
  size_t ConvertToRgbBuffer(uint32_t, uint8_t*, size_t, int) const override { return 0; }
  // The new frame has no row padding, even if this one has, and nothing here keeps the pointer, so
  // the caller must delete it.
  VideoFrame* CreateEmptyFrame(int w, int h, size_t, size_t, int64_t e, int64_t t) const override {
    auto* f = new PlainFrame(w, h);
    f->elapsed_ = e;
    f->stamp_ = t;
    return f;
  }
  std::vector<uint8_t>& y() { return y_; }
  std::vector<uint8_t>& u() { return u_; }
  std::vector<uint8_t>& v() { return v_; }

 private:
  // Members are initialised in this order: the pitches must come before the vectors sized from
  // them, and u_ before v_, which takes its size.
  int w_, h_, py_, pc_;
  std::vector<uint8_t> y_, u_, v_;
  int64_t elapsed_ = 0, stamp_ = 0;
};

}  // namespace rellix::test
