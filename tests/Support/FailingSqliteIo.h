// A failing-I/O mode for SQLite: while a FailingSqliteIo lives, the
// process's default SQLite file system is a wrapper around the one that was
// default, passing every call through until the n-th read, write or sync
// (counted from the last arm()) answers an I/O error or a full disk.
//
// The counters are atomic: the stores under test call in from their own
// queues. One FailingSqliteIo at a time; construct it after the library is
// set up (KRMSqliteInitialize), since SQLite's own start-up puts its native
// file system back in front (arm() puts the wrapper back in front again).
#pragma once

#include <cstdint>
#include <string>

namespace rellix::test {

class FailingSqliteIo {
 public:
  enum class Call { Read, Write, Sync };
  enum class Failure {
    IoError,   // the call's own SQLITE_IOERR_* code
    DiskFull,  // SQLITE_FULL, as a full disk answers a write or sync
  };

  FailingSqliteIo();
  ~FailingSqliteIo();
  FailingSqliteIo(const FailingSqliteIo&) = delete;
  FailingSqliteIo& operator=(const FailingSqliteIo&) = delete;

  // From now on, the `n`-th call (1-based) of `call` fails with `failure`;
  // with `sticky`, so does every later one (a disk that stays full). Counts
  // start again at zero.
  void arm(Call call, int64_t n, Failure failure, bool sticky = false);
  // Calls pass through again; counts start again at zero.
  void disarm();
  // Only files whose path holds `part` count and fail (empty: every file).
  void onlyFilesContaining(const std::string& part);

  // Calls of `call` seen since the last arm() or disarm().
  int64_t count(Call call) const;
  // How many calls were failed since the last arm().
  int64_t failures() const;
  // Whether the wrapper is still the default file system.
  bool installed() const;

  static const char* name(Call call);
};

}  // namespace rellix::test
