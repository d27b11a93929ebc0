/*
 * Checks that a temporary folder is private, unique and removed with its contents, and that a
 * temporary home sets RELLIX_HOME for its scope and does not see the user defaults of the home
 * before it.
 */
#include "tests/Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolderTest, IsFreshPrivateAndRemovedWithItsContents) {
  std::string path;
  {
    rellix::test::TemporaryFolder folder("support-selftest");
    path = folder.path();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    // The mode must be exactly 0700: one extra bit for group or others fails the comparison.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(path.find("/support-selftest-"), std::string::npos);
    fs::create_directories(folder.file("a/b"));
    std::ofstream(folder.file("a/b/c.txt")) << "x";
    // Made with the same prefix while the first folder still exists, so the prefix alone can't
    // name it.
    rellix::test::TemporaryFolder other("support-selftest");
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
}

// User defaults written under one home must not be read back under the next.
TEST(TemporaryHomeTest, PointsTheHomeAndUserDefaultsAtAFreshFolderEachTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rellix::test::TemporaryHome home;
    ASSERT_NE(std::getenv("RELLIX_HOME"), nullptr);
    EXPECT_EQ(std::string(std::getenv("RELLIX_HOME")), home.path());
    auto defaults = plat::UserDefaults::standardUserDefaults();
    // Round 1 would find the 0 stored by round 0 here if the two homes shared their defaults.
    EXPECT_TRUE(defaults->objectForKey("support.selftest").isNull());
    defaults->setObject_forKey(plat::Value(static_cast<int64_t>(round)), "support.selftest");
    defaults->synchronize();
  }
  EXPECT_EQ(std::getenv("RELLIX_HOME"), nullptr);
}

}  // namespace
