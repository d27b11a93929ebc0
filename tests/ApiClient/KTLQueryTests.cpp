#include <gtest/gtest.h>

#include "ApiClient/KTLQuery.h"
#include "ApiClient/KTLUploadParameters.h"
#include "ApiClient/KTLUtilities.h"

namespace {

TEST(KTLQuery, RequestIDsAndCopies) {
  EXPECT_EQ(KTLQuery::queryWithMethodName(""), nullptr);
  auto a = KTLQuery::queryWithMethodName("m.a");
  auto b = KTLQuery::queryWithMethodName("m.b");
  int na = std::stoi(a->requestID().substr(4)), nb = std::stoi(b->requestID().substr(4));
  EXPECT_EQ(a->requestID().substr(0, 4), "ktl_");
  EXPECT_EQ(nb, na + 1);
  a->setCustomParameter_forKey(KTLValue("x"), "b");
  a->setCustomParameter_forKey(KTLValue(1), "a");
  a->setUrlQueryParameters(KTLStringMap{{"prettyPrint", "false"}});
  auto c = a->copy();
  EXPECT_EQ(c->requestID(), a->requestID());
  c->setCustomParameter_forKey(KTLValue("changed"), "b");
  EXPECT_EQ(a->JSONValueForKey("b").stringValue(), "x");
  EXPECT_NE(a->description().find("{method:m.a params:(a,b) urlQParams:(prettyPrint)}"), std::string::npos)
      << a->description();
}

TEST(KTLUtilities, EncodingsVersionsAndURLs) {
  EXPECT_EQ(*KTLUtilities::URLWithString_queryParameters("/p", {{"b", "x y"}, {"a", "1&2"}}), "/p?a=1%262&b=x+y");
  EXPECT_EQ(*KTLUtilities::URLWithString_queryParameters("/p?z=1", {{"a", "1"}}), "/p?z=1&a=1");
  EXPECT_FALSE(KTLUtilities::URLWithString_queryParameters("", {{"a", "1"}}));
  EXPECT_EQ(*KTLUtilities::stringByPercentEncodingUTF8ForString("a%b"), "a%25b");
  EXPECT_EQ(*KTLUtilities::stringByPercentEncodingUTF8ForString("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(*KTLUtilities::stringByPercentEncodingUTF8ForString("abc"), "abc");
  EXPECT_FALSE(KTLUtilities::stringByPercentEncodingUTF8ForString("\xC3"));
  EXPECT_EQ(KTLUtilities::stringByURLEncodingForURI("a b/&="), "a%20b%2F%26%3D");
  EXPECT_EQ(KTLUtilities::compareVersion_toVersion("2.1", "2.1.1"), -1);
  EXPECT_EQ(KTLUtilities::compareVersion_toVersion("3", "2.9.9.9"), 1);
  EXPECT_EQ(KTLUtilities::compareVersion_toVersion("1.2", "1.2.0.0"), 0);
  EXPECT_EQ(KTLUtilities::compareVersion_toVersion("1.2", "1.10"), -1);
  EXPECT_EQ(KTLUtilities::compareVersion_toVersion(std::nullopt, "0"), 0);
}

TEST(KTLUploadParameters, Description) {
  auto p = KTLUploadParameters::uploadParametersWithData_MIMEType(plat::Data(10, 1), "image/jpeg");
  EXPECT_NE(p->description().find(": {MIMEType:image/jpeg, data:10 bytes}"), std::string::npos) << p->description();
  auto q = p->copy();
  EXPECT_EQ(q->data(), p->data());
}

}  // namespace
