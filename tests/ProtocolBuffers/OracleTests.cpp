// Our runtime against libprotobuf (and python3-protobuf) on the same schema:
// what one writes the other reads, byte for byte; where our runtime
// deliberately differs, the test names the difference and pins our side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "ProtocolBuffers/PBClassRegistry.h"
#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/OracleFill.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"
#include "unittest.pb.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const PBExtensionRegistry* Registry() { return TSTUnittestRoot::extensionRegistry(); }

// Our class for an oracle message: the same flattened name under our prefix.
std::shared_ptr<PBGeneratedMessage> OursFor(const google::protobuf::Descriptor* d) {
  std::string name = d->name();
  for (const auto* c = d->containing_type(); c != nullptr; c = c->containing_type()) name = c->name() + "_" + name;
  const PBMessageClass* cls = PBClassRegistry::messageClassNamed(("TST" + name).c_str());
  return cls ? cls->create() : nullptr;
}

class OracleRoundTrip : public ::testing::TestWithParam<const google::protobuf::Message*> {};

TEST_P(OracleRoundTrip, RandomMessagesAgreeByteForByte) {
  const google::protobuf::Message* prototype = GetParam();
  size_t total = 0;
  for (uint64_t seed = 0; seed < 150; ++seed) {
    std::mt19937_64 rng(seed);
    std::unique_ptr<google::protobuf::Message> theirs(prototype->New());
    oracle::Fill(*theirs, rng, {});
    std::string wire = theirs->SerializePartialAsString();
    total += wire.size();

    auto ours = OursFor(prototype->GetDescriptor());
    ASSERT_NE(ours, nullptr);
    ours->mergeFromData_extensionRegistry(Bytes(wire), Registry());
    EXPECT_EQ(ours->serializedSize(), wire.size()) << "seed " << seed;
    std::vector<uint8_t> written = ours->data();
    ASSERT_EQ(Str(written), wire) << "seed " << seed << "\n" << ours->description();

    std::unique_ptr<google::protobuf::Message> back(prototype->New());
    ASSERT_TRUE(back->ParsePartialFromString(Str(written)));
    EXPECT_EQ(back->SerializePartialAsString(), wire);

    // A copy writes the same; a parse of our bytes equals the message.
    EXPECT_EQ(ours->mutableCopy()->data(), written);
    auto again = OursFor(prototype->GetDescriptor());
    again->mergeFromData_extensionRegistry(written, Registry());
    EXPECT_TRUE(again->isEqual(ours.get())) << "seed " << seed;
  }
  EXPECT_GT(total, 3000u);  // the fill really produced content
}

INSTANTIATE_TEST_SUITE_P(Schema, OracleRoundTrip,
                         ::testing::Values(&rellix::test::AllTypes::default_instance(),
                                           &rellix::test::Packed::default_instance(),
                                           &rellix::test::Required::default_instance(),
                                           &rellix::test::TextExample::default_instance(),
                                           &rellix::test::Recursive::default_instance()));

// Messages built through our accessors read back in libprotobuf as set.
TEST(Oracle, AccessorsWriteWhatLibprotobufReads) {
  auto m = TSTAllTypes::message();
  m->setOptInt32(-1);
  m->setOptInt64(INT64_MIN);
  m->setOptUint32(UINT32_MAX);
  m->setOptUint64(UINT64_MAX);
  m->setOptSint32(INT32_MIN);
  m->setOptSint64(INT64_MAX);
  m->setOptFixed32(7);
  m->setOptFixed64(8);
  m->setOptSfixed32(-9);
  m->setOptSfixed64(-10);
  m->setOptFloat(1.5f);
  m->setOptDouble(-2.25);
  m->setOptBool(true);
  m->setOptString("h\xc3\xa9llo");
  m->setOptBytes({0, 1, 255});
  m->optGroup()->setA(17);
  m->optNested()->child()->setBb(3);
  m->setOptNestedEnum(TSTAllTypes_NestedEnumBaz);
  m->setOptColor(TSTColorGreen);
  m->setDefInt32(41);  // set to its default: still present and written
  m->setId_p("ident");
  m->setDelete_p(5);
  m->repStringArray()->addObject(PBString::stringWithString("x"));
  m->repNestedArray()->addObject(TSTAllTypes_Nested::message());
  m->repGroupArray()->addObject(TSTAllTypes_RepGroup::message());
  m->repNestedEnumArray()->addInt32(TSTAllTypes_NestedEnumFoo);
  m->setExtension_value(TSTUnittestRoot::extInt32(), PBNumber::numberWithInt32(-3));
  m->addExtension_value(TSTUnittestRoot::extPackedSint64(), PBNumber::numberWithInt64(-4));
  m->setExtension_value(TSTScope::scopedDouble(), PBNumber::numberWithDouble(0.5));

  rellix::test::AllTypes theirs;
  ASSERT_TRUE(theirs.ParseFromString(Str(m->data())));
  EXPECT_EQ(theirs.opt_int32(), -1);
  EXPECT_EQ(theirs.opt_int64(), INT64_MIN);
  EXPECT_EQ(theirs.opt_uint32(), UINT32_MAX);
  EXPECT_EQ(theirs.opt_uint64(), UINT64_MAX);
  EXPECT_EQ(theirs.opt_sint32(), INT32_MIN);
  EXPECT_EQ(theirs.opt_sint64(), INT64_MAX);
  EXPECT_EQ(theirs.opt_sfixed32(), -9);
  EXPECT_EQ(theirs.opt_float(), 1.5f);
  EXPECT_EQ(theirs.opt_double(), -2.25);
  EXPECT_EQ(theirs.opt_string(), "h\xc3\xa9llo");
  EXPECT_EQ(theirs.opt_bytes(), std::string("\0\1\xff", 3));
  EXPECT_EQ(theirs.optgroup().a(), 17);
  EXPECT_EQ(theirs.opt_nested().child().bb(), 3);
  EXPECT_EQ(theirs.opt_nested_enum(), rellix::test::AllTypes::BAZ);
  EXPECT_TRUE(theirs.has_def_int32());
  EXPECT_EQ(theirs.id(), "ident");
  EXPECT_EQ(theirs.delete_(), 5);
  EXPECT_EQ(theirs.rep_nested_size(), 1);
  EXPECT_EQ(theirs.repgroup_size(), 1);
  EXPECT_EQ(theirs.GetExtension(rellix::test::ext_int32), -3);
  EXPECT_EQ(theirs.GetExtension(rellix::test::ext_packed_sint64, 0), -4);
  EXPECT_EQ(theirs.GetExtension(rellix::test::Scope::scoped_double), 0.5);
  EXPECT_EQ(theirs.SerializeAsString(), Str(m->data()));
}

// Defaults of absent fields are the schema's, as libprotobuf has them.
TEST(Oracle, DefaultsMatch) {
  auto m = TSTAllTypes::message();
  const auto& d = rellix::test::AllTypes::default_instance();
  EXPECT_EQ(m->defInt32(), d.def_int32());
  EXPECT_EQ(m->defInt64(), d.def_int64());
  EXPECT_EQ(m->defUint32(), d.def_uint32());
  EXPECT_EQ(m->defUint64(), d.def_uint64());
  EXPECT_EQ(m->defSint32(), d.def_sint32());
  EXPECT_EQ(m->defSint64(), d.def_sint64());
  EXPECT_EQ(m->defFixed32(), d.def_fixed32());
  EXPECT_EQ(m->defFixed64(), d.def_fixed64());
  EXPECT_EQ(m->defSfixed32(), d.def_sfixed32());
  EXPECT_EQ(m->defSfixed64(), d.def_sfixed64());
  EXPECT_EQ(m->defFloat(), d.def_float());
  EXPECT_EQ(m->defDouble(), d.def_double());
  EXPECT_EQ(m->defBool(), d.def_bool());
  EXPECT_EQ(m->defString(), d.def_string());
  EXPECT_EQ(Str(m->defBytes()), d.def_bytes());
  EXPECT_EQ(static_cast<int>(m->defNestedEnum()), static_cast<int>(d.def_nested_enum()));
  EXPECT_EQ(static_cast<int>(m->defColor()), static_cast<int>(d.def_color()));
  EXPECT_EQ(static_cast<int>(m->optNestedEnum()), static_cast<int>(d.opt_nested_enum()));  // first value
  EXPECT_FALSE(m->hasDefInt32());
  EXPECT_TRUE(m->data().empty());
}

// Difference (coded input stream): string bytes that are not UTF-8 read as
// the empty string here and are written back empty; libprotobuf's proto2
// keeps them.
TEST(OracleDifference, InvalidUtf8StringReadsEmpty) {
  rellix::test::AllTypes theirs;
  theirs.set_opt_string(std::string("a\xff\xfe", 3));
  std::string wire = theirs.SerializeAsString();
  auto ours = TSTAllTypes::parseFromData(Bytes(wire));
  EXPECT_TRUE(ours->hasOptString());
  EXPECT_EQ(ours->optString(), "");
  rellix::test::AllTypes back;
  ASSERT_TRUE(back.ParseFromString(Str(ours->data())));
  EXPECT_EQ(back.opt_string(), "");
  EXPECT_TRUE(back.has_opt_string());
}

// Difference (coded input stream): nesting is limited to 64 levels below the
// top-level message here; libprotobuf allows 100.
TEST(OracleDifference, NestingLimitIs64) {
  auto build = [](int levels) {
    rellix::test::Recursive root;
    rellix::test::Recursive* m = &root;
    for (int i = 0; i < levels; ++i) m = m->mutable_child();
    m->set_value(1);
    return root.SerializeAsString();
  };
  EXPECT_NO_THROW(TSTRecursive::parseFromData(Bytes(build(64))));
  try {
    TSTRecursive::parseFromData(Bytes(build(65)));
    FAIL() << "65 levels parsed";
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), "NSParseErrorException");
    EXPECT_EQ(e.reason(), "recursionDepth(64) >= 64");
  }
  rellix::test::Recursive theirs;
  EXPECT_TRUE(theirs.ParseFromString(build(65)));
}

// Difference (message base): packed data for an unpacked field, or loose
// elements for a packed one, land in the unknown fields and go back out
// unchanged; libprotobuf folds either form into the field.
TEST(OracleDifference, OtherWireFormStaysUnknown) {
  // Field 90 (packable int32) sent unpacked: tag 0xD0 0x05.
  std::string unpacked = "\xd0\x05\x01\xd0\x05\x02";
  auto ours = TSTPacked::parseFromData(Bytes(unpacked));
  EXPECT_EQ(ours->packedInt32Array()->count(), 0u);
  ASSERT_NE(ours->unknownFields(), nullptr);
  EXPECT_EQ(ours->unknownFields()->getField(90)->varintList()->count(), 2u);
  EXPECT_EQ(Str(ours->data()), unpacked);
  rellix::test::Packed theirs;
  ASSERT_TRUE(theirs.ParseFromString(unpacked));
  EXPECT_EQ(theirs.packed_int32_size(), 2);

  // Field 31 (unpacked int32) sent packed: tag 0xFA 0x01, length 2.
  std::string packed = "\xfa\x01\x02\x01\x02";
  auto all = TSTAllTypes::parseFromData(Bytes(packed));
  EXPECT_EQ(all->repInt32Array()->count(), 0u);
  EXPECT_EQ(Str(all->data()), packed);
  rellix::test::AllTypes theirAll;
  ASSERT_TRUE(theirAll.ParseFromString(packed));
  EXPECT_EQ(theirAll.rep_int32_size(), 2);
}

// Difference (unknown fields): unknown fields are written in ascending
// number, each number's values grouped by wire type; libprotobuf writes them
// in arrival order. Both keep every value.
TEST(OracleDifference, UnknownFieldsAreSortedAndGrouped) {
  // 9=1 (varint), 3="x" (bytes), 9=fixed32 5, 9=2 (varint)
  std::string wire = std::string("\x48\x01\x1a\x01x\x4d\x05\x00\x00\x00\x48\x02", 12);
  auto ours = TSTAllTypesV1::parseFromData(Bytes(wire));
  std::string expected = std::string("\x1a\x01x\x48\x01\x48\x02\x4d\x05\x00\x00\x00", 12);
  EXPECT_EQ(Str(ours->data()), expected);
  rellix::test::AllTypesV1 theirs;
  ASSERT_TRUE(theirs.ParseFromString(wire));
  EXPECT_EQ(theirs.SerializeAsString(), wire);
  rellix::test::AllTypesV1 fromOurs;
  ASSERT_TRUE(fromOurs.ParseFromString(expected));
  EXPECT_EQ(fromOurs.unknown_fields().field_count(), 4);
}

// Difference (coded output stream): a negative enum value is written as the
// five-byte varint of its 32 bits; libprotobuf writes ten bytes. Each reads
// the other's form as the same value.
TEST(OracleDifference, NegativeEnumTakesFiveBytes) {
  auto m = TSTAllTypes::message();
  m->setOptNestedEnum(TSTAllTypes_NestedEnumNeg);
  std::vector<uint8_t> ours = m->data();
  EXPECT_EQ(Str(ours), std::string("\x98\x01\xff\xff\xff\xff\x0f", 7));
  rellix::test::AllTypes theirs;
  ASSERT_TRUE(theirs.ParseFromString(Str(ours)));
  EXPECT_EQ(theirs.opt_nested_enum(), rellix::test::AllTypes::NEG);
  std::string theirWire = theirs.SerializeAsString();
  EXPECT_EQ(theirWire.size(), 12u);
  EXPECT_EQ(static_cast<int>(TSTAllTypes::parseFromData(Bytes(theirWire))->optNestedEnum()), -1);
}

// Difference (extensions): a singular message extension that occurs twice
// takes the later occurrence; libprotobuf merges the two.
TEST(OracleDifference, RepeatedSingularExtensionTakesTheLast) {
  rellix::test::AllTypes a, b;
  a.MutableExtension(rellix::test::ext_nested)->set_bb(1);
  b.MutableExtension(rellix::test::ext_nested)->mutable_child()->set_bb(2);
  std::string wire = a.SerializeAsString() + b.SerializeAsString();
  auto ours = TSTAllTypes::parseFromData_extensionRegistry(Bytes(wire), Registry());
  auto nested = ours->getExtensionAs<TSTAllTypes_Nested>(TSTUnittestRoot::extNested());
  EXPECT_FALSE(nested->hasBb());
  EXPECT_EQ(nested->child()->bb(), 2);
  rellix::test::AllTypes theirs;
  ASSERT_TRUE(theirs.ParseFromString(wire));
  EXPECT_EQ(theirs.GetExtension(rellix::test::ext_nested).bb(), 1);
}

// python3-protobuf reads what we write and writes it back unchanged.
TEST(Oracle, PythonReadsAndRewritesOurBytes) {
  std::string dir = ::testing::TempDir() + "pyoracle" + std::to_string(getpid());
  std::string cmd = "mkdir -p " + dir + " && " RELLIX_PROTOC " -I " RELLIX_TEST_PROTO_DIR " --python_out=" + dir + " " +
                    RELLIX_TEST_PROTO_DIR "/unittest.proto";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::mt19937_64 rng(7);
  rellix::test::AllTypes theirs;
  oracle::Fill(theirs, rng, {});
  auto ours = TSTAllTypes::parseFromData_extensionRegistry(Bytes(theirs.SerializeAsString()), Registry());
  std::vector<uint8_t> wire = ours->data();
  {
    std::ofstream out(dir + "/in.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(wire.data()), static_cast<std::streamsize>(wire.size()));
  }
  std::string script = dir + "/roundtrip.py";
  {
    std::ofstream py(script);
    py << "import sys\nsys.path.insert(0, sys.argv[1])\nimport unittest_pb2\n"
          "m = unittest_pb2.AllTypes()\nm.ParseFromString(open(sys.argv[1] + '/in.bin', 'rb').read())\n"
          "open(sys.argv[1] + '/out.bin', 'wb').write(m.SerializeToString())\n";
  }
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + dir).c_str()), 0);
  std::ifstream in(dir + "/out.bin", std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, Str(wire));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
