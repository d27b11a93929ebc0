// Replays the fuzz seed corpus and the kept fuzz findings (fuzz-corpus/rtp,
// fuzz-corpus/rtcp) through both targets, each input also cut at every
// length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/ostra/modules/rtp_rtcp/FuzzTargets.h"

namespace {

TEST(RtpRtcpFuzzCorpus, SeedsAndFindingsRunClean) {
  int replayed = 0;
  for (const char* name : {"rtp", "rtcp"}) {
    const std::filesystem::path folder = std::filesystem::path(OSTRA_RTP_FUZZ_CORPUS) / name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      for (size_t length = 0; length <= data.size(); ++length) {
        // Exactly sized, so that a read past the end is caught.
        std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
        const uint8_t* bytes = cut.empty() ? nullptr : cut.data();
        ostra_fuzz::FuzzRtp(bytes, cut.size());
        ostra_fuzz::FuzzRtcp(bytes, cut.size());
      }
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 4);
}

}  // namespace
