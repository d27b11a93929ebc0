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

// Reads up to element_count elements and returns how many. With data_ptr, a
// run that does not wrap is handed out in place (*data_ptr into the storage,
// no copy); a wrapping run, or any read without data_ptr, is copied to data
// (and *data_ptr, if asked for, then points at data).
size_t OstraRingBuffer_Read(RingBuffer* handle, void** data_ptr, void* data, size_t element_count);
// Returns the number of elements written: min(element_count, writable).
size_t OstraRingBuffer_Write(RingBuffer* handle, const void* data, size_t element_count);
// Moves the read position by element_count (negative moves back), clamped to
// what can be read or re-read; returns the applied move.
int OstraRingBuffer_MoveReadPtr(RingBuffer* handle, int element_count);
size_t OstraRingBuffer_AvailableRead(const RingBuffer* handle);
size_t OstraRingBuffer_AvailableWrite(const RingBuffer* handle);
