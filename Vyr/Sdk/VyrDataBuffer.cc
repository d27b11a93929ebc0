#include "Vyr/Sdk/VyrDataBuffer.h"

#include <cstring>
#include <new>

VyrDataBuffer* VyrDataBufferCreate(size_t capacity, VyrAllocator* allocator) {
  void* record = VyrAllocate(allocator, sizeof(VyrDataBuffer));
  if (record == nullptr) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(VyrAllocate(allocator, capacity));
  if (data == nullptr) {
    VyrFree(allocator, record, sizeof(VyrDataBuffer));
    return nullptr;
  }
  std::memset(data, 0, capacity);
  auto* buffer = new (record) VyrDataBuffer;
  buffer->allocator = allocator;
  buffer->capacity = capacity;
  buffer->data = data;
  return buffer;
}

VyrDataBuffer* VyrDataBufferCreateCopy(const uint8_t* data, size_t size, VyrAllocator* allocator) {
  VyrDataBuffer* buffer = VyrDataBufferCreate(size, allocator);
  if (buffer != nullptr && size > 0) std::memcpy(buffer->data, data, size);
  return buffer;
}

void VyrDataBufferRetain(VyrDataBuffer* buffer) { buffer->references.fetch_add(1, std::memory_order_relaxed); }

void VyrDataBufferRelease(VyrDataBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  VyrAllocator* allocator = buffer->allocator;
  VyrFree(allocator, buffer->data, buffer->capacity);
  buffer->~VyrDataBuffer();
  VyrFree(allocator, buffer, sizeof(VyrDataBuffer));
}

int32_t VyrDataBufferGetReferenceCount(const VyrDataBuffer* buffer) {
  return buffer->references.load(std::memory_order_acquire);
}

bool VyrDataViewConstruct(VyrDataView* view, VyrDataBuffer* buffer, size_t start, size_t length) {
  *view = VyrDataView{};
  if (buffer == nullptr || start > buffer->capacity || length > buffer->capacity - start) return false;
  VyrDataBufferRetain(buffer);
  view->buffer = buffer;
  view->start = start;
  view->length = length;
  return true;
}

bool VyrDataViewConstructSub(VyrDataView* view, const VyrDataView& of, size_t offset, size_t length) {
  if (offset > of.length || length > of.length - offset) {
    *view = VyrDataView{};
    return false;
  }
  return VyrDataViewConstruct(view, of.buffer, of.start + offset, length);
}

bool VyrDataViewConstructCopy(VyrDataView* view, const VyrDataView& other) {
  if (other.buffer == nullptr) {
    *view = other;
    return true;
  }
  if (!VyrDataViewConstruct(view, other.buffer, other.start, other.length)) return false;
  view->bitPosition = other.bitPosition;
  return true;
}

void VyrDataViewDestruct(VyrDataView* view) {
  VyrDataBufferRelease(view->buffer);
  *view = VyrDataView{};
}

const uint8_t* VyrDataViewGetData(const VyrDataView& view) {
  return view.buffer == nullptr ? nullptr : view.buffer->data + view.start;
}

bool VyrBufferWriterConstruct(VyrBufferWriter* writer, size_t initialCapacity, VyrAllocator* allocator) {
  *writer = VyrBufferWriter{};
  writer->allocator = allocator;
  writer->buffer = VyrDataBufferCreate(initialCapacity == 0 ? 1 : initialCapacity, allocator);
  return writer->buffer != nullptr;
}

void VyrBufferWriterDestruct(VyrBufferWriter* writer) {
  VyrDataBufferRelease(writer->buffer);
  *writer = VyrBufferWriter{};
}

bool VyrBufferWriterWrite(VyrBufferWriter* writer, const uint8_t* data, size_t size) {
  if (writer->buffer == nullptr) return false;
  if (size > writer->buffer->capacity - writer->size) {
    size_t capacity = writer->buffer->capacity;
    while (capacity - writer->size < size) capacity *= 2;
    VyrDataBuffer* grown = VyrDataBufferCreate(capacity, writer->allocator);
    if (grown == nullptr) return false;
    std::memcpy(grown->data, writer->buffer->data, writer->size);
    VyrDataBufferRelease(writer->buffer);
    writer->buffer = grown;
  }
  if (size > 0) std::memcpy(writer->buffer->data + writer->size, data, size);
  writer->size += size;
  return true;
}

bool VyrBufferWriterWriteU8(VyrBufferWriter* writer, uint8_t value) { return VyrBufferWriterWrite(writer, &value, 1); }

bool VyrBufferWriterWriteU16(VyrBufferWriter* writer, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return VyrBufferWriterWrite(writer, bytes, sizeof(bytes));
}

bool VyrBufferWriterWriteU32(VyrBufferWriter* writer, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return VyrBufferWriterWrite(writer, bytes, sizeof(bytes));
}

VyrDataBuffer* VyrBufferWriterTake(VyrBufferWriter* writer, size_t* size) {
  VyrDataBuffer* buffer = writer->buffer;
  if (size != nullptr) *size = writer->size;
  *writer = VyrBufferWriter{};
  return buffer;
}

void VyrBitWriterConstruct(VyrBitWriter* writer, VyrBufferWriter* out) { *writer = VyrBitWriter{out, 0, 0}; }

bool VyrBitWriterWrite(VyrBitWriter* writer, uint32_t value, unsigned bits) {
  if (bits == 0 || bits > 32) return false;
  for (unsigned i = bits; i-- > 0;) {
    writer->partial = static_cast<uint8_t>((writer->partial << 1) | ((value >> i) & 1u));
    if (++writer->bits == 8) {
      if (!VyrBufferWriterWriteU8(writer->out, writer->partial)) return false;
      writer->partial = 0;
      writer->bits = 0;
    }
  }
  return true;
}

bool VyrBitWriterFlush(VyrBitWriter* writer) {
  if (writer->bits == 0) return true;
  const uint8_t last = static_cast<uint8_t>(writer->partial << (8 - writer->bits));
  writer->partial = 0;
  writer->bits = 0;
  return VyrBufferWriterWriteU8(writer->out, last);
}
