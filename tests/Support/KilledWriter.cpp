/*
 * Each round forks a writer, lets it commit for a random time, kills it with SIGKILL and has the
 * store checked. A pipe made anew for the round carries the committed unit numbers from child to
 * parent. The count in acknowledged links the rounds: the newest number read goes to verify, and
 * what verify returns is the starting value for the next round.
 */
#include "tests/Support/KilledWriter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace rellix::test {

void acknowledgeCommit(int ackFd, int unit) {
  // A write this small enters a pipe whole or not at all, so the kill cannot leave half a number
  // for the parent to read.
  if (::write(ackFd, &unit, sizeof unit) != sizeof unit) ::_exit(90);
}

namespace {

// The last unit acknowledged on `fd` so far, or `last` when none came.
int drainAcknowledgements(int fd, int last) {
  // The reads block until end of file, so this may run only after the parent has closed its own
  // write end and the child is dead.
  int unit = 0;
  while (::read(fd, &unit, sizeof unit) == sizeof unit) last = unit;
  return last;
}

}  // namespace

int runKilledWriterRounds(const KilledWriterRounds& options, const std::function<void(int round, int ackFd)>& writer,
                          const std::function<int(int acknowledged)>& verify) {
  std::mt19937 random(options.seed);
  std::uniform_int_distribution<int> delayMicros(options.minDelayMicros, options.maxDelayMicros);
  int acknowledged = 0;
  for (int round = 0; round < options.rounds && !::testing::Test::HasFailure(); ++round) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe for the writer";
      break;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "the writer could not be forked";
      ::close(fds[0]);
      ::close(fds[1]);
      break;
    }
    if (child == 0) {
      ::close(fds[0]);
      writer(round, fds[1]);
      ::_exit(91);  // a writer that returned stopped on its own
    }
    ::close(fds[1]);
    if (options.afterFirstCommit) {
      pollfd first{fds[0], POLLIN, 0};
      // A hang-up wakes the poll too: if the child has already ended without a commit, the read
      // gives 0 and acknowledged keeps its value.
      if (::poll(&first, 1, 30000) == 1) {
        int unit = 0;
        if (::read(fds[0], &unit, sizeof unit) == sizeof unit) acknowledged = unit;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    const bool killed = ::kill(child, SIGKILL) == 0;
    int status = 0;
    const bool reaped = ::waitpid(child, &status, 0) == child;
    // What the dead child wrote is still in the pipe. If 3 was read above and 4 and 5 came before
    // the kill, this gives 5; with nothing more it stays 3.
    acknowledged = drainAcknowledgements(fds[0], acknowledged);
    ::close(fds[0]);
    if (!killed || !reaped) {
      ADD_FAILURE() << "the writer could not be killed and reaped";
      break;
    }
    // Signalling a child that has exited but is not yet reaped still succeeds, so only the wait
    // status tells an early exit from the kill.
    if (!WIFSIGNALED(status)) {
      ADD_FAILURE() << "the writer stopped on its own with " << WEXITSTATUS(status);
      break;
    }
    acknowledged = verify(acknowledged);
  }
  return acknowledged;
}

}  // namespace rellix::test
