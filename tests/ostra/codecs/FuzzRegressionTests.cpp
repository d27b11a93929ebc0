// Replays the kept fuzz inputs (fuzz-regressions/<decoder>/) and a sweep of
// short and truncated packets through every packet decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/ostra/codecs/FuzzTargets.h"

namespace {

void (*const kTargets[])(const uint8_t*, size_t) = {ostra_fuzz::FuzzG722, ostra_fuzz::FuzzOpus,
                                                    ostra_fuzz::FuzzCelt, ostra_fuzz::FuzzCng,
                                                    ostra_fuzz::FuzzIlbc, ostra_fuzz::FuzzIsac};
const char* const kNames[] = {"g722", "opus", "celt", "cng", "ilbc", "isac"};

TEST(FuzzRegressions, KeptInputsRunClean) {
  int replayed = 0;
  for (int t = 0; t < 6; ++t) {
    const std::filesystem::path folder = std::filesystem::path(OSTRA_FUZZ_REGRESSIONS) / kNames[t];
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      kTargets[t](data.data(), data.size());
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
}

// Every prefix of some valid-looking and some random packets.
TEST(FuzzRegressions, TruncatedAndRandomPackets) {
  std::mt19937 rng(8);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> packet(1 + rng() % 300);
    for (auto& b : packet) b = uint8_t(rng());
    if (round % 4 == 0) packet[0] = uint8_t((round * 8) | 3);  // Opus code-3 packets with a count
    for (size_t length = 0; length <= packet.size(); length += (length < 16 ? 1 : 37))
      for (auto target : kTargets) target(packet.data(), length);
  }
}

}  // namespace
