/*
 * Runs the file system operations against a temporary folder, with plain streams and stat as an
 * independent check of the results. Paths come from two helpers, and the difference matters:
 * Folder gives a path with only a folder part, File one with a file name at its end. The moves
 * also run with a replaced rename function that always fails, which forces the route of copying
 * and then deleting. That replacement is shared state and stays in force until it is set back to
 * null.
 */
#include "libdrellmobile/base/fileutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "libdrellmobile/base/stream.h"
#include "netpeers.h"

namespace drell_base {
namespace {

class FilesystemTest : public ::testing::Test {
 protected:
  Pathname Folder(const std::string& rel) const {
    Pathname p;
    p.SetFolder(dir_.path() + "/" + rel);
    return p;
  }
  Pathname File(const std::string& rel) const { return Pathname(dir_.path() + "/" + rel); }
  void Write(const std::string& rel, const std::string& text) const { std::ofstream(dir_.path() + "/" + rel) << text; }
  std::string Read(const std::string& path) const {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testing_peers::TempDir dir_;
  FilesystemInterface* fs_ = Filesystem::EnsureDefaultFilesystem();
};

TEST_F(FilesystemTest, CreateAndDeleteFolderTrees) {
  EXPECT_TRUE(fs_->CreateFolder(Folder("a/b/c")));
  EXPECT_TRUE(fs_->IsFolder(Folder("a/b/c")));
  // Refused because the path ends in a file name, not because of anything on disk.
  EXPECT_FALSE(fs_->CreateFolder(File("a/nodelimiter")));
  Write("a/file.txt", "x");
  Write("a/b/c/deep.txt", "y");
  EXPECT_FALSE(fs_->CreateFolder(Folder("a/file.txt")));  // exists, but a file
  EXPECT_TRUE(fs_->DeleteFolderAndContents(Folder("a")));
  EXPECT_TRUE(fs_->IsAbsent(Folder("a")));
  // A folder that is not there has no contents left to delete, so this counts as success.
  EXPECT_TRUE(fs_->DeleteFolderContents(Folder("does-not-exist")));
}

TEST_F(FilesystemTest, FilesSizesTimesAndOwnerOnlyCreation) {
  Pathname path = File("owner.txt");
  EXPECT_TRUE(fs_->CreateOwnerOnlyFile(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.pathname().c_str(), &st));
  // Read and write for the owner and nothing for group or others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  Write("owner.txt", "keep");
  // The file exists now. The call must fail without truncating it, which the text read back
  // confirms.
  EXPECT_FALSE(fs_->CreateOwnerOnlyFile(path));
  EXPECT_EQ("keep", Read(path.pathname()));
  size_t size = 0;
  EXPECT_TRUE(fs_->GetFileSize(path, &size));
  EXPECT_EQ(4u, size);
  time_t t;
  EXPECT_TRUE(fs_->GetFileTime(path, FTT_MODIFIED, &t));
  EXPECT_FALSE(fs_->GetFileTime(path, static_cast<FileTimeType>(3), &t));
  std::string temp = fs_->TempFilename(Folder(""), "pre");
  EXPECT_EQ(0u, temp.find(dir_.path() + "/pre"));
  // The temporary file is created along with its name, so the name is already taken on disk.
  EXPECT_TRUE(fs_->IsFile(Pathname(temp)));
  Pathname app;
  EXPECT_TRUE(fs_->GetAppPathname(&app));
  EXPECT_TRUE(fs_->IsFile(app));
  // The application folders are unset in this system: refused.
  Pathname unset;
  EXPECT_FALSE(fs_->GetAppTempFolder(&unset));
  EXPECT_FALSE(fs_->GetAppDataFolder(&unset));
  // The path need not exist for its free space to be asked for.
  EXPECT_TRUE(fs_->GetDiskFreeSpace(File("missing/deeper/file")));

  std::unique_ptr<FileStream> stream(fs_->OpenFile(path, "rb"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(nullptr, fs_->OpenFile(File("missing"), "rb"));
}

TEST_F(FilesystemTest, CopyAndMoveAcrossDevices) {
  std::string content(1000, 'c');
  Write("src.bin", content);
  EXPECT_TRUE(fs_->CopyFile(File("src.bin"), File("copy.bin")));
  EXPECT_EQ(content, Read(File("copy.bin").pathname()));

  // EXDEV is what rename reports when source and target lie on different file systems, so this
  // stands in for a second device.
  UnixFilesystem::SetRenameForTesting([](const char*, const char*) {
    errno = EXDEV;
    return -1;
  });
  EXPECT_TRUE(fs_->MoveFile(File("copy.bin"), File("moved.bin")));
  EXPECT_TRUE(fs_->IsAbsent(File("copy.bin")));
  EXPECT_EQ(content, Read(File("moved.bin").pathname()));

  // A copy that cannot be written fails and the source stays.
  EXPECT_FALSE(fs_->CopyFile(File("moved.bin"), Pathname("/dev/full")));
  EXPECT_FALSE(fs_->MoveFile(File("moved.bin"), Pathname("/dev/full")));
  EXPECT_TRUE(fs_->IsFile(File("moved.bin")));
  EXPECT_TRUE(fs_->IsFile(Pathname("/dev/full")));

  ASSERT_TRUE(fs_->CreateFolder(Folder("tree/sub")));
  Write("tree/sub/f.txt", "f");
  Write("tree/g.txt", "g");
  // Rename still fails here, so the tree is moved by copying: the nested file has to arrive and
  // the old tree has to go.
  EXPECT_TRUE(fs_->MoveFolder(Folder("tree"), Folder("tree2")));
  EXPECT_TRUE(fs_->IsAbsent(Folder("tree")));
  EXPECT_EQ("f", Read(File("tree2/sub/f.txt").pathname()));
  UnixFilesystem::SetRenameForTesting(nullptr);
  // With the real rename back, the ordinary move is checked as well.
  EXPECT_TRUE(fs_->MoveFile(File("moved.bin"), File("renamed.bin")));
}

}  // namespace
}  // namespace drell_base
