/*
 * Implements the behaviour shared by all messages by walking the descriptor's field table over a
 * raw storage block that follows the object header. A field's has-bit decides whether its slot or
 * its default counts, and setters, merges and copies keep the two in step. Objects and strings
 * live in slots built by initStorage() and ended by releaseStorage(), while scalars are plain
 * bytes. Singular sub-messages may be shared between messages, so merging copies before it changes
 * one. Writing relies on serializedSize() having just stored the sizes of the whole tree.
 * Extensions and unknown fields sit in a side block made on first use.
 */
#include "ProtocolBuffers/PBGeneratedMessage.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBIOStream.h"
#include "ProtocolBuffers/PBRawWire.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/PBWireSizes.h"

namespace {
PBDescriptor* baseDescriptor();
// Stands in the class record so that create() on the base raises instead of returning a message.
std::shared_ptr<PBGeneratedMessage> createBase() {
  PBRaise(NSInvalidArgumentException, "PBGeneratedMessage is abstract");
}
}  // namespace

// Constant-initialized, so generated class records in other files can point to it during static
// initialization. The null superclass ends the walk in isKindOfClass().
constinit const PBMessageClass PBGeneratedMessage_PBClass = {"PBGeneratedMessage", &baseDescriptor, &createBase, nullptr};

namespace {
PBDescriptor* baseDescriptor() {
  // Built on first call and then kept for the life of the process; the language makes this
  // initialization happen once even when threads race for it.
  static PBDescriptor* d =
      PBDescriptor::allocDescriptorForClass_rootClass_fields_fieldCount_enums_enumCount_ranges_rangeCount_storageSize_wireFormat(
          &PBGeneratedMessage_PBClass, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, false);
  return d;
}
}  // namespace

const PBMessageClass* PBGeneratedMessage::baseMessageClass() { return &PBGeneratedMessage_PBClass; }

// Reached from the base constructor. It aborts rather than raises, because with a wrong layout
// every later slot access would hit the wrong bytes.
void PBGeneratedMessage::layoutMismatch(const PBMessageClass* messageClass) {
  std::fprintf(stderr, "PBGeneratedMessage: %s does not match its descriptor or storage layout\n",
               messageClass ? messageClass->name : "(no class)");
  std::abort();
}

// Every parsed message carries the header; it is meant to stay this small.
static_assert(sizeof(PBGeneratedMessage) == 32, "the message header grew");

const std::shared_ptr<PBUnknownFieldSet>& PBGeneratedMessage::noUnknownFields() {
  // A lasting null pointer, which lets unknownFields() return a reference even when a message has
  // no side block.
  static const std::shared_ptr<PBUnknownFieldSet> none;
  return none;
}


void PBGeneratedMessage::initStorage() {
  // Zeroing comes first: it clears the has-bits and scalars, and would wipe the slots if it ran
  // after they were constructed. Zero scalars don't show through as values, since getters answer
  // the descriptor's default while the has-bit is off.
  std::memset(messageStorage(), 0, descriptor_->storageSize());
  for (uint32_t offset : descriptor_->objectFieldOffsets()) new (messageStorage() + offset) std::shared_ptr<PBObject>();
  for (uint32_t offset : descriptor_->stringFieldOffsets()) new (messageStorage() + offset) PBStringSlot();
}

void PBGeneratedMessage::releaseStorage() {
  // Storage is raw bytes to the compiler, so the slots' destructors have to be called by hand.
  // Each call must pair with one initStorage(); skipping it leaks the objects and repeating it
  // destroys them twice.
  for (uint32_t offset : descriptor_->objectFieldOffsets()) {
    std::launder(reinterpret_cast<std::shared_ptr<PBObject>*>(messageStorage() + offset))->~shared_ptr();
  }
  for (uint32_t offset : descriptor_->stringFieldOffsets()) stringSlotAt(offset).~PBStringSlot();
}

bool PBGeneratedMessage::isKindOfClass(const PBMessageClass* messageClass) const {
  // The walk starts at the message's own class, so a class counts as a kind of itself.
  for (const PBMessageClass* c = this->messageClass(); c != nullptr; c = c->superclass) {
    if (c == messageClass) return true;
  }
  return false;
}


void PBGeneratedMessage::clear() {
  for (uint32_t i : descriptor_->objectFieldIndexes()) objectSlot(descriptor_->fieldAt(i)).reset();
  rare_.reset();
  // This ends the slots' lifetimes, so initStorage() has to follow at once; the generated
  // destructor will later destroy the slots again and needs live ones.
  releaseStorage();
  initStorage();
}

// Slots and presence

PBMutableArray* PBGeneratedMessage::arrayIfPresent(const PBFieldDescriptor& f) const {
  // The has-bit is asked before the slot.
  if (!hasBitAt(f.hasIndex())) return nullptr;
  return static_cast<PBMutableArray*>(objectSlot(f).get());
}

// The result shares the array with the slot, so appending to it changes the message. Making the
// array also sets the has-bit, which means a field can be present with zero elements; comparison
// and merging allow for that.
std::shared_ptr<PBMutableArray> PBGeneratedMessage::getOrCreateArray(const PBFieldDescriptor& f) {
  auto& slot = objectSlot(f);
  if (hasBitAt(f.hasIndex()) && slot) return std::static_pointer_cast<PBMutableArray>(slot);
  auto array = PBMutableArray::arrayWithValueType_capacity(f.arrayValueType(), 1);
  storeObject(f, array);
  return array;
}

void PBGeneratedMessage::storeObject(const PBFieldDescriptor& f, std::shared_ptr<PBObject> value) {
  // Must be worked out before the next line replaces a null value. Null for a singular message
  // field gives false, and the has-bit is cleared; null for a bytes or repeated field gives true,
  // and the field is present with the value the descriptor supplies.
  bool present = !f.isMessage() || f.isRepeated() || value != nullptr;
  if (!value) value = f.valueForFieldWhenSetToNil();
  objectSlot(f) = std::move(value);
  if (present) {
    setHasBitAt(f.hasIndex());
  } else {
    clearHasBitAt(f.hasIndex());
  }
}

// Asking for an absent sub-message stores a new one and sets the has-bit, so a mere read changes
// what is serialized and how the message compares.
std::shared_ptr<PBGeneratedMessage> PBGeneratedMessage::getOrCreateMessage(const PBFieldDescriptor& f) {
  auto& slot = objectSlot(f);
  if (hasBitAt(f.hasIndex()) && slot) return std::static_pointer_cast<PBGeneratedMessage>(slot);
  auto message = f.msgClass()->create();
  storeObject(f, message);
  return message;
}

// Accessor support

void PBGeneratedMessage::pbSetHas(uint32_t i, bool value) {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  // Presence can only be withdrawn this way. Turning it on would claim a value that nobody stored.
  if (value) PBRaise(NSInvalidArgumentException, "has fields can only be set to NO");
  if (f.holdsObject()) {
    objectSlot(f).reset();
  } else if (f.holdsStringSlot()) {
    stringSlot(f).reset();
  } else {
    PBValue d = f.defaultValue();
    // Copies just as many bytes as the scalar occupies: 1 for a bool, 8 for the 64-bit types, 4
    // for the rest. A fixed 8 would run over the field that follows a narrower one.
    size_t width = f.type() == PBDataTypeBool                                                        ? 1
                   : (f.type() == PBDataTypeFixed64 || f.type() == PBDataTypeSFixed64 ||
                      f.type() == PBDataTypeDouble || f.type() == PBDataTypeInt64 ||
                      f.type() == PBDataTypeSInt64 || f.type() == PBDataTypeUInt64)
                       ? 8
                       : 4;
    std::memcpy(messageStorage() + f.offset(), &d, width);
  }
  clearHasBitAt(f.hasIndex());
}

const std::string& PBGeneratedMessage::pbGetString(uint32_t i) const {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  // An absent field answers its default without being created, unlike the message and array
  // getters.
  if (hasBitAt(f.hasIndex())) return stringSlot(f).string();
  return f.defaultString();
}

void PBGeneratedMessage::pbSetString(uint32_t i, std::string value) {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  stringSlot(f).setText(value);
  setHasBitAt(f.hasIndex());
}

const std::vector<uint8_t>& PBGeneratedMessage::pbGetData(uint32_t i) const {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  if (hasBitAt(f.hasIndex())) {
    // A present field with an empty slot falls through to the default bytes.
    if (auto* d = static_cast<const PBData*>(objectSlot(f).get())) return d->bytes();
  }
  return f.defaultBytes();
}

void PBGeneratedMessage::pbSetData(uint32_t i, std::vector<uint8_t> value) {
  storeObject(descriptor_->fieldAt(i), PBData::dataWithData(std::move(value)));
}

std::shared_ptr<PBGeneratedMessage> PBGeneratedMessage::pbGetMessage(uint32_t i) {
  return getOrCreateMessage(descriptor_->fieldAt(i));
}

// Null is allowed and makes the field absent, through storeObject().
void PBGeneratedMessage::pbSetMessage(uint32_t i, std::shared_ptr<PBGeneratedMessage> value) {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  // A message of another class in this slot would be written and parsed as
  // the wrong type.
  if (value && !value->isKindOfClass(f.msgClass())) {
    PBRaise(NSInvalidArgumentException, "Classes must match %s != %s", f.msgClass()->name, value->className());
  }
  storeObject(f, std::move(value));
}

std::shared_ptr<PBMutableArray> PBGeneratedMessage::pbGetArray(uint32_t i) {
  return getOrCreateArray(descriptor_->fieldAt(i));
}

void PBGeneratedMessage::pbSetArray(uint32_t i, std::shared_ptr<PBArray> value) {
  const PBFieldDescriptor& f = descriptor_->fieldAt(i);
  // The slot is later cast to PBMutableArray without a check, so a plain PBArray has to be refused
  // here. Null passes both tests, and storeObject() replaces it.
  if (value && dynamic_cast<PBMutableArray*>(value.get()) == nullptr) {
    PBRaise(NSInvalidArgumentException, "Trying to set array %s to non mutable array", f.setSel().c_str());
  }
  // An array of another value type would be read back as the wrong type.
  if (value && value->valueType() != f.arrayValueType()) {
    PBRaise(PBArrayTypeMismatchException, "array value type mismatch (expected '%s')",
            PBArray::valueTypeName(f.arrayValueType()));
  }
  storeObject(f, std::move(value));
}

// Unknown fields

void PBGeneratedMessage::setUnknownFields(const std::shared_ptr<PBUnknownFieldSet>& unknownFields) {
  // Covers setting the message's own set again as well as null over null, so neither copies
  // anything.
  if (unknownFields.get() == unknownFieldsIfAny()) return;
  // Avoids making a side block only to record that there is nothing in it.
  if (!unknownFields && !rare_) return;
  // The message takes a copy, so later merges into it leave the caller's set as it was.
  rare().unknownFields = unknownFields ? unknownFields->mutableCopy() : nullptr;
}

// Creates the set when absent, so the caller can add to the result directly.
PBUnknownFieldSet& PBGeneratedMessage::mutableUnknownFields() {
  Rare& r = rare();
  if (!r.unknownFields) r.unknownFields = PBUnknownFieldSet::unknownFieldSet();
  return *r.unknownFields;
}

void PBGeneratedMessage::mergeUnknownFields(const PBUnknownFieldSet& unknownFields) {
  // With no set of its own the message copies the other one, which keeps the two independent
  // afterwards.
  if (PBUnknownFieldSet* mine = unknownFieldsIfAny()) {
    mine->mergeUnknownFields(unknownFields);
  } else {
    rare().unknownFields = unknownFields.mutableCopy();
  }
}

// Merging

void PBGeneratedMessage::mergeFrom(const PBGeneratedMessage& other) {
  // It is enough that one class derives from the other. Their tables may then differ, which is why
  // the loop below uses a separate field descriptor for each side.
  if (!isKindOfClass(other.messageClass()) && !other.isKindOfClass(messageClass())) {
    PBRaise(NSInvalidArgumentException, "Classes must match %s != %s", className(), other.className());
  }
  if (&other == this) {
    // Merging into itself: work from a snapshot so arrays do not grow while read.
    auto snapshot = mutableCopy();
    // The snapshot is a different object, so this recursion goes one level and takes the normal
    // path. Repeated fields end up doubled: [1, 2] becomes [1, 2, 1, 2].
    mergeFrom(*snapshot);
    return;
  }
  const PBDescriptor* otherDescriptor = other.descriptor_;
  for (const PBFieldDescriptor& f : descriptor_->fields()) {
    // Fields are paired by table index, recovered from the address of f. The loop stops at the end
    // of the shorter table.
    if (&f - descriptor_->fields().data() >= static_cast<ptrdiff_t>(otherDescriptor->fields().size())) break;
    const PBFieldDescriptor& of = otherDescriptor->fields()[&f - descriptor_->fields().data()];
    if (f.isRepeated()) {
      PBMutableArray* theirs = other.arrayIfPresent(of);
      // An empty source array is skipped, so merging doesn't make this field present.
      if (theirs != nullptr && theirs->count() > 0) getOrCreateArray(f)->appendArray(theirs);
      continue;
    }
    // A field the other message lacks leaves this message's value alone.
    if (!other.hasBitAt(of.hasIndex())) continue;
    if (f.isMessage()) {
      auto theirs = std::static_pointer_cast<PBGeneratedMessage>(other.objectSlot(of));
      if (hasBitAt(f.hasIndex()) && objectSlot(f)) {
        // Merges into a copy, because the current sub-message may also be held by another message,
        // as the branch below shows. If A and B share M, merging C into A gives A a new message
        // while B still sees M unchanged.
        auto merged = static_cast<PBGeneratedMessage&>(*objectSlot(f)).mutableCopy();
        merged->mergeFrom(*theirs);
        storeObject(f, merged);
      } else {
        // Shares the other message's object instead of copying it.
        storeObject(f, theirs);
      }
    } else if (f.holdsObject()) {
      storeObject(f, other.objectSlot(of));
    } else if (f.holdsStringSlot()) {
      stringSlot(f).share(other.stringSlot(of));
      setHasBitAt(f.hasIndex());
    } else {
      // Each side uses its own offset, but the width comes from this field's type.
      std::memcpy(messageStorage() + f.offset(), other.messageStorage() + of.offset(),
                  PBArray::elementSize(f.arrayValueType()));
      setHasBitAt(f.hasIndex());
    }
  }
  if (other.unknownFieldsIfAny()) mergeUnknownFields(*other.unknownFieldsIfAny());
  if (other.extensionsIfAny() && !other.extensionsIfAny()->values.empty()) {
    Extensions& mine = extensions();
    // The registry is merged before the values, since the loop further down looks up there whether
    // an extension is repeated.
    for (const auto& [number, extension] : other.extensionsIfAny()->registry) mine.registry[number] = extension;
    if (mine.values.empty()) {
      // With no values here yet, the whole map is taken over. The map copy shares its objects, so
      // the arrays are replaced by copies right after; appending would otherwise change both
      // messages.
      mine.values = other.extensionsIfAny()->values;
      for (auto& [number, value] : mine.values) {
        // Repeated extension arrays are the message's own.
        if (auto* array = dynamic_cast<PBArray*>(value.get())) value = array->mutableCopy();
      }
      return;
    }
    for (const auto& [number, value] : other.extensionsIfAny()->values) {
      auto regIt = mine.registry.find(number);
      const PBExtensionField* extension = regIt == mine.registry.end() ? nullptr : regIt->second;
      auto it = mine.values.find(number);
      // Repeated extensions append. Singular messages are merged into a copy, for the same sharing
      // reason as above. Anything else, including a number without a registry entry that is not a
      // message on both sides, takes the other message's value.
      if (extension != nullptr && extension->isRepeated()) {
        auto* theirs = static_cast<PBArray*>(value.get());
        if (it != mine.values.end() && it->second) {
          static_cast<PBMutableArray&>(*it->second).appendArray(theirs);
        } else {
          mine.values[number] = theirs->mutableCopy();
        }
      } else if (it != mine.values.end() && dynamic_cast<PBGeneratedMessage*>(it->second.get()) != nullptr &&
                 dynamic_cast<PBGeneratedMessage*>(value.get()) != nullptr) {
        auto merged = static_cast<PBGeneratedMessage&>(*it->second).mutableCopy();
        merged->mergeFrom(static_cast<PBGeneratedMessage&>(*value));
        it->second = merged;
      } else {
        mine.values[number] = value;
      }
    }
  }
}

// Copies

std::shared_ptr<PBGeneratedMessage> PBGeneratedMessage::mutableCopy() const {
  // Created through the class record, so the copy has the message's real class even when called on
  // the base type.
  auto copy = messageClass()->create();
  copyFieldsInto(*copy);
  return copy;
}

void PBGeneratedMessage::copyFieldsInto(PBGeneratedMessage& other) const {
  // The storage is copied slot for slot, which only a message of the same
  // layout can take (and a message field's slot only a message of its class).
  if (other.descriptor_ != descriptor_) {
    PBRaise(NSInvalidArgumentException, "Classes must match %s != %s", className(), other.className());
  }
  uint32_t n = static_cast<uint32_t>(std::min(descriptor_->fields().size(), other.descriptor_->fields().size()));
  for (uint32_t i = 0; i < n; ++i) {
    const PBFieldDescriptor& f = descriptor_->fieldAt(i);
    const PBFieldDescriptor& of = other.descriptor_->fieldAt(i);
    // Whatever the target held in an absent field is dropped. Scalar bytes may stay, because the
    // cleared has-bit hides them.
    if (!hasBitAt(f.hasIndex())) {
      if (f.holdsObject()) other.objectSlot(of).reset();
      if (f.holdsStringSlot()) other.stringSlot(of).reset();
      other.clearHasBitAt(of.hasIndex());
      continue;
    }
    if (f.isRepeated()) {
      auto* array = arrayIfPresent(f);
      // Arrays can be appended to in place through their getter, so each message needs its own.
      other.storeObject(of, array ? std::shared_ptr<PBObject>(array->mutableCopy()) : nullptr);
    } else if (f.holdsObject()) {
      // Singular objects are shared, not copied. That keeps copying cheap and is the reason
      // mergeFrom() copies a sub-message before merging into it.
      other.objectSlot(of) = objectSlot(f);
      other.setHasBitAt(of.hasIndex());
    } else if (f.holdsStringSlot()) {
      other.stringSlot(of).share(stringSlot(f));
      other.setHasBitAt(of.hasIndex());
    } else {
      std::memcpy(other.messageStorage() + of.offset(), messageStorage() + f.offset(),
                  PBArray::elementSize(f.arrayValueType()));
      other.setHasBitAt(of.hasIndex());
    }
  }
  if (!rare_) {
    // Extensions and unknown fields of the target go too, since the result must match this message
    // and not add to what was there.
    other.rare_.reset();
    return;
  }
  Rare& theirs = other.rare();
  theirs.unknownFields = rare_->unknownFields ? rare_->unknownFields->mutableCopy() : nullptr;
  if (rare_->extensions) {
    // Copies both maps but only the pointers to the values; the loop then gives repeated
    // extensions their own arrays.
    theirs.extensions = std::make_unique<Extensions>(*rare_->extensions);
    for (auto& [number, value] : theirs.extensions->values) {
      if (auto* array = dynamic_cast<PBArray*>(value.get())) value = array->mutableCopy();
    }
  } else {
    theirs.extensions.reset();
  }
}

// Initialization check

bool PBGeneratedMessage::isInitialized() const {
  // Looks for required fields through the whole tree: one missing in a nested message, an array
  // element or an extension makes the outer message uninitialized as well.
  for (const PBFieldDescriptor& f : descriptor_->fields()) {
    bool has = hasBitAt(f.hasIndex());
    if (f.isRequired() && !has) return false;
    if (!f.isMessage()) continue;
    if (f.isRepeated()) {
      if (PBMutableArray* array = arrayIfPresent(f)) {
        for (uint32_t k = 0; k < array->count(); ++k) {
          if (!static_cast<const PBGeneratedMessage&>(*array->objectAtIndex(k)).isInitialized()) return false;
        }
      }
    } else if (has && objectSlot(f)) {
      if (!static_cast<const PBGeneratedMessage&>(*objectSlot(f)).isInitialized()) return false;
    }
  }
  if (extensionsIfAny()) {
    for (const auto& [number, value] : extensionsIfAny()->values) {
      if (auto* array = dynamic_cast<const PBArray*>(value.get())) {
        // Arrays of plain numbers can't contain messages, and their elements are not objects to
        // ask for.
        if (array->valueType() != PBArrayValueTypeObject) continue;
        for (uint32_t k = 0; k < array->count(); ++k) {
          auto* m = dynamic_cast<const PBGeneratedMessage*>(array->objectAtIndex(k).get());
          if (m != nullptr && !m->isInitialized()) return false;
        }
      } else if (auto* m = dynamic_cast<const PBGeneratedMessage*>(value.get())) {
        if (!m->isInitialized()) return false;
      }
    }
  }
  return true;
}

// Equality

bool PBGeneratedMessage::fieldsEqual(const PBFieldDescriptor& f, const PBGeneratedMessage& other) const {
  if (f.isRepeated()) {
    PBMutableArray* a = arrayIfPresent(f);
    PBMutableArray* b = other.arrayIfPresent(f);
    uint32_t ca = a ? a->count() : 0;
    uint32_t cb = b ? b->count() : 0;
    // A repeated field that was read, and so created empty, equals one that was never touched.
    if (ca == 0 && cb == 0) return true;
    return a != nullptr && b != nullptr && a->isEqual(b);
  }
  bool ha = hasBitAt(f.hasIndex());
  bool hb = other.hasBitAt(f.hasIndex());
  // Presence is part of equality: an int field explicitly set to 0 differs from an absent one,
  // though both read as 0.
  if (ha != hb) return false;
  if (!ha) return true;
  const uint8_t* sa = messageStorage() + f.offset();
  const uint8_t* sb = other.messageStorage() + f.offset();
  switch (f.type()) {
    case PBDataTypeBool:
      return (sa[0] != 0) == (sb[0] != 0);
    case PBDataTypeFloat: {
      float x, y;
      std::memcpy(&x, sa, 4);
      std::memcpy(&y, sb, 4);
      // Compared as numbers and not as bytes, so 0.0 equals -0.0 and a NaN differs from itself.
      // Only the identity shortcut in isEqual() lets a message holding a NaN equal itself.
      return x == y;
    }
    case PBDataTypeDouble: {
      double x, y;
      std::memcpy(&x, sa, 8);
      std::memcpy(&y, sb, 8);
      return x == y;
    }
    case PBDataTypeString:
      return stringSlot(f).view() == other.stringSlot(f).view();
    case PBDataTypeData:
    case PBDataTypeMessage:
    case PBDataTypeGroup:
      return PBObjectsEqual(objectSlot(f).get(), other.objectSlot(f).get());
    default:
      // What remains are integers and enums, where equal bytes mean equal values. The width keeps
      // neighbouring fields out of the comparison.
      return std::memcmp(sa, sb, PBArray::elementSize(f.arrayValueType())) == 0;
  }
}

bool PBGeneratedMessage::isEqual(const PBObject* object) const {
  if (object == this) return true;
  auto* other = dynamic_cast<const PBGeneratedMessage*>(object);
  if (other == nullptr) return false;
  if (!isKindOfClass(other->messageClass()) && !other->isKindOfClass(messageClass())) return false;
  // fieldsEqual() applies one descriptor's offsets to both messages, so they must have the same
  // one.
  if (other->descriptor_ != descriptor_) return false;
  for (const PBFieldDescriptor& f : descriptor_->fields()) {
    if (!fieldsEqual(f, *other)) return false;
  }
  // A side block or extension map without values counts as no extensions; an entry left only in
  // the registry makes no difference.
  bool extA = extensionsIfAny() && !extensionsIfAny()->values.empty();
  bool extB = other->extensionsIfAny() && !other->extensionsIfAny()->values.empty();
  if (extA || extB) {
    if (!extA || !extB || extensionsIfAny()->values.size() != other->extensionsIfAny()->values.size()) return false;
    auto a = extensionsIfAny()->values.begin();
    auto b = other->extensionsIfAny()->values.begin();
    // Both maps are ordered by number and the sizes were found equal, so stepping through them
    // together pairs the entries and ends at the same time.
    for (; a != extensionsIfAny()->values.end(); ++a, ++b) {
      if (a->first != b->first || !PBObjectsEqual(a->second.get(), b->second.get())) return false;
    }
  }
  // Counts are compared first so that an empty set equals a missing one.
  uint32_t ua = unknownFieldsIfAny() ? unknownFieldsIfAny()->countOfFields() : 0;
  uint32_t ub = other->unknownFieldsIfAny() ? other->unknownFieldsIfAny()->countOfFields() : 0;
  if (ua > 0 || ub > 0) return PBObjectsEqual(unknownFieldsIfAny(), other->unknownFieldsIfAny());
  return true;
}

// Equal messages have the same class and so the same hash, as equality needs. Contents are left
// out, so changing a message doesn't change its hash; the price is that messages of one class all
// collide. The shift drops low address bits that alignment makes zero.
uint32_t PBGeneratedMessage::hash() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(messageClass()) >> 3); }

std::string PBGeneratedMessage::description() const {
  std::string body;
  PBAppendTextFormat(*this, body, "    ");
  return std::string("<") + className() + " " + PBAddressString(this) + ">: {\n" + body + "}";
}

// Serialization entry points

namespace {
// A writer that disagrees with its size raises rather than hand out a
// buffer with bytes missing.
void checkWritten(const uint8_t* target, const uint8_t* end, uint32_t size) {
  if (end != target + size) {
    PBRaise(NSInternalInconsistencyException, "wrote %ld bytes, sized %ld", static_cast<long>(end - target),
            static_cast<long>(size));
  }
}
}  // namespace

// The buffer is exactly the size, so the generated writer goes straight
// into it, with no stream between (a small message spent a tenth of its
// time on the stream).
std::vector<uint8_t> PBGeneratedMessage::data() const {
  // Has to run before writeGenerated(), which uses the sizes this call stores in the nested
  // messages. An empty message skips the write and gives an empty vector.
  uint32_t size = serializedSize();
  std::vector<uint8_t> out(size);
  if (size != 0) checkWritten(out.data(), writeGenerated(out.data()), size);
  return out;
}

std::vector<uint8_t> PBGeneratedMessage::delimitedData() const {
  uint32_t size = serializedSize();
  // Room for the length prefix and the body. A body of 300 bytes needs a two-byte prefix, so the
  // buffer is 302 bytes and the body starts at index 2. An empty message still gives one byte, the
  // zero length.
  std::vector<uint8_t> out(size + PBSizeOfVarint32(size));
  uint8_t* body = PBRawVarint32(out.data(), size);
  if (size != 0) checkWritten(body, writeGenerated(body), size);
  return out;
}

void PBGeneratedMessage::writeToOutputStream(const std::shared_ptr<PBOutputStream>& output) const {
  PBCodedOutputStream coded(output, PBCodedOutputStream::kDefaultBufferSize);
  writeToCodedOutputStream(coded);
  // The coded stream gathers bytes in its own buffer, so the remainder is passed on here, before
  // it goes out of scope.
  coded.flush();
}

void PBGeneratedMessage::writeDelimitedToOutputStream(const std::shared_ptr<PBOutputStream>& output) const {
  PBCodedOutputStream coded(output, PBCodedOutputStream::kDefaultBufferSize);
  writeDelimitedToCodedOutputStream(coded);
  coded.flush();
}

void PBGeneratedMessage::writeDelimitedToCodedOutputStream(PBCodedOutputStream& output) const {
  // One call serves two ends: it gives the prefix and stores the nested sizes that the next line
  // depends on. Nothing may change the message between the two.
  output.writeRawVarint32(static_cast<int32_t>(serializedSize()));
  writeToCodedOutputStreamWithCachedSizes(output);
}

void PBGeneratedMessage::mergeFromData_extensionRegistry(const std::vector<uint8_t>& data,
                                                         const PBExtensionRegistry* registry) {
  mergeFromData_extensionRegistry(data.data(), data.size(), registry);
}

void PBGeneratedMessage::mergeFromData_extensionRegistry(const uint8_t* bytes, size_t length,
                                                         const PBExtensionRegistry* registry) {
  PBCodedInputStream input(bytes, length);
  mergeFromCodedInputStream_extensionRegistry(input, registry);
  // Parsing must have stopped at the end of the input, which leaves 0 as the last tag. A loop that
  // ended on another tag, such as an unmatched end-group, is rejected; fields merged by then stay
  // in the message.
  input.checkLastTagWas(0);
}

void PBGeneratedMessage::mergeDelimitedFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,
                                                                              const PBExtensionRegistry* registry) {
  // Nothing left to read is not an error, and the message stays as it was. A caller that reads
  // message after message has to test for the end itself.
  if (input.isAtEnd()) return;
  // The whole varint; a length past 2^31 (a negative int32 among them) reads
  // nothing more, as a negative one always did.
  uint64_t length = input.readRawLength();
  if (length > 0x7FFFFFFFu) return;
  // The body becomes an input of its own, so parsing cannot run on into the next message in the
  // stream.
  std::vector<uint8_t> bytes = input.readRawData(static_cast<uint32_t>(length));
  mergeFromData_extensionRegistry(bytes, registry);
}

// Creates the side block and the extension maps as needed. Readers use extensionsIfAny() instead,
// which leaves a message without extensions small.
PBGeneratedMessage::Extensions& PBGeneratedMessage::extensions() {
  Rare& r = rare();
  if (!r.extensions) r.extensions = std::make_unique<Extensions>();
  return *r.extensions;
}
