/*
 * Exercises the array-reversal and ordered-set helpers, then URL query parsing and the
 * backup-exclusion mark on files. The two reversal helpers are checked against each other, query
 * parsing is driven by a table of URLs with their expected maps, and the backup case works on a
 * real directory inside a temporary home.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/Source/KRCCollectionUtilities.h"
#include "Common/Source/KRCURLUtilities.h"
#include "tests/Support/TemporaryHome.h"

namespace {

TEST(KRCCollectionUtilitiesTest, ReverseAndOrderedSetInsert) {
  for (size_t n = 0; n < 6; ++n) {
    std::vector<int> values;
    for (size_t i = 0; i < n; ++i) values.push_back(static_cast<int>(i));
    auto reversed = KRCReversedArray(values);
    KRCReverse(values);
    EXPECT_EQ(values, reversed);
    EXPECT_EQ(values, std::vector<int>(reversed.begin(), reversed.end()));
    // front() is undefined on an empty vector, so n = 0 must not get here. For n = 4 both results
    // read 3, 2, 1, 0.
    if (n > 1) {
      EXPECT_EQ(values.front(), static_cast<int>(n - 1));
    }
  }
  std::vector<std::string> set{"a", "c"};
  KRCOrderedSetSetObjectAtIndexedSubscript(set, std::string("b"), 1);
  KRCOrderedSetSetObjectAtIndexedSubscript(set, std::string("c"), 0);  // present: stays
  EXPECT_EQ(set, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(KRCOrderedSetObjectAtIndexedSubscript(set, 2), "c");
}

TEST(KRCURLUtilitiesTest, QueryParams) {
  auto params = KRCURLUtilities::queryParams(plat::URL::URLWithString("rellix://home?a=1&b=x%20y&c"));
  // The bare c has no '=' and yields no entry, while %20 inside a value turns into a space.
  EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}}));
  struct Case {
    const char* url;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"https://h/p", {}},
      {"https://h/p?", {}},
      {"https://h/p?&&a=1&", {{"a", "1"}}},
      {"https://h/p?a=1&a=2", {{"a", "2"}}},
      {"https://h/p?a=1=2", {{"a", "1"}}},
      {"https://h/p?k%20ey=v", {{"k%20ey", "v"}}},  // keys are not decoded
      {"https://h/p?a=1&a=%C3%A9", {{"a", "1"}}},   // not ASCII: no entry, the earlier value stays
      {"https://h/p?a=%zz", {}},
      {"https://h/p?a=", {{"a", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(KRCURLUtilities::queryParams(plat::URL::URLWithString(c.url)), c.expected) << c.url;
}

TEST(KRCURLUtilitiesTest, SkipBackupAttribute) {
  rellix::test::TemporaryHome home;
  const std::string path = home.path() + "/data";
  std::filesystem::create_directory(path);
  const auto url = plat::URL::fileURLWithPath(path);
  // The mark depends on what the file system supports, so a failure of this first call skips the
  // test. The checks after it assume the mark was written.
  if (!KRCURLUtilities::setSkipBackupAttribute(url)) GTEST_SKIP() << "no user extended attributes on /tmp";
  EXPECT_TRUE(KRCURLUtilities::isExcludedFromBackup(url));
  EXPECT_FALSE(KRCURLUtilities::setSkipBackupAttribute(plat::URL::fileURLWithPath(home.path() + "/missing")));
  // Only file URLs can carry the mark; a web URL is refused just like a missing path.
  EXPECT_FALSE(KRCURLUtilities::setSkipBackupAttribute(plat::URL::URLWithString("https://example.com/x")));
}

}  // namespace
