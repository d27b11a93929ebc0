/*
 * Checks small helpers for random strings and ids, wildcard matching, path splitting and processor
 * counts. Random and machine-dependent results are tested by their properties, such as alphabet,
 * size and bounds, and the rest against exact values.
 */
#include "libdrellmobile/base/helpers.h"

#include <gtest/gtest.h>

#include <set>

#include "libdrellmobile/base/pathutils.h"
#include "libdrellmobile/base/stringutils.h"
#include "libdrellmobile/base/systeminfo.h"

namespace drell_base {
namespace {

TEST(HelpersTest, RandomStringsUseTheBase64Alphabet) {
  std::string s;
  EXPECT_TRUE(CreateRandomString(0, &s));
  EXPECT_TRUE(s.empty());
  ASSERT_TRUE(CreateRandomString(64, &s));
  EXPECT_EQ(s.size(), 64u);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : s) EXPECT_NE(alphabet.find(c), std::string::npos) << c;
  // Sixteen characters of 64 kinds carry 96 bits, so two equal strings in a row would mean a
  // broken generator and not chance.
  EXPECT_NE(CreateRandomString(16), CreateRandomString(16));
  std::set<uint32_t> ids;
  for (int i = 0; i < 100; ++i) ids.insert(CreateRandomNonZeroId());
  EXPECT_EQ(ids.count(0), 0u);
  // A few repeats among 100 random ids are tolerated; a generator stuck on a handful of values is
  // not.
  EXPECT_GT(ids.size(), 90u);
}

// A star matches any run of characters, including none, and letter case is ignored: "*.com"
// matches a name ending in ".COM". Text outside the stars must match to the end, so "abc" does not
// match "abcd".
TEST(StringMatchTest, Wildcards) {
  struct Row {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Row rows[] = {
      {"chat.example.COM", "*.com", true},  {"aXXbYYc", "a*b*c", true},   {"abc", "abc", true},
      {"abcd", "abc", false},               {"ab", "abc", false},         {"anything", "*", true},
      {"", "*", true},                      {"xmpp.example.com", "*.example.org", false},
      {"aXc", "a*b*c", false},
  };
  for (const Row& row : rows) EXPECT_EQ(string_match(row.text, row.pattern), row.match) << row.text << " ~ " << row.pattern;
  EXPECT_TRUE(ends_with("file.txt", ".txt"));
  // The suffix is longer than the text, so the answer must be no without looking before the text's
  // start.
  EXPECT_FALSE(ends_with("txt", "file.txt"));
}

TEST(PathnameTest, SplitsFolderBaseAndExtension) {
  Pathname path("dir/file.txt");
  EXPECT_EQ(path.folder(), "dir/");
  EXPECT_EQ(path.basename(), "file");
  EXPECT_EQ(path.extension(), ".txt");
  EXPECT_EQ(path.pathname(), "dir/file.txt");

  // A leading dot belongs to the name and does not start an extension.
  Pathname profile(".profile");
  EXPECT_EQ(profile.extension(), "");
  EXPECT_EQ(profile.basename(), ".profile");

  // An empty path still names a folder, the current one.
  EXPECT_EQ(Pathname().pathname(), "./");
  EXPECT_EQ(Pathname::ParentFolder("a/b/c/"), "a/b/");
  EXPECT_EQ(Pathname::ParentFolder("a"), "");

  Pathname p;
  // The trailing delimiter is added when missing, so AppendFolder can simply join on.
  p.SetFolder("base");
  p.AppendFolder("sub");
  EXPECT_EQ(p.folder(), "base/sub/");
  // An extension may hold no inner dot, while one given without its leading dot gets it added. In
  // the same way, a base name may hold no folder delimiter.
  EXPECT_FALSE(p.SetExtension("a.b"));
  EXPECT_TRUE(p.SetExtension("log"));
  EXPECT_EQ(p.extension(), ".log");
  EXPECT_FALSE(p.SetBasename("x/y"));
}

TEST(SystemInfoTest, ReadsThisMachine) {
  SystemInfo info;
  EXPECT_GE(info.GetMaxLogicalCpus(), 1);
  EXPECT_GE(info.GetMaxPhysicalCpus(), 1);
  // Physical processors cannot outnumber logical ones, since each carries at least one.
  EXPECT_LE(info.GetMaxPhysicalCpus(), info.GetMaxLogicalCpus());
  EXPECT_GE(info.GetCurCpus(), 1);
}

}  // namespace
}  // namespace drell_base
