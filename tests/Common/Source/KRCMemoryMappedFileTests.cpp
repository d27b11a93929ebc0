/*
 * Maps files in a scratch folder and checks what reaches the disk, looking at size and mode
 * through stat and at content through an ordinary stream. The fixture sends log lines into lines_,
 * so a test can show that a path stayed silent or logged an error. A failed mapping shows as a
 * null result, with or without a line in that log.
 */
#include "Common/Source/KRCMemoryMappedFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Common/Source/KRCLogLine.h"
#include "tests/Support/TemporaryHome.h"

namespace {

class KRCMemoryMappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<rellix::test::TemporaryFolder>("krc-mmap");
    dir_ = scratch_->path();
    KRCSetLogLineSinkForTesting([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    // The sink captures this, so it has to go before the fixture does; a line logged later would
    // otherwise be pushed into a destroyed vector.
    KRCSetLogLineSinkForTesting(nullptr);
    scratch_.reset();
  }
  static off_t fileSize(const std::string& path) {
    struct stat info;
    // -1 marks a file that cannot be examined, so a missing file never equals an expected size.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
  }
  static void writeFile(const std::string& path, size_t bytes, char fill) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, fill);
  }
  std::unique_ptr<rellix::test::TemporaryFolder> scratch_;
  std::string dir_;
  std::vector<std::string> lines_;
};

TEST_F(KRCMemoryMappedFileTest, GrowsASmallFileAndWritesThrough) {
  const std::string path = dir_ + "/counters";
  writeFile(path, 100, 'x');
  auto file = KRCMemoryMappedFile::initWithFileURL_byteSize(path, 4096);
  ASSERT_TRUE(file);
  EXPECT_EQ(fileSize(path), 4096);
  EXPECT_EQ(file->byteSize(), 4096u);
  auto* bytes = static_cast<char*>(file->mappedFile());
  EXPECT_EQ(bytes[0], 'x');
  // The file held 100 bytes, so offset 4095 lies in the part added by growing, which reads as
  // zero.
  EXPECT_EQ(bytes[4095], 0);
  // The text is read back below through a separate stream, which shows that writes to the mapping
  // reach the file and not just a private copy.
  std::memcpy(bytes + 10, "hello", 5);
  file->flush(1);
  file->close();
  EXPECT_EQ(file->byteSize(), 0u);
  EXPECT_EQ(file->mappedFile(), nullptr);
  file->close();  // closing twice is harmless

  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.substr(10, 5), "hello");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(KRCMemoryMappedFileTest, MapsThePrefixOfALargerFileAndLeavesItsSize) {
  const std::string path = dir_ + "/big";
  writeFile(path, 8192, 'y');
  // Here the file is twice the mapped size, and asking for 4096 bytes must not cut it down to
  // that. This call passes a file URL where other tests pass a plain path.
  auto file = KRCMemoryMappedFile::initWithFileURL_byteSize(plat::URL::fileURLWithPath(path), 4096);
  ASSERT_TRUE(file);
  EXPECT_EQ(fileSize(path), 8192);
  EXPECT_FALSE(KRCMemoryMappedFile::initWithFileURL_byteSize(plat::URL::URLWithString("https://h/counters"), 16));
  file.reset();  // releasing closes
  EXPECT_EQ(fileSize(path), 8192);
}

TEST_F(KRCMemoryMappedFileTest, CreatesAMissingFileWithMode0644) {
  const std::string path = dir_ + "/new";
  // With the mask cleared, the mode bits the code asks for arrive unchanged. Under a usual mask of
  // 022, a request for 0666 would also end as 0644 and the check would prove nothing. The mask
  // belongs to the whole process, so it is put back right after the call.
  const mode_t old = ::umask(0);
  auto file = KRCMemoryMappedFile::initWithFileURL_byteSize(path, 16);
  ::umask(old);
  ASSERT_TRUE(file);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(info.st_size, 16);
}

TEST_F(KRCMemoryMappedFileTest, FailuresGiveNullAndAnErrorLine) {
  EXPECT_FALSE(KRCMemoryMappedFile::initWithFileURL_byteSize(dir_ + "/no/such/dir/file", 16));
  EXPECT_TRUE(lines_.empty());  // a failed open writes no line
  // A length of zero gets past the open and fails in mmap with errno 22, so unlike the bad path
  // above it does write a line.
  EXPECT_FALSE(KRCMemoryMappedFile::initWithFileURL_byteSize(dir_ + "/zero", 0));
  ASSERT_EQ(lines_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(lines_[0].rfind("F[", 0), 0u);
  EXPECT_NE(lines_[0].find("KRCMemoryMappedFile.cpp("), std::string::npos);
  EXPECT_NE(lines_[0].find("] mmap error, errno=22, "), std::string::npos);
  EXPECT_FALSE(KRCMemoryMappedFile::growFileIfNeededWithDescriptor_toByteSize(-1, 10));
  EXPECT_NE(lines_.back().find("fstat error, errno=9, Bad file descriptor"), std::string::npos);
}

}  // namespace
