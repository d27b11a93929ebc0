// Replays a fuzz target's corpus folder (its seeds and the findings kept
// from fuzzing) in an ordinary test build: every input whole and cut at
// every length, each cut in a buffer of exactly its size, so that the
// sanitizers catch a read past the end. An empty cut is passed as null.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace rellix::test {

// Calls target(bytes, size) for each cut of each file in `folder`; returns
// the number of files (none, with a test failure, when there is no folder).
template <class Target>
int ReplayFuzzCorpus(const std::filesystem::path& folder, Target&& target) {
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  if (!std::filesystem::is_directory(folder)) return 0;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t length = 0; length <= data.size(); ++length) {
      const std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
      target(cut.empty() ? nullptr : cut.data(), cut.size());
    }
    ++replayed;
  }
  return replayed;
}

}  // namespace rellix::test
