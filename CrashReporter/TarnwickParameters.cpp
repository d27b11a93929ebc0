/*
 * Keeps key/value parameters in a fixed table and writes them, together with the minidump's folder
 * and id and the process times, to a new config file. An entry whose key is empty is free, which
 * is how set, remove, get and the file writer tell used slots from unused ones. The string and
 * write helpers from SignalSafe do the copying and output.
 */
#include "CrashReporter/TarnwickParameters.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CrashReporter/SignalSafe.h"

namespace kavora_tarnwick {

bool ParameterTable::set(const char* key, const char* value) {
  if (!key || !*key) return false;
  ParameterEntry* slot = nullptr;
  for (auto& e : entries) {
    // Stored keys are cut to kParameterKeySize - 1 characters, so comparing just that many lets an
    // overlong key find its own entry again. Keys that differ only beyond that point share one
    // entry.
    if (e.key[0] && safeStrEqual(e.key, key, kParameterKeySize - 1)) {
      slot = &e;
      break;
    }
  }
  if (!slot) {
    for (auto& e : entries) {
      if (!e.key[0]) {
        slot = &e;
        break;
      }
    }
  }
  // A full table refuses new keys, but a key already present can still be updated.
  if (!slot) return false;
  safeStrlcpy(slot->key, key, kParameterKeySize);
  safeStrlcpy(slot->value, value ? value : "", kParameterValueSize);
  return true;
}

void ParameterTable::remove(const char* key) {
  if (!key) return;
  for (auto& e : entries) {
    if (e.key[0] && safeStrEqual(e.key, key, kParameterKeySize - 1)) {
      e.key[0] = 0;
      e.value[0] = 0;
    }
  }
}

const char* ParameterTable::get(const char* key) const {
  for (const auto& e : entries) {
    if (e.key[0] && safeStrEqual(e.key, key, kParameterKeySize - 1)) return e.value;
  }
  return nullptr;
}

int ParameterTable::usedCount() const {
  int n = 0;
  for (const auto& e : entries) n += e.key[0] ? 1 : 0;
  return n;
}

namespace {

// Writes key, value length and value, each followed by a newline: key "MinidumpID" with value
// "abc" gives "MinidumpID", "3", "abc" on three lines. The length lets a value contain newlines
// itself.
bool writeRecord(int fd, const char* key, const char* value) {
  const size_t valueLength = safeStrlen(value);
  char head[300];
  size_t len = 0;
  safeAppend(head, &len, sizeof head, key);
  safeAppend(head, &len, sizeof head, "\n");
  safeAppendDecimal(head, &len, sizeof head, valueLength);
  safeAppend(head, &len, sizeof head, "\n");
  return safeWriteAll(fd, head, len) && safeWriteAll(fd, value, valueLength) && safeWriteAll(fd, "\n", 1);
}

}  // namespace

bool writeConfigFile(const char* folder, const char* minidumpId, const ParameterTable& table, char* pathOut,
                     size_t pathCap) {
  size_t len = 0;
  pathOut[0] = 0;
  safeAppend(pathOut, &len, pathCap, folder && *folder ? folder : "/tmp");
  safeAppend(pathOut, &len, pathCap, "/Config-XXXXXX");
  // mkstemp only opens with O_EXCL and 0600; it takes no lock.
  const int fd = ::mkstemp(pathOut);
  if (fd < 0) return false;
  bool whole = writeRecord(fd, "MinidumpDir", folder ? folder : "") && writeRecord(fd, "MinidumpID", minidumpId);
  for (const auto& e : table.entries) {
    if (!whole) break;
    if (e.key[0]) whole = writeRecord(fd, e.key, e.value);
  }
  const int64_t now = safeWallSeconds();
  char number[24];
  if (const char* start = table.get("TarnwickProcStartTime")) {
    const int64_t startSeconds = std::atoll(start);
    size_t n = 0;
    // Up time is in milliseconds: a start at 1000 s and a crash at 1090 s give 90000.
    safeAppendDecimal(number, &n, sizeof number, static_cast<uint64_t>((now - startSeconds) * 1000));
    whole = writeRecord(fd, "TarnwickProcessUpTime", number) && whole;
  }
  size_t n = 0;
  safeAppendDecimal(number, &n, sizeof number, static_cast<uint64_t>(now));
  // The write comes before `&& whole`, so the crash time is attempted even after an earlier record
  // failed, while the answer stays false.
  whole = writeRecord(fd, "TarnwickProcessCrashTime", number) && whole;
  ::close(fd);
  return whole;
}

}  // namespace kavora_tarnwick
