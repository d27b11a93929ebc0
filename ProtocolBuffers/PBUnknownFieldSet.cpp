/*
 * Collects field values by number in one ordered map, reads them from a coded stream, merges them
 * between sets, and writes, measures, compares or prints them. Parsing goes tag by tag from
 * mergeFromCodedInputStream to mergeFieldFrom_input, which appends to the field that
 * getFieldBuilder_create finds or makes. A group is a set of its own, held in a field's group
 * list. Output walks the map, so fields come out in ascending number whatever order they arrived
 * in.
 */
#include "ProtocolBuffers/PBUnknownFieldSet.h"

#include <cstdio>

#include "ProtocolBuffers/PBCodedInputStream.h"
#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBException.h"

namespace {
// Sets hold fields of their own: a field shared between two sets would let a
// later merge into one set change the other message's data.
std::shared_ptr<PBMutableField> ownCopy(const PBField& field) {
  auto copy = PBMutableField::fieldWithNumber(field.number());
  copy->mergeFromField(field);
  return copy;
}
}  // namespace

std::shared_ptr<PBUnknownFieldSet> PBUnknownFieldSet::unknownFieldSet() { return std::make_shared<PBUnknownFieldSet>(); }

std::shared_ptr<PBUnknownFieldSet> PBUnknownFieldSet::unknownFieldSetWithFields(const FieldMap& fields) {
  auto set = std::make_shared<PBUnknownFieldSet>();
  for (const auto& [number, field] : fields) {
    // Null entries are skipped. The key comes from the given map, so it has to match the field's
    // own number.
    if (field) set->fields_[number] = ownCopy(*field);
  }
  return set;
}

bool PBUnknownFieldSet::hasField(int32_t number) const { return fields_.count(number) != 0; }

std::shared_ptr<PBField> PBUnknownFieldSet::getField(int32_t number) const {
  auto it = fields_.find(number);
  return it == fields_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PBField>> PBUnknownFieldSet::sortedFields() const {
  std::vector<std::shared_ptr<PBField>> out;
  out.reserve(fields_.size());
  for (const auto& [number, field] : fields_) out.push_back(field);
  return out;
}

// Keeps the passed pointer without copying and replaces a field already held under that number;
// mergeField is the one that copies and combines.
void PBUnknownFieldSet::addField(std::shared_ptr<PBField> field) {
  if (!field) return;
  if (field->number() == 0) PBRaise(NSInvalidArgumentException, "Zero is not a valid field number.");
  fields_[field->number()] = std::move(field);
}

// With create false, an absent number gives null and leaves the set unchanged. With create true, a
// new field goes through addField and its check for number 0.
std::shared_ptr<PBMutableField> PBUnknownFieldSet::getFieldBuilder_create(int32_t number, bool create) {
  auto it = fields_.find(number);
  if (it != fields_.end()) return std::static_pointer_cast<PBMutableField>(it->second);
  if (!create) return nullptr;
  auto field = PBMutableField::fieldWithNumber(number);
  addField(field);
  return field;
}

void PBUnknownFieldSet::mergeField(const std::shared_ptr<PBField>& field) {
  if (!field) return;
  if (field->number() == 0) PBRaise(NSInvalidArgumentException, "Zero is not a valid field number.");
  auto it = fields_.find(field->number());
  if (it != fields_.end()) {
    std::static_pointer_cast<PBMutableField>(it->second)->mergeFromField(*field);
  } else {
    addField(ownCopy(*field));
  }
}

void PBUnknownFieldSet::mergeUnknownFields(const PBUnknownFieldSet& other) {
  if (&other == this) {
    // Merging a set into itself goes through copies, so that no field is handed to its own
    // mergeFromField and read while it is being changed.
    FieldMap snapshot;
    for (const auto& [number, field] : other.fields_) snapshot[number] = ownCopy(*field);
    for (const auto& [number, field] : snapshot) mergeField(field);
    return;
  }
  for (const auto& [number, field] : other.fields_) mergeField(field);
}

void PBUnknownFieldSet::mergeVarintField_value(int32_t number, int32_t value) {
  if (number == 0) PBRaise(NSInvalidArgumentException, "Zero is not a valid field number.");
  // The value is sign-extended to 64 bits: -1 becomes 0xFFFFFFFFFFFFFFFF, the wire form of a
  // negative int32. Going through uint32_t would store 4294967295 instead.
  getFieldBuilder_create(number, true)->addVarint(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void PBUnknownFieldSet::mergeFromCodedInputStream(PBCodedInputStream& input) {
  for (;;) {
    int32_t tag = input.readTag();
    // Tag 0 means the end of the input; a false result means a tag that starts no field, such as
    // the end of an enclosing group. Both end the loop without an error.
    if (tag == 0 || !mergeFieldFrom_input(tag, input)) return;
  }
}

bool PBUnknownFieldSet::mergeFieldFrom_input(int32_t tag, PBCodedInputStream& input) {
  // The shift is unsigned because field numbers from 2^28 up set the tag's top bit. Number
  // 536870911 with wire type 0 has tag 0xFFFFFFF8; a signed shift would turn it into -1.
  int32_t number = static_cast<int32_t>(static_cast<uint32_t>(tag) >> 3);
  switch (tag & 7) {
    case PBWireTypeVarint: {
      auto field = getFieldBuilder_create(number, true);
      field->addVarint(static_cast<uint64_t>(input.readInt64()));
      return true;
    }
    case PBWireTypeFixed64: {
      auto field = getFieldBuilder_create(number, true);
      field->addFixed64(input.readFixed64());
      return true;
    }
    case PBWireTypeLengthDelimited: {
      auto field = getFieldBuilder_create(number, true);
      field->addLengthDelimited(input.readData());
      return true;
    }
    case PBWireTypeStartGroup: {
      // The group is read in full into its own set before the field is looked up, so a read that
      // throws adds nothing to this set.
      auto group = unknownFieldSet();
      input.readUnknownGroup_builder(number, *group);
      getFieldBuilder_create(number, true)->addGroup(group);
      return true;
    }
    case PBWireTypeFixed32: {
      auto field = getFieldBuilder_create(number, true);
      field->addFixed32(input.readFixed32());
      return true;
    }
    default:
      // End-group (4) and the undefined wire types 6 and 7 land here, and nothing is stored. Tag
      // 12, for example, is 1 << 3 | 4, the end of group 1.
      return false;
  }
}

void PBUnknownFieldSet::mergeFromData(const std::vector<uint8_t>& data) {
  PBCodedInputStream input(data.data(), data.size());
  mergeFromCodedInputStream(input);
  // The loop also stops quietly at an end-group tag, so this check is what tells a complete parse
  // from one cut short.
  input.checkLastTagWas(0);
}

void PBUnknownFieldSet::writeToCodedOutputStream(PBCodedOutputStream& output) const {
  for (const auto& [number, field] : fields_) field->writeToOutput(output);
}

uint32_t PBUnknownFieldSet::serializedSize() const {
  uint32_t size = 0;
  for (const auto& [number, field] : fields_) size += field->serializedSize();
  return size;
}

std::vector<uint8_t> PBUnknownFieldSet::data() const {
  // The buffer is exactly as long as serializedSize says, so the size and write methods of the
  // fields must be changed together.
  std::vector<uint8_t> out(serializedSize());
  PBCodedOutputStream output(out.data(), static_cast<uint32_t>(out.size()));
  writeToCodedOutputStream(output);
  return out;
}

void PBUnknownFieldSet::writeAsMessageSetTo(PBCodedOutputStream& output) const {
  for (const auto& [number, field] : fields_) field->writeAsMessageSetExtensionToOutput(output);
}

uint32_t PBUnknownFieldSet::serializedSizeAsMessageSet() const {
  uint32_t size = 0;
  for (const auto& [number, field] : fields_) size += field->serializedSizeAsMessageSetExtension();
  return size;
}

bool PBUnknownFieldSet::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* set = dynamic_cast<const PBUnknownFieldSet*>(other);
  // With equal counts the loop can advance both iterators and test only one for the end. Both maps
  // are in ascending order, so equal sets match pair by pair.
  if (set == nullptr || set->fields_.size() != fields_.size()) return false;
  auto a = fields_.begin();
  auto b = set->fields_.begin();
  for (; a != fields_.end(); ++a, ++b) {
    if (a->first != b->first || !PBObjectsEqual(a->second.get(), b->second.get())) return false;
  }
  return true;
}

std::string PBUnknownFieldSet::description() const {
  return std::string("<") + className() + " " + PBAddressString(this) + ">: TextFormat: {\n" +
         PBTextFormatForUnknownFieldSet(this, "  ") + "}";
}

std::shared_ptr<PBUnknownFieldSet> PBUnknownFieldSet::copy() const {
  auto set = std::make_shared<PBUnknownFieldSet>();
  for (const auto& [number, field] : fields_) set->fields_[number] = ownCopy(*field);
  return set;
}

void PBAppendQuotedBytes(std::string& out, const uint8_t* bytes, size_t length, bool keepOtherBytes) {
  out += '"';
  char buf[8];
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // With keepOtherBytes, UTF-8 sequences pass through whole, and so do control bytes without
        // a case above.
        if (keepOtherBytes || (c >= 0x20 && c < 0x7F)) {
          out += static_cast<char>(c);
        } else {
          // Three fixed digits keep the escape apart from a digit that follows: byte 1 and then
          // the character 1 give \0011.
          snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        }
    }
  }
  out += '"';
}

std::string PBTextFormatForUnknownFieldSet(const PBUnknownFieldSet* set, const std::string& indent) {
  std::string out;
  if (set == nullptr) return out;
  char buf[96];
  // Values of one field are grouped by kind, so the text does not show how different wire types
  // under one number were interleaved.
  for (const auto& [number, field] : set->fields()) {
    if (const auto& list = field->varintList()) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        // The wire type does not tell signed from unsigned, so varints print as unsigned: a stored
        // -1 shows as 18446744073709551615.
        snprintf(buf, sizeof buf, "%d: %llu\n", number, static_cast<unsigned long long>(list->uint64AtIndex(i)));
        out += indent + buf;
      }
    }
    if (const auto& list = field->fixed32List()) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        snprintf(buf, sizeof buf, "%d: 0x%X\n", number, list->uint32AtIndex(i));
        out += indent + buf;
      }
    }
    if (const auto& list = field->fixed64List()) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        snprintf(buf, sizeof buf, "%d: 0x%llX\n", number, static_cast<unsigned long long>(list->uint64AtIndex(i)));
        out += indent + buf;
      }
    }
    if (const auto& list = field->lengthDelimitedList()) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        snprintf(buf, sizeof buf, "%d: ", number);
        out += indent + buf;
        const auto& d = static_cast<const PBData&>(*list->objectAtIndex(i));
        PBAppendQuotedBytes(out, d.bytes().data(), d.length());
        out += "\n";
      }
    }
    if (const auto& list = field->groupList()) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        snprintf(buf, sizeof buf, "%d: {\n", number);
        out += indent + buf;
        out += PBTextFormatForUnknownFieldSet(static_cast<const PBUnknownFieldSet*>(list->objectAtIndex(i).get()),
                                              indent + "  ");
        out += indent + "}\n";
      }
    }
  }
  return out;
}
