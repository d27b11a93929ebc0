// Replays the RTCP feedback seeds and kept fuzz findings
// (fuzz-corpus/feedback), each input also cut at every length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/Vyr/Rtp/FuzzFeedbackTarget.h"

namespace {

TEST(VyrFeedbackFuzzCorpus, SeedsAndFindingsRunClean) {
  const std::filesystem::path folder = std::filesystem::path(VYR_FEEDBACK_FUZZ_CORPUS);
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t length = 0; length <= data.size(); ++length) {
      // Exactly sized, so that a read past the end is caught.
      std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
      vyr_fuzz::FuzzFeedback(cut.empty() ? nullptr : cut.data(), cut.size());
    }
    ++replayed;
  }
  EXPECT_GE(replayed, 3);
}

}  // namespace
