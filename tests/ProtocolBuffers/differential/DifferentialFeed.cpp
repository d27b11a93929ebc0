// Writes mutated protocol-buffer inputs with our parser's verdict on each, for
// differential_check.py to compare with python3-protobuf (tools/fuzz-protobuf.sh
// --differential). Seeds are random messages of the test schema made through
// libprotobuf's reflection; each input is a few edits of one seed, biased to
// the places where parsers part: lengths, varint widths, tags and nesting.
//   protobuf_differential_feed SEED COUNT OUTFILE
// Record: u8 type, u32 input length, input, u8 accepted, u16 reason length,
// reason, u32 output length, our output (all little-endian).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/OracleFill.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"
#include "unittest.pb.h"

namespace {

struct Type {
  const google::protobuf::Message* prototype;
  std::shared_ptr<PBGeneratedMessage> (*make)();
};

template <class T>
std::shared_ptr<PBGeneratedMessage> Make() {
  return T::message();
}

const Type kTypes[] = {
    {&rellix::test::AllTypes::default_instance(), &Make<TSTAllTypes>},
    {&rellix::test::Packed::default_instance(), &Make<TSTPacked>},
    {&rellix::test::Required::default_instance(), &Make<TSTRequired>},
    {&rellix::test::TextExample::default_instance(), &Make<TSTTextExample>},
    {&rellix::test::Recursive::default_instance(), &Make<TSTRecursive>},
    {&rellix::test::AllTypesV1::default_instance(), &Make<TSTAllTypesV1>},
};

void Varint(std::string& out, uint64_t v) {
  while (v > 127) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// A varint whose value lies where 32-bit and 64-bit readers disagree.
uint64_t EdgeValue(std::mt19937_64& rng) {
  static const uint64_t values[] = {0, 1, 3, 127, 128, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, (1ull << 32), (1ull << 32) + 1,
                                    (1ull << 32) + 3, (1ull << 40), (1ull << 63), ~0ull, 0xFFFFFFFF00000000ull};
  return values[rng() % (sizeof values / sizeof values[0])];
}

void Mutate(std::string& bytes, std::mt19937_64& rng, const std::vector<std::string>& pool) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
    switch (rng() % 9) {
      case 0:
        if (!bytes.empty()) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        break;
      case 1:
        bytes.resize(rng() % (bytes.size() + 1));
        break;
      case 2:
        bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<char>(rng()));
        break;
      case 3:
        if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<long>(rng() % bytes.size()));
        break;
      case 4: {  // a field: tag of any number and wire type, then an edge varint
        std::string field;
        Varint(field, ((rng() % 200) << 3) | (rng() % 8));
        Varint(field, EdgeValue(rng));
        bytes.insert(at, field);
        break;
      }
      case 5: {  // a length-delimited field whose length is an edge value, then a few bytes
        std::string field;
        Varint(field, ((rng() % 200) << 3) | 2);
        Varint(field, EdgeValue(rng));
        for (int i = static_cast<int>(rng() % 6); i > 0; --i) field.push_back(static_cast<char>(rng()));
        bytes.insert(at, field);
        break;
      }
      case 6: {  // a bit flipped
        if (!bytes.empty()) bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
        break;
      }
      case 7: {  // a piece of another seed spliced in
        const std::string& other = pool[rng() % pool.size()];
        if (other.empty()) break;
        size_t from = rng() % other.size();
        size_t len = rng() % (other.size() - from + 1);
        bytes.insert(at, other.substr(from, len));
        break;
      }
      default: {  // an embedded wrapper: the rest of the input inside a length of its own
        std::string field;
        Varint(field, ((rng() % 200) << 3) | 2);
        Varint(field, bytes.size() - at);
        bytes.insert(at, field);
        break;
      }
    }
  }
}

void Put32(FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  fwrite(b, 1, 4, f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s SEED COUNT OUTFILE\n", argv[0]);
    return 2;
  }
  std::mt19937_64 rng(std::strtoull(argv[1], nullptr, 10));
  long count = std::strtol(argv[2], nullptr, 10);
  FILE* out = fopen(argv[3], "wb");
  if (!out) return 1;
  const PBExtensionRegistry* registry = TSTUnittestRoot::extensionRegistry();
  std::vector<std::string> pool;
  for (int i = 0; i < 64; ++i) {
    const Type& t = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
    std::unique_ptr<google::protobuf::Message> m(t.prototype->New());
    oracle::Fill(*m, rng, {true, 2});
    pool.push_back(m->SerializePartialAsString());
  }
  for (long i = 0; i < count; ++i) {
    uint8_t type = static_cast<uint8_t>(rng() % (sizeof kTypes / sizeof kTypes[0]));
    std::string bytes = pool[rng() % pool.size()];
    Mutate(bytes, rng, pool);
    bool accepted = false;
    std::string reason;
    std::vector<uint8_t> written;
    try {
      auto m = kTypes[type].make();
      m->mergeFromData_extensionRegistry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), registry);
      written = m->data();
      accepted = true;
    } catch (const PBException& e) {
      reason = e.name() + ": " + e.reason();
    }
    fputc(type, out);
    Put32(out, static_cast<uint32_t>(bytes.size()));
    fwrite(bytes.data(), 1, bytes.size(), out);
    fputc(accepted ? 1 : 0, out);
    uint8_t rl[2] = {static_cast<uint8_t>(reason.size()), static_cast<uint8_t>(reason.size() >> 8)};
    fwrite(rl, 1, 2, out);
    fwrite(reason.data(), 1, reason.size(), out);
    Put32(out, static_cast<uint32_t>(written.size()));
    fwrite(written.data(), 1, written.size(), out);
  }
  return fclose(out) == 0 ? 0 : 1;
}
