/*
 * Drives a store through numbered failures by way of three closures the caller supplies. The kinds
 * run one after another, and within a kind n climbs by one until a run gets through with nothing
 * failed. A fatal assertion inside any closure ends the whole sweep, so later kinds stay untried.
 */
#include "tests/Support/FailingSqliteSweep.h"

#include <gtest/gtest.h>

namespace rellix::test {

std::vector<FailingIoCase> everyFailingIoCase() {
  using Call = FailingSqliteIo::Call;
  using Failure = FailingSqliteIo::Failure;
  return {
      {Call::Write, Failure::DiskFull},
      {Call::Write, Failure::IoError},
      {Call::Sync, Failure::IoError},
      {Call::Sync, Failure::DiskFull},
      {Call::Read, Failure::IoError},
  };
}

std::string describeFailingIoCase(const FailingIoCase& c, int64_t n) {
  return std::string(FailingSqliteIo::name(c.call)) + " " + std::to_string(n) +
         (c.failure == FailingSqliteIo::Failure::DiskFull ? " full" : " ioerr");
}

void sweepFailingIo(FailingSqliteIo& io, const std::string& folder, const FailingIoSweep& sweep, int64_t maxCalls) {
  int runs = 0;
  for (const auto& c : everyFailingIoCase()) {
    int failingRuns = 0;
    bool ended = false;
    // If a run makes 7 writes whatever n is, n = 1 to 7 each fail one and n = 8 fails none, which
    // ends the kind.
    for (int64_t n = 1; n <= maxCalls && !ended; ++n) {
      SCOPED_TRACE(describeFailingIoCase(c, n));
      const std::string path = folder + "/fault-" + std::to_string(++runs) + ".sqlite";
      io.disarm();
      io.onlyFilesContaining("");
      sweep.setUp(path);
      if (::testing::Test::HasFatalFailure()) return;

      // The filter is the whole path, so a journal SQLite names by adding to it counts too, while
      // fault-1.sqlite does not match fault-10.sqlite.
      io.onlyFilesContaining(path);
      io.arm(c.call, n, c.failure);
      const bool reportedSuccess = sweep.run(path);
      const int64_t failed = io.failures();
      io.disarm();
      if (::testing::Test::HasFatalFailure()) return;

      sweep.check(path, reportedSuccess);
      if (::testing::Test::HasFatalFailure()) return;
      if (failed == 0) {
        EXPECT_TRUE(reportedSuccess) << "nothing failed, yet a failure was answered";
        ended = true;  // n is past the calls the run makes
      } else {
        ++failingRuns;
      }
    }
    EXPECT_TRUE(ended) << FailingSqliteIo::name(c.call) << ": still failing calls after " << maxCalls;
    EXPECT_GT(failingRuns, 0) << FailingSqliteIo::name(c.call) << ": no call was ever failed";
  }
}

}  // namespace rellix::test
