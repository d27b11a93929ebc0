// Replays the header-extension seeds and kept fuzz findings
// (fuzz-corpus/extension), each input also cut at every length.
#include <gtest/gtest.h>

#include "tests/Support/FuzzCorpus.h"
#include "tests/Vyr/MediaPayload/FuzzExtensionTarget.h"

namespace {

TEST(VyrExtensionFuzzCorpus, SeedsAndFindingsRunClean) {
  EXPECT_GE(rellix::test::ReplayFuzzCorpus(VYR_EXTENSION_FUZZ_CORPUS, vyr_fuzz::FuzzExtensionBlock), 3);
}

}  // namespace
