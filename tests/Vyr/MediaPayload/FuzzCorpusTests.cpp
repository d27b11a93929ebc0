// Replays the header-extension seeds and kept fuzz findings
// (fuzz-corpus/extension), each input also cut at every length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/Vyr/MediaPayload/FuzzExtensionTarget.h"

namespace {

TEST(VyrExtensionFuzzCorpus, SeedsAndFindingsRunClean) {
  const std::filesystem::path folder = std::filesystem::path(VYR_EXTENSION_FUZZ_CORPUS);
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t length = 0; length <= data.size(); ++length) {
      // Exactly sized, so that a read past the end is caught.
      std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
      vyr_fuzz::FuzzExtensionBlock(cut.empty() ? nullptr : cut.data(), cut.size());
    }
    ++replayed;
  }
  EXPECT_GE(replayed, 3);
}

}  // namespace
