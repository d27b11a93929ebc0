// The SDK's allocators: every record is made with the allocator given to its
// constructor and freed with the same one. Allocate answers null when memory
// is exhausted (or, in tests, when an allocator is told to fail), and the
// callers turn that into a failed construction.
//
// The default allocator is thread-safe; an allocator of a test is used as
// that test says.
#pragma once

#include <cstddef>

class VyrAllocator {
 public:
  virtual ~VyrAllocator() = default;
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* pointer, size_t size) = 0;
};

// malloc and free; never null itself.
VyrAllocator* VyrAllocatorGetDefault();
// Null allocator means the default one.
void* VyrAllocate(VyrAllocator* allocator, size_t size);
void VyrFree(VyrAllocator* allocator, void* pointer, size_t size);
