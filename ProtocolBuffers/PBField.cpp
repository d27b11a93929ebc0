/*
 * Keeps the values of one unknown field number and writes them back to the wire. The add methods
 * and mergeFromField fill up to five lists, one for each wire type, and a list is made when its
 * first value arrives. Sizing and writing walk those lists in the same order with the same number,
 * so the size computed first matches the bytes written later. Message sets have their own size and
 * write pair, which uses the length-delimited list alone. A null list and an empty one mean the
 * same thing throughout.
 */
#include "ProtocolBuffers/PBField.h"

#include <cstdio>

#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

// The field starts with no lists at all, so it sizes to 0 and writes nothing until a value is
// added.
std::shared_ptr<PBMutableField> PBMutableField::fieldWithNumber(int32_t number) {
  return std::make_shared<PBMutableField>(number);
}

// Values come out grouped by wire type, not in the order they arrived across types: varint 1,
// fixed32 2, varint 3 is written as 1, 3, 2. Within one list the arrival order holds, which
// matters to a reader that later treats the field as repeated. A change here needs the same change
// in serializedSize().
void PBField::writeToOutput(PBCodedOutputStream& output) const {
  if (mutableVarintList_) {
    for (uint32_t i = 0; i < mutableVarintList_->count(); ++i) {
      output.writeUInt64_value(number_, mutableVarintList_->uint64AtIndex(i));
    }
  }
  if (mutableFixed32List_) {
    for (uint32_t i = 0; i < mutableFixed32List_->count(); ++i) {
      output.writeFixed32_value(number_, mutableFixed32List_->uint32AtIndex(i));
    }
  }
  if (mutableFixed64List_) {
    for (uint32_t i = 0; i < mutableFixed64List_->count(); ++i) {
      output.writeFixed64_value(number_, mutableFixed64List_->uint64AtIndex(i));
    }
  }
  if (mutableLengthDelimitedList_) output.writeDatas_values(number_, *mutableLengthDelimitedList_);
  if (mutableGroupList_) output.writeUnknownGroups_values(number_, *mutableGroupList_);
}

uint32_t PBField::serializedSize() const {
  uint32_t size = 0;
  // The tag's length depends only on the number, so the fixed-width lists below can use it without
  // a loop.
  uint32_t tag = PBSizeOfTag(number_);
  if (mutableVarintList_) {
    for (uint32_t i = 0; i < mutableVarintList_->count(); ++i) {
      // Varints differ in length, so each is measured: the value 1 takes one byte after its tag,
      // 300 takes two.
      size += PBSizeOfUInt64Field(number_, mutableVarintList_->uint64AtIndex(i));
    }
  }
  // Each value repeats the tag and has a fixed width. Three values under number 1, whose tag is
  // one byte, give 3 * (1 + 4) = 15; under number 16, whose tag is two bytes, 3 * (2 + 4) = 18.
  if (mutableFixed32List_) size += mutableFixed32List_->count() * (tag + 4);
  if (mutableFixed64List_) size += mutableFixed64List_->count() * (tag + 8);
  if (mutableLengthDelimitedList_) {
    for (uint32_t i = 0; i < mutableLengthDelimitedList_->count(); ++i) {
      size += PBSizeOfDataField(number_, static_cast<const PBData&>(*mutableLengthDelimitedList_->objectAtIndex(i)));
    }
  }
  if (mutableGroupList_) {
    for (uint32_t i = 0; i < mutableGroupList_->count(); ++i) {
      size += PBSizeOfUnknownGroupField(number_,
                                        static_cast<const PBUnknownFieldSet&>(*mutableGroupList_->objectAtIndex(i)));
    }
  }
  return size;
}

// Values of the other wire types are left out in this form, and the size method below leaves them
// out as well.
void PBField::writeAsMessageSetExtensionToOutput(PBCodedOutputStream& output) const {
  if (!mutableLengthDelimitedList_) return;
  for (uint32_t i = 0; i < mutableLengthDelimitedList_->count(); ++i) {
    output.writeRawMessageSetExtension_value(number_,
                                             static_cast<const PBData&>(*mutableLengthDelimitedList_->objectAtIndex(i)));
  }
}

// Must count exactly what writeAsMessageSetExtensionToOutput() writes, one entry for each
// length-delimited value.
uint32_t PBField::serializedSizeAsMessageSetExtension() const {
  uint32_t size = 0;
  if (!mutableLengthDelimitedList_) return 0;
  for (uint32_t i = 0; i < mutableLengthDelimitedList_->count(); ++i) {
    size += PBSizeOfRawMessageSetExtension(number_,
                                           static_cast<const PBData&>(*mutableLengthDelimitedList_->objectAtIndex(i)));
  }
  return size;
}

namespace {
// Tells whether two lists hold different values, counting null and empty as equal. Without the
// early return, a field whose list was made but never filled would differ from one that never had
// the list.
bool listsDiffer(const std::shared_ptr<PBMutableArray>& a, const std::shared_ptr<PBMutableArray>& b) {
  bool aHas = a && a->count() > 0;
  bool bHas = b && b->count() > 0;
  if (!aHas && !bHas) return false;
  return !PBObjectsEqual(a.get(), b.get());
}
}  // namespace

// The cast accepts either class, so a PBMutableField can equal any other PBField with the same
// values. Order within a list counts, but order between wire types was never recorded and can't.
bool PBField::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* f = dynamic_cast<const PBField*>(other);
  if (f == nullptr) return false;
  return !listsDiffer(mutableVarintList_, f->mutableVarintList_) &&
         !listsDiffer(mutableFixed32List_, f->mutableFixed32List_) &&
         !listsDiffer(mutableFixed64List_, f->mutableFixed64List_) &&
         !listsDiffer(mutableLengthDelimitedList_, f->mutableLengthDelimitedList_) &&
         !listsDiffer(mutableGroupList_, f->mutableGroupList_);
}

std::string PBField::description() const {
  // Large enough for the longest line formatted into it: a 64-bit value has at most 20 digits,
  // plus tab, newline and terminator. Object descriptions have no such bound, so they are appended
  // to the string directly.
  char buf[96];
  std::string out = std::string("<") + className() + " " + PBAddressString(this) + ">: Field: ";
  snprintf(buf, sizeof buf, "%d {\n", number_);
  out += buf;
  if (mutableVarintList_) {
    for (uint32_t i = 0; i < mutableVarintList_->count(); ++i) {
      // The cast makes the argument fit %llu on platforms where uint64_t is unsigned long.
      snprintf(buf, sizeof buf, "\t%llu\n", static_cast<unsigned long long>(mutableVarintList_->uint64AtIndex(i)));
      out += buf;
    }
  }
  if (mutableFixed32List_) {
    for (uint32_t i = 0; i < mutableFixed32List_->count(); ++i) {
      snprintf(buf, sizeof buf, "\t%u\n", mutableFixed32List_->uint32AtIndex(i));
      out += buf;
    }
  }
  if (mutableFixed64List_) {
    for (uint32_t i = 0; i < mutableFixed64List_->count(); ++i) {
      snprintf(buf, sizeof buf, "\t%llu\n", static_cast<unsigned long long>(mutableFixed64List_->uint64AtIndex(i)));
      out += buf;
    }
  }
  if (mutableLengthDelimitedList_) {
    for (uint32_t i = 0; i < mutableLengthDelimitedList_->count(); ++i) {
      out += '\t';
      out += mutableLengthDelimitedList_->objectAtIndex(i)->description();
      out += '\n';
    }
  }
  if (mutableGroupList_) {
    for (uint32_t i = 0; i < mutableGroupList_->count(); ++i) {
      out += '\t';
      out += mutableGroupList_->objectAtIndex(i)->description();
      out += '\n';
    }
  }
  out += "}";
  return out;
}

void PBMutableField::addVarint(uint64_t value) {
  // The value type is fixed when the list is made and has to match the type given to the unchecked
  // append on the next line.
  if (!mutableVarintList_) mutableVarintList_ = PBMutableArray::arrayWithValueType(PBArrayValueTypeUInt64);
  mutableVarintList_->appendUnchecked<uint64_t>(value);
}

void PBMutableField::addFixed32(uint32_t value) {
  if (!mutableFixed32List_) mutableFixed32List_ = PBMutableArray::arrayWithValueType(PBArrayValueTypeUInt32);
  mutableFixed32List_->appendUnchecked<uint32_t>(value);
}

void PBMutableField::addFixed64(uint64_t value) {
  // Shares its element type with the varint list, so only the choice of list remembers that these
  // values are written as eight fixed bytes.
  if (!mutableFixed64List_) mutableFixed64List_ = PBMutableArray::arrayWithValueType(PBArrayValueTypeUInt64);
  mutableFixed64List_->appendUnchecked<uint64_t>(value);
}

// The list keeps the shared pointer itself, so the bytes are not copied here.
void PBMutableField::addLengthDelimited(std::shared_ptr<PBData> value) {
  if (!mutableLengthDelimitedList_) {
    mutableLengthDelimitedList_ = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  }
  mutableLengthDelimitedList_->appendObjectUnchecked(std::move(value));
}

void PBMutableField::addGroup(std::shared_ptr<PBUnknownFieldSet> value) {
  if (!mutableGroupList_) mutableGroupList_ = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  mutableGroupList_->appendObjectUnchecked(std::move(value));
}

namespace {
// Takes own by reference because a missing list is replaced in the caller's member. An empty
// source returns early and so creates no list.
void mergeList(std::shared_ptr<PBMutableArray>& own, const std::shared_ptr<PBMutableArray>& other) {
  if (!other || other->count() == 0) return;
  if (own) {
    own->appendArray(other.get());
  } else {
    // A copy rather than the source's pointer; otherwise a later add to this field would also grow
    // the other one.
    own = other->mutableCopy();
  }
}
}  // namespace

// The other field's values go after this field's own, list by list: varints 1, 2 merged with 3
// give 1, 2, 3. The other field's number is not looked at, so the caller must pair fields of the
// same number.
void PBMutableField::mergeFromField(const PBField& other) {
  mergeList(mutableVarintList_, other.varintList());
  mergeList(mutableFixed32List_, other.fixed32List());
  mergeList(mutableFixed64List_, other.fixed64List());
  mergeList(mutableLengthDelimitedList_, other.lengthDelimitedList());
  mergeList(mutableGroupList_, other.groupList());
}
