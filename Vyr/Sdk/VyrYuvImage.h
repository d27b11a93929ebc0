// A YUV 4:2:0 image (three planes, each with its pitch) in a shared data
// buffer. Copying an image shares its pixels; a holder that wants to write
// asks for them with VyrYuvImageMakeWritable, which copies the planes first
// when anyone else still shares them. Nothing copies behind the caller's back.
//
// One holder per thread: two threads may hold images sharing one buffer,
// each writes only after making its own writable.
#pragma once

#include <cstdint>

#include "Vyr/Sdk/VyrDataBuffer.h"

enum VyrYuvPlane { VYR_YUV_PLANE_Y = 0, VYR_YUV_PLANE_U = 1, VYR_YUV_PLANE_V = 2, VYR_YUV_PLANE_COUNT = 3 };

struct VyrYuvImage {
  VyrDataBuffer* buffer = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch[VYR_YUV_PLANE_COUNT] = {0, 0, 0};
  size_t offset[VYR_YUV_PLANE_COUNT] = {0, 0, 0};
};

// Black (Y 16, U and V 128), pitches the plane widths; false for a size
// below 1 or too large, or when memory fails.
bool VyrYuvImageConstruct(VyrYuvImage* image, int32_t width, int32_t height, VyrAllocator* allocator);
// Shares the other image's pixels (one more reference).
void VyrYuvImageConstructShared(VyrYuvImage* image, const VyrYuvImage& other);
// A copy with pixels of its own.
bool VyrYuvImageConstructCopy(VyrYuvImage* image, const VyrYuvImage& other);
// A copy at a size no smaller in either side, the picture's last column and
// row repeated into the margin (for a codec that takes only some sizes);
// false when the size is smaller or memory fails.
bool VyrYuvImageConstructPadded(VyrYuvImage* image, const VyrYuvImage& other, int32_t width, int32_t height);
// Imports an I420 picture given as three planes with strides.
bool VyrYuvImageConstructFromI420(VyrYuvImage* image, const uint8_t* y, int32_t yStride, const uint8_t* u,
                                  int32_t uStride, const uint8_t* v, int32_t vStride, int32_t width, int32_t height,
                                  VyrAllocator* allocator);
// Converts a captured sample of another layout (a four-character code the
// frame library reads: YUY2, NV12, ARGB, ...) into a new image.
bool VyrYuvImageConstructFromSample(VyrYuvImage* image, const uint8_t* sample, size_t size, int32_t width,
                                    int32_t height, uint32_t fourcc, VyrAllocator* allocator);
void VyrYuvImageDestruct(VyrYuvImage* image);

bool VyrYuvImageIsShared(const VyrYuvImage& image);
// Gives the image pixels no one else shares (copying them when shared);
// false when the copy fails, the image then unchanged.
bool VyrYuvImageMakeWritable(VyrYuvImage* image);
const uint8_t* VyrYuvImageGetPlane(const VyrYuvImage& image, VyrYuvPlane plane);
// Null unless the image is writable (not shared).
uint8_t* VyrYuvImageGetWritablePlane(VyrYuvImage* image, VyrYuvPlane plane);
int32_t VyrYuvImageGetPlaneWidth(const VyrYuvImage& image, VyrYuvPlane plane);
int32_t VyrYuvImageGetPlaneHeight(const VyrYuvImage& image, VyrYuvPlane plane);
