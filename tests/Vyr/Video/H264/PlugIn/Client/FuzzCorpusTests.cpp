// Replays the front end's seeds and kept fuzz findings
// (fuzz-corpus/frontend), each input also cut at every length.
#include <gtest/gtest.h>

#include "tests/Support/FuzzCorpus.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/FuzzFrontEndTarget.h"

namespace {

TEST(H264FrontEndFuzzCorpus, SeedsAndFindingsRunClean) {
  EXPECT_GE(rellix::test::ReplayFuzzCorpus(VYR_H264_FUZZ_CORPUS, vyr_fuzz::FuzzFrontEnd), 3);
}

}  // namespace
