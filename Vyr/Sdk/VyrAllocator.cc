#include "Vyr/Sdk/VyrAllocator.h"

#include <cstdlib>

namespace {

class DefaultAllocator : public VyrAllocator {
 public:
  void* Allocate(size_t size) override { return std::malloc(size == 0 ? 1 : size); }
  void Free(void* pointer, size_t) override { std::free(pointer); }
};

}  // namespace

VyrAllocator* VyrAllocatorGetDefault() {
  static DefaultAllocator allocator;
  return &allocator;
}

void* VyrAllocate(VyrAllocator* allocator, size_t size) {
  return (allocator ? allocator : VyrAllocatorGetDefault())->Allocate(size);
}

void VyrFree(VyrAllocator* allocator, void* pointer, size_t size) {
  if (pointer == nullptr) return;
  (allocator ? allocator : VyrAllocatorGetDefault())->Free(pointer, size);
}
