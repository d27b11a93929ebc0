/*
 * Checks how version strings are turned into numbers and short forms, and which bundle and device
 * facts are kept after their first reading. The main bundle dictionary, the cookie storage and the
 * environment belong to the whole process, so these tests set them up before the first read and
 * depend on nothing having read or filled them earlier.
 */
#include <gtest/gtest.h>

#include "Common/Source/KRCBundleUtilities.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Platform/Net/HTTPCookieStorage.h"

namespace {

TEST(KRCBundleUtilitiesTest, MajorMinorVersion) {
  struct Case {
    std::optional<std::string> shortVersion;
    const char* expected;
  };
  // Two components are kept: a missing minor becomes 0, a third is cut off, and an absent or empty
  // version counts as 0.0.
  for (const Case& c : {Case{"3", "3.0"}, Case{"3.4.5", "3.4"}, Case{"3.4", "3.4"}, Case{std::nullopt, "0.0"},
                        Case{"", "0.0"}}) {
    EXPECT_EQ(KRCBundleUtilities::majorMinorVersionForShortVersion(c.shortVersion), c.expected);
  }
}

TEST(KRCBundleUtilitiesTest, ClientVersion) {
  struct Case {
    std::optional<std::string> bundleVersion;
    int64_t expected;
  };
  // The major counts 10^15, the minor 10^11 and the fourth component 1, so 2.1.0.1234 gives
  // 2000100000001234. The third does not count: 7.2.9 equals 7.2.
  for (const Case& c : {Case{"2.1.0.1234", 2000100000001234LL}, Case{"7", 7000000000000000LL},
                        Case{"7.2", 7000200000000000LL}, Case{"7.2.9", 7000200000000000LL},
                        Case{std::nullopt, 0}, Case{"", 0}}) {
    EXPECT_EQ(KRCBundleUtilities::clientVersionForBundleVersion(c.bundleVersion), c.expected)
        << c.bundleVersion.value_or("(none)");
  }
}

TEST(KRCBundleUtilitiesTest, ReadsTheMainBundlesInformation) {
  // Has to come before the first read, because the client version and version string stay as first
  // computed.
  KRCBundleUtilities::setMainBundleInfoDictionary({
      {"CFBundleIdentifier", plat::Value("com.kavora.Rellix")},
      {"CFBundleShortVersionString", plat::Value("3.4.5")},
      {"CFBundleVersion", plat::Value("2.1.0.1234")},
      {"CFBundleDisplayName", plat::Value("Rellix")},
      {"CFBundleExecutable", plat::Value("rellix")},
  });
  EXPECT_EQ(KRCBundleUtilities::bundleId(), "com.kavora.Rellix");
  EXPECT_EQ(KRCBundleUtilities::majorMinorVersion(), "3.4");
  EXPECT_EQ(KRCBundleUtilities::clientVersion(), 2000100000001234LL);
  EXPECT_EQ(KRCBundleUtilities::versionString(), "2.1.0.1234");
  EXPECT_EQ(KRCBundleUtilities::bundleDisplayName(), "Rellix");
  EXPECT_EQ(KRCBundleUtilities::executableFileName(), "rellix");
  // Computed once: a later dictionary does not change them.
  KRCBundleUtilities::setMainBundleInfoDictionary({{"CFBundleVersion", plat::Value("9")}});
  EXPECT_EQ(KRCBundleUtilities::clientVersion(), 2000100000001234LL);
  EXPECT_EQ(KRCBundleUtilities::versionString(), "2.1.0.1234");
  // The bundle id is not kept: it follows the current dictionary, which no longer has that key.
  EXPECT_EQ(KRCBundleUtilities::bundleId(), std::nullopt);
}

TEST(KRCDeviceUtilitiesTest, VersionPacking) {
  struct Case {
    const char* version;
    uint32_t expected;
  };
  // Each of the first three components fills one byte from the top and the lowest byte stays 0, so
  // 1.2.3 gives 0x01020300. A part that is no number counts as 0 but keeps its place, as in 7.x.1.
  for (const Case& c : {Case{"1.2.3", 0x01020300u}, Case{"1.2", 0x01020000u}, Case{"6", 0x06000000u},
                        Case{"1.2.3.4", 0x01020300u}, Case{"", 0u}, Case{"7.x.1", 0x07000100u}}) {
    EXPECT_EQ(KRCDeviceUtilities::uint32ForStringVersion(c.version), c.expected) << c.version;
  }
}

TEST(KRCDeviceUtilitiesTest, DeviceFactsAreSane) {
  EXPECT_GE(KRCDeviceUtilities::numberOfCores(), 1u);
  EXPECT_EQ(KRCDeviceUtilities::hasMultipleCores(), KRCDeviceUtilities::numberOfCores() > 1);
  EXPECT_FALSE(KRCDeviceUtilities::hasBackCamera());
  EXPECT_FALSE(KRCDeviceUtilities::isPad());
  EXPECT_FALSE(KRCDeviceUtilities::hasPhoneCapabilities());
  // An assertion that ends the test, since the next line dereferences the optional.
  ASSERT_TRUE(KRCDeviceUtilities::modelVersion());
  EXPECT_FALSE(KRCDeviceUtilities::modelVersion()->empty());
}

TEST(KRCDeviceUtilitiesTest, ClearCookiesAndCacheLeavesNoCookie) {
  auto storage = plat::HTTPCookieStorage::sharedHTTPCookieStorage();
  storage->setCookie(plat::HTTPCookie("SID", "secret", "accounts.example.com", "/"));
  storage->setCookie(plat::HTTPCookie("pref", "1", ".example.com", "/"));
  // Exactly two requires the shared storage to be empty when the test starts.
  ASSERT_EQ(storage->cookies().size(), 2u);
  KRCDeviceUtilities::clearCookiesAndCache();
  EXPECT_TRUE(storage->cookies().empty());
  EXPECT_TRUE(storage->cookiesForURL(plat::URL::URLWithString("https://accounts.example.com/")).empty());
}

TEST(KRCDeviceUtilitiesTest, LocaleIsTheFirstPreferredLanguageDecidedOnce) {
  setenv("LC_ALL", "pt_BR.UTF-8", 1);
  // The first entry of this list wins, and its underscore becomes a hyphen in the result.
  setenv("LANGUAGE", "pt_BR:en", 1);
  EXPECT_EQ(KRCDeviceUtilities::locale(), "pt-BR");
  setenv("LANGUAGE", "fr", 1);
  // The first call fixed the answer, so a call to locale() earlier in the process would decide it
  // before this test sets the variables.
  EXPECT_EQ(KRCDeviceUtilities::locale(), "pt-BR");
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
}

}  // namespace
