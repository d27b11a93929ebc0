/*
 * Reads the project's .proto files with libprotobuf at run time and offers the result as an
 * independent reference for tests. The first call of Schema::shared() imports the files and
 * flattens their nested types into lists, which className() and rootName() label with the names
 * our generated code uses. For message tests, newMessage() creates an instance from these
 * descriptors, RandomFiller::fill() populates it recursively through fillField(), and bytesOf()
 * turns it into wire bytes. The filler takes its choices from one generator, so the order of its
 * draws determines the message.
 */
#include "tests/ProtocolBuffers/Schema/SchemaOracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

namespace gp = google::protobuf;

namespace schema_oracle {

namespace {

class AbortingErrors : public gp::compiler::MultiFileErrorCollector {
 public:
  // Positions arrive counted from zero and are printed counted from one. Aborting here means that
  // a schema file that does not parse ends the whole test program, and no later code has to deal
  // with a null file descriptor.
  void AddError(const std::string& file, int line, int column, const std::string& message) override {
    std::fprintf(stderr, "%s:%d:%d: %s\n", file.c_str(), line + 1, column + 1, message.c_str());
    std::abort();
  }
  void AddWarning(const std::string&, int, int, const std::string&) override {}  // unused imports are intended
};

// Appends a type and, depth first, the types nested in it, so an outer message precedes its inner
// ones. Enums at file level belong to no message and are added by the constructor.
void collect(const gp::Descriptor* type, std::vector<const gp::Descriptor*>& messages,
             std::vector<const gp::EnumDescriptor*>& enums) {
  messages.push_back(type);
  for (int i = 0; i < type->enum_type_count(); ++i) enums.push_back(type->enum_type(i));
  for (int i = 0; i < type->nested_type_count(); ++i) collect(type->nested_type(i), messages, enums);
}

}  // namespace

// Walks outwards and puts each enclosing name in front: Connection becomes DataPoint_Connection,
// then CallPerfLogEntry_DataPoint_Connection. The package is left out.
std::string className(const gp::Descriptor* type) {
  std::string name = type->name();
  for (const gp::Descriptor* outer = type->containing_type(); outer; outer = outer->containing_type())
    name = outer->name() + "_" + name;
  return name;
}

// A nested enum takes the flattened name of its message as prefix, as in
// CallConnectionCandidateInfo_STREAM. A file-level enum keeps its bare name.
std::string className(const gp::EnumDescriptor* type) {
  return type->containing_type() ? className(type->containing_type()) + "_" + type->name() : type->name();
}

// Requires a name ending in ".proto", because it cuts off that many characters unseen:
// "Segment.proto" becomes "SegmentRoot".
std::string rootName(const gp::FileDescriptor* file) {
  std::string stem = file->name();
  stem = stem.substr(0, stem.size() - std::string(".proto").size());
  return stem + "Root";
}

Schema& Schema::shared() {
  // The object is deliberately not destroyed, so descriptors and prototypes taken from it stay
  // valid until the process ends, even during static destruction.
  static Schema* schema = new Schema();
  return *schema;
}

Schema::Schema()
    : tree_(std::make_unique<gp::compiler::DiskSourceTree>()), errors_(std::make_unique<AbortingErrors>()) {
  const std::filesystem::path dir = std::filesystem::path(RELLIX_SOURCE_DIR) / "ProtocolBuffers" / "Schema";
  // Mapping the empty prefix to the directory lets the files import one another by bare file name.
  tree_->MapPath("", dir.string());
  // The importer keeps plain pointers to the source tree and the error collector, so both must
  // exist before it and live as long as it does.
  importer_ = std::make_unique<gp::compiler::Importer>(tree_.get(), errors_.get());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".proto") names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order. Sorting fixes the order of files, and with it that
  // of the message and enum lists, on each machine.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) files_.push_back(importer_->Import(name));
  for (const gp::FileDescriptor* file : files_) {
    for (int i = 0; i < file->message_type_count(); ++i) collect(file->message_type(i), messages_, enums_);
    for (int i = 0; i < file->enum_type_count(); ++i) enums_.push_back(file->enum_type(i));
  }
  // Giving the factory the importer's pool lets its messages resolve the extensions declared in
  // the schema files.
  factory_ = std::make_unique<gp::DynamicMessageFactory>(importer_->pool());
}

// Expects the flattened name, such as "CallPerfLogEntry_DataPoint", and returns null if no message
// has it.
const gp::Descriptor* Schema::message(const std::string& name) const {
  for (const gp::Descriptor* type : messages_)
    if (className(type) == name) return type;
  return nullptr;
}

// The factory keeps the prototype, while the caller owns the new instance. The instance depends on
// the factory and must not outlive it.
std::unique_ptr<gp::Message> Schema::newMessage(const gp::Descriptor* type) const {
  return std::unique_ptr<gp::Message>(factory_->GetPrototype(type)->New());
}

// The draw lies in [0, 1), so a probability of 0 gives false and 1 gives true.
bool RandomFiller::chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

int64_t RandomFiller::int64Value() {
  // The small entries sit where a varint grows: 127 fits in one byte and 128 needs two, 16383 fits
  // in two and 16384 needs three. Negative values take ten.
  static const int64_t edges[] = {0, 1, -1, 127, 128, -128, 16383, 16384, std::numeric_limits<int32_t>::max(),
                                  std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min()};
  if (chance(0.4)) return edges[rng_() % std::size(edges)];
  // Shifting by 0 to 63 bits spreads the values over many magnitudes. Without it nearly all would
  // be large and have long varints.
  return static_cast<int64_t>(rng_() >> (rng_() % 64));
}

uint64_t RandomFiller::uint64Value() { return static_cast<uint64_t>(int64Value()); }
// Narrowing keeps the low 32 bits, so the 64-bit edges turn into other edges: the largest int64
// becomes -1 and the smallest becomes 0.
int32_t RandomFiller::int32Value() { return static_cast<int32_t>(int64Value()); }
uint32_t RandomFiller::uint32Value() { return static_cast<uint32_t>(int64Value()); }

std::string RandomFiller::text() {
  // Each piece is a complete UTF-8 sequence of one to four bytes, so any concatenation is valid
  // UTF-8, as a string field requires. Quotes, backslash and control characters are there for code
  // that has to escape text.
  static const char* const pieces[] = {"a", "Z", "0", " ", "\t", "\n", "\"", "\\", "\xC3\xA9", "\xE4\xB8\xAD",
                                       "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\x7F", "\x01"};
  std::string out;
  const size_t n = rng_() % 12;
  for (size_t i = 0; i < n; ++i) out += pieces[rng_() % std::size(pieces)];
  return out;
}

// Yields 0 to 11 bytes of any value, zero bytes and invalid UTF-8 included, so the result suits
// bytes fields but not string fields.
std::string RandomFiller::bytes() {
  std::string out(rng_() % 12, '\0');
  for (char& c : out) c = static_cast<char>(rng_());
  return out;
}

void RandomFiller::fill(gp::Message* message, int depth) {
  const gp::Descriptor* type = message->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) fillField(message, type->field(i), depth);
  if (type->extension_range_count() > 0 && depth < 3) {
    std::vector<const gp::FieldDescriptor*> extensions;
    message->GetDescriptor()->file()->pool()->FindAllExtensions(type, &extensions);
    // Sorting by number ties each random draw to a fixed extension, whatever order the pool
    // returns them in.
    std::sort(extensions.begin(), extensions.end(),
              [](auto* a, auto* b) { return a->number() < b->number(); });
    // An optional extension passes two draws, this one and the one in fillField(), so it is set
    // with probability 0.35 * 0.6 = 0.21.
    for (const gp::FieldDescriptor* extension : extensions)
      if (chance(0.35)) fillField(message, extension, depth);
  }
  if (chance(0.25)) addUnknownFields(message);
}

void RandomFiller::fillField(gp::Message* message, const gp::FieldDescriptor* field, int depth) {
  const gp::Reflection* r = message->GetReflection();
  const bool isMessage = field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE;
  int count;
  if (field->is_repeated()) {
    // From depth 3 on, repeated messages stay empty, which bounds the recursion for types that
    // contain themselves. Repeated scalars still get 0 to 3 elements.
    count = depth >= 3 && isMessage ? 0 : static_cast<int>(rng_() % 4);
  } else if (field->is_required()) {
    // Required fields are filled at any depth, since the message would otherwise be uninitialized.
    // The depth limit does not apply to them, so the recursion relies on no message requiring
    // itself.
    count = 1;
  } else {
    count = (isMessage && depth >= 3) ? 0 : (chance(0.6) ? 1 : 0);
  }
  for (int k = 0; k < count; ++k) {
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
      case gp::FieldDescriptor::CPPTYPE_INT32:
        // Reflection has separate calls for repeated and singular fields and rejects the wrong
        // one. A singular field has a count of at most 1, so Set runs once.
        rep ? r->AddInt32(message, field, int32Value()) : r->SetInt32(message, field, int32Value());
        break;
      case gp::FieldDescriptor::CPPTYPE_INT64:
        rep ? r->AddInt64(message, field, int64Value()) : r->SetInt64(message, field, int64Value());
        break;
      case gp::FieldDescriptor::CPPTYPE_UINT32:
        rep ? r->AddUInt32(message, field, uint32Value()) : r->SetUInt32(message, field, uint32Value());
        break;
      case gp::FieldDescriptor::CPPTYPE_UINT64:
        rep ? r->AddUInt64(message, field, uint64Value()) : r->SetUInt64(message, field, uint64Value());
        break;
      case gp::FieldDescriptor::CPPTYPE_DOUBLE: {
        // Zero is made frequent because it equals the implicit default and must still be written
        // once set. NaN cannot occur, so values can be compared with ==.
        const double v = chance(0.3) ? 0.0 : std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
        rep ? r->AddDouble(message, field, v) : r->SetDouble(message, field, v);
        break;
      }
      case gp::FieldDescriptor::CPPTYPE_FLOAT: {
        const float v = chance(0.3) ? 0.0f : std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
        rep ? r->AddFloat(message, field, v) : r->SetFloat(message, field, v);
        break;
      }
      case gp::FieldDescriptor::CPPTYPE_BOOL: {
        const bool v = chance(0.5);
        rep ? r->AddBool(message, field, v) : r->SetBool(message, field, v);
        break;
      }
      case gp::FieldDescriptor::CPPTYPE_ENUM: {
        const gp::EnumDescriptor* e = field->enum_type();
        // Draws an index into the listed values, not a number, so gaps in the numbering cannot
        // produce an undeclared value.
        const gp::EnumValueDescriptor* v = e->value(static_cast<int>(rng_() % e->value_count()));
        rep ? r->AddEnum(message, field, v) : r->SetEnum(message, field, v);
        break;
      }
      case gp::FieldDescriptor::CPPTYPE_STRING: {
        const std::string v = field->type() == gp::FieldDescriptor::TYPE_BYTES ? bytes() : text();
        rep ? r->AddString(message, field, v) : r->SetString(message, field, v);
        break;
      }
      case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
        gp::Message* child = rep ? r->AddMessage(message, field, Schema::shared().factory())
                                 : r->MutableMessage(message, field, Schema::shared().factory());
        // Groups arrive here as well, as libprotobuf gives them the same C++ type as messages.
        fill(child, depth + 1);
        break;
      }
    }
  }
}

void RandomFiller::addUnknownFields(gp::Message* message) {
  const gp::Descriptor* type = message->GetDescriptor();
  std::vector<const gp::FieldDescriptor*> extensions;
  type->file()->pool()->FindAllExtensions(type, &extensions);
  int highestExtension = 0;
  for (auto* x : extensions) highestExtension = std::max(highestExtension, x->number());
  // Our runtime keeps unknown fields by number and writes them in ascending
  // order, one wire type after the other; libprotobuf keeps them as read. The
  // instances use ascending numbers with one wire type each, so both forms
  // agree. On a type with extensions they lie above every extension, so that
  // extensions read without a registry (and kept as unknown fields) stay in
  // front of them as well.
  std::set<int> numbers;
  const int n = 1 + static_cast<int>(rng_() % 3);
  // The set drops repeated numbers and the check below drops declared ones, so the loop draws
  // until n distinct unknown numbers are found.
  while (static_cast<int>(numbers.size()) < n) {
    int number;
    if (highestExtension > 0) {
      // With 27639957 as the highest extension this gives 27639958 to 28639957, still well under
      // the limit of 536870911.
      number = highestExtension + 1 + static_cast<int>(rng_() % 1000000);
    } else {
      number = chance(0.8) ? 1 + static_cast<int>(rng_() % 80) : 100 + static_cast<int>(rng_() % 100000);
    }
    // A number that belongs to a declared field would be parsed as that field, or clash with its
    // wire type, and no longer be unknown.
    if (!type->FindFieldByNumber(number)) numbers.insert(number);
  }
  gp::UnknownFieldSet* unknown = message->GetReflection()->MutableUnknownFields(message);
  // The set iterates in ascending order, and each number gets exactly one value, which is what the
  // byte comparison described above depends on.
  for (int number : numbers) {
    switch (rng_() % 5) {
      case 0: unknown->AddVarint(number, uint64Value()); break;
      case 1: unknown->AddFixed32(number, uint32Value()); break;
      case 2: unknown->AddFixed64(number, uint64Value()); break;
      case 3: unknown->AddLengthDelimited(number, bytes()); break;
      case 4: {
        // The group's own fields also ascend, 1 then 2, so the ordering rule holds inside it too.
        gp::UnknownFieldSet* group = unknown->AddGroup(number);
        group->AddVarint(1, uint64Value());
        group->AddLengthDelimited(2, text());
        break;
      }
    }
  }
}

// The inner scope matters: the coded stream hands back unused buffer space when it is destroyed,
// so the string has its final length only after the closing brace.
std::vector<uint8_t> bytesOf(const gp::Message& message) {
  std::string out;
  {
    gp::io::StringOutputStream stream(&out);
    gp::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    // The partial form does not check required fields, so an incomplete message can be serialized
    // as well.
    message.SerializePartialToCodedStream(&coded);
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace schema_oracle
