// File helpers over POSIX: folders with intermediate folders (mode 0700),
// atomic writes (temporary file in the same folder, fsync, rename, fsync of
// the folder), whole-file reads, removal and existence checks, and the
// exclude-from-backup mark.
//
// Linux has no backup exclusion of its own: the mark is kept as the
// freedesktop extended attribute "user.xdg.robots.backup" = "false" where the file
// system allows it, and in a process-wide record otherwise, so that
// isExcludedFromBackup answers what was set.
//
// Thread-safe. Failures return false/nullopt and leave errno set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"

namespace plat::files {

// Creates `path` (and, with `intermediates`, every missing parent) with
// `mode`. True also when it already exists as a folder.
bool createFolder(const std::string& path, bool intermediates = true, unsigned mode = 0700);

// Replaces `path` with `bytes` so that a reader sees the old or the new
// contents, never a part. The parent folder must exist. The file gets
// `mode` (creation mode before the umask is not relied on: it is set).
bool writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode = 0600);
inline bool writeAtomically(const std::string& path, const Data& data, unsigned mode = 0600) {
  return writeAtomically(path, data.data(), data.size(), mode);
}
inline bool writeAtomically(const std::string& path, std::string_view text, unsigned mode = 0600) {
  return writeAtomically(path, text.data(), text.size(), mode);
}

// The whole file; nullopt when it cannot be read or is larger than maxBytes.
std::optional<Data> readFile(const std::string& path, size_t maxBytes = size_t(1) << 30);
std::optional<std::string> readTextFile(const std::string& path, size_t maxBytes = size_t(1) << 30);

// Removes a file, or a folder with everything in it. True when `path` no
// longer exists afterwards (also when it never did).
bool removeItem(const std::string& path);

bool exists(const std::string& path);
bool isFolder(const std::string& path);

bool setExcludedFromBackup(const std::string& path, bool excluded = true);
bool isExcludedFromBackup(const std::string& path);

// Path text helpers ("/" separators; no file system access).
std::string appendingPathComponent(std::string_view base, std::string_view component);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);

}  // namespace plat::files
