// The reporter's parameter table (64 entries of a 256-byte key and a 256-byte
// value, zero-terminated) and the Config file written beside each minidump.
// The table lives in the reporter's protected pool; writers change it on the
// controller's queue with the pool made writable, the crash paths read it
// (and the Config writer runs inside signal handlers: no allocation).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavora_tarnwick {

inline constexpr int kParameterCount = 64;
inline constexpr size_t kParameterKeySize = 256;
inline constexpr size_t kParameterValueSize = 256;

struct ParameterEntry {
  char key[kParameterKeySize];
  char value[kParameterValueSize];
};

struct ParameterTable {
  ParameterEntry entries[kParameterCount];

  // Sets (or replaces) `key`; keys and values are cut to 255 bytes. False
  // when the table is full.
  bool set(const char* key, const char* value);
  void remove(const char* key);
  // The value, or null.
  const char* get(const char* key) const;
  int usedCount() const;
};
static_assert(sizeof(ParameterTable) == 32 * 1024);

inline constexpr const char* kServerParameterPrefix = "TarnwickServerParameterPrefix_";

// Writes "Config-XXXXXX" in `folder` ("/tmp" when empty) for the minidump
// `minidumpId`: records "MinidumpDir", "MinidumpID", every used table
// entry, then "TarnwickProcessUpTime" (when the start time is known) and
// "TarnwickProcessCrashTime". Created 0600. `pathOut` (1024 bytes) gets its
// path. Answers whether the file was written whole. Async-signal-safe.
bool writeConfigFile(const char* folder, const char* minidumpId, const ParameterTable& table, char* pathOut,
                     size_t pathCap);

}  // namespace kavora_tarnwick
