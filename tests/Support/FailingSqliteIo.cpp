/*
 * Puts a pass-through file system in front of SQLite's default one and makes a chosen read, write
 * or sync fail. Opening a file builds a WrappedFile whose method table is kIoMethods; reads,
 * writes and syncs on it go through judge(), while the other operations are forwarded, apart from
 * memory mapping, which is refused. All settings and counters sit in one process-wide State,
 * shared by every FailingSqliteIo object. A database must be opened while the wrapper is the
 * default, or by naming it, for its calls to be seen.
 */
#include "tests/Support/FailingSqliteIo.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace rellix::test {
namespace {

constexpr const char* kVfsName = "rellix-failing-io";

// filter is a string and needs the mutex; the other settings that change during a run are atomics,
// because SQLite may call in from several threads. counts is indexed by the value of Call.
struct State {
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
  std::atomic<int> armedCall{-1};
  std::atomic<int64_t> armedAt{0};
  std::atomic<int> failure{0};
  std::atomic<bool> sticky{false};
  std::atomic<int64_t> counts[3] = {0, 0, 0};
  std::atomic<int64_t> failures{0};
  std::mutex filterMutex;
  std::string filter;
};

// Static, so the sqlite3_vfs inside stays valid for connections that are still open after a
// FailingSqliteIo object has gone.
State& state() {
  static State s;
  return s;
}

// The wrapper's file: our header, then the real file system's file in the
// same allocation (SQLite allocates szOsFile bytes for us).
struct WrappedFile {
  // base must stay the first member: SQLite holds a sqlite3_file pointer, and the functions below
  // cast it back to WrappedFile.
  sqlite3_file base;
  sqlite3_file* real;
  bool counted;
};

// Rounded up to a multiple of 16 so that the real file behind the header is suitably aligned. With
// 8-byte pointers the struct takes 24 bytes, and (24 + 15) & ~15 gives 32.
constexpr size_t kHeaderSize = (sizeof(WrappedFile) + 15) & ~size_t{15};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<WrappedFile*>(file)->real; }

// SQLITE_OK to pass the call through, else the code it answers.
int judge(sqlite3_file* file, FailingSqliteIo::Call call, int ioErrorCode) {
  if (!reinterpret_cast<WrappedFile*>(file)->counted) return SQLITE_OK;
  State& s = state();
  const int index = static_cast<int>(call);
  // Calls are counted even when nothing is armed, so a run without failures can show how many
  // calls there are to fail.
  const int64_t n = ++s.counts[index];
  if (s.armedCall.load() != index) return SQLITE_OK;
  const int64_t at = s.armedAt.load();
  // With n = 3, call 3 fails and call 4 passes again; if sticky, calls 3, 4 and later ones fail
  // until disarm() or a new arm().
  if (n == at || (s.sticky.load() && n > at)) {
    ++s.failures;
    // DiskFull answers SQLITE_FULL whichever call was armed; otherwise the caller's own I/O error
    // code is used.
    return s.failure.load() == static_cast<int>(FailingSqliteIo::Failure::DiskFull) ? SQLITE_FULL : ioErrorCode;
  }
  return SQLITE_OK;
}

// Closes the real file and frees nothing: both headers lie in memory that SQLite allocated and
// releases itself.
int ioClose(sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); }
int ioRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  const int rc = judge(f, FailingSqliteIo::Call::Read, SQLITE_IOERR_READ);
  return rc != SQLITE_OK ? rc : realOf(f)->pMethods->xRead(realOf(f), data, amount, offset);
}
// Judged before the real write, so a failed write leaves the file untouched, with no part of the
// data in it.
int ioWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  const int rc = judge(f, FailingSqliteIo::Call::Write, SQLITE_IOERR_WRITE);
  return rc != SQLITE_OK ? rc : realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}
int ioTruncate(sqlite3_file* f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); }
int ioSync(sqlite3_file* f, int flags) {
  const int rc = judge(f, FailingSqliteIo::Call::Sync, SQLITE_IOERR_FSYNC);
  return rc != SQLITE_OK ? rc : realOf(f)->pMethods->xSync(realOf(f), flags);
}
int ioFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int ioLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int ioUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int ioCheckReservedLock(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int ioFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int ioSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int ioDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int ioShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int ioShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void ioShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int ioShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int ioFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  // Memory-mapped reads would go round the counted xRead: refused, so
  // SQLite reads through it.
  (void)f;
  (void)offset;
  (void)amount;
  *out = nullptr;
  return SQLITE_OK;
}
// SQLite passes null to drop its mappings. ioFetch never hands out a page, so there is nothing to
// drop.
int ioUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return p == nullptr ? SQLITE_OK : realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

// The leading 3 is the table's version, which tells SQLite that the shared-memory and fetch
// entries are present.
const sqlite3_io_methods kIoMethods = {
    3,          ioClose,      ioRead,       ioWrite,         ioTruncate,   ioSync,
    ioFileSize, ioLock,       ioUnlock,     ioCheckReservedLock, ioFileControl, ioSectorSize,
    ioDeviceCharacteristics, ioShmMap, ioShmLock, ioShmBarrier, ioShmUnmap, ioFetch,
    ioUnfetch,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  State& s = state();
  auto* wrapped = reinterpret_cast<WrappedFile*>(file);
  wrapped->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
  // Cleared before the open, so that the check after xOpen does not read leftover memory if the
  // real open fails without setting it.
  wrapped->real->pMethods = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.filterMutex);
    // Decided once, at open: a later change of filter does not affect files already open. The
    // match is by substring, so "test.db" also takes in "test.db-wal" and "test.db-journal". A
    // file without a name, as temporary ones may be, counts only when the filter is empty.
    wrapped->counted = s.filter.empty() || (name != nullptr && std::string(name).find(s.filter) != std::string::npos);
  }
  const int rc = s.real->xOpen(s.real, name, wrapped->real, flags, outFlags);
  // SQLite closes a file through pMethods only when it is set.
  file->pMethods = wrapped->real->pMethods != nullptr ? &kIoMethods : nullptr;
  return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return state().real->xDelete(state().real, name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return state().real->xAccess(state().real, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return state().real->xFullPathname(state().real, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return state().real->xDlOpen(state().real, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { state().real->xDlError(state().real, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return state().real->xDlSym(state().real, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { state().real->xDlClose(state().real, handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return state().real->xRandomness(state().real, size, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return state().real->xSleep(state().real, micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return state().real->xCurrentTime(state().real, out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) { return state().real->xGetLastError(state().real, size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return state().real->xCurrentTimeInt64(state().real, out);
}

// Fills in the wrapper once and then makes it the default; registering it again merely moves it
// back to the front.
void install() {
  State& s = state();
  // The real file system is looked up the first time only. Later the default may be the wrapper
  // itself, and wrapping that would make its calls recurse without end.
  if (s.real == nullptr) {
    sqlite3_initialize();
    s.real = sqlite3_vfs_find(nullptr);
    if (s.real == nullptr) std::abort();
    sqlite3_vfs& v = s.vfs;
    // Version 2 of the structure ends with xCurrentTimeInt64, so SQLite looks for no system-call
    // entries after it.
    v.iVersion = 2;
    // SQLite allocates this many bytes per file, which must hold our header and the real file
    // system's file after it.
    v.szOsFile = static_cast<int>(kHeaderSize) + s.real->szOsFile;
    v.mxPathname = s.real->mxPathname;
    v.zName = kVfsName;
    v.xOpen = vfsOpen;
    v.xDelete = vfsDelete;
    v.xAccess = vfsAccess;
    v.xFullPathname = vfsFullPathname;
    v.xDlOpen = vfsDlOpen;
    v.xDlError = vfsDlError;
    v.xDlSym = vfsDlSym;
    v.xDlClose = vfsDlClose;
    v.xRandomness = vfsRandomness;
    v.xSleep = vfsSleep;
    v.xCurrentTime = vfsCurrentTime;
    v.xGetLastError = vfsGetLastError;
    v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  }
  sqlite3_vfs_register(&s.vfs, 1);
}

void resetCounts() {
  State& s = state();
  for (auto& c : s.counts) c = 0;
  s.failures = 0;
}

}  // namespace

// State outlives the objects, so what an earlier one left armed or filtered is cleared before the
// wrapper becomes the default.
FailingSqliteIo::FailingSqliteIo() {
  disarm();
  onlyFilesContaining("");
  install();
}

FailingSqliteIo::~FailingSqliteIo() {
  disarm();
  State& s = state();
  sqlite3_vfs_unregister(&s.vfs);
  // Our wrapper was in front of the real one; unregistering it may leave
  // another in front, so the one we wrapped is made the default again.
  sqlite3_vfs_register(s.real, 1);
}

// Disarmed while the settings change and armed by the last store, so a call running meanwhile
// cannot pair the new number with the old failure kind. install() then puts the wrapper back in
// front, in case another file system was made the default since.
void FailingSqliteIo::arm(Call call, int64_t n, Failure failure, bool sticky) {
  State& s = state();
  s.armedCall = -1;
  resetCounts();
  s.failure = static_cast<int>(failure);
  s.sticky = sticky;
  s.armedAt = n;
  s.armedCall = static_cast<int>(call);
  install();
}

void FailingSqliteIo::disarm() {
  State& s = state();
  s.armedCall = -1;
  // The failures stay counted until the next arm(): a test may put the
  // disk back before it asks whether its run failed any call.
  for (auto& c : s.counts) c = 0;
}

// Applies to files opened from now on, so it has to be called before the database is opened.
void FailingSqliteIo::onlyFilesContaining(const std::string& part) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.filterMutex);
  s.filter = part;
}

int64_t FailingSqliteIo::count(Call call) const { return state().counts[static_cast<int>(call)].load(); }

int64_t FailingSqliteIo::failures() const { return state().failures.load(); }

// True while the wrapper is SQLite's default, not merely registered.
bool FailingSqliteIo::installed() const { return sqlite3_vfs_find(nullptr) == &state().vfs; }

const char* FailingSqliteIo::name(Call call) {
  switch (call) {
    case Call::Read:
      return "read";
    case Call::Write:
      return "write";
    case Call::Sync:
      return "sync";
  }
  return "?";
}

}  // namespace rellix::test
