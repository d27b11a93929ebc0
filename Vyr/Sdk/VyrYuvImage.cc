/*
 * Builds 4:2:0 pictures in one reference-counted buffer, with luma first and the two chroma planes
 * behind it. Constructors that need pixels of their own get their layout from Allocate and then
 * fill the planes by copying, padding or converting. Sharing only adds a reference, so a writer
 * first calls VyrYuvImageMakeWritable and then takes its pointer from VyrYuvImageGetWritablePlane,
 * which refuses a shared buffer. Constructors overwrite the target without releasing what it held,
 * so an image in use must be destructed before it is constructed again.
 */
#include "Vyr/Sdk/VyrYuvImage.h"

#include <cstring>

#include "yuv/sample.h"

namespace {

constexpr uint8_t kBlackLuma = 16;
// 128 is the midpoint of a chroma byte, meaning no colour.
constexpr uint8_t kBlackChroma = 128;
// Keeps width × height × 3 / 2 well inside size_t and int arithmetic.
constexpr int32_t kMaxSide = 16384;

// Rounds up so that the last column or row of an odd side still has a chroma sample: 5 gives 3, 4
// gives 2.
int32_t ChromaSide(int32_t side) { return (side + 1) / 2; }

// Leaves the pixels unset; the caller fills them. A 5 × 3 picture has 15 luma bytes and 3 × 2 = 6
// bytes in each chroma plane, so it asks for 27 bytes with offsets 0, 15 and 21. On failure the
// image is left empty.
bool Allocate(VyrYuvImage* image, int32_t width, int32_t height, VyrAllocator* allocator) {
  *image = VyrYuvImage{};
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  const int32_t chromaWidth = ChromaSide(width);
  const int32_t chromaHeight = ChromaSide(height);
  const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chromaSize = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
  VyrDataBuffer* buffer = VyrDataBufferCreate(lumaSize + 2 * chromaSize, allocator);
  if (buffer == nullptr) return false;
  image->buffer = buffer;
  image->width = width;
  image->height = height;
  image->pitch[VYR_YUV_PLANE_Y] = width;
  image->pitch[VYR_YUV_PLANE_U] = image->pitch[VYR_YUV_PLANE_V] = chromaWidth;
  image->offset[VYR_YUV_PLANE_Y] = 0;
  image->offset[VYR_YUV_PLANE_U] = lumaSize;
  image->offset[VYR_YUV_PLANE_V] = lumaSize + chromaSize;
  return true;
}

// Goes row by row because the two pitches may differ; bytes past width in a source row are not
// read.
void CopyPlane(uint8_t* to, int32_t toPitch, const uint8_t* from, int32_t fromPitch, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    // Source strides have no upper limit here, so the row offset is computed in ptrdiff_t: row
    // 16383 at a stride of 200000 is already beyond int32_t.
    std::memcpy(to + static_cast<ptrdiff_t>(row) * toPitch, from + static_cast<ptrdiff_t>(row) * fromPitch,
                static_cast<size_t>(width));
  }
}

// Copies a plane into a larger one, repeating its last column and row.
void PadPlane(uint8_t* to, int32_t toPitch, int32_t toWidth, int32_t toHeight, const uint8_t* from, int32_t fromPitch,
              int32_t width, int32_t height) {
  for (int32_t row = 0; row < toHeight; ++row) {
    uint8_t* out = to + static_cast<ptrdiff_t>(row) * toPitch;
    // Rows below the picture read its last row again, so height must be at least 1.
    const uint8_t* in = from + static_cast<ptrdiff_t>(row < height ? row : height - 1) * fromPitch;
    std::memcpy(out, in, static_cast<size_t>(width));
    // With width 3 and toWidth 5, a row a b c becomes a b c c c. A width of 0 would read before
    // the row, which the caller's size checks rule out.
    std::memset(out + width, in[width - 1], static_cast<size_t>(toWidth - width));
  }
}

}  // namespace

// The image must not be the same object as other, since Allocate empties it before the planes are
// read.
bool VyrYuvImageConstructPadded(VyrYuvImage* image, const VyrYuvImage& other, int32_t width, int32_t height) {
  // Allocate comes last, so its buffer exists only once the other checks have passed and nothing
  // needs releasing on this path.
  if (other.buffer == nullptr || width < other.width || height < other.height || other.width < 1 ||
      other.height < 1 || !Allocate(image, width, height, other.buffer->allocator)) {
    *image = VyrYuvImage{};
    return false;
  }
  for (int p = 0; p < VYR_YUV_PLANE_COUNT; ++p) {
    const auto plane = static_cast<VyrYuvPlane>(p);
    // Chroma is padded by its own rounded sides: 5 × 3 grown to 8 × 4 takes chroma from 3 × 2 to 4
    // × 2.
    PadPlane(image->buffer->data + image->offset[p], image->pitch[p], VyrYuvImageGetPlaneWidth(*image, plane),
             VyrYuvImageGetPlaneHeight(*image, plane), VyrYuvImageGetPlane(other, plane), other.pitch[p],
             VyrYuvImageGetPlaneWidth(other, plane), VyrYuvImageGetPlaneHeight(other, plane));
  }
  return true;
}

bool VyrYuvImageConstruct(VyrYuvImage* image, int32_t width, int32_t height, VyrAllocator* allocator) {
  if (!Allocate(image, width, height, allocator)) return false;
  uint8_t* data = image->buffer->data;
  // The U offset equals the luma size, and rows have no gaps, so one fill covers the whole Y
  // plane.
  std::memset(data, kBlackLuma, image->offset[VYR_YUV_PLANE_U]);
  // V follows U directly, so a single fill to the end of the buffer sets both.
  std::memset(data + image->offset[VYR_YUV_PLANE_U], kBlackChroma,
              image->buffer->capacity - image->offset[VYR_YUV_PLANE_U]);
  return true;
}

void VyrYuvImageConstructShared(VyrYuvImage* image, const VyrYuvImage& other) {
  *image = other;
  // Each sharing image owns one reference and must be destructed separately.
  if (image->buffer != nullptr) VyrDataBufferRetain(image->buffer);
}

bool VyrYuvImageConstructCopy(VyrYuvImage* image, const VyrYuvImage& other) {
  if (other.buffer == nullptr) {
    *image = VyrYuvImage{};
    return false;
  }
  // The copy takes its allocator from the source buffer and gets a fresh layout from Allocate.
  return VyrYuvImageConstructFromI420(image, VyrYuvImageGetPlane(other, VYR_YUV_PLANE_Y),
                                      other.pitch[VYR_YUV_PLANE_Y], VyrYuvImageGetPlane(other, VYR_YUV_PLANE_U),
                                      other.pitch[VYR_YUV_PLANE_U], VyrYuvImageGetPlane(other, VYR_YUV_PLANE_V),
                                      other.pitch[VYR_YUV_PLANE_V], other.width, other.height,
                                      other.buffer->allocator);
}

bool VyrYuvImageConstructFromI420(VyrYuvImage* image, const uint8_t* y, int32_t yStride, const uint8_t* u,
                                  int32_t uStride, const uint8_t* v, int32_t vStride, int32_t width, int32_t height,
                                  VyrAllocator* allocator) {
  // Strides shorter than a row are refused, as rows would overlap; this also excludes negative
  // strides for any valid width.
  if (y == nullptr || u == nullptr || v == nullptr || yStride < width || uStride < ChromaSide(width) ||
      vStride < ChromaSide(width)) {
    *image = VyrYuvImage{};
    return false;
  }
  if (!Allocate(image, width, height, allocator)) return false;
  const uint8_t* from[VYR_YUV_PLANE_COUNT] = {y, u, v};
  const int32_t strides[VYR_YUV_PLANE_COUNT] = {yStride, uStride, vStride};
  for (int p = 0; p < VYR_YUV_PLANE_COUNT; ++p) {
    const auto plane = static_cast<VyrYuvPlane>(p);
    CopyPlane(image->buffer->data + image->offset[p], image->pitch[p], from[p], strides[p],
              VyrYuvImageGetPlaneWidth(*image, plane), VyrYuvImageGetPlaneHeight(*image, plane));
  }
  return true;
}

bool VyrYuvImageConstructFromSample(VyrYuvImage* image, const uint8_t* sample, size_t size, int32_t width,
                                    int32_t height, uint32_t fourcc, VyrAllocator* allocator) {
  if (sample == nullptr || !Allocate(image, width, height, allocator)) {
    *image = VyrYuvImage{};
    return false;
  }
  uint8_t* data = image->buffer->data;
  const int result = yuv::ImportSampleAsI420(
      sample, size, data + image->offset[VYR_YUV_PLANE_Y], image->pitch[VYR_YUV_PLANE_Y],
      data + image->offset[VYR_YUV_PLANE_U], image->pitch[VYR_YUV_PLANE_U], data + image->offset[VYR_YUV_PLANE_V],
      image->pitch[VYR_YUV_PLANE_V], 0, 0, width, height, width, height, 0, fourcc);
  if (result != 0) {
    // The buffer already exists here, so it must be released, which also leaves the caller an
    // empty image.
    VyrYuvImageDestruct(image);
    return false;
  }
  return true;
}

void VyrYuvImageDestruct(VyrYuvImage* image) {
  VyrDataBufferRelease(image->buffer);
  *image = VyrYuvImage{};
}

bool VyrYuvImageIsShared(const VyrYuvImage& image) {
  return image.buffer != nullptr && VyrDataBufferGetReferenceCount(image.buffer) > 1;
}

// An empty image answers false, and a sole holder keeps its buffer, so plane pointers change only
// when a copy was needed.
bool VyrYuvImageMakeWritable(VyrYuvImage* image) {
  if (image->buffer == nullptr) return false;
  if (!VyrYuvImageIsShared(*image)) return true;
  VyrYuvImage own;
  if (!VyrYuvImageConstructCopy(&own, *image)) return false;
  // The old reference is dropped only after the copy has succeeded. The struct assignment that
  // follows hands over the new buffer's single reference without another retain.
  VyrYuvImageDestruct(image);
  *image = own;
  return true;
}

const uint8_t* VyrYuvImageGetPlane(const VyrYuvImage& image, VyrYuvPlane plane) {
  return image.buffer == nullptr ? nullptr : image.buffer->data + image.offset[plane];
}

// Null means either an empty image or a shared one; the pointer should not be written through once
// the image has been shared again.
uint8_t* VyrYuvImageGetWritablePlane(VyrYuvImage* image, VyrYuvPlane plane) {
  if (image->buffer == nullptr || VyrYuvImageIsShared(*image)) return nullptr;
  return image->buffer->data + image->offset[plane];
}

int32_t VyrYuvImageGetPlaneWidth(const VyrYuvImage& image, VyrYuvPlane plane) {
  return plane == VYR_YUV_PLANE_Y ? image.width : ChromaSide(image.width);
}

int32_t VyrYuvImageGetPlaneHeight(const VyrYuvImage& image, VyrYuvPlane plane) {
  return plane == VYR_YUV_PLANE_Y ? image.height : ChromaSide(image.height);
}
