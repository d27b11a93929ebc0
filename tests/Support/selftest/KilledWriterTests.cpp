#include "tests/Support/KilledWriter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace rellix::test {
namespace {

// A writer that acknowledges 1, 2, 3, ... from where the last round's store
// ended: every round's verify sees what was acknowledged, at least the
// round's first commit, and rounds go on from the count it gives back.
TEST(KilledWriterTest, EachRoundVerifiesWhatTheKilledWriterAcknowledged) {
  KilledWriterRounds rounds;
  rounds.rounds = 4;
  rounds.minDelayMicros = 1000;
  rounds.maxDelayMicros = 3000;
  int start = 0;
  std::vector<int> seen;
  const int last = runKilledWriterRounds(
      rounds,
      [&](int, int ackFd) {
        for (int unit = start + 1;; ++unit) {
          acknowledgeCommit(ackFd, unit);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      },
      [&](int acknowledged) {
        seen.push_back(acknowledged);
        EXPECT_GT(acknowledged, start) << "the round's first commit came before the kill";
        start = acknowledged;
        return acknowledged;
      });
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(last, start);
}

TEST(KilledWriterTest, AWriterThatStopsOnItsOwnFailsTheTest) {
  KilledWriterRounds rounds;
  rounds.rounds = 3;
  int verified = 0;
  EXPECT_NONFATAL_FAILURE(runKilledWriterRounds(
                              rounds, [](int, int ackFd) { acknowledgeCommit(ackFd, 1); },
                              [&](int acknowledged) {
                                ++verified;
                                return acknowledged;
                              }),
                          "the writer stopped on its own");
  EXPECT_EQ(verified, 0) << "a store left by a writer that was not killed is no evidence";
}

}  // namespace
}  // namespace rellix::test
