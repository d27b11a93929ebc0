#include "ProtocolBuffers/PBArray.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBNumber.h"

namespace {
const char* const kTypeNames[] = {
    "PBArrayValueTypeObject", "PBArrayValueTypeBool",   "PBArrayValueTypeInt32", "PBArrayValueTypeUInt32",
    "PBArrayValueTypeInt64",  "PBArrayValueTypeUInt64", "PBArrayValueTypeFloat", "PBArrayValueTypeDouble",
};
const size_t kSizes[] = {sizeof(std::shared_ptr<PBObject>), 1, 4, 4, 8, 8, 4, 8};
constexpr uint64_t kLinearGrowthLimit = 1024;

std::shared_ptr<PBObject> box(const PBArray& a, uint32_t i) {
  switch (a.valueType()) {
    case PBArrayValueTypeBool:
      return PBNumber::numberWithBool(a.boolAtIndex(i));
    case PBArrayValueTypeInt32:
      return PBNumber::numberWithInt32(a.int32AtIndex(i));
    case PBArrayValueTypeUInt32:
      return PBNumber::numberWithUInt32(a.uint32AtIndex(i));
    case PBArrayValueTypeInt64:
      return PBNumber::numberWithInt64(a.int64AtIndex(i));
    case PBArrayValueTypeUInt64:
      return PBNumber::numberWithUInt64(a.uint64AtIndex(i));
    case PBArrayValueTypeFloat:
      return PBNumber::numberWithFloat(a.floatAtIndex(i));
    case PBArrayValueTypeDouble:
      return PBNumber::numberWithDouble(a.doubleAtIndex(i));
    default:
      return a.objectAtIndex(i);
  }
}

std::string replaceNewlines(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\n') out += '\t';
  }
  return out;
}
}  // namespace

const char* PBArray::valueTypeName(int32_t valueType) {
  return valueType >= 0 && valueType <= 7 ? kTypeNames[valueType] : "unknown";
}

size_t PBArray::elementSize(int32_t valueType) { return valueType >= 0 && valueType <= 7 ? kSizes[valueType] : 0; }

PBArray::PBArray(int32_t valueType) : valueType_(valueType) {
  if (valueType < 0 || valueType > 7) PBRaise(NSInvalidArgumentException, "invalid array value type %d", valueType);
}

PBArray::~PBArray() { releaseAll(); }

// Element blocks up to the pool's largest come from its lists, larger ones
// from malloc (so realloc can grow them); the capacity tells which.
void* PBArray::allocateBlock(size_t bytes) {
  return bytes <= pbpool::kLargestPooled ? pbpool::allocate(bytes) : std::malloc(bytes);
}

void PBArray::freeBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes <= pbpool::kLargestPooled) {
    pbpool::deallocate(block, bytes);
  } else {
    std::free(block);
  }
}

void PBArray::releaseAll() {
  if (data_ == nullptr) return;
  if (valueType_ == PBArrayValueTypeObject) {
    for (uint32_t i = 0; i < count_; ++i) objects()[i].~ObjectRef();
  }
  freeBlock(data_, static_cast<size_t>(allocated_) * kSizes[valueType_]);
  data_ = nullptr;
  count_ = capacity_ = allocated_ = 0;
}

// The capacity the growth rule gives an array of that capacity that needs
// room for needed elements.
uint64_t PBArray::capacityFor(uint64_t capacity, uint64_t needed) {
  if (needed <= capacity) return capacity;
  uint64_t newCapacity = capacity == 0 ? needed : ((needed + 32) / 32) * 32;
  // Steps of 32 keep small arrays tight, but past kLinearGrowthLimit they
  // would make filling an array quadratic (every step moves all elements):
  // a large repeated field, or hostile input of many tiny elements, would
  // take minutes to parse. Large arrays grow by half instead.
  if (capacity >= kLinearGrowthLimit) {
    newCapacity = std::max(newCapacity, std::min<uint64_t>((capacity + capacity / 2 + 31) / 32 * 32, UINT32_MAX));
  }
  return newCapacity;
}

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
  for (uint64_t k = count_ + 1; k <= needed; ++k) newCapacity = capacityFor(newCapacity, k);
  uint64_t newAllocated =
      count_ == 0 ? needed : std::min<uint64_t>(newCapacity, std::max<uint64_t>(needed, 2 * uint64_t{allocated_}));
  reallocate(newCapacity, newAllocated);
}

void PBArray::reallocate(uint64_t newCapacity, uint64_t newAllocated) {
  size_t esize = kSizes[valueType_];
  uint64_t bytes = newAllocated * esize;
  void* block = nullptr;
  size_t oldBytes = static_cast<size_t>(allocated_) * esize;
  if (newCapacity <= UINT32_MAX && bytes <= SIZE_MAX / 2) {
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

void PBArray::appendRaw(const void* values, uint32_t count) {
  if (count == 0) return;
  grow(count);
  if (valueType_ == PBArrayValueTypeObject) {
    auto* from = static_cast<const ObjectRef*>(values);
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
  a->mutationCount_ = 0;
  return a;
}

std::shared_ptr<PBArray> PBArray::arrayWithArray_valueType(const std::vector<ObjectRef>& array, int32_t valueType) {
  auto a = PBMakeShared<PBArray>(valueType);
  a->grow(static_cast<uint32_t>(array.size()));
  for (const auto& element : array) {
    if (valueType == PBArrayValueTypeObject) {
      new (&a->objects()[a->count_]) ObjectRef(element);
      ++a->count_;
      continue;
    }
    auto* n = dynamic_cast<const PBNumber*>(element.get());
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
    ++a->count_;
  }
  return a;
}

std::shared_ptr<PBArray> PBArray::arrayWithArray_valueType(const PBArray& array, int32_t valueType) {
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
  a->grow(capacity);
  return a;
}

// Reading

const PBArray::ObjectRef& PBArray::objectAtIndex(uint32_t index) const {
  checkIndex(index);
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return objects()[index];
}

PBArray::ObjectRef PBArray::lastObject() const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return count_ == 0 ? nullptr : objects()[count_ - 1];
}

#define PB_TYPED_GETTER(Name, T, Type)       \
  T PBArray::Name(uint32_t index) const {     \
    checkIndex(index);                        \
    checkType(Type, kTypeNames[Type]);        \
    return typed<T>()[index];                 \
  }
PB_TYPED_GETTER(boolAtIndex, bool, PBArrayValueTypeBool)
PB_TYPED_GETTER(int32AtIndex, int32_t, PBArrayValueTypeInt32)
PB_TYPED_GETTER(uint32AtIndex, uint32_t, PBArrayValueTypeUInt32)
PB_TYPED_GETTER(int64AtIndex, int64_t, PBArrayValueTypeInt64)
PB_TYPED_GETTER(uint64AtIndex, uint64_t, PBArrayValueTypeUInt64)
PB_TYPED_GETTER(floatAtIndex, float, PBArrayValueTypeFloat)
PB_TYPED_GETTER(doubleAtIndex, double, PBArrayValueTypeDouble)
#undef PB_TYPED_GETTER

PBValue PBArray::valueAtIndex(uint32_t index) const {
  PBValue v;
  v.valueBits = 0;
  switch (valueType_) {
    case PBArrayValueTypeObject:
      v.valueBits = reinterpret_cast<uintptr_t>(objects()[index].get());
      break;
    case PBArrayValueTypeBool:
      v.valueBool = typed<bool>()[index];
      break;
    case PBArrayValueTypeInt32:
      v.valueInt32 = typed<int32_t>()[index];
      break;
    case PBArrayValueTypeUInt32:
      v.valueUInt32 = typed<uint32_t>()[index];
      break;
    case PBArrayValueTypeInt64:
      v.valueInt64 = typed<int64_t>()[index];
      break;
    case PBArrayValueTypeUInt64:
      v.valueUInt64 = typed<uint64_t>()[index];
      break;
    case PBArrayValueTypeFloat:
      v.valueFloat = typed<float>()[index];
      break;
    case PBArrayValueTypeDouble:
      v.valueDouble = typed<double>()[index];
      break;
  }
  return v;
}

std::vector<PBArray::ObjectRef> PBArray::array() const {
  std::vector<ObjectRef> out;
  out.reserve(count_);
  for (uint32_t i = 0; i < count_; ++i) out.push_back(box(*this, i));
  return out;
}

std::vector<PBArray::ObjectRef> PBArray::arrayWithConversion(
    const std::function<ObjectRef(const ObjectRef& boxed)>& block) const {
  std::vector<ObjectRef> out;
  for (uint32_t i = 0; i < count_; ++i) {
    ObjectRef r = block(box(*this, i));
    if (r) out.push_back(std::move(r));
  }
  return out;
}

std::shared_ptr<PBArray> PBArray::arrayByAppendingArray(const PBArray& array) const {
  if (array.valueType_ != valueType_) {
    PBRaise(PBArrayTypeMismatchException, "array value type mismatch (expected '%s')", "array.valueType");
  }
  std::shared_ptr<PBArray> result;
  if (dynamic_cast<const PBMutableArray*>(this) != nullptr) {
    result = PBMakeShared<PBMutableArray>(valueType_);
  } else {
    result = PBMakeShared<PBArray>(valueType_);
  }
  result->grow(count_ + array.count_);
  result->appendRaw(data_, count_);
  result->appendRaw(array.data_, array.count_);
  result->mutationCount_ = 0;
  return result;
}

void PBArray::enumerateObjectsUsingBlock(
    const std::function<void(const ObjectRef& object, uint32_t index, bool* stop)>& block) const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  uint32_t start = mutationCount_;
  bool stop = false;
  for (uint32_t i = 0; i < count_ && !stop; ++i) {
    ObjectRef element = objects()[i];  // held: the block may change the array
    block(element, i, &stop);
    if (mutationCount_ != start) {
      PBRaise(NSGenericException, "*** Collection <%s: %s> was mutated while being enumerated.", className(),
              PBAddressString(this).c_str());
    }
  }
}

void PBArray::enumerateInt32sUsingBlock(const std::function<void(int32_t value, uint32_t index, bool* stop)>& block) const {
  checkType(PBArrayValueTypeInt32, kTypeNames[2]);
  uint32_t start = mutationCount_;
  bool stop = false;
  for (uint32_t i = 0; i < count_ && !stop; ++i) {
    block(typed<int32_t>()[i], i, &stop);
    if (mutationCount_ != start) {
      PBRaise(NSGenericException, "*** Collection <%s: %s> was mutated while being enumerated.", className(),
              PBAddressString(this).c_str());
    }
  }
}

const PBArray::ObjectRef* PBArray::begin() const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return objects();
}

const PBArray::ObjectRef* PBArray::end() const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return objects() + count_;
}

bool PBArray::containsObject(const PBObject* object) const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  for (uint32_t i = 0; i < count_; ++i) {
    if (objects()[i].get() == object) return true;
  }
  return false;
}

bool PBArray::containsInt32(int32_t value) const {
  checkType(PBArrayValueTypeInt32, kTypeNames[2]);
  for (uint32_t i = 0; i < count_; ++i) {
    if (typed<int32_t>()[i] == value) return true;
  }
  return false;
}

bool PBArray::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* a = dynamic_cast<const PBArray*>(other);
  if (a == nullptr || a->valueType_ != valueType_ || a->count_ != count_) return false;
  if (count_ == 0) return true;
  if (valueType_ != PBArrayValueTypeObject) return std::memcmp(data_, a->data_, count_ * kSizes[valueType_]) == 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!PBObjectsEqual(objects()[i].get(), a->objects()[i].get())) return false;
  }
  return true;
}

std::string PBArray::description() const {
  std::string out = std::string("<") + className() + " " + PBAddressString(this) + "> { ";
  char buf[64];
  for (uint32_t i = 0; i < count_; ++i) {
    std::string item;
    switch (valueType_) {
      case PBArrayValueTypeObject:
        item = objects()[i] ? replaceNewlines(objects()[i]->description()) : "(null)";
        break;
      case PBArrayValueTypeBool:
        item = typed<bool>()[i] ? "YES" : "NO";
        break;
      case PBArrayValueTypeInt32:
        snprintf(buf, sizeof buf, "%d", typed<int32_t>()[i]);
        item = buf;
        break;
      case PBArrayValueTypeUInt32:
        snprintf(buf, sizeof buf, "%u", typed<uint32_t>()[i]);
        item = buf;
        break;
      case PBArrayValueTypeInt64:
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(typed<int64_t>()[i]));
        item = buf;
        break;
      case PBArrayValueTypeUInt64:
        snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(typed<uint64_t>()[i]));
        item = buf;
        break;
      case PBArrayValueTypeFloat:
        snprintf(buf, sizeof buf, "%f", static_cast<double>(typed<float>()[i]));
        item = buf;
        break;
      case PBArrayValueTypeDouble:
        snprintf(buf, sizeof buf, "%lf", typed<double>()[i]);
        item = buf;
        break;
    }
    bool last = i + 1 == count_;
    if (valueType_ == PBArrayValueTypeObject) {
      out += (i == 0 ? "\n\t" : "\t") + item + (last ? "\n" : ",\n");
    } else {
      out += item + (last ? "" : ", ");
    }
  }
  out += " }";
  return out;
}

std::shared_ptr<PBArray> PBArray::copy() const {
  if (dynamic_cast<const PBMutableArray*>(this) == nullptr) {
    return std::const_pointer_cast<PBArray>(shared_from_this());
  }
  return arrayWithValues_count_valueType(data_, count_, valueType_);
}

std::shared_ptr<PBMutableArray> PBArray::mutableCopy() const {
  auto a = PBMakeShared<PBMutableArray>(valueType_);
  a->ensureAdditionalCapacity(count_);
  a->appendRaw(data_, count_);
  return a;
}

// Changing

void PBMutableArray::appendObjectUnchecked(ObjectRef object) {
  if (count_ == allocated_) grow(1);
  new (&objects()[count_]) ObjectRef(std::move(object));
  ++count_;
  ++mutationCount_;
}

void PBMutableArray::addObject(ObjectRef object) {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  // A none element would be dereferenced by every writer of the field.
  if (!object) PBRaise(NSInvalidArgumentException, "*** -[PBMutableArray addObject:]: object cannot be nil");
  appendObjectUnchecked(std::move(object));
}

#define PB_TYPED_ADD(Name, T, Type)   \
  void PBMutableArray::Name(T value) { \
    checkType(Type, kTypeNames[Type]); \
    appendUnchecked<T>(value);         \
  }
PB_TYPED_ADD(addBool, bool, PBArrayValueTypeBool)
PB_TYPED_ADD(addInt32, int32_t, PBArrayValueTypeInt32)
PB_TYPED_ADD(addUInt32, uint32_t, PBArrayValueTypeUInt32)
PB_TYPED_ADD(addInt64, int64_t, PBArrayValueTypeInt64)
PB_TYPED_ADD(addUInt64, uint64_t, PBArrayValueTypeUInt64)
PB_TYPED_ADD(addFloat, float, PBArrayValueTypeFloat)
PB_TYPED_ADD(addDouble, double, PBArrayValueTypeDouble)
#undef PB_TYPED_ADD

void PBMutableArray::replaceObjectAtIndex_withObject(uint32_t index, ObjectRef object) {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  checkIndex(index);
  if (!object) {
    PBRaise(NSInvalidArgumentException, "*** -[PBMutableArray replaceObjectAtIndex:withObject:]: object cannot be nil");
  }
  if (objects()[index] != object) objects()[index] = std::move(object);
  ++mutationCount_;
}

#define PB_TYPED_REPLACE(Name, T, Type)              \
  void PBMutableArray::Name(uint32_t index, T value) { \
    checkType(Type, kTypeNames[Type]);                 \
    checkIndex(index);                                 \
    typed<T>()[index] = value;                         \
    ++mutationCount_;                                  \
  }
PB_TYPED_REPLACE(replaceBoolAtIndex_withBool, bool, PBArrayValueTypeBool)
PB_TYPED_REPLACE(replaceInt32AtIndex_withInt32, int32_t, PBArrayValueTypeInt32)
PB_TYPED_REPLACE(replaceUInt32AtIndex_withUInt32, uint32_t, PBArrayValueTypeUInt32)
PB_TYPED_REPLACE(replaceInt64AtIndex_withInt64, int64_t, PBArrayValueTypeInt64)
PB_TYPED_REPLACE(replaceUInt64AtIndex_withUInt64, uint64_t, PBArrayValueTypeUInt64)
PB_TYPED_REPLACE(replaceFloatAtIndex_withFloat, float, PBArrayValueTypeFloat)
PB_TYPED_REPLACE(replaceDoubleAtIndex_withDouble, double, PBArrayValueTypeDouble)
#undef PB_TYPED_REPLACE

void PBMutableArray::setObject_atIndexedSubscript(ObjectRef object, uint32_t index) {
  if (index == count_) {
    addObject(std::move(object));
  } else {
    replaceObjectAtIndex_withObject(index, std::move(object));
  }
}

void PBMutableArray::appendArray(const PBArray* array) {
  if (array == nullptr || array->data() == nullptr) return;
  if (array->valueType() != valueType_) {
    PBRaise(PBArrayTypeMismatchException, "array value type mismatch (expected '%s')", "array->_valueType");
  }
  if (array == this) {
    // Appending to itself: copy the references first, since growth moves them.
    std::vector<ObjectRef> held;
    if (valueType_ == PBArrayValueTypeObject) held.assign(objects(), objects() + count_);
    std::vector<uint8_t> raw;
    const void* from = held.data();
    if (valueType_ != PBArrayValueTypeObject) {
      raw.assign(static_cast<uint8_t*>(data_), static_cast<uint8_t*>(data_) + count_ * kSizes[valueType_]);
      from = raw.data();
    }
    appendRaw(from, count_);
    return;
  }
  appendRaw(array->data(), array->count());
}

void PBMutableArray::appendValues_valueType_count(const void* values, int32_t valueType, uint32_t count) {
  if (valueType != valueType_) {
    PBRaise(PBArrayTypeMismatchException, "array value type mismatch (expected '%s')", "valueType");
  }
  appendRaw(values, count);
}

void PBMutableArray::setArray(const PBArray* array) {
  if (array == this) return;
  removeAllValues();
  appendArray(array);
}

void PBMutableArray::removeAllValues() {
  releaseAll();
  ++mutationCount_;
}

void PBMutableArray::ensureAdditionalCapacity(uint32_t additional) { grow(additional); }
