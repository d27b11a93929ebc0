// The readable text form of a message (its description): field numbers with
// values, names as trailing comments, nested messages in braces, extensions
// by singleton name and the unknown fields at the end.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBEnumDescriptor.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBNumber.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"

namespace {

// The attribute lets the compiler check the arguments against the format string, which it cannot
// do for a plain variadic function.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[128];
  va_list args;
  va_start(args, fmt);
  // Output beyond 127 characters is cut, still terminated, so this serves numbers and short tags;
  // names and strings are appended directly.
  vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Appends one scalar value (from the slot bytes) by type.
std::string scalarText(PBDataType type, const void* p) {
  // The argument only names the type to read. memcpy takes sizeof v bytes from the start of p, so
  // p needs no alignment, but it must hold the value in exactly that type.
  auto load = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  switch (type) {
    case PBDataTypeBool:
      return load(bool{}) ? "true" : "false";
    case PBDataTypeFixed32:
    case PBDataTypeUInt32:
      return format("%u", load(uint32_t{}));
    case PBDataTypeSFixed32:
    case PBDataTypeInt32:
    case PBDataTypeSInt32:
    case PBDataTypeEnum:
      return format("%d", load(int32_t{}));
    case PBDataTypeFloat:
      // Six digits here and fifteen for doubles, against seven and sixteen in
      // PBNumber::description(), so the same number can print differently in the two.
      return format("%.*g", 6, static_cast<double>(load(float{})));
    case PBDataTypeFixed64:
    case PBDataTypeUInt64:
      return format("%llu", static_cast<unsigned long long>(load(uint64_t{})));
    case PBDataTypeSFixed64:
    case PBDataTypeInt64:
    case PBDataTypeSInt64:
      return format("%lld", static_cast<long long>(load(int64_t{})));
    case PBDataTypeDouble:
      return format("%.*lg", 15, load(double{}));
    default:
      return "";
  }
}

// Appends one string, bytes or message value without its line end. The comment is passed by
// reference because a message prints it after its opening brace and clears it, so that the
// caller's own append adds nothing after the closing brace. For strings and bytes it is left for
// the caller to print.
void appendObjectValue(std::string& out, PBDataType type, const PBObject* value, std::string& comment,
                       const std::string& indent) {
  switch (type) {
    case PBDataTypeData: {
      const auto& d = static_cast<const PBData&>(*value);
      PBAppendQuotedBytes(out, d.bytes().data(), d.length());
      break;
    }
    case PBDataTypeString:
      {
        // string() is empty for bytes that are not UTF-8, so such a value prints as an empty text.
        const std::string& text = static_cast<const PBString&>(*value).string();
        PBAppendQuotedBytes(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), /*keepOtherBytes=*/true);
      }
      break;
    default:
      // Groups and messages both land here. The nested fields go two spaces deeper, and the
      // closing brace returns to this level.
      out += "{" + comment + "\n";
      PBAppendTextFormat(static_cast<const PBGeneratedMessage&>(*value), out, indent + "  ");
      out += indent + "}";
      comment.clear();
      break;
  }
}

// The extensions of one range (numbers in [start, end)).
void appendExtensions(const PBGeneratedMessage& message, std::string& out, const std::string& indent,
                      const PBExtensionRange& range) {
  const auto* values = message.extensionMap();
  const auto* registry = message.extensionRegistry();
  // Without a registry the numbers have neither name nor type, so nothing is printed.
  if (values == nullptr || registry == nullptr) return;
  for (const auto& [number, value] : *values) {
    uint32_t n = static_cast<uint32_t>(number);
    // The end is exclusive: a range from 100 to 200 takes 199 but not 200. The whole map is
    // scanned once per range, and this test picks out the range's share.
    if (n < range.start() || n >= range.end()) continue;
    auto reg = registry->find(number);
    // A value whose number the registry does not list is passed over, since its type decides how
    // to print it.
    if (reg == registry->end()) continue;
    const PBExtensionField* extension = reg->second;
    PBDataType type = extension->dataType();
    char separator = type == PBDataTypeGroup ? ' ' : ':';
    std::vector<std::shared_ptr<PBObject>> elements;
    if (extension->isRepeated()) {
      elements = static_cast<const PBArray&>(*value).array();
    } else {
      // A single value becomes a list of one, so the loop below handles both cases.
      elements.push_back(value);
    }
    std::string comment;
    std::string name = extension->descriptor().singletonName();
    if (!extension->isRepeated()) {
      comment = "  # [" + name + "]";
    } else {
      // A repeated extension gets its name as a heading even with one element, whereas an ordinary
      // repeated field with one element is named at the end of its line.
      out += indent + "# [" + name + "]\n";
      if (elements.empty()) out += comment + "\n";
    }
    for (const auto& element : elements) {
      out += indent + format("%u%c ", n, separator);
      if (PBDataTypeIsObject(type)) {
        appendObjectValue(out, type, element.get(), comment, indent);
      } else {
        // The cast is unchecked: an extension value of a non-object type has to be boxed as a
        // PBNumber. From here the name number hides the map's key, which is why the line above
        // prints n.
        auto* number = static_cast<const PBNumber*>(element.get());
        PBValue v;
        // Clears all the bits first, because the cases below may write a member narrower than the
        // whole value.
        v.valueBits = 0;
        switch (type) {
          case PBDataTypeBool:
            v.valueBool = number->boolValue();
            break;
          case PBDataTypeFloat:
            v.valueFloat = number->floatValue();
            break;
          case PBDataTypeDouble:
            v.valueDouble = number->doubleValue();
            break;
          case PBDataTypeFixed32:
          case PBDataTypeUInt32:
            v.valueUInt32 = number->uint32Value();
            break;
          case PBDataTypeFixed64:
          case PBDataTypeUInt64:
            v.valueUInt64 = number->uint64Value();
            break;
          case PBDataTypeSFixed64:
          case PBDataTypeInt64:
          case PBDataTypeSInt64:
            v.valueInt64 = number->int64Value();
            break;
          default:
            // Takes the signed 32-bit types and enums. The member written in each case must have
            // the type that scalarText() loads for it.
            v.valueInt32 = number->int32Value();
            break;
        }
        out += scalarText(type, &v);
      }
      out += comment + "\n";
    }
  }
}
}  // namespace

// Walks the fields and extension ranges together, with r as the next range to print, so the output
// follows field numbers as long as both lists ascend. Nested messages come back here through
// appendObjectValue() with a deeper indent.
void PBAppendTextFormat(const PBGeneratedMessage& message, std::string& out, const std::string& indent) {
  const PBDescriptor* descriptor = message.descriptor();
  const auto& ranges = descriptor->extensionRanges();
  size_t r = 0;
  for (const PBFieldDescriptor& f : descriptor->fields()) {
    // Comes before the test for an absent field, so a range is printed even if the field after it
    // is unset. With fields 1 and 300 and a range starting at 100, the range is printed on
    // reaching 300.
    for (; r < ranges.size() && ranges[r].start() <= f.number(); ++r) appendExtensions(message, out, indent, ranges[r]);
    PBMutableArray* array = f.isRepeated() ? message.arrayIfPresent(f) : nullptr;
    // Brings both kinds to a count: a repeated field without an array has 0 elements, and a
    // singular one counts 1 only if its has-bit is set, whatever its storage holds.
    uint32_t n = f.isRepeated() ? (array ? array->count() : 0) : (message.hasBitAt(f.hasIndex()) ? 1 : 0);
    if (n == 0) continue;
    std::string comment;
    // One value carries the name at the end of its line; several share a heading and leave comment
    // empty.
    if (n == 1) {
      comment = "  # " + f.name();
    } else {
      out += indent + "# " + f.name() + "\n";
    }
    char separator = f.type() == PBDataTypeGroup ? ' ' : ':';
    for (uint32_t i = 0; i < n; ++i) {
      std::string suffix;
      out += indent + format("%u%c ", f.number(), separator);
      // Has to come before the object test: a string slot holds its bytes directly and cannot be
      // read as an object reference.
      if (f.holdsStringSlot()) {
        const std::string& text = message.stringSlot(f).string();
        PBAppendQuotedBytes(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), /*keepOtherBytes=*/true);
      } else if (PBDataTypeIsObject(f.type())) {
        const PBObject* value = f.isRepeated() ? array->objectAtIndex(i).get() : message.objectSlot(f).get();
        appendObjectValue(out, f.type(), value, comment, indent);
      } else {
        PBValue v;
        v.valueBits = 0;
        if (f.isRepeated()) {
          v = array->valueAtIndex(i);
        } else {
          // Copies just the field's own size out of the message, so neighbouring fields stay out
          // of v.
          std::memcpy(&v, message.messageStorage() + f.offset(), PBArray::elementSize(f.arrayValueType()));
        }
        out += scalarText(f.type(), &v);
        if (f.type() == PBDataTypeEnum) {
          const PBEnumValueDescriptor* value =
              f.enumDescriptor() ? f.enumDescriptor()->enumValueWithNumber(v.valueEnum) : nullptr;
          // A number the enum does not define prints without a value name. A known one gives "5: 2
          // # color value: RED" for a lone value.
          if (value != nullptr) {
            suffix = " value: " + value->name();
            // Under a heading the line has no name to follow, so the comment mark is supplied
            // here: "5: 2  # value: RED".
            if (comment.empty()) comment = "  #";
          }
        }
      }
      out += comment + suffix + "\n";
    }
  }
  // Prints the ranges that start above the last field's number, or all of them when the message
  // declares no fields.
  for (; r < ranges.size(); ++r) appendExtensions(message, out, indent, ranges[r]);
  std::string unknown = PBTextFormatForUnknownFieldSet(message.unknownFields().get(), indent);
  // The heading appears only when there is unknown content to put under it.
  if (!unknown.empty()) out += indent + "# --- Unknown fields ---\n" + unknown;
}
