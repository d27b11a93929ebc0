// Replays the RTCP feedback seeds and kept fuzz findings
// (fuzz-corpus/feedback), each input also cut at every length.
#include <gtest/gtest.h>

#include "tests/Support/FuzzCorpus.h"
#include "tests/Vyr/Rtp/FuzzFeedbackTarget.h"

namespace {

TEST(VyrFeedbackFuzzCorpus, SeedsAndFindingsRunClean) {
  EXPECT_GE(rellix::test::ReplayFuzzCorpus(VYR_FEEDBACK_FUZZ_CORPUS, vyr_fuzz::FuzzFeedback), 3);
}

}  // namespace
