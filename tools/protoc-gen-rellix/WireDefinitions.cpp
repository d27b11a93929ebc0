// The per-class wire code: parse loop, exact size and write.
#include <google/protobuf/descriptor.pb.h>

#include "FileGenerator.h"

namespace rellixgen {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The per-class parse loop, size and write: the same bytes and the same
// message as the base's descriptor walk, which they fall back on for the
// fields that gain nothing from code of their own.
void FileGenerator::WireDefinitions(std::ostringstream& c, const Descriptor* m, const MessageLayout& layout) const {
  std::string cls = ClassName(m);
  const size_t count = layout.fields.size();
  // A sub-message of a small leaf class of this file: its size code inline.
  auto SizeOf = [&](const FieldDescriptor* f) {
    const Descriptor* t = f->message_type();
    return t->file() == file_ && DataType(f) == 15 && IsInlinedLeaf(t) ? std::string("pbSizeOfLeaf")
                                                                      : std::string("pbSizeOf");
  };
  auto load = [&](size_t i, const std::string& type) {
    return "    " + type + " v;\n    std::memcpy(&v, storage_ + " + std::to_string(layout.offsets[i]) + ", sizeof v);\n";
  };
  auto hasWords = [&](std::ostringstream& out) {
    for (size_t w = 0; w < (count + 31) / 32; ++w) {
      out << "  uint32_t h" << w << ";\n  std::memcpy(&h" << w << ", storage_ + " << 4 * w << ", 4);\n";
    }
  };
  auto present = [](size_t) { return std::string("{\n"); };
  // The present fields' code, visited by their set has-bits in ascending
  // order (table order, which is number order): the cost follows the fields
  // a message has, not the fields its type could have.
  auto presentFields = [&](const std::vector<std::string>& bodies) {
    if (count <= 8) {  // a few tests beat a jump per field
      for (size_t i = 0; i < count; ++i) {
        char buf[64];
        snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) ", 1u << i);
        c << buf << bodies[i];
      }
      return;
    }
    if (count <= 32) {
      // Tests in groups of eight, a group skipped by one test when none of
      // its fields is present: cheaper than an indirect jump per present
      // field, which the branch predictor rarely gets right.
      for (size_t g = 0; g < count; g += 8) {
        size_t end = std::min(count, g + 8);
        uint32_t mask = 0;
        for (size_t i = g; i < end; ++i) mask |= 1u << i;
        char buf[64];
        snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) {\n", mask);
        c << buf;
        for (size_t i = g; i < end; ++i) {
          snprintf(buf, sizeof buf, "  if (h0 & 0x%xu) ", 1u << i);
          c << buf << bodies[i];
        }
        c << "  }\n";
      }
      return;
    }
    for (size_t w = 0; w < (count + 31) / 32; ++w) {
      c << "  for (uint32_t bits = h" << w << "; bits != 0; bits &= bits - 1) {\n";
      c << "    switch (__builtin_ctz(bits)) {\n";
      for (size_t i = 32 * w; i < std::min(count, 32 * w + 32); ++i) {
        c << "      case " << i % 32 << ":\n      " << bodies[i] << "      break;\n";
      }
      c << "    }\n  }\n";
    }
  };

  // Parse.
  c << "void " << cls << "::mergeGenerated(PBCodedInputStream& input, const PBExtensionRegistry* registry) {\n";
  c << "  for (;;) {\n    int32_t tag = input.readTag();\n    switch (tag) {\n      case 0:\n        return;\n";
  for (size_t i = 0; i < count; ++i) {
    const auto* f = layout.fields[i];
    int t = DataType(f);
    uint32_t wire = f->is_packed() ? 2 : WireType(t);
    c << "      case " << ((static_cast<uint32_t>(f->number()) << 3) | wire) << ": {\n";
    static const char* const readers[] = {"readBool",   "readFixed32", "readSFixed32", "readFloat",  "readFixed64",
                                          "readSFixed64", "readDouble", "readInt32",   "readInt64",  "readSInt32",
                                          "readSInt64", "readUInt32",  "readUInt64"};
    if (!f->is_repeated() && t <= 12) {
      c << "        auto v = input." << readers[t] << "();\n";
      c << "        std::memcpy(storage_ + " << layout.offsets[i] << ", &v, sizeof v);\n";
      c << "        pbSetHasBit(" << i << ");\n";
    } else if (!f->is_repeated() && t == 14) {
      c << "        pbParseStringAt(" << layout.offsets[i] << ", " << i << ", input);\n";
    } else if (!f->is_repeated() && t == 17) {
      // The enum's numbers inline; an unknown one is kept as unknown field.
      c << "        const uint64_t raw = input.readUInt64();\n";
      c << "        switch (static_cast<int32_t>(raw)) {\n";
      std::vector<int> seen;
      const EnumDescriptor* e = f->enum_type();
      for (int k = 0; k < e->value_count(); ++k) {
        int v = e->value(k)->number();
        if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
        seen.push_back(v);
        c << "          case " << Int32Literal(v) << ":\n";
      }
      c << "          {\n            const int32_t v = static_cast<int32_t>(raw);\n";
      c << "            std::memcpy(storage_ + " << layout.offsets[i] << ", &v, sizeof v);\n";
      c << "            pbSetHasBit(" << i << ");\n            break;\n          }\n";
      c << "          default:\n            pbKeepUnknownEnum(" << i << ", raw);\n        }\n";
    } else if (t == 15 && f->is_repeated()) {
      c << "        pbParseRepeatedMessagesAt<" << ClassName(f->message_type()) << ">(" << i << ", " << layout.offsets[i]
        << ", " << i << ", " << ((static_cast<uint32_t>(f->number()) << 3) | wire) << ", input, registry);\n";
    } else if (t == 15) {
      c << "        pbParseMessageAt<" << ClassName(f->message_type()) << ">(" << i << ", " << layout.offsets[i] << ", "
        << i << ", input, registry);\n";
    } else {
      c << "        pbParseField(" << i << ", input, registry);\n";
    }
    c << "        break;\n      }\n";
  }
  c << "      default:\n        if (!parseUnknownField_extensionRegistry_tag(input, registry, tag)) return;\n";
  c << "    }\n  }\n}\n";

  // Size.
  // A small leaf's size code is inlined into its parents in this file; its
  // virtual hook is the same code.
  const bool leaf = IsInlinedLeaf(m);
  if (leaf) {
    c << "inline uint32_t " << cls << "::pbSizeInline() const {\n  uint32_t size = 0;\n";
  } else {
    c << "uint32_t " << cls << "::sizeGenerated() const {\n  uint32_t size = 0;\n";
  }
  hasWords(c);
  std::vector<std::string> bodies;
  for (size_t i = 0; i < count; ++i) {
    std::ostringstream b;
    const auto* f = layout.fields[i];
    int t = DataType(f);
    uint32_t ts = VarintSize(static_cast<uint32_t>(f->number()) << 3);
    std::string o = std::to_string(layout.offsets[i]);
    b << "  " << present(i);
    if (f->is_repeated() && (t == 14 || t == 15)) {
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const auto* e = static_cast<const std::shared_ptr<PBObject>*>(a->data());\n";
      // The count once: the cached-size stores below may alias it as far
      // as the compiler knows.
      b << "      const uint32_t count = a->count();\n";
      b << "      size += count * " << ts << ";\n";
      b << "      for (uint32_t k = 0; k < count; ++k) {\n";
      if (t == 14) {
        b << "        const uint64_t n = static_cast<const PBString&>(*e[k]).lengthIfValid();\n";
        b << "        if (n == PBString::kNotValid) [[unlikely]] return pbSizeByDescriptor();\n";
        b << "        size += PBSizeOfVarint32(static_cast<uint32_t>(n)) + static_cast<uint32_t>(n);\n";
      } else {
        b << "        uint32_t n = " << SizeOf(f) << "<" << ClassName(f->message_type())
          << ">(static_cast<const PBGeneratedMessage*>(e[k].get()));\n";
        b << "        size += PBSizeOfVarint32(n) + n;\n";
      }
      b << "      }\n    }\n";
    } else if (f->is_repeated() && (t <= 12 || t == 17)) {
      // Scalars inline, by the same rules as the descriptor walk: enums as
      // unsigned 32-bit varints, int32 as 10 bytes when negative.
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const uint32_t count = a->count();\n";
      b << "      if (count != 0) {\n";
      const char* kind = nullptr;
      switch (t) {
        case 0: b << "        const uint32_t payload = count;\n"; break;
        case 1: case 2: case 3: b << "        const uint32_t payload = 4 * count;\n"; break;
        case 4: case 5: case 6: b << "        const uint32_t payload = 8 * count;\n"; break;
        case 7: kind = "int32_t"; break;
        case 8: case 12: kind = "uint64_t"; break;
        case 9: kind = "int32_t"; break;
        case 10: kind = "int64_t"; break;
        default: kind = "uint32_t"; break;
      }
      if (kind) {
        static const char* const sizeOf[] = {"", "", "", "", "", "", "", "PBSizeOfInt32NoTag(v[k])",
                                             "PBSizeOfVarint64(v[k])", "PBSizeOfVarint32(PBZigZag32(v[k]))",
                                             "PBSizeOfVarint64(PBZigZag64(v[k]))", "PBSizeOfVarint32(v[k])",
                                             "PBSizeOfVarint64(v[k])"};
        b << "        const auto* v = static_cast<const " << kind << "*>(a->data());\n";
        b << "        uint32_t payload = 0;\n";
        b << "        for (uint32_t k = 0; k < count; ++k) payload += "
          << (t == 17 ? "PBSizeOfVarint32(v[k])" : sizeOf[t]) << ";\n";
      }
      if (f->is_packed()) {
        b << "        size += " << ts << " + PBSizeOfVarint32(payload) + payload;\n";
      } else {
        b << "        size += count * " << ts << " + payload;\n";
      }
      b << "      }\n    }\n";
    } else if (f->is_repeated()) {
      b << "    size += pbRepeatedFieldSize(" << i << ");\n";
    } else {
      switch (t) {
        case 0: b << "    size += " << ts + 1 << ";\n"; break;
        case 1: case 2: case 3: b << "    size += " << ts + 4 << ";\n"; break;
        case 4: case 5: case 6: b << "    size += " << ts + 8 << ";\n"; break;
        case 7: b << load(i, "int32_t") << "    size += " << ts << " + PBSizeOfInt32NoTag(v);\n"; break;
        case 8: case 12: b << load(i, "uint64_t") << "    size += " << ts << " + PBSizeOfVarint64(v);\n"; break;
        case 9: b << load(i, "int32_t") << "    size += " << ts << " + PBSizeOfVarint32(PBZigZag32(v));\n"; break;
        case 10: b << load(i, "int64_t") << "    size += " << ts << " + PBSizeOfVarint64(PBZigZag64(v));\n"; break;
        case 11: case 17: b << load(i, "uint32_t") << "    size += " << ts << " + PBSizeOfVarint32(v);\n"; break;
        case 13:
          b << "    size += " << ts << " + PBSizeOfDataNoTag(static_cast<const PBData&>(*pbObjectIn(storage_, " << o << ")));\n";
          break;
        case 14:
          // A string not known to be UTF-8 sends the whole message to the
          // walk, which checks it: the hot path then makes no call.
          b << "    const uint64_t n = pbStringIn(storage_, " << o << ").lengthIfValid();\n";
          b << "    if (n == PBStringSlot::kNotValid) [[unlikely]] return pbSizeByDescriptor();\n";
          b << "    size += " << ts << " + PBSizeOfVarint32(static_cast<uint32_t>(n)) + static_cast<uint32_t>(n);\n";
          break;
        case 15:
          b << "    uint32_t n = " << SizeOf(f) << "<" << ClassName(f->message_type())
            << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")));\n    size += " << ts
            << " + PBSizeOfVarint32(n) + n;\n";
          break;
        case 16:
          b << "    size += " << 2 * ts << " + pbSizeOf<" << ClassName(f->message_type())
            << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")));\n";
          break;
      }
    }
    b << "  }\n";
    bodies.push_back(b.str());
  }
  presentFields(bodies);
  c << "  if (pbHasExtensionsOrUnknownFields()) return pbAddExtensionsAndUnknownFieldsSize(size);\n";
  c << "  return size;\n}\n";
  if (leaf) c << "uint32_t " << cls << "::sizeGenerated() const { return pbSizeInline(); }\n";

  // Write.
  c << "uint8_t* " << cls << "::writeGenerated(uint8_t* p) const {\n";
  c << "  if (pbHasExtensionsOrUnknownFields()) return pbWriteByDescriptor(p);\n";
  hasWords(c);
  bodies.clear();
  for (size_t i = 0; i < count; ++i) {
    std::ostringstream b;
    const auto* f = layout.fields[i];
    int t = DataType(f);
    std::string o = std::to_string(layout.offsets[i]);
    uint32_t number = static_cast<uint32_t>(f->number());
    b << "  " << present(i);
    if (f->is_repeated() && (t == 14 || t == 15)) {
      b << "    if (const auto* a = static_cast<const PBArray*>(pbObjectIn(storage_, " << o << "))) {\n";
      b << "      const auto* e = static_cast<const std::shared_ptr<PBObject>*>(a->data());\n";
      b << "      const uint32_t count = a->count();\n";
      b << "      for (uint32_t k = 0; k < count; ++k) {\n";
      std::string tag = TagBytes(number << 3 | 2);
      for (size_t at = 0; (at = tag.find("    *p", at)) != std::string::npos; at += 8) tag.insert(at, "    ");
      b << tag;
      if (t == 14) {
        b << "        std::string_view s = static_cast<const PBString&>(*e[k]).view();\n";
        b << "        p = PBRawLengthDelimited(p, s.data(), s.size());\n";
      } else {
        b << "        const auto* m = static_cast<const PBGeneratedMessage*>(e[k].get());\n";
        b << "        p = pbWriteOf<" << ClassName(f->message_type()) << ">(m, PBRawVarint32(p, m->cachedSerializedSize()));\n";
      }
      b << "      }\n    }\n  }\n";
      bodies.push_back(b.str());
      continue;
    }
    if (f->is_repeated()) {
      b << "    p = pbWriteRepeatedField(" << i << ", p);\n  }\n";
      bodies.push_back(b.str());
      continue;
    }
    b << TagBytes(number << 3 | WireType(t));
    switch (t) {
      case 0: b << "    *p++ = storage_[" << o << "] ? 1 : 0;\n"; break;
      case 1: case 2: case 3: b << load(i, "uint32_t") << "    p = PBRawFixed32(p, v);\n"; break;
      case 4: case 5: case 6: b << load(i, "uint64_t") << "    p = PBRawFixed64(p, v);\n"; break;
      case 7: b << load(i, "int32_t") << "    p = PBRawInt32(p, v);\n"; break;
      case 8: case 12: b << load(i, "uint64_t") << "    p = PBRawVarint64(p, v);\n"; break;
      case 9: b << load(i, "int32_t") << "    p = PBRawVarint32(p, PBZigZag32(v));\n"; break;
      case 10: b << load(i, "int64_t") << "    p = PBRawVarint64(p, PBZigZag64(v));\n"; break;
      case 11: case 17: b << load(i, "uint32_t") << "    p = PBRawVarint32(p, v);\n"; break;
      case 13:
        b << "    const auto* d = static_cast<const PBData*>(pbObjectIn(storage_, " << o << "));\n";
        b << "    p = PBRawLengthDelimited(p, d->bytes().data(), d->length());\n";
        break;
      case 14:
        b << "    std::string_view s = pbStringIn(storage_, " << o << ").view();\n";
        b << "    p = PBRawLengthDelimited(p, s.data(), s.size());\n";
        break;
      case 15:
        b << "    const auto* m = static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << "));\n";
        b << "    p = pbWriteOf<" << ClassName(f->message_type()) << ">(m, PBRawVarint32(p, m->cachedSerializedSize()));\n";
        break;
      case 16:
        b << "    p = pbWriteOf<" << ClassName(f->message_type()) << ">(static_cast<const PBGeneratedMessage*>(pbObjectIn(storage_, " << o << ")), p);\n";
        b << TagBytes(number << 3 | 4);
        break;
    }
    b << "  }\n";
    bodies.push_back(b.str());
  }
  presentFields(bodies);
  c << "  return p;\n}\n";
}

std::string FileGenerator::WireSource() const {
  std::ostringstream c;
  c << "// Generated by protoc-gen-rellix from " << file_->name() << ". Do not edit.\n";
  c << "#include \"" << IncludeGuardFree(prefix_, file_) << "\"\n\n#include <cstring>\n\n";
  c << "#include \"ProtocolBuffers/PBCodedInputStream.h\"\n";
  c << "#include \"ProtocolBuffers/PBData.h\"\n";
  c << "#include \"ProtocolBuffers/PBRawWire.h\"\n";
  c << "#include \"ProtocolBuffers/PBString.h\"\n";
  c << "#include \"ProtocolBuffers/PBWireSizes.h\"\n\n";
  for (const auto* m : messages_) {
    if (!m->options().message_set_wire_format()) WireDefinitions(c, m, Layout(m));
  }
  return c.str();
}

}  // namespace rellixgen
