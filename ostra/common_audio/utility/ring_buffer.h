// A queue of fixed-size elements with a movable read position. Reads hand out
// a pointer into the storage when the elements lie in one piece. Not locked:
// one owner uses it from one thread at a time.
#pragma once

#include <cstddef>

typedef struct OstraRingBuffer RingBuffer;

// Null when either count is 0 or memory fails; call OstraRingBuffer_Init next.
RingBuffer* OstraRingBuffer_Create(size_t element_count, size_t element_size);
int OstraRingBuffer_Init(RingBuffer* handle);
void OstraRingBuffer_Free(RingBuffer* handle);

// Returns the number of elements read: min(element_count, readable). When
// data_ptr is given and the elements are contiguous it points into the
// storage and nothing is copied; otherwise they are copied into data and
// data_ptr (when given) points at data.
size_t OstraRingBuffer_Read(RingBuffer* handle, void** data_ptr, void* data, size_t element_count);
// Returns the number of elements written: min(element_count, writable).
size_t OstraRingBuffer_Write(RingBuffer* handle, const void* data, size_t element_count);
// Moves the read position by element_count (negative moves back), clamped to
// what can be read or re-read; returns the applied move.
int OstraRingBuffer_MoveReadPtr(RingBuffer* handle, int element_count);
size_t OstraRingBuffer_AvailableRead(const RingBuffer* handle);
size_t OstraRingBuffer_AvailableWrite(const RingBuffer* handle);
