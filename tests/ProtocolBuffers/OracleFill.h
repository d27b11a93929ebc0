// Fills libprotobuf messages with random values through reflection, so the
// oracle tests cover every field and extension of the test schema.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <random>
#include <string>

namespace oracle {

// Walks a message's descriptor and sets random values through reflection, without code for any
// particular schema. Fill picks which fields and extensions to set, FillField writes the values,
// and for message fields it calls Fill again one level deeper. All randomness comes from the
// caller's generator, whose state moves on with each draw, so adding, removing or reordering a
// draw changes what a given seed produces.
struct FillOptions {
  bool negativeEnums = false;  // enum values below zero are written differently (named in a test)
  // Counted from 0 at the top-level message, so 3 allows three levels of sub-messages below it.
  int maxDepth = 3;
};

inline std::string RandomUtf8(std::mt19937_64& rng) {
  static const char* const pieces[] = {"a", "Z", "0", " ", "\t", "\n", "\"", "\\", "é", "€", "😀", "\xe4\xb8\xad", "\0"};
  std::string s;
  int n = static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) {
    const char* p = pieces[rng() % 13];
    // The last piece is an empty C string, so appending it would add nothing; the NUL byte is
    // pushed by hand to get zeros inside strings.
    if (*p == '\0') {
      s.push_back('\0');
    } else {
      s += p;
    }
  }
  return s;
}

inline std::string RandomBytes(std::mt19937_64& rng) {
  std::string s;
  int n = static_cast<int>(rng() % 20);
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() & 0xFF));
  return s;
}

// Values at the edges come up often: they are where encodings break.
template <class T>
T Edgy(std::mt19937_64& rng) {
  static const uint64_t edges[] = {0, 1, 127, 128, 16383, 16384, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                   0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
  // The random shift spreads values over all bit lengths, and so over all varint lengths;
  // unshifted draws would nearly all be huge. The cast then keeps the low bits: for int32_t,
  // 0xFFFFFFFF becomes -1 and 0x80000000 the minimum.
  uint64_t bits = (rng() % 3 == 0) ? edges[rng() % 12] : rng() >> (rng() % 64);
  return static_cast<T>(bits);
}

// Declared ahead because FillField and Fill call each other; the default depth can be given only
// once, so the definition below omits it.
void Fill(google::protobuf::Message& message, std::mt19937_64& rng, const FillOptions& options, int depth = 0);

inline void FillField(google::protobuf::Message& message, const google::protobuf::FieldDescriptor* f,
                      std::mt19937_64& rng, const FillOptions& options, int depth) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = message.GetReflection();
  // A repeated field gets 0 to 3 elements, so it can stay empty even when chosen.
  int count = f->is_repeated() ? static_cast<int>(rng() % 4) : 1;
  for (int i = 0; i < count; ++i) {
    bool rep = f->is_repeated();
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        rep ? r->AddInt32(&message, f, Edgy<int32_t>(rng)) : r->SetInt32(&message, f, Edgy<int32_t>(rng));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        rep ? r->AddInt64(&message, f, Edgy<int64_t>(rng)) : r->SetInt64(&message, f, Edgy<int64_t>(rng));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        rep ? r->AddUInt32(&message, f, Edgy<uint32_t>(rng)) : r->SetUInt32(&message, f, Edgy<uint32_t>(rng));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        rep ? r->AddUInt64(&message, f, Edgy<uint64_t>(rng)) : r->SetUInt64(&message, f, Edgy<uint64_t>(rng));
        break;
      case FieldDescriptor::CPPTYPE_FLOAT: {
        // The random bits become the float's own representation, so infinities, NaNs and
        // subnormals can come up too.
        uint32_t bits = static_cast<uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, 4);
        rep ? r->AddFloat(&message, f, v) : r->SetFloat(&message, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, 8);
        rep ? r->AddDouble(&message, f, v) : r->SetDouble(&message, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_BOOL:
        rep ? r->AddBool(&message, f, rng() & 1) : r->SetBool(&message, f, rng() & 1);
        break;
      case FieldDescriptor::CPPTYPE_STRING: {
        // Bytes and string fields share this C++ type. Strings must stay valid UTF-8, since the
        // runtime under test writes others back empty and the byte comparison would fail.
        std::string v = f->type() == FieldDescriptor::TYPE_BYTES ? RandomBytes(rng) : RandomUtf8(rng);
        rep ? r->AddString(&message, f, v) : r->SetString(&message, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        const auto* e = f->enum_type();
        const google::protobuf::EnumValueDescriptor* v;
        // Draws again until the value is allowed, so the enum needs at least one non-negative
        // value or this never ends.
        do {
          v = e->value(static_cast<int>(rng() % e->value_count()));
        } while (!options.negativeEnums && v->number() < 0);
        rep ? r->AddEnum(&message, f, v) : r->SetEnum(&message, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        // Returns before the sub-message is created, leaving the field absent; this is what ends
        // the recursion for self-nesting types.
        if (depth >= options.maxDepth) return;
        google::protobuf::Message* sub = rep ? r->AddMessage(&message, f) : r->MutableMessage(&message, f);
        Fill(*sub, rng, options, depth + 1);
        break;
      }
    }
  }
}

inline void Fill(google::protobuf::Message& message, std::mt19937_64& rng, const FillOptions& options, int depth) {
  const google::protobuf::Descriptor* d = message.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    // Required fields can be skipped too, so callers may need the partial forms of serializing and
    // parsing.
    if (rng() % 3 == 0) continue;  // leave some fields absent
    FillField(message, d->field(i), rng, options, depth);
  }
  std::vector<const google::protobuf::FieldDescriptor*> extensions;
  // A descriptor's own field list leaves out extensions, so they are looked up in the pool its
  // file belongs to.
  d->file()->pool()->FindAllExtensions(d, &extensions);
  for (const auto* x : extensions) {
    if (rng() % 2 == 0) continue;
    FillField(message, x, rng, options, depth);
  }
}

}  // namespace oracle
