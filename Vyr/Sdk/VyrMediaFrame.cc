#include "Vyr/Sdk/VyrMediaFrame.h"

bool VyrMediaFrameConstruct(VyrMediaFrame* frame, uint32_t storage, uint32_t format, const void* data, size_t size,
                            VyrAllocator* allocator) {
  *frame = VyrMediaFrame{};
  if (storage == VYR_MEDIA_FRAME_OWNED) {
    if (size > 0) {
      if (data == nullptr) return false;
      frame->buffer = VyrDataBufferCreateCopy(static_cast<const uint8_t*>(data), size, allocator);
      if (frame->buffer == nullptr) return false;
    }
  } else if (storage == VYR_MEDIA_FRAME_OBJECT) {
    frame->object = data;
  } else {
    return false;
  }
  frame->allocator = allocator;
  frame->storage = storage;
  frame->format = format;
  frame->size = size;
  return true;
}

void VyrMediaFrameDestruct(VyrMediaFrame* frame) {
  if (frame->storage == VYR_MEDIA_FRAME_OWNED) VyrDataBufferRelease(frame->buffer);
  *frame = VyrMediaFrame{};
}

const void* VyrMediaFrameGetData(const VyrMediaFrame* frame) {
  if (frame->storage == VYR_MEDIA_FRAME_OBJECT) return frame->object;
  return frame->size == 0 || frame->buffer == nullptr ? nullptr : frame->buffer->data;
}
