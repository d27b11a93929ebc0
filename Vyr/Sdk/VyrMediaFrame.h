// The head every SDK media frame starts with: its allocator, how it holds
// its data (a buffer of its own, filled by copying, or a pointer to an
// object of the caller's), its media format key and its size in bytes.
//
// A plain value for one holder's thread; a frame that owns its buffer
// releases it on destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vyr/Sdk/VyrAllocator.h"
#include "Vyr/Sdk/VyrDataBuffer.h"

enum VyrMediaFrameStorage : uint32_t {
  VYR_MEDIA_FRAME_OWNED = 0,   // a buffer of the frame's size, a copy of the bytes given
  VYR_MEDIA_FRAME_OBJECT = 1,  // the caller's object, not owned
};

struct VyrMediaFrame {
  VyrAllocator* allocator = nullptr;
  uint32_t storage = VYR_MEDIA_FRAME_OBJECT;
  uint32_t format = 0;
  size_t size = 0;
  VyrDataBuffer* buffer = nullptr;  // owned storage only
  const void* object = nullptr;     // object storage only
};

// Owned storage copies `size` bytes of `data` (none when `size` is 0);
// object storage keeps `data`. False, with the frame left empty, when the
// buffer cannot be made or the storage kind is unknown.
bool VyrMediaFrameConstruct(VyrMediaFrame* frame, uint32_t storage, uint32_t format, const void* data, size_t size,
                            VyrAllocator* allocator);
void VyrMediaFrameDestruct(VyrMediaFrame* frame);
// The object, or the start of the owned buffer (null when the size is 0).
const void* VyrMediaFrameGetData(const VyrMediaFrame* frame);
