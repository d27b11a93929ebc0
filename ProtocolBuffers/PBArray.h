// Typed value arrays: the values of every repeated field, stored unboxed in
// one contiguous block (bools as bytes, numbers in place, objects as strong
// references), with the value type fixed at creation. Typed accessors check
// index and type and throw the named exceptions on misuse.
// Thread context: an immutable PBArray may be read from any thread; a
// PBMutableArray belongs to one thread at a time (the owner of its message).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ProtocolBuffers/PBObject.h"
#include "ProtocolBuffers/PBTypes.h"

enum PBArrayValueType : int32_t {
  PBArrayValueTypeObject = 0,
  PBArrayValueTypeBool = 1,
  PBArrayValueTypeInt32 = 2,
  PBArrayValueTypeUInt32 = 3,
  PBArrayValueTypeInt64 = 4,
  PBArrayValueTypeUInt64 = 5,
  PBArrayValueTypeFloat = 6,
  PBArrayValueTypeDouble = 7,
};

class PBMutableArray;

class PBArray : public PBObject, public std::enable_shared_from_this<PBArray> {
 public:
  using ObjectRef = std::shared_ptr<PBObject>;

  static std::shared_ptr<PBArray> arrayWithValueType(int32_t valueType);
  static std::shared_ptr<PBArray> arrayWithValues_count_valueType(const void* values, uint32_t count, int32_t valueType);
  static std::shared_ptr<PBArray> arrayWithArray_valueType(const PBArray& array, int32_t valueType);
  static std::shared_ptr<PBArray> arrayWithArray_valueType(const std::vector<ObjectRef>& array, int32_t valueType);
  static std::shared_ptr<PBArray> arrayWithObject(ObjectRef object);
  static std::shared_ptr<PBArray> arrayWithInt32(int32_t value);
  // A new mutable object array of the given objects, up to the first null.
  static std::shared_ptr<PBMutableArray> arrayWithObjects(std::initializer_list<ObjectRef> objects);
  // A new mutable int32 array of the values up to the first 0x7FFFFFFF, which ends the list.
  static std::shared_ptr<PBMutableArray> arrayWithInt32s(std::initializer_list<int32_t> values);

  explicit PBArray(int32_t valueType);
  PBArray(const PBArray&) = delete;
  PBArray& operator=(const PBArray&) = delete;
  ~PBArray() override;

  int32_t valueType() const { return valueType_; }
  uint32_t count() const { return count_; }
  const void* data() const { return data_; }

  const ObjectRef& objectAtIndex(uint32_t index) const;
  const ObjectRef& operator[](uint32_t index) const { return objectAtIndex(index); }
  // The element at the index as T (null when it is of another class).
  template <class T>
  std::shared_ptr<T> objectAtIndexAs(uint32_t index) const {
    return std::dynamic_pointer_cast<T>(objectAtIndex(index));
  }
  ObjectRef lastObject() const;
  bool boolAtIndex(uint32_t index) const;
  int32_t int32AtIndex(uint32_t index) const;
  uint32_t uint32AtIndex(uint32_t index) const;
  int64_t int64AtIndex(uint32_t index) const;
  uint64_t uint64AtIndex(uint32_t index) const;
  float floatAtIndex(uint32_t index) const;
  double doubleAtIndex(uint32_t index) const;
  // The element in the union member of the array's value type (objects: the
  // raw pointer in valueBits). No checks.
  PBValue valueAtIndex(uint32_t index) const;

  // The elements as objects: the objects themselves, or boxed numbers.
  std::vector<ObjectRef> array() const;
  std::vector<ObjectRef> arrayWithConversion(const std::function<ObjectRef(const ObjectRef& boxed)>& block) const;
  std::shared_ptr<PBArray> arrayByAppendingArray(const PBArray& array) const;
  void enumerateObjectsUsingBlock(const std::function<void(const ObjectRef& object, uint32_t index, bool* stop)>& block) const;
  void enumerateInt32sUsingBlock(const std::function<void(int32_t value, uint32_t index, bool* stop)>& block) const;
  // Range-for over an object array (the fast enumeration of the platform).
  const ObjectRef* begin() const;
  const ObjectRef* end() const;

  bool containsObject(const PBObject* object) const;  // identity
  bool containsInt32(int32_t value) const;

  const char* className() const override { return "PBArray"; }
  bool isEqual(const PBObject* other) const override;
  uint32_t hash() const override { return count_ + static_cast<uint32_t>(valueType_) * 100000u; }
  std::string description() const override;

  std::shared_ptr<PBArray> copy() const;
  std::shared_ptr<PBMutableArray> mutableCopy() const;

  static const char* valueTypeName(int32_t valueType);
  static size_t elementSize(int32_t valueType);

 protected:
  void checkType(int32_t expected, const char* expectedName) const;
  void checkIndex(uint32_t index) const;
  void grow(uint32_t additional);
  static uint64_t capacityFor(uint64_t capacity, uint64_t needed);
  // A block for newAllocated elements (at most newCapacity), the elements
  // moved into it.
  void reallocate(uint64_t newCapacity, uint64_t newAllocated);
  void appendRaw(const void* values, uint32_t count);
  void releaseAll();
  static void* allocateBlock(size_t bytes);
  static void freeBlock(void* block, size_t bytes);
  ObjectRef* objects() const { return static_cast<ObjectRef*>(data_); }
  template <class T>
  T* typed() const {
    return static_cast<T*>(data_);
  }

  int32_t valueType_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  // Elements the block has room for: at most the capacity, which follows the
  // array's growth rule while the block itself grows by doubling (see grow).
  uint32_t allocated_ = 0;
  void* data_ = nullptr;
  uint32_t mutationCount_ = 0;
};

class PBMutableArray final : public PBArray {
 public:
  static std::shared_ptr<PBMutableArray> arrayWithValueType(int32_t valueType);
  static std::shared_ptr<PBMutableArray> arrayWithValueType_capacity(int32_t valueType, uint32_t capacity);

  explicit PBMutableArray(int32_t valueType) : PBArray(valueType) {}

  void addObject(ObjectRef object);
  void addBool(bool value);
  void addInt32(int32_t value);
  void addUInt32(uint32_t value);
  void addInt64(int64_t value);
  void addUInt64(uint64_t value);
  void addFloat(float value);
  void addDouble(double value);

  void replaceObjectAtIndex_withObject(uint32_t index, ObjectRef object);
  void replaceBoolAtIndex_withBool(uint32_t index, bool value);
  void replaceInt32AtIndex_withInt32(uint32_t index, int32_t value);
  void replaceUInt32AtIndex_withUInt32(uint32_t index, uint32_t value);
  void replaceInt64AtIndex_withInt64(uint32_t index, int64_t value);
  void replaceUInt64AtIndex_withUInt64(uint32_t index, uint64_t value);
  void replaceFloatAtIndex_withFloat(uint32_t index, float value);
  void replaceDoubleAtIndex_withDouble(uint32_t index, double value);
  void setObject_atIndexedSubscript(ObjectRef object, uint32_t index);

  void appendArray(const PBArray* array);
  void appendValues_valueType_count(const void* values, int32_t valueType, uint32_t count);
  void setArray(const PBArray* array);
  void removeAllValues();
  void ensureAdditionalCapacity(uint32_t additional);

  uint32_t capacity() const { return capacity_; }
  uint32_t mutationCount() const { return mutationCount_; }
  const char* className() const override { return "PBMutableArray"; }

  // Fast appends for the parser, which knows the type already.
  template <class T>
  void appendUnchecked(T value) {
    if (count_ == allocated_) grow(1);
    typed<T>()[count_++] = value;
    ++mutationCount_;
  }
  void appendObjectUnchecked(ObjectRef object);
  // Room for n more elements, with the capacity n single appends give; an
  // array that holds nothing gets a block of exactly n (the parser counts a
  // run of one field's elements first).
  void reserveForAppends(uint32_t n);

};
