// Reference-counted byte buffers and the views through which the SDK passes
// parts of them around without copying (a received packet's payload, an
// element of its header extension), with a bit writer and a buffer writer.
//
// The count is atomic: a buffer may be retained and released on any thread
// and the last release frees it. Its bytes are written only by the one holder
// that made it, before it shares it; writers are used by one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Vyr/Sdk/VyrAllocator.h"

struct VyrDataBuffer {
  std::atomic<int32_t> references{1};
  VyrAllocator* allocator = nullptr;
  size_t capacity = 0;
  uint8_t* data = nullptr;
};

// A buffer of `capacity` bytes (zeroed) with one reference; null on exhaustion.
VyrDataBuffer* VyrDataBufferCreate(size_t capacity, VyrAllocator* allocator);
VyrDataBuffer* VyrDataBufferCreateCopy(const uint8_t* data, size_t size, VyrAllocator* allocator);
void VyrDataBufferRetain(VyrDataBuffer* buffer);
// Null is fine.
void VyrDataBufferRelease(VyrDataBuffer* buffer);
int32_t VyrDataBufferGetReferenceCount(const VyrDataBuffer* buffer);

// A counted view: holds one reference on its buffer while it is constructed.
struct VyrDataView {
  VyrDataBuffer* buffer = nullptr;
  size_t start = 0;
  size_t length = 0;
  uint8_t bitPosition = 0;  // first valid bit of the first byte, 0 = its top bit
};

// False (and an empty view) when the range is not inside the buffer.
bool VyrDataViewConstruct(VyrDataView* view, VyrDataBuffer* buffer, size_t start, size_t length);
// A view of a part of another view, sharing its buffer.
bool VyrDataViewConstructSub(VyrDataView* view, const VyrDataView& of, size_t offset, size_t length);
bool VyrDataViewConstructCopy(VyrDataView* view, const VyrDataView& other);
void VyrDataViewDestruct(VyrDataView* view);
const uint8_t* VyrDataViewGetData(const VyrDataView& view);

// Appends bytes to a buffer it owns, growing it (by doubling) as needed.
struct VyrBufferWriter {
  VyrDataBuffer* buffer = nullptr;
  size_t size = 0;
  VyrAllocator* allocator = nullptr;
};

bool VyrBufferWriterConstruct(VyrBufferWriter* writer, size_t initialCapacity, VyrAllocator* allocator);
void VyrBufferWriterDestruct(VyrBufferWriter* writer);
// False when the buffer cannot grow; what was written before stays.
bool VyrBufferWriterWrite(VyrBufferWriter* writer, const uint8_t* data, size_t size);
bool VyrBufferWriterWriteU8(VyrBufferWriter* writer, uint8_t value);
bool VyrBufferWriterWriteU16(VyrBufferWriter* writer, uint16_t value);
bool VyrBufferWriterWriteU32(VyrBufferWriter* writer, uint32_t value);
// Hands the buffer (with its reference) to the caller and leaves the writer empty.
VyrDataBuffer* VyrBufferWriterTake(VyrBufferWriter* writer, size_t* size);

// Writes fields of 1..32 bits, most significant bit first, into a buffer writer.
struct VyrBitWriter {
  VyrBufferWriter* out = nullptr;
  uint8_t partial = 0;
  uint8_t bits = 0;  // bits held in `partial`
};

void VyrBitWriterConstruct(VyrBitWriter* writer, VyrBufferWriter* out);
bool VyrBitWriterWrite(VyrBitWriter* writer, uint32_t value, unsigned bits);
// Pads the last byte with zero bits.
bool VyrBitWriterFlush(VyrBitWriter* writer);
