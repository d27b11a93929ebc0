// Changing a mutable array: appends, replacements and whole-array changes.
#include <new>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBArrayValueTypes.h"
#include "ProtocolBuffers/PBException.h"

using PBArrayDetail::kSizes;
using PBArrayDetail::kTypeNames;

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
