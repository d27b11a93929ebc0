// Whether a frame's planes, as its strides describe them, lie inside its
// buffer. A driver's or a caller's frame is outside input: a stride below a
// row's bytes, or a plane that runs past the buffer, would make every reader
// of the planes read memory the frame does not own.
//
// Threads: a plain function, usable from any thread.
#pragma once

#include "Platform/Camera/CaptureDevice.h"

namespace plat {

// The bytes one row of a plane holds: NV12's luma `width`, its interleaved
// chroma and YUYV's packed row a whole number of two-pixel pairs.
size_t cameraFrameRowBytes(const CameraFrame& frame, int plane);

// True when width and height are positive, the format's planes are all
// given, each stride holds its row, and every row of every plane lies
// within [data, data + size).
bool cameraFrameFitsItsBuffer(const CameraFrame& frame);

}  // namespace plat
