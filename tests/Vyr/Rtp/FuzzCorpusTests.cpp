// Replays the RTCP feedback and compound seeds and kept fuzz findings
// (fuzz-corpus/feedback, fuzz-corpus/compound), each input also cut at
// every length.
#include <gtest/gtest.h>

#include "tests/Support/FuzzCorpus.h"
#include "tests/Vyr/Rtp/FuzzCompoundTarget.h"
#include "tests/Vyr/Rtp/FuzzFeedbackTarget.h"

namespace {

TEST(VyrFeedbackFuzzCorpus, SeedsAndFindingsRunClean) {
  EXPECT_GE(rellix::test::ReplayFuzzCorpus(VYR_FEEDBACK_FUZZ_CORPUS, vyr_fuzz::FuzzFeedback), 3);
}

TEST(VyrCompoundFuzzCorpus, SeedsAndFindingsRunClean) {
  EXPECT_GE(rellix::test::ReplayFuzzCorpus(VYR_COMPOUND_FUZZ_CORPUS, vyr_fuzz::FuzzCompound), 3);
}

}  // namespace
