// A folder of links to the pinned faces in the application's caches, so that
// fontconfig scans the faces once and keeps what it found in a cache file of
// its own, which later starts map instead of reading every face again.
// Fontconfig trusts a folder's cache by the folder's time alone, and the
// links' folder never changes once made; so the folder is named by what it
// stands for (each face's path, size, times and inode): a face that is
// upgraded or touched gets a new folder, and so a fresh scan, never a stale
// cache.
//
// Plain functions with no state of their own, called from the font
// registry's one-time set-up on whichever thread uses text first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat {

// The text layer's folder in the application's caches (Folders), none when
// that is not an absolute path.
std::optional<std::string> userFontCacheFolder();

// Where fontconfig keeps its caches of the linked folders under `cacheFolder`.
std::string fontconfigCacheFolder(const std::string& cacheFolder);

struct LinkedFaceFolder {
  std::string path;
  // The links' paths, in `faces`' order, which is also the order fontconfig
  // scans them in (by name).
  std::vector<std::string> links;
  // Where fontconfig is to keep its cache of the folder.
  std::string fontconfigCache;
};

// The folder of links to `faces` under `cacheFolder` (both made, readable by
// the user alone, when missing), found or made. None when a face is missing,
// a folder or link cannot be made, or the folder found does not hold exactly
// the links asked for: the caller then reads the faces themselves.
std::optional<LinkedFaceFolder> linkedFaceFolder(const std::vector<std::string>& faces,
                                                 const std::string& cacheFolder);

}  // namespace plat
