/*
 * Wraps POSIX calls for making folders, replacing and reading whole files, deleting trees and
 * marking paths as left out of backups, plus text-only path helpers. Cleanup calls can overwrite
 * errno, so the write and read paths save the first failure's value and restore it before
 * returning. The backup mark lives in two places, an extended attribute and a mutex-guarded set:
 * setting it touches both, either one answers a query, and removing an item clears its set entry.
 * The set is keyed by the exact path text, so two spellings of one file are separate entries.
 */
#include "Platform/Foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace plat::files {

namespace {

// The freedesktop convention that backup tools read.
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";

// Immortal, so that threads still marking files while the process exits
// never touch a destroyed record.
std::mutex& backupMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Hold backupMutex() for as long as the returned reference is in use. The entries last only as
// long as the process.
std::set<std::string>& backupRecord() {
  static auto* record = new std::set<std::string>;
  return *record;
}

// write may accept fewer bytes than asked, so the loop advances by what was taken: if 4 of 10
// bytes go out, p moves on by 4 and length becomes 6.
bool writeAll(int fd, const void* bytes, size_t length) {
  const auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Works depth first, since rmdir takes only empty folders. Anything already gone counts as
// removed, so an entry that vanishes meanwhile is no failure.
bool removeRecursive(const std::string& path) {
  struct stat st;
  // lstat examines a symbolic link itself, so a link to a folder is unlinked and the folder it
  // points to keeps its contents.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The call stands left of && so that it still runs after an earlier entry has failed.
    ok = removeRecursive(path + "/" + entry->d_name) && ok;
  }
  ::closedir(dir);
  return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

}  // namespace

bool createFolder(const std::string& path, bool intermediates, unsigned mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (intermediates) {
    // Each missing ancestor in turn, so that all get `mode`.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
      std::string prefix = path.substr(0, pos);
      // Doubled slashes yield a prefix ending in "/": "/a//b" gives "/a" and then "/a/", which is
      // skipped.
      if (prefix.empty() || prefix.back() == '/') continue;
      // EEXIST is accepted without a type check; if a plain file is in the way, the next mkdir
      // below it fails.
      if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  if (!isFolder(path)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode) {
  std::string folder = deletingLastPathComponent(path);
  if (folder.empty()) folder.push_back('.');
  // The temporary file must be in the target's folder because rename cannot cross file systems.
  // mkostemp fills in the Xs in place, so temp then holds the real name.
  std::string temp = path + ".tmp.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The contents are synced before the rename; otherwise a crash could leave the new name pointing
  // at data that never reached the disk.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes, length) && ::fsync(fd) == 0;
  int savedErrno = errno;
  // close can report a delayed write error. It counts only if nothing failed earlier, so the first
  // errno is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = savedErrno;
    return false;
  }
  // The rename itself must reach the disk for the new contents to survive a
  // crash.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

std::optional<Data> readFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = e;
    return std::nullopt;
  }
  Data out;
  // The size is only a hint for the reservation: the file may grow, and some special files report
  // 0. The loop therefore reads to the end and checks maxBytes itself.
  if (st.st_size > 0) out.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked before appending, so out stays within the limit; a file of exactly maxBytes passes.
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      errno = EFBIG;
      return std::nullopt;
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::optional<std::string> readTextFile(const std::string& path, size_t maxBytes) {
  auto data = readFile(path, maxBytes);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool removeItem(const std::string& path) {
  if (path.empty()) return true;
  bool ok = removeRecursive(path);
  std::lock_guard<std::mutex> lock(backupMutex());
  // Without this, a file created later under the same path would still count as excluded.
  backupRecord().erase(path);
  return ok;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool setExcludedFromBackup(const std::string& path, bool excluded) {
  if (!exists(path)) {
    errno = ENOENT;
    return false;
  }
  if (excluded) {
    ::setxattr(path.c_str(), kBackupAttribute, "false", 5, 0);
  } else {
    ::removexattr(path.c_str(), kBackupAttribute);
  }
  std::lock_guard<std::mutex> lock(backupMutex());
  if (excluded) {
    backupRecord().insert(path);
  } else {
    backupRecord().erase(path);
  }
  return true;
}

bool isExcludedFromBackup(const std::string& path) {
  char value[8] = {};
  // 5 is the length of "false". At most 7 of the 8 bytes are filled, which leaves a terminating
  // zero for the string_view.
  if (::getxattr(path.c_str(), kBackupAttribute, value, sizeof value - 1) == 5 && std::string_view(value) == "false")
    return true;
  std::lock_guard<std::mutex> lock(backupMutex());
  return backupRecord().count(path) > 0;
}

// "/a" and "//b" give "/a/b". With an empty base the component still loses its leading slashes, so
// "/b" becomes the relative "b".
std::string appendingPathComponent(std::string_view base, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  std::string out(base);
  if (out.empty()) return std::string(component);
  if (out.back() != '/') out += '/';
  out += component;
  return out;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a/b/" gives "/a", "/a" gives "/", "/" stays "/", and a bare "a" gives "".
std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace plat::files
