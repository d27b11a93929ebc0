// What a video channel draws decoded frames into: told the size first, then
// handed each frame. The frame stays the caller's; a renderer that keeps it
// copies it.
//
// Called on the video engine's rendering thread.
#pragma once

namespace corvid {

class VideoFrame;

class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // `reserved` is always 0.
  virtual bool SetSize(int width, int height, int reserved) = 0;
  virtual bool RenderFrame(const VideoFrame* frame) = 0;
};

}  // namespace corvid
