// Every message of the schema, randomly filled by libprotobuf from the same
// .proto files, must read into our generated class and write back to the very
// same bytes, and libprotobuf must read our bytes back to an equal message:
// one table over all message types, with and without the application registry.

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include "ProtocolBuffers/PBClassRegistry.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "tests/ProtocolBuffers/Schema/SchemaOracle.h"

namespace gp = google::protobuf;
using schema_oracle::className;
using schema_oracle::Schema;

namespace {

constexpr int kInstancesPerMessage = 24;

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<const gp::Descriptor*> allMessages() { return Schema::shared().messages(); }

class EveryMessage : public testing::TestWithParam<const gp::Descriptor*> {};

TEST_P(EveryMessage, RoundTripsByteForByteWithLibprotobuf) {
  const gp::Descriptor* type = GetParam();
  const std::string name = className(type);
  const PBMessageClass* ours = PBClassRegistry::messageClassNamed(name.c_str());
  ASSERT_NE(ours, nullptr) << "no generated class " << name;

  uint64_t seed = std::hash<std::string>()(name);
  for (int i = 0; i < kInstancesPerMessage; ++i) {
    SCOPED_TRACE(name + " instance " + std::to_string(i));
    std::unique_ptr<gp::Message> reference = Schema::shared().newMessage(type);
    if (i > 0) schema_oracle::RandomFiller(seed + i).fill(reference.get());  // instance 0 stays empty
    const std::vector<uint8_t> bytes = schema_oracle::bytesOf(*reference);

    for (const PBExtensionRegistry* registry : {RellixProtocolBuffers::registry(), (const PBExtensionRegistry*)nullptr}) {
      SCOPED_TRACE(registry ? "with the application registry" : "without a registry");
      std::shared_ptr<PBGeneratedMessage> message = ours->create();
      try {
        message->mergeFromData_extensionRegistry(bytes, registry);
      } catch (const PBException& e) {
        FAIL() << "our parse raised " << e.what() << " on " << hex(bytes);
      }
      const std::vector<uint8_t> written = message->data();
      ASSERT_EQ(hex(written), hex(bytes));
      EXPECT_EQ(message->serializedSize(), bytes.size());
      EXPECT_EQ(message->isInitialized(), reference->IsInitialized());

      std::unique_ptr<gp::Message> back = Schema::shared().newMessage(type);
      ASSERT_TRUE(back->ParsePartialFromArray(written.data(), static_cast<int>(written.size())));
      EXPECT_TRUE(gp::util::MessageDifferencer::Equals(*back, *reference));

      // A copy writes the same bytes and compares equal; so does a second parse.
      std::shared_ptr<PBGeneratedMessage> copy = message->mutableCopy();
      EXPECT_EQ(hex(copy->data()), hex(bytes));
      std::shared_ptr<PBGeneratedMessage> again = ours->create();
      again->mergeFromData_extensionRegistry(bytes, registry);
      EXPECT_TRUE(message->isEqual(again.get()));
      EXPECT_TRUE(message->isEqual(copy.get()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, EveryMessage, testing::ValuesIn(allMessages()),
                         [](const testing::TestParamInfo<const gp::Descriptor*>& info) {
                           return className(info.param);
                         });

}  // namespace
