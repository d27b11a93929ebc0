// The corpus replay of the fuzz targets' tests: every cut of every file,
// whole file included, in a buffer of exactly the cut's size.
#include "tests/Support/FuzzCorpus.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Support/TemporaryHome.h"

namespace {

TEST(ReplayFuzzCorpusTest, PassesEveryCutOfEveryFileExactlySized) {
  rellix::test::TemporaryFolder folder("fuzz-corpus");
  std::ofstream(folder.file("abc"), std::ios::binary) << "abc";
  std::ofstream(folder.file("empty"), std::ios::binary) << "";
  std::vector<std::string> cuts;
  const int replayed = rellix::test::ReplayFuzzCorpus(folder.path(), [&](const uint8_t* bytes, size_t size) {
    if (size == 0) {
      EXPECT_EQ(bytes, nullptr) << "an empty cut has no bytes to point at";
      cuts.emplace_back("<empty>");
      return;
    }
    // A copy of exactly `size` bytes: the sanitizer sees a read past it.
    cuts.emplace_back(reinterpret_cast<const char*>(bytes), size);
  });
  EXPECT_EQ(replayed, 2);
  std::sort(cuts.begin(), cuts.end());
  EXPECT_EQ(cuts, (std::vector<std::string>{"<empty>", "<empty>", "a", "ab", "abc"}));
}

TEST(ReplayFuzzCorpusTest, AMissingFolderFailsTheTest) {
  rellix::test::TemporaryFolder folder("fuzz-corpus");
  int replayed = -1;
  const auto replay = [&] {
    replayed = rellix::test::ReplayFuzzCorpus(folder.file("nowhere"),
                                              [](const uint8_t*, size_t) { ADD_FAILURE() << "no input to replay"; });
  };
  EXPECT_NONFATAL_FAILURE(replay(), "nowhere");
  EXPECT_EQ(replayed, 0);
}

}  // namespace
