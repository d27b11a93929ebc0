// The killed-writer harness: a writer in a child process commits unit after
// unit (batches, pages) to a store and tells the parent each one it
// committed; the parent kills it with SIGKILL at a random point, then checks
// the store as the next start would find it. Round after round, the store
// must hold every acknowledged unit whole and nothing of an unfinished one.
//
// Runs on the test's own thread; the writer runs in the forked child only.
#pragma once

#include <cstdint>
#include <functional>

namespace rellix::test {

struct KilledWriterRounds {
  int rounds = 10;
  uint32_t seed = 20261227;
  // The kill falls this long after the round starts (or after its first
  // commit, below), drawn evenly.
  int minDelayMicros = 2000;
  int maxDelayMicros = 40000;
  // Waits (at most 30 s) for the round's first commit before the delay, so
  // every round makes progress however slow the machine is.
  bool afterFirstCommit = true;
};

// The child's side: tells the parent that `unit` is committed. A parent that
// is gone ends the child.
void acknowledgeCommit(int ackFd, int unit);

// Runs the rounds. Each forks a child that runs `writer(round, ackFd)`
// (which does not return: it writes until it is killed, and leaves with
// _exit on an error of its own), kills it, and hands the last unit it
// acknowledged to `verify`, which checks the store with the test's own
// assertions and gives the number of units found there, where the next
// round's acknowledgements start. Stops at the first failure of the test.
// Gives the count the last round found.
int runKilledWriterRounds(const KilledWriterRounds& options, const std::function<void(int round, int ackFd)>& writer,
                          const std::function<int(int acknowledged)>& verify);

}  // namespace rellix::test
