#include "Platform/Foundation/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Foundation/PropertyList.h"

namespace plat {
namespace {

// Each input goes through the decoder and through a property list's <data>
// element, which must agree: a stored value that one reader takes and the
// other refuses would be lost on the next save.
TEST(Base64Tests, ValidAndInvalidInputsDirectlyAndInPropertyListData) {
  struct Case {
    const char* text;
    std::optional<Data> expected;  // nullopt: refused
  } cases[] = {
      {"", Data{}},
      {"QQ==", Data{'A'}},
      {"QUI=", Data{'A', 'B'}},
      {"QUJD", Data{'A', 'B', 'C'}},
      {"QUJDRA==", Data{'A', 'B', 'C', 'D'}},
      {"+/8=", Data{0xfb, 0xff}},
      {"AAEC\n\tAw==\n", Data{0, 1, 2, 3}},  // wrapped lines, as files hold them
      {" Q Q = = ", Data{'A'}},
      {"QQ", Data{'A'}},  // unpadded last group
      {"QUI", Data{'A', 'B'}},
      // Refused:
      {"QQ=A", std::nullopt},      // data after the padding
      {"QQ==QQ==", std::nullopt},  // two padded groups glued together
      {"QUI=QUI=", std::nullopt},
      {"QUI=QQ", std::nullopt},
      {"Q", std::nullopt},  // a lone symbol holds no whole byte
      {"Q===", std::nullopt},
      {"QUJDR", std::nullopt},
      {"QQ=", std::nullopt},  // padding that does not complete the group
      {"QUJD=", std::nullopt},
      {"QQ===", std::nullopt},
      {"=", std::nullopt},
      {"====", std::nullopt},
      {"QUJD====", std::nullopt},
      {"QQ-_", std::nullopt},  // the URL-safe alphabet is not this one
      {"QU.D", std::nullopt},
      {"QU\x80" "D", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.expected, base64Decode(c.text));

    std::string error;
    std::optional<Value> plist =
        PropertyList::parseXML(std::string("<plist><data>") + c.text + "</data></plist>", &error);
    if (c.expected) {
      ASSERT_TRUE(plist.has_value()) << error;
      EXPECT_EQ(Value(*c.expected), *plist);
    } else {
      EXPECT_FALSE(plist.has_value());
    }
  }
}

TEST(Base64Tests, EveryLengthRoundTrips) {
  Data data;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(data, base64Decode(base64Encode(data))) << n;
    data.push_back(static_cast<uint8_t>(n * 37 + 11));
  }
}

}  // namespace
}  // namespace plat
