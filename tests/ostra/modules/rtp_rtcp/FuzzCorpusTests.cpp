// Replays the fuzz seed corpus and the kept fuzz findings (fuzz-corpus/rtp,
// fuzz-corpus/rtcp, fuzz-corpus/video) through their targets, each input
// also cut at every length.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "tests/Support/FuzzCorpus.h"
#include "tests/ostra/modules/rtp_rtcp/FuzzTargets.h"

namespace {

// Inputs from both directories go through both targets, so an RTCP seed also exercises the RTP
// path and the other way round. Nothing is asserted about the parse results; the test fails on a
// crash or on too few inputs.
TEST(RtpRtcpFuzzCorpus, SeedsAndFindingsRunClean) {
  int replayed = 0;
  for (const char* name : {"rtp", "rtcp"}) {
    replayed += rellix::test::ReplayFuzzCorpus(std::filesystem::path(OSTRA_RTP_FUZZ_CORPUS) / name,
                                               [](const uint8_t* bytes, size_t size) {
                                                 ostra_fuzz::FuzzRtp(bytes, size);
                                                 ostra_fuzz::FuzzRtcp(bytes, size);
                                               });
  }
  // The floor keeps an empty corpus from passing unnoticed; it applies to the two directories
  // together.
  EXPECT_GE(replayed, 4);
}

// Video seeds run through FuzzVideo alone, with a floor of their own.
TEST(RtpRtcpFuzzCorpus, VideoSeedsAndFindingsRunClean) {
  const int replayed = rellix::test::ReplayFuzzCorpus(std::filesystem::path(OSTRA_RTP_FUZZ_CORPUS) / "video",
                                                      [](const uint8_t* bytes, size_t size) {
                                                        ostra_fuzz::FuzzVideo(bytes, size);
                                                      });
  EXPECT_GE(replayed, 4);
}

}  // namespace
