// One sweep over every failing call of a store's work, shared by the store
// tests: for each kind of failure and every n, a fresh file gets a first
// batch committed with the disk sound, then a run writes a second batch with
// the n-th read, write or sync of that file failing, then the disk is back
// and the file is judged. The sweep ends for a kind once a run fails no call.
//
// Runs on the test's thread; the store's own calls may come from its queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/Support/FailingSqliteIo.h"

namespace rellix::test {

struct FailingIoCase {
  FailingSqliteIo::Call call;
  FailingSqliteIo::Failure failure;
};

// Writes and syncs failing with a full disk or an I/O error, reads with an
// I/O error: what a real disk answers.
std::vector<FailingIoCase> everyFailingIoCase();
std::string describeFailingIoCase(const FailingIoCase& c, int64_t n);

struct FailingIoSweep {
  // A new store file at `path`, its first batch committed (no failures).
  std::function<void(const std::string& path)> setUp;
  // With failures armed: open, write the second batch, read it back.
  // Answers whether every step answered success.
  std::function<bool(const std::string& path)> run;
  // The disk is back: `path` must open with the first batch whole and the
  // second whole or absent (and there, when `reportedSuccess`).
  std::function<void(const std::string& path, bool reportedSuccess)> check;
};

// Runs `sweep` in new files under `folder`. A run that failed no call must
// have answered success; every kind must have failed some call.
void sweepFailingIo(FailingSqliteIo& io, const std::string& folder, const FailingIoSweep& sweep,
                    int64_t maxCalls = 500);

}  // namespace rellix::test
