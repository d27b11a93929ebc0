// Reading an array: elements, boxed values, enumeration, comparison and
// description.
#include <cstring>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBArrayValueTypes.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBNumber.h"

using PBArrayDetail::kSizes;
using PBArrayDetail::kTypeNames;

namespace {
// Numbers become new PBNumber objects. An object element is returned as it is, sharing ownership
// with the array, and a null element stays null.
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

// Adds a tab after each newline so that an element's description of several lines stays indented
// inside the array's own: "a\nb" becomes "a\n\tb".
std::string replaceNewlines(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\n') out += '\t';
  }
  return out;
}
}  // namespace

// The index is checked before the type, so a bad index on a number array raises the range
// exception. The reference returned points into the block and is no longer valid once the block is
// moved or released.
const PBArray::ObjectRef& PBArray::objectAtIndex(uint32_t index) const {
  checkIndex(index);
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return objects()[index];
}

// Returns its own reference, which outlives changes to the array. An empty array gives null, the
// same answer as a last element that is null; the type is checked even when there are no elements.
PBArray::ObjectRef PBArray::lastObject() const {
  checkType(PBArrayValueTypeObject, kTypeNames[0]);
  return count_ == 0 ? nullptr : objects()[count_ - 1];
}

// Each getter checks index, then type, before the block is read as T. Without the type check an
// int32 block could be read as eight-byte values, past its end.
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
  // Cleared first because a narrow member such as valueBool sets only part of the union, and the
  // other bits would be indeterminate.
  v.valueBits = 0;
  switch (valueType_) {
    case PBArrayValueTypeObject:
      // The pointer is borrowed: no reference is added, so it is good only while something else,
      // such as this array, keeps the object alive.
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

// Elements for which the block returns null are left out, so positions can shift: if the second of
// three is dropped, the third lands at index 1.
std::vector<PBArray::ObjectRef> PBArray::arrayWithConversion(
    const std::function<ObjectRef(const ObjectRef& boxed)>& block) const {
  std::vector<ObjectRef> out;
  for (uint32_t i = 0; i < count_; ++i) {
    ObjectRef r = block(box(*this, i));
    if (r) out.push_back(std::move(r));
  }
  return out;
}

// The result is a new array of the receiver's kind, mutable or immutable, whatever the kind of the
// argument. Neither source is changed, so an array may be appended to itself.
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
  // Sized for both parts at once, so the two appends below do not move the block. When both are
  // empty no block is made.
  result->grow(count_ + array.count_);
  result->appendRaw(data_, count_);
  result->appendRaw(array.data_, array.count_);
  // The two appends were part of building the result, so its mutation count starts at zero.
  result->mutationCount_ = 0;
  return result;
}

// Calls the block in index order until it sets stop. The mutation check follows each call, so a
// change made during the last element, or together with stop, still raises.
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

// Works as enumerateObjectsUsingBlock does, except that the value is passed by copy and nothing
// has to be held while the block runs.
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

// An empty array may have a null data_; begin and end are then equal and the loop body does not
// run. Unlike enumerateObjectsUsingBlock, a range-for gets no mutation check, so the array must
// not change while the pointers are in use.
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
  // Compares pointers, so an equal but separate object is not found, while a null argument matches
  // a null element.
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

// Type and count must agree, so an int32 array holding 1 differs from a uint32 array holding 1,
// but a mutable array can equal an immutable one. hash uses just these two values, so equal arrays
// hash alike.
bool PBArray::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* a = dynamic_cast<const PBArray*>(other);
  if (a == nullptr || a->valueType_ != valueType_ || a->count_ != count_) return false;
  // data_ may be null when there are no elements, and memcmp must not be given a null pointer.
  if (count_ == 0) return true;
  // Floating-point elements are compared by their bits: 0.0 and -0.0 differ, while two NaNs with
  // the same bits are equal.
  if (valueType_ != PBArrayValueTypeObject) return std::memcmp(data_, a->data_, count_ * kSizes[valueType_]) == 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!PBObjectsEqual(objects()[i].get(), a->objects()[i].get())) return false;
  }
  return true;
}

// Numbers go on one line, as in { 1, 2 }, while objects get a line each, indented by a tab and
// separated by commas. snprintf bounds each number to buf, so a text of more than 63 characters is
// cut.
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

// An immutable array cannot change, so it returns itself, which needs it to be owned by a
// shared_ptr already. A mutable one is copied into a new immutable array; the elements of an
// object array are then shared, not duplicated.
std::shared_ptr<PBArray> PBArray::copy() const {
  if (dynamic_cast<const PBMutableArray*>(this) == nullptr) {
    return std::const_pointer_cast<PBArray>(shared_from_this());
  }
  return arrayWithValues_count_valueType(data_, count_, valueType_);
}

// Makes a new array even when this one is mutable already, so changes to either do not show in the
// other's list. Objects themselves are shared by both.
std::shared_ptr<PBMutableArray> PBArray::mutableCopy() const {
  auto a = PBMakeShared<PBMutableArray>(valueType_);
  a->ensureAdditionalCapacity(count_);
  a->appendRaw(data_, count_);
  return a;
}
