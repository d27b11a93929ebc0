/*
 * Checks that asking for the data folder creates it under the documents folder and marks it as
 * excluded from backup, and that a folder which cannot be made gives nullopt. Each test works in
 * its own temporary home.
 */
#include "Common/Source/KRMDataDirectoryPath.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Common/Source/KRCURLUtilities.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "tests/Support/TemporaryHome.h"

namespace {

TEST(KRMDataDirectoryPathTest, CreatesTheDataFolderExcludedFromBackup) {
  rellix::test::TemporaryHome home;
  const auto path = KRMDataDirectoryPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, plat::Folders::documentsFolder() + "/data");
  EXPECT_TRUE(plat::files::isFolder(*path));
  EXPECT_TRUE(KRCURLUtilities::isExcludedFromBackup(plat::URL::fileURLWithPath(*path)));
  // An existing folder is answered as it is.
  std::ofstream(*path + "/kept") << "x";
  EXPECT_EQ(KRMDataDirectoryPath(), path);
  EXPECT_TRUE(plat::files::exists(*path + "/kept"));
}

TEST(KRMDataDirectoryPathTest, NilWhenTheFolderCannotBeMade) {
  rellix::test::TemporaryHome home;
  // The stream below creates a file but no folders, so the documents folder has to exist first.
  ASSERT_TRUE(plat::files::createFolder(plat::Folders::documentsFolder()));
  std::ofstream(plat::Folders::documentsFolder() + "/data") << "a file in the way";
  EXPECT_EQ(KRMDataDirectoryPath(), std::nullopt);
  std::string why;
  // The reason is optional: the call above leaves it out and fails the same way.
  EXPECT_EQ(KRMDataDirectoryPath(&why), std::nullopt);
  EXPECT_EQ(why, "the data folder " + plat::Folders::documentsFolder() + "/data cannot be made: Not a directory");
}

}  // namespace
