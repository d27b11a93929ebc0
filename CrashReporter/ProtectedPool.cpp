/*
 * Hands out pieces of one anonymous mapping by moving an offset forward, and gives nothing back
 * until the destructor unmaps it all. Protection changes for the whole mapping at once, so
 * allocate, which clears the bytes it returns, needs the pool to be writable.
 */
#include "CrashReporter/ProtectedPool.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kavora_tarnwick {

ProtectedPool::ProtectedPool(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_ = (size + page - 1) / page * page;
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    size_ = 0;
    return;
  }
  base_ = static_cast<char*>(p);
}

ProtectedPool::~ProtectedPool() {
  if (base_) ::munmap(base_, size_);
}

void* ProtectedPool::allocate(size_t size) {
  // A request for 20 bytes takes 32, which keeps the next piece 16-byte aligned in the
  // page-aligned mapping.
  const size_t rounded = (size + 15) & ~size_t{15};
  if (!base_ || rounded > size_ - used_) return nullptr;
  char* p = base_ + used_;
  used_ += rounded;
  std::memset(p, 0, size);
  return p;
}

bool ProtectedPool::makeWritable() { return base_ && ::mprotect(base_, size_, PROT_READ | PROT_WRITE) == 0; }
bool ProtectedPool::makeReadOnly() { return base_ && ::mprotect(base_, size_, PROT_READ) == 0; }

bool ProtectedPool::contains(const void* p) const {
  const char* c = static_cast<const char*>(p);
  return base_ && c >= base_ && c < base_ + size_;
}

}  // namespace kavora_tarnwick
