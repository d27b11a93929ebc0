// The single base of every protocol-buffer message. A generated class adds
// only its descriptor (from a static field table), its storage block and
// typed accessors; storage, presence, defaults, serialization, parsing with
// extensions and unknown fields, merging, copying, equality and the text
// form are done here by walking the descriptor.
// Thread context: a message belongs to one thread at a time (reading an
// absent sub-message or repeated field creates it). Descriptors are built on
// first use and then only read.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProtocolBuffers/PBAllocator.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBDescriptor.h"
#include "ProtocolBuffers/PBObject.h"
#include "ProtocolBuffers/PBStringSlot.h"
#include "ProtocolBuffers/PBTypes.h"

class PBCodedOutputStream;
class PBExtensionField;
class PBExtensionRegistry;
class PBOutputStream;
class PBUnknownFieldSet;

// The base's own class record; generated classes name it as their superclass.
extern const PBMessageClass PBGeneratedMessage_PBClass;

class PBGeneratedMessage : public PBObject {
 public:
  using ExtensionMap = std::map<int32_t, std::shared_ptr<PBObject>>;
  using ExtensionDictionary = std::map<int32_t, const PBExtensionField*>;

  // The base's own class: no fields, storage size 0.
  static const PBMessageClass* baseMessageClass();

  ~PBGeneratedMessage() override = default;
  PBGeneratedMessage(const PBGeneratedMessage&) = delete;
  PBGeneratedMessage& operator=(const PBGeneratedMessage&) = delete;

  PBDescriptor* descriptor() const { return descriptor_; }
  const PBMessageClass* messageClass() const { return descriptor_->messageClass(); }
  // Whether this message's class is the given class or derives from it.
  bool isKindOfClass(const PBMessageClass* messageClass) const;
  const char* className() const override { return messageClass()->name; }

  // A new empty message of the same class (not a copy). There is no
  // separate builder object: build() is the message itself. It answers a
  // reference, since the caller already holds the pointer (messages carry no
  // weak self-reference, which keeps their release free of atomic
  // read-modify-writes).
  std::shared_ptr<PBGeneratedMessage> builder() const { return messageClass()->create(); }
  PBGeneratedMessage& build() { return *this; }

  // Back to the empty state: fields, extensions and unknown fields gone.
  void clear();
  bool isInitialized() const;

  // Serialization.
  std::vector<uint8_t> data() const;
  std::vector<uint8_t> delimitedData() const;
  void writeToOutputStream(const std::shared_ptr<PBOutputStream>& output) const;
  void writeDelimitedToOutputStream(const std::shared_ptr<PBOutputStream>& output) const;
  void writeToCodedOutputStream(PBCodedOutputStream& output) const;
  void writeDelimitedToCodedOutputStream(PBCodedOutputStream& output) const;
  void writeField_toCodedOutputStream(const PBFieldDescriptor& field, PBCodedOutputStream& output) const;
  // Computed afresh; the sizes of the whole tree are kept for the write that
  // follows (see writeToCodedOutputStreamWithCachedSizes).
  uint32_t serializedSize() const {
    uint32_t size = sizeGenerated();
    cachedSize_.store(size, std::memory_order_relaxed);
    return size;
  }
  uint32_t cachedSerializedSize() const { return cachedSize_.load(std::memory_order_relaxed); }
  // Writes with the sizes that serializedSize() just computed for this tree,
  // so nested messages are not sized once per enclosing level. Only valid
  // right after serializedSize() with no change in between.
  void writeToCodedOutputStreamWithCachedSizes(PBCodedOutputStream& output) const;
  // The same into memory with room for cachedSerializedSize() bytes at
  // target; answers the end of what was written.
  uint8_t* writeWithCachedSizesTo(uint8_t* target) const { return writeGenerated(target); }

  // Parsing. Malformed input throws PBException; the message then keeps what
  // was merged before the failure.
  void mergeFromData_extensionRegistry(const std::vector<uint8_t>& data, const PBExtensionRegistry* registry);
  void mergeFromData_extensionRegistry(const uint8_t* bytes, size_t length, const PBExtensionRegistry* registry);
  void mergeFromCodedInputStream_extensionRegistry(PBCodedInputStream& input, const PBExtensionRegistry* registry);
  void mergeDelimitedFromCodedInputStream_extensionRegistry(PBCodedInputStream& input,
                                                            const PBExtensionRegistry* registry);
  bool parseUnknownField_extensionRegistry_tag(PBCodedInputStream& input, const PBExtensionRegistry* registry,
                                               int32_t tag);
  void mergeFrom(const PBGeneratedMessage& other);

  // Unknown fields.
  const std::shared_ptr<PBUnknownFieldSet>& unknownFields() const {
    return rare_ ? rare_->unknownFields : noUnknownFields();
  }
  void setUnknownFields(const std::shared_ptr<PBUnknownFieldSet>& unknownFields);
  PBUnknownFieldSet& mutableUnknownFields();
  void mergeUnknownFields(const PBUnknownFieldSet& unknownFields);

  // Extensions. Values are objects: messages, PBString, PBData, boxed
  // PBNumber, or for a repeated extension a PBMutableArray of those.
  std::shared_ptr<PBObject> getExtension(const PBExtensionField* extension);
  template <class T>
  std::shared_ptr<T> getExtensionAs(const PBExtensionField* extension) {
    return std::dynamic_pointer_cast<T>(getExtension(extension));
  }
  bool hasExtension(const PBExtensionField* extension) const;
  void setExtension_value(const PBExtensionField* extension, std::shared_ptr<PBObject> value);
  void addExtension_value(const PBExtensionField* extension, std::shared_ptr<PBObject> value);
  void setExtension_index_value(const PBExtensionField* extension, uint32_t index, std::shared_ptr<PBObject> value);
  void clearExtension(const PBExtensionField* extension);
  void ensureExtensionIsRegistered(const PBExtensionField* extension);
  std::vector<const PBExtensionField*> extensionsCurrentlySet() const;
  // In ascending number; a number without a registry entry gives null.
  std::vector<const PBExtensionField*> sortedExtensionsInUse() const;
  void writeExtensionsToCodedOutputStream_range(PBCodedOutputStream& output, const PBExtensionRange& range) const;
  uint32_t extensionsSerializedSize() const;
  // The extension of every number ever used on this message.
  const ExtensionDictionary* extensionRegistry() const {
    const Extensions* e = extensionsIfAny();
    return e ? &e->registry : nullptr;
  }
  const ExtensionMap* extensionMap() const {
    const Extensions* e = extensionsIfAny();
    return e ? &e->values : nullptr;
  }

  // Copies share singular objects and elements; repeated fields get arrays
  // of their own.
  std::shared_ptr<PBGeneratedMessage> mutableCopy() const;
  std::shared_ptr<PBGeneratedMessage> copy() const { return mutableCopy(); }
  void copyFieldsInto(PBGeneratedMessage& other) const;

  bool isEqual(const PBObject* other) const override;
  // Every message of one class hashes alike.
  uint32_t hash() const override;
  // "<Class 0x...>: {\n" + the text form + "}".
  std::string description() const override;

 protected:
  PBGeneratedMessage(const PBMessageClass* messageClass, PBDescriptor* descriptor, uint8_t* storage)
      : descriptor_(descriptor) {
    // The header keeps neither the class nor the storage address; a subclass
    // laid out otherwise would read and write the wrong bytes, so it stops here.
    if (descriptor == nullptr || descriptor->messageClass() != messageClass ||
        (storage != messageStorage() && descriptor->storageSize() != 0)) [[unlikely]] {
      layoutMismatch(messageClass);
    }
  }
  // Called by the generated constructor and destructor, while the storage
  // block (a member of the generated class) is alive.
  void initStorage();
  void releaseStorage();

  // Accessor support for generated classes; i is the field's table index.
  // The generated class passes its own storage block (the same bytes
  // messageStorage() reaches), so the compiler sees scalar reads and writes
  // land inside that member rather than past the end of this base.
  template <class T>
  T pbGet(const uint8_t* storage, uint32_t i) const {
    const PBFieldDescriptor& f = descriptor_->fieldAt(i);
    T v;
    if (hasBitIn(storage, f.hasIndex())) {
      std::memcpy(&v, storage + f.offset(), sizeof v);
    } else {
      PBValue d = f.defaultValue();
      std::memcpy(&v, &d, sizeof v);
    }
    return v;
  }
  template <class T>
  void pbSet(uint8_t* storage, uint32_t i, T v) {
    const PBFieldDescriptor& f = descriptor_->fieldAt(i);
    std::memcpy(storage + f.offset(), &v, sizeof v);
    setHasBitIn(storage, f.hasIndex());
  }
  bool pbHas(uint32_t i) const { return hasBitAt(descriptor_->fieldAt(i).hasIndex()); }
  void pbSetHas(uint32_t i, bool value);
  const std::string& pbGetString(uint32_t i) const;
  void pbSetString(uint32_t i, std::string value);
  const std::vector<uint8_t>& pbGetData(uint32_t i) const;
  void pbSetData(uint32_t i, std::vector<uint8_t> value);
  std::shared_ptr<PBGeneratedMessage> pbGetMessage(uint32_t i);
  void pbSetMessage(uint32_t i, std::shared_ptr<PBGeneratedMessage> value);
  std::shared_ptr<PBMutableArray> pbGetArray(uint32_t i);
  void pbSetArray(uint32_t i, std::shared_ptr<PBArray> value);

  // What protoc-gen-rellix generates per class: the parse loop, the size and
  // the write with cached sizes. The base's versions walk the descriptor, and
  // generated code hands the harder fields (repeated ones, sub-messages,
  // extensions, unknown fields) back to the same walk, so both give the
  // same bytes and the same message.
  virtual void mergeGenerated(PBCodedInputStream& input, const PBExtensionRegistry* registry);
  virtual uint32_t sizeGenerated() const;
  virtual uint8_t* writeGenerated(uint8_t* target) const;
  // Support for the generated code; i is the field's table index.
  void pbParseField(uint32_t i, PBCodedInputStream& input, const PBExtensionRegistry* registry) {
    parseField(descriptor_->fieldAt(i), input, registry);
  }
  // A string field, at the slot and has-bit the generator knows, so the
  // parse loop reads nothing of the descriptor.
  void pbParseStringAt(uint32_t offset, uint32_t hasIndex, PBCodedInputStream& input) {
    input.readStringInto(stringSlotAt(offset));
    setHasBitAt(hasIndex);
  }
  // An enum number the generated code found unknown to the enum.
  void pbKeepUnknownEnum(uint32_t i, uint64_t raw) { keepUnknownEnumValue(descriptor_->fieldAt(i), raw); }
  // A singular sub-message of its field's class T, parsed by T's own loop
  // (generated classes are final, so the call is direct). A field already
  // present takes the descriptor walk, which knows how to merge into it.
  template <class T>
  void pbParseMessageAt(uint32_t i, uint32_t offset, uint32_t hasIndex, PBCodedInputStream& input,
                        const PBExtensionRegistry* registry) {
    std::shared_ptr<PBObject>& slot = objectSlotAt(offset);
    if (hasBitAt(hasIndex) && slot) [[unlikely]] {
      pbParseField(i, input, registry);
      return;
    }
    std::shared_ptr<T> message = PBMakeShared<T>();
    pbReadEmbedded<T>(*message, input, registry);
    slot = std::move(message);
    setHasBitAt(hasIndex);
  }
  // A run of elements of a repeated sub-message field of class T, whose
  // tag was just read: one field's elements come one after another, so the
  // run is counted on the wire first and the array given a block of the
  // size it needs (one at a time, the outgrown blocks were left behind in
  // the region, and growing took time).
  template <class T>
  void pbParseRepeatedMessagesAt(uint32_t i, uint32_t offset, uint32_t hasIndex, uint32_t tag,
                                 PBCodedInputStream& input, const PBExtensionRegistry* registry) {
    PBMutableArray& array = pbArrayForRun(i, offset, hasIndex, input.countLengthDelimitedRun(tag));
    do {
      std::shared_ptr<PBObject> message = PBMakeShared<T>();
      pbReadEmbedded<T>(static_cast<T&>(*message), input, registry);
      array.appendObjectUnchecked(std::move(message));
    } while (input.readTagIf(tag));
  }
  // The array of repeated field i, made when absent, with room for n more.
  PBMutableArray& pbArrayForRun(uint32_t i, uint32_t offset, uint32_t hasIndex, uint32_t n);
  template <class T>
  static void pbReadEmbedded(T& message, PBCodedInputStream& input, const PBExtensionRegistry* registry) {
    uint32_t oldLimit = input.beginEmbeddedMessage();
    message.T::mergeGenerated(input, registry);
    input.endEmbeddedMessage(oldLimit);
  }
  // The slots' lifetimes, for generated constructors and destructors that
  // know their object slots.
  void pbInitSlot(uint32_t offset) { new (messageStorage() + offset) std::shared_ptr<PBObject>(); }
  void pbReleaseSlot(uint32_t offset) { objectSlotAt(offset).~shared_ptr(); }
  void pbInitStringSlot(uint32_t offset) { new (messageStorage() + offset) PBStringSlot(); }
  void pbReleaseStringSlot(uint32_t offset) { stringSlotAt(offset).~PBStringSlot(); }
  uint32_t pbRepeatedFieldSize(uint32_t i) const { return fieldSize(descriptor_->hotFields()[i]); }
  uint8_t* pbWriteRepeatedField(uint32_t i, uint8_t* target) const;
  // Extensions and unknown fields are written by the descriptor walk.
  // Both live in one block made on first use, so this is one test; a block
  // left empty just takes the walk.
  bool pbHasExtensionsOrUnknownFields() const { return rare_ != nullptr; }
  uint32_t pbExtensionsAndUnknownFieldsSize() const;
  // size plus the above, taken as a tail call so the generated size code
  // saves no registers for it.
  uint32_t pbAddExtensionsAndUnknownFieldsSize(uint32_t size) const;
  // The descriptor walk, which checks the strings it meets: where generated
  // size code goes on meeting a string not checked yet.
  uint32_t pbSizeByDescriptor() const { return PBGeneratedMessage::sizeGenerated(); }
  uint8_t* pbWriteByDescriptor(uint8_t* target) const;
  // A sub-message's size and write through its field's own class T, by a
  // direct call (generated classes are final). A slot of a message field
  // holds a message of exactly its field's class: parsing makes that class,
  // setters and merges refuse any other, and copies are of the same class;
  // a message read through a test of its class cost a fifth of a size
  // pass's instructions. Debug builds check it.
  template <class T>
  [[gnu::always_inline]] static uint32_t pbSizeOf(const PBGeneratedMessage* m) {
    assert(m->descriptor_ == T::descriptor());
    uint32_t size = static_cast<const T*>(m)->T::sizeGenerated();
    m->cachedSize_.store(size, std::memory_order_relaxed);
    return size;
  }
  // The same for a small leaf class whose size code is inlined here.
  template <class T>
  [[gnu::always_inline]] static uint32_t pbSizeOfLeaf(const PBGeneratedMessage* m) {
    assert(m->descriptor_ == T::descriptor());
    uint32_t size = static_cast<const T*>(m)->T::pbSizeInline();
    m->cachedSize_.store(size, std::memory_order_relaxed);
    return size;
  }
  template <class T>
  [[gnu::always_inline]] static uint8_t* pbWriteOf(const PBGeneratedMessage* m, uint8_t* target) {
    assert(m->descriptor_ == T::descriptor());
    return static_cast<const T*>(m)->T::writeGenerated(target);
  }
  static const PBObject* pbObjectIn(const uint8_t* storage, uint32_t offset) {
    return std::launder(reinterpret_cast<const std::shared_ptr<PBObject>*>(storage + offset))->get();
  }
  static const PBStringSlot& pbStringIn(const uint8_t* storage, uint32_t offset) {
    return *std::launder(reinterpret_cast<const PBStringSlot*>(storage + offset));
  }
  const PBObject* pbObjectAt(uint32_t offset) const {
    return std::launder(reinterpret_cast<const std::shared_ptr<PBObject>*>(messageStorage() + offset))->get();
  }
  void pbSetHasBit(uint32_t index) { setHasBitAt(index); }

 private:
  friend void PBAppendTextFormat(const PBGeneratedMessage& message, std::string& out, const std::string& indent);
  void writeByDescriptorWithCachedSizes(PBCodedOutputStream& output) const;

  struct Extensions {
    ExtensionMap values;
    ExtensionDictionary registry;
  };
  // What few messages have, out of the header every message carries.
  struct Rare {
    std::shared_ptr<PBUnknownFieldSet> unknownFields;
    std::unique_ptr<Extensions> extensions;
  };

  static const std::shared_ptr<PBUnknownFieldSet>& noUnknownFields();
  [[noreturn]] static void layoutMismatch(const PBMessageClass* messageClass);
  // The storage block is the generated class's only member, so it starts
  // right after this base (the constructor checks it); keeping no pointer to
  // it keeps the header small.
  uint8_t* messageStorage() const {
    return reinterpret_cast<uint8_t*>(const_cast<PBGeneratedMessage*>(this)) + sizeof(PBGeneratedMessage);
  }
  PBUnknownFieldSet* unknownFieldsIfAny() const { return rare_ ? rare_->unknownFields.get() : nullptr; }
  Extensions* extensionsIfAny() const { return rare_ ? rare_->extensions.get() : nullptr; }
  Rare& rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
  }

  static bool hasBitIn(const uint8_t* storage, uint32_t index) {
    uint32_t word;
    std::memcpy(&word, storage + 4 * (index >> 5), 4);
    return (word >> (index & 31)) & 1;
  }
  static void setHasBitIn(uint8_t* storage, uint32_t index) {
    uint32_t word;
    std::memcpy(&word, storage + 4 * (index >> 5), 4);
    word |= 1u << (index & 31);
    std::memcpy(storage + 4 * (index >> 5), &word, 4);
  }
  bool hasBitAt(uint32_t index) const { return hasBitIn(messageStorage(), index); }
  void setHasBitAt(uint32_t index) { setHasBitIn(messageStorage(), index); }
  void clearHasBitAt(uint32_t index) {
    uint32_t word;
    std::memcpy(&word, messageStorage() + 4 * (index >> 5), 4);
    word &= ~(1u << (index & 31));
    std::memcpy(messageStorage() + 4 * (index >> 5), &word, 4);
  }
  std::shared_ptr<PBObject>& objectSlotAt(uint32_t offset) const {
    return *std::launder(reinterpret_cast<std::shared_ptr<PBObject>*>(messageStorage() + offset));
  }
  std::shared_ptr<PBObject>& objectSlot(const PBFieldDescriptor& f) const { return objectSlotAt(f.offset()); }
  PBStringSlot& stringSlotAt(uint32_t offset) const {
    return *std::launder(reinterpret_cast<PBStringSlot*>(messageStorage() + offset));
  }
  PBStringSlot& stringSlot(const PBFieldDescriptor& f) const { return stringSlotAt(f.offset()); }
  PBStringSlot& stringSlot(const PBFieldHot& f) const { return stringSlotAt(f.offset()); }
  // The slot's array when present, else null (const readers treat it as empty).
  PBMutableArray* arrayIfPresent(const PBFieldDescriptor& f) const;
  std::shared_ptr<PBMutableArray> getOrCreateArray(const PBFieldDescriptor& f);
  // Stores an object by the presence rules: none clears a message field and
  // becomes the empty value for strings, bytes and arrays.
  void storeObject(const PBFieldDescriptor& f, std::shared_ptr<PBObject> value);
  std::shared_ptr<PBGeneratedMessage> getOrCreateMessage(const PBFieldDescriptor& f);
  void parseField(const PBFieldDescriptor& f, PBCodedInputStream& input, const PBExtensionRegistry* registry);
  void parsePacked(const PBFieldDescriptor& f, PBCodedInputStream& input);
  void keepUnknownEnumValue(const PBFieldDescriptor& f, uint64_t raw);
  void parseRepeatedScalar(const PBFieldDescriptor& f, PBCodedInputStream& input, PBMutableArray& array);
  uint32_t fieldSize(const PBFieldHot& f) const;
  void writePresentSingularField(const PBFieldHot& f, PBCodedOutputStream& output) const;
  void writeRepeatedField(const PBFieldHot& f, PBCodedOutputStream& output) const;
  std::shared_ptr<PBObject>& objectSlot(const PBFieldHot& f) const {
    return *std::launder(reinterpret_cast<std::shared_ptr<PBObject>*>(messageStorage() + f.offset()));
  }
  bool fieldsEqual(const PBFieldDescriptor& f, const PBGeneratedMessage& other) const;
  Extensions& extensions();

  // 32 bytes in all with the vtable pointer, so a parsed tree stays small
  // enough for the caches. The class is the descriptor's.
  PBDescriptor* descriptor_;
  // Relaxed atomic: a sub-message shared by two messages may be sized from
  // two threads at once; both store the same value.
  mutable std::atomic<uint32_t> cachedSize_{0};
  std::unique_ptr<Rare> rare_;
};

// Appends the text form of a message at an indent (the body of description()).
void PBAppendTextFormat(const PBGeneratedMessage& message, std::string& out, const std::string& indent);
