/*
 * Keeps a fixed number of equal-sized elements in a circular store, written at one position and
 * read at another. Both positions stay inside the storage, and a lap flag settles how many
 * elements lie between them, so every slot can be filled. Writes advance the write position, while
 * reads copy or lend out data and then advance the read position through the same routine that
 * also serves skips and rewinds. Nothing here takes a lock, so calls on one buffer must not
 * overlap.
 */
#include "ostra/common_audio/utility/ring_buffer.h"

#include <cstdlib>
#include <cstring>

// Equal positions are ambiguous without this flag: with kSameWrap the buffer is empty, with
// kDifferentWrap it is full.
enum Wrap { kSameWrap = 0, kDifferentWrap = 1 };

// Positions and counts are in elements, and byte offsets come from multiplying by element_size.
// The struct owns data.
struct OstraRingBuffer {
  size_t read_pos;
  size_t write_pos;
  size_t element_count;
  size_t element_size;
  Wrap rw_wrap;
  char* data;
};

namespace {

// The readable elements from the read position: a first piece up to the end of
// the storage and a second from its start.
size_t GetBufferReadRegions(RingBuffer* buf, size_t element_count, void** data_ptr_1, size_t* data_ptr_bytes_1,
                            void** data_ptr_2, size_t* data_ptr_bytes_2) {
  const size_t readable = OstraRingBuffer_AvailableRead(buf);
  const size_t read = readable < element_count ? readable : element_count;
  const size_t margin = buf->element_count - buf->read_pos;
  if (read > margin) {
    *data_ptr_1 = buf->data + buf->read_pos * buf->element_size;
    *data_ptr_bytes_1 = margin * buf->element_size;
    *data_ptr_2 = buf->data;
    *data_ptr_bytes_2 = (read - margin) * buf->element_size;
  } else {
    *data_ptr_1 = buf->data + buf->read_pos * buf->element_size;
    *data_ptr_bytes_1 = read * buf->element_size;
    *data_ptr_2 = nullptr;
    *data_ptr_bytes_2 = 0;
  }
  return read;
}

}  // namespace

RingBuffer* OstraRingBuffer_Create(size_t element_count, size_t element_size) {
  if (element_count == 0 || element_size == 0) return nullptr;
  auto* self = static_cast<RingBuffer*>(std::malloc(sizeof(RingBuffer)));
  if (self == nullptr) return nullptr;
  self->data = static_cast<char*>(std::malloc(element_count * element_size));
  if (self->data == nullptr) {
    std::free(self);
    return nullptr;
  }
  self->element_count = element_count;
  self->element_size = element_size;
  self->read_pos = self->write_pos = 0;
  self->rw_wrap = kSameWrap;
  return self;
}

// Empties the buffer and zeroes the storage, which Create leaves uninitialised. A rewind straight
// after this therefore exposes zeros.
int OstraRingBuffer_Init(RingBuffer* self) {
  if (self == nullptr) return -1;
  self->read_pos = 0;
  self->write_pos = 0;
  self->rw_wrap = kSameWrap;
  std::memset(self->data, 0, self->element_count * self->element_size);
  return 0;
}

void OstraRingBuffer_Free(RingBuffer* self) {
  if (self == nullptr) return;
  std::free(self->data);
  std::free(self);
}

// Returns the number of elements read, which may be fewer than asked for. data is required even
// when data_ptr is given, because a wrapped read has to be joined there.
size_t OstraRingBuffer_Read(RingBuffer* self, void** data_ptr, void* data, size_t element_count) {
  if (self == nullptr || data == nullptr) return 0;
  void* buf_ptr_1 = nullptr;
  void* buf_ptr_2 = nullptr;
  size_t bytes_1 = 0, bytes_2 = 0;
  const size_t read = GetBufferReadRegions(self, element_count, &buf_ptr_1, &bytes_1, &buf_ptr_2, &bytes_2);
  if (bytes_2 > 0) {
    // Two pieces always go to the caller's buffer.
    std::memcpy(data, buf_ptr_1, bytes_1);
    std::memcpy(static_cast<char*>(data) + bytes_1, buf_ptr_2, bytes_2);
    buf_ptr_1 = data;
  } else if (data_ptr == nullptr) {
    std::memcpy(data, buf_ptr_1, bytes_1);
  }
  // An unwrapped read hands out a pointer into the storage and leaves data untouched. The elements
  // count as free once the position moves, so a later write can overwrite what the pointer shows.
  if (data_ptr != nullptr) *data_ptr = read == 0 ? data : buf_ptr_1;
  OstraRingBuffer_MoveReadPtr(self, static_cast<int>(read));
  return read;
}

size_t OstraRingBuffer_Write(RingBuffer* self, const void* data, size_t element_count) {
  if (self == nullptr || data == nullptr) return 0;
  const size_t free_elements = OstraRingBuffer_AvailableWrite(self);
  const size_t write = free_elements < element_count ? free_elements : element_count;
  size_t n = write;
  const size_t margin = self->element_count - self->write_pos;
  // With 8 slots, read_pos 4 and write_pos 6, writing 5 elements puts 2 at the end and 3 at the
  // start, leaving write_pos at 3 and 7 readable.
  if (write > margin) {
    std::memcpy(self->data + self->write_pos * self->element_size, data, margin * self->element_size);
    self->write_pos = 0;
    n -= margin;
    self->rw_wrap = kDifferentWrap;
  }
  std::memcpy(self->data + self->write_pos * self->element_size,
              static_cast<const char*>(data) + (write - n) * self->element_size, n * self->element_size);
  self->write_pos += n;
  if (self->write_pos == self->element_count) {
    // Keep the position inside the storage; the lap flag records the wrap.
    self->write_pos = 0;
    self->rw_wrap = kDifferentWrap;
  }
  return write;
}

// A negative count rewinds, making earlier slots readable again. The move is clamped to what is
// readable or free, and the return value is the distance actually moved.
int OstraRingBuffer_MoveReadPtr(RingBuffer* self, int element_count) {
  if (self == nullptr) return 0;
  // Signed values are needed here, since negating an unsigned count would give a huge positive
  // limit.
  const long free_elements = static_cast<long>(OstraRingBuffer_AvailableWrite(self));
  const long readable_elements = static_cast<long>(OstraRingBuffer_AvailableRead(self));
  long count = element_count;
  if (count > readable_elements) count = readable_elements;
  if (count < -free_elements) count = -free_elements;
  long read_pos = static_cast<long>(self->read_pos) + count;
  const long size = static_cast<long>(self->element_count);
  // Passing the end puts the reader on the writer's lap again; stepping back below zero does the
  // reverse.
  if (read_pos >= size) {
    read_pos -= size;
    self->rw_wrap = kSameWrap;
  }
  if (read_pos < 0) {
    read_pos += size;
    self->rw_wrap = kDifferentWrap;
  }
  self->read_pos = static_cast<size_t>(read_pos);
  return static_cast<int>(count);
}

size_t OstraRingBuffer_AvailableRead(const RingBuffer* self) {
  if (self == nullptr) return 0;
  if (self->rw_wrap == kSameWrap) return self->write_pos - self->read_pos;
  return self->element_count - self->read_pos + self->write_pos;
}

size_t OstraRingBuffer_AvailableWrite(const RingBuffer* self) {
  if (self == nullptr) return 0;
  return self->element_count - OstraRingBuffer_AvailableRead(self);
}
