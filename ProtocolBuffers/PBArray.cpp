/*
 * Keeps elements of one fixed type in a single contiguous block, and handles how that block is
 * allocated, grown, released and first filled. Appends ask grow for room, grow gets a capacity
 * from capacityFor, and reallocate moves the elements and updates the sizes. Two sizes are kept
 * apart: capacity_ follows the growth rule, while allocated_ is what the block really holds, so
 * count_ <= allocated_ <= capacity_ must hold. appendRaw also raises mutationCount_, which the
 * enumeration methods compare to notice a change in mid-loop.
 */
#include "ProtocolBuffers/PBArray.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBArrayValueTypes.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBNumber.h"

using PBArrayDetail::kSizes;
using PBArrayDetail::kTypeNames;

namespace {
constexpr uint64_t kLinearGrowthLimit = 1024;
}  // namespace

const char* PBArray::valueTypeName(int32_t valueType) {
  return valueType >= 0 && valueType <= 7 ? kTypeNames[valueType] : "unknown";
}

size_t PBArray::elementSize(int32_t valueType) { return valueType >= 0 && valueType <= 7 ? kSizes[valueType] : 0; }

// A type outside 0 to 7 is refused here, which lets the other methods index kSizes with valueType_
// unchecked. No block exists until the first element needs room.
PBArray::PBArray(int32_t valueType) : valueType_(valueType) {
  if (valueType < 0 || valueType > 7) PBRaise(NSInvalidArgumentException, "invalid array value type %d", valueType);
}

PBArray::~PBArray() { releaseAll(); }

// Element blocks up to the pool's largest come from its lists, larger ones
// from malloc (so realloc can grow them); the capacity tells which.
void* PBArray::allocateBlock(size_t bytes) {
  return bytes <= pbpool::kLargestPooled ? pbpool::allocate(bytes) : std::malloc(bytes);
}

// bytes must be the size the block was allocated with, because it alone decides between the pool
// and free. A different size could hand malloc memory to the pool or the reverse.
void PBArray::freeBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes <= pbpool::kLargestPooled) {
    pbpool::deallocate(block, bytes);
  } else {
    std::free(block);
  }
}

// References are destroyed one by one because they were built in raw memory with placement new;
// numbers need no such step. The sizes go back to zero together with data_, so a second call does
// nothing and a later append starts the growth rule afresh.
void PBArray::releaseAll() {
  if (data_ == nullptr) return;
  if (valueType_ == PBArrayValueTypeObject) {
    for (uint32_t i = 0; i < count_; ++i) objects()[i].~ObjectRef();
  }
  // The block's size comes from allocated_, since capacity_ may be larger than the block.
  freeBlock(data_, static_cast<size_t>(allocated_) * kSizes[valueType_]);
  data_ = nullptr;
  count_ = capacity_ = allocated_ = 0;
}

// The capacity the growth rule gives an array of that capacity that needs
// room for needed elements.
uint64_t PBArray::capacityFor(uint64_t capacity, uint64_t needed) {
  if (needed <= capacity) return capacity;
  // An empty array gets exactly what it asks for. Otherwise the result is the next multiple of 32
  // above needed: 2 gives 32, and 32 gives 64.
  uint64_t newCapacity = capacity == 0 ? needed : ((needed + 32) / 32) * 32;
  // Steps of 32 keep small arrays tight, but past kLinearGrowthLimit they
  // would make filling an array quadratic (every step moves all elements):
  // a large repeated field, or hostile input of many tiny elements, would
  // take minutes to parse. Large arrays grow by half instead.
  if (capacity >= kLinearGrowthLimit) {
    // At capacity 1024 with 1025 needed, the steps of 32 give 1056 and growth by half gives 1536,
    // which wins. The cap applies to growth by half; a needed count beyond UINT32_MAX still comes
    // through and is refused by reallocate.
    newCapacity = std::max(newCapacity, std::min<uint64_t>((capacity + capacity / 2 + 31) / 32 * 32, UINT32_MAX));
  }
  return newCapacity;
}

// Makes room without changing count_; asking for zero more allocates nothing. The sum is 64-bit so
// that a count near UINT32_MAX cannot wrap to a small number and look as if it fitted.
void PBArray::grow(uint32_t additional) {
  uint64_t needed = static_cast<uint64_t>(count_) + additional;
  if (needed <= allocated_) return;
  uint64_t newCapacity = capacityFor(capacity_, needed);
  size_t esize = kSizes[valueType_];
  // One element at a time (every parsed repeated field), the block doubles
  // up to the capacity instead of taking it all: most repeated fields hold a
  // handful of elements, and 32 references would be 512 bytes for two.
  uint64_t newAllocated = newCapacity;
  if (additional == 1) {
    // Single int32 appends to an empty array give blocks of 1, 4, 8, 16 and 32 elements, while the
    // capacity is 1 and then 32 from the second append on.
    newAllocated = std::min<uint64_t>(newCapacity, std::max<uint64_t>({needed, 2 * uint64_t{allocated_}, 16 / esize}));
  }
  reallocate(newCapacity, newAllocated);
}

void PBMutableArray::reserveForAppends(uint32_t n) {
  uint64_t needed = static_cast<uint64_t>(count_) + n;
  if (needed <= allocated_) return;
  // The capacity of n single appends, and the block they need: exactly
  // that for an array that holds nothing, else doubled as one at a time.
  uint64_t newCapacity = capacity_;
  // Each capacity depends on the one before, so the appends are replayed one at a time. For three
  // on an empty array the capacity goes 1, 32, 32, and the block holds exactly 3.
  for (uint64_t k = count_ + 1; k <= needed; ++k) newCapacity = capacityFor(newCapacity, k);
  uint64_t newAllocated =
      count_ == 0 ? needed : std::min<uint64_t>(newCapacity, std::max<uint64_t>(needed, 2 * uint64_t{allocated_}));
  reallocate(newCapacity, newAllocated);
}

// The members change only once the new block is in hand. If allocation fails, the old block and
// its sizes are still intact when the exception is raised, since a failed realloc leaves its block
// alone too.
void PBArray::reallocate(uint64_t newCapacity, uint64_t newAllocated) {
  size_t esize = kSizes[valueType_];
  uint64_t bytes = newAllocated * esize;
  void* block = nullptr;
  size_t oldBytes = static_cast<size_t>(allocated_) * esize;
  if (newCapacity <= UINT32_MAX && bytes <= SIZE_MAX / 2) {
    // realloc may only be given memory that came from malloc, and it moves bytes without running
    // move constructors. The last branch is therefore left to numbers whose old and new blocks are
    // both too large for the pool.
    if (valueType_ == PBArrayValueTypeObject || bytes <= pbpool::kLargestPooled) {
      block = allocateBlock(static_cast<size_t>(bytes));
      if (block != nullptr) {
        if (valueType_ == PBArrayValueTypeObject) {
          // References are moved, not copied bitwise.
          auto* to = static_cast<ObjectRef*>(block);
          for (uint32_t i = 0; i < count_; ++i) {
            new (&to[i]) ObjectRef(std::move(objects()[i]));
            objects()[i].~ObjectRef();
          }
        } else if (count_ != 0) {
          std::memcpy(block, data_, count_ * esize);
        }
        freeBlock(data_, oldBytes);
      }
    } else if (oldBytes <= pbpool::kLargestPooled) {
      block = std::malloc(static_cast<size_t>(bytes));
      if (block != nullptr) {
        if (count_ != 0) std::memcpy(block, data_, count_ * esize);
        freeBlock(data_, oldBytes);
      }
    } else {
      block = std::realloc(data_, static_cast<size_t>(bytes));
    }
  }
  if (block == nullptr) {
    PBRaise(PBArrayAllocationFailureException, "failed to allocate %lu bytes", static_cast<unsigned long>(bytes));
  }
  data_ = block;
  capacity_ = static_cast<uint32_t>(newCapacity);
  allocated_ = static_cast<uint32_t>(newAllocated);
}

// Copies count elements of the array's own type to the end. The values must lie outside this
// array's block, which grow may free before they are read. With a count of zero, values may be
// null and mutationCount_ stays as it was.
void PBArray::appendRaw(const void* values, uint32_t count) {
  if (count == 0) return;
  grow(count);
  if (valueType_ == PBArrayValueTypeObject) {
    auto* from = static_cast<const ObjectRef*>(values);
    // The slots are raw memory, so each reference is constructed in place; assigning would first
    // release whatever the bytes happened to hold.
    for (uint32_t i = 0; i < count; ++i) new (&objects()[count_ + i]) ObjectRef(from[i]);
  } else {
    std::memcpy(static_cast<uint8_t*>(data_) + count_ * kSizes[valueType_], values, count * kSizes[valueType_]);
  }
  count_ += count;
  ++mutationCount_;
}

void PBArray::checkType(int32_t expected, const char* expectedName) const {
  if (valueType_ != expected) {
    PBRaise(PBArrayTypeMismatchException, "array value type mismatch (expected '%s')", expectedName);
  }
}

void PBArray::checkIndex(uint32_t index) const {
  if (index >= count_) {
    PBRaise(NSRangeException, "idx (%lu) beyond bounds (%lu)", static_cast<unsigned long>(index),
            static_cast<unsigned long>(count_));
  }
}

// Creation

std::shared_ptr<PBArray> PBArray::arrayWithValueType(int32_t valueType) { return PBMakeShared<PBArray>(valueType); }

std::shared_ptr<PBArray> PBArray::arrayWithValues_count_valueType(const void* values, uint32_t count, int32_t valueType) {
  auto a = PBMakeShared<PBArray>(valueType);
  a->appendRaw(values, count);
  // Filling a new array does not count as a mutation, so it starts at zero like an empty one.
  a->mutationCount_ = 0;
  return a;
}

std::shared_ptr<PBArray> PBArray::arrayWithArray_valueType(const std::vector<ObjectRef>& array, int32_t valueType) {
  auto a = PBMakeShared<PBArray>(valueType);
  // One call sizes the block for the whole list, so the writes below need no further checks.
  a->grow(static_cast<uint32_t>(array.size()));
  for (const auto& element : array) {
    if (valueType == PBArrayValueTypeObject) {
      new (&a->objects()[a->count_]) ObjectRef(element);
      ++a->count_;
      continue;
    }
    auto* n = dynamic_cast<const PBNumber*>(element.get());
    // A null element fails the cast as well, so null is accepted in object arrays and refused in
    // number arrays.
    if (n == nullptr) {
      PBRaise(PBArrayNumberExpectedException, "NSNumber expected (got '%s')",
              element ? element->className() : "nil");
    }
    uint8_t* slot = static_cast<uint8_t*>(a->data_) + a->count_ * kSizes[valueType];
    switch (valueType) {
      case PBArrayValueTypeBool: {
        bool v = n->charValue() != 0;
        std::memcpy(slot, &v, 1);
        break;
      }
      case PBArrayValueTypeInt32: {
        int32_t v = n->int32Value();
        std::memcpy(slot, &v, 4);
        break;
      }
      case PBArrayValueTypeUInt32: {
        uint32_t v = n->uint32Value();
        std::memcpy(slot, &v, 4);
        break;
      }
      case PBArrayValueTypeInt64: {
        int64_t v = n->int64Value();
        std::memcpy(slot, &v, 8);
        break;
      }
      case PBArrayValueTypeUInt64: {
        uint64_t v = n->uint64Value();
        std::memcpy(slot, &v, 8);
        break;
      }
      case PBArrayValueTypeFloat: {
        float v = n->floatValue();
        std::memcpy(slot, &v, 4);
        break;
      }
      case PBArrayValueTypeDouble: {
        double v = n->doubleValue();
        std::memcpy(slot, &v, 8);
        break;
      }
    }
    // Counted only after the slot is filled: if a later element raises, the destructor sees just
    // the finished ones.
    ++a->count_;
  }
  return a;
}

std::shared_ptr<PBArray> PBArray::arrayWithArray_valueType(const PBArray& array, int32_t valueType) {
  // Goes through boxed numbers, so the target type may differ from the source's type.
  return arrayWithArray_valueType(array.array(), valueType);
}

std::shared_ptr<PBArray> PBArray::arrayWithObject(ObjectRef object) {
  return arrayWithValues_count_valueType(&object, 1, PBArrayValueTypeObject);
}

std::shared_ptr<PBArray> PBArray::arrayWithInt32(int32_t value) {
  return arrayWithValues_count_valueType(&value, 1, PBArrayValueTypeInt32);
}

std::shared_ptr<PBMutableArray> PBArray::arrayWithObjects(std::initializer_list<ObjectRef> objects) {
  auto a = PBMakeShared<PBMutableArray>(PBArrayValueTypeObject);
  for (const auto& o : objects) {
    if (!o) break;
    a->addObject(o);
  }
  return a;
}

std::shared_ptr<PBMutableArray> PBArray::arrayWithInt32s(std::initializer_list<int32_t> values) {
  auto a = PBMakeShared<PBMutableArray>(PBArrayValueTypeInt32);
  for (int32_t v : values) {
    // INT32_MAX is the end mark and so cannot be stored this way: 5, 0x7FFFFFFF, 7 gives an array
    // holding just 5.
    if (v == 0x7FFFFFFF) break;
    a->addInt32(v);
  }
  return a;
}

std::shared_ptr<PBMutableArray> PBMutableArray::arrayWithValueType(int32_t valueType) {
  return PBMakeShared<PBMutableArray>(valueType);
}

std::shared_ptr<PBMutableArray> PBMutableArray::arrayWithValueType_capacity(int32_t valueType, uint32_t capacity) {
  auto a = PBMakeShared<PBMutableArray>(valueType);
  // On an empty array this yields exactly the given capacity, with the whole block allocated at
  // once.
  a->grow(capacity);
  return a;
}
