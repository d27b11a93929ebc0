#include "Platform/Text/LinkedFaceFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <fontconfig/fontconfig.h>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"

namespace plat {

namespace {

constexpr mode_t kUserOnly = S_IRWXU;
constexpr const char* kFolderPrefix = "faces-";
constexpr size_t kKeyDigits = 16;
constexpr const char* kNewFolderInfix = ".new-";
// Wide enough that the links' names sort in the faces' order.
constexpr size_t kMinimumIndexDigits = 2;

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void mixBytes(uint64_t& hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= kFnvPrime;
  }
}

template <typename T>
void mixValue(uint64_t& hash, T value) {
  const int64_t wide = static_cast<int64_t>(value);
  mixBytes(hash, &wide, sizeof wide);
}

// The folder's key: every face's path and what says whether its file changed.
std::optional<uint64_t> keyOf(const std::vector<std::string>& faces) {
  uint64_t hash = kFnvOffsetBasis;
  for (const std::string& face : faces) {
    struct stat st{};
    if (::stat(face.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    mixBytes(hash, face.data(), face.size() + 1);  // with its terminator, so paths cannot run together
    mixValue(hash, st.st_size);
    mixValue(hash, st.st_mtim.tv_sec);
    mixValue(hash, st.st_mtim.tv_nsec);
    mixValue(hash, st.st_ctim.tv_sec);
    mixValue(hash, st.st_ctim.tv_nsec);
    mixValue(hash, st.st_ino);
    mixValue(hash, st.st_dev);
  }
  return hash;
}

std::string hexKey(uint64_t key) {
  char text[kKeyDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(key));
  return text;
}

std::vector<std::string> linkNames(const std::vector<std::string>& faces) {
  size_t digits = 1;
  for (size_t n = faces.size(); n >= 10; n /= 10) ++digits;
  if (digits < kMinimumIndexDigits) digits = kMinimumIndexDigits;
  std::vector<std::string> names;
  for (size_t i = 0; i < faces.size(); ++i) {
    std::string index = std::to_string(i);
    index.insert(0, digits - index.size(), '0');
    names.push_back(index + "-" + std::filesystem::path(faces[i]).filename().string());
  }
  return names;
}

// A folder itself (not a link to one) that belongs to this user.
bool isOwnFolder(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::optional<std::string> linkTarget(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

// Whether `folder` holds the links named `names` to `faces` and nothing else.
bool holdsExactly(const std::string& folder, const std::vector<std::string>& names,
                  const std::vector<std::string>& faces) {
  if (!isOwnFolder(folder)) return false;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  size_t entries = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++entries;
  }
  ::closedir(dir);
  if (entries != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::optional<std::string> target = linkTarget(folder + "/" + names[i]);
    if (!target || *target != faces[i]) return false;
  }
  return true;
}

// Removes the links in `folder` and then the folder; anything else in it
// stays, and so does the folder then. A link in the folder's place is not
// followed: what it points at is not ours to clear.
void removeLinkFolder(const std::string& folder) {
  if (!isOwnFolder(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> links;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string path = folder + "/" + entry->d_name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) links.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& link : links) ::unlink(link.c_str());
  ::rmdir(folder.c_str());
}

bool isLinkFolderName(const std::string& name) {
  const std::string prefix = kFolderPrefix;
  if (name.size() != prefix.size() + kKeyDigits || name.rfind(prefix, 0) != 0) return false;
  return name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Folders of faces as they were before an upgrade are never used again;
// they go, and so do fontconfig's caches of them.
void removeOtherLinkFolders(const std::string& cacheFolder, const std::string& keep) {
  DIR* dir = ::opendir(cacheFolder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != keep && isLinkFolderName(name)) stale.push_back(cacheFolder + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& folder : stale) removeLinkFolder(folder);
  if (!stale.empty())
    FcDirCacheClean(reinterpret_cast<const FcChar8*>(fontconfigCacheFolder(cacheFolder).c_str()), FcFalse);
}

// Made under a name of this process's own and then renamed into place, so
// that no start ever finds a folder half made by another.
bool makeLinkFolder(const std::string& folder, const std::vector<std::string>& names,
                    const std::vector<std::string>& faces) {
  const std::string making = folder + kNewFolderInfix + std::to_string(::getpid());
  removeLinkFolder(making);
  if (::mkdir(making.c_str(), kUserOnly) != 0) return false;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (::symlink(faces[i].c_str(), (making + "/" + names[i]).c_str()) != 0) {
      removeLinkFolder(making);
      return false;
    }
  }
  if (::rename(making.c_str(), folder.c_str()) != 0) {
    // Another start made it first: use that one when it is whole.
    removeLinkFolder(making);
    return holdsExactly(folder, names, faces);
  }
  return true;
}

}  // namespace

std::optional<std::string> userFontCacheFolder() {
  const std::string caches = Folders::cachesFolder();
  if (caches.empty() || caches[0] != '/') return std::nullopt;
  return files::appendingPathComponent(caches, "Fonts");
}

std::string fontconfigCacheFolder(const std::string& cacheFolder) { return cacheFolder + "/fontconfig"; }

std::optional<LinkedFaceFolder> linkedFaceFolder(const std::vector<std::string>& faces,
                                                 const std::string& cacheFolder) {
  if (faces.empty() || cacheFolder.empty() || cacheFolder[0] != '/') return std::nullopt;
  // Fontconfig names the faces it scans by the folder's path in this form.
  std::string root = std::filesystem::path(cacheFolder).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  const std::optional<uint64_t> key = keyOf(faces);
  if (!key) return std::nullopt;
  if (!files::createFolder(root, true, kUserOnly) || !isOwnFolder(root)) return std::nullopt;
  const std::string fontconfigFolder = fontconfigCacheFolder(root);
  if (!files::createFolder(fontconfigFolder, true, kUserOnly) || !isOwnFolder(fontconfigFolder)) return std::nullopt;

  const std::string name = kFolderPrefix + hexKey(*key);
  const std::string folder = root + "/" + name;
  const std::vector<std::string> names = linkNames(faces);
  if (!holdsExactly(folder, names, faces)) {
    // Whatever is there under our name is not what the name stands for.
    removeLinkFolder(folder);
    if (!makeLinkFolder(folder, names, faces)) return std::nullopt;
    removeOtherLinkFolders(root, name);
  }

  LinkedFaceFolder out{folder, {}, fontconfigFolder};
  for (const std::string& n : names) out.links.push_back(folder + "/" + n);
  return out;
}

}  // namespace plat
