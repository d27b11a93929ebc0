/*
 * Splits a path into folder, base name and extension and joins them again. SetPathname cuts at the
 * last slash or backslash, then SetFolder and SetFilename store the pieces, the latter through
 * SetExtension and SetBasename. The folder keeps its trailing delimiter and the extension its
 * leading dot, so joining is plain concatenation.
 */
#include "libdrellmobile/base/pathutils.h"

namespace drell_base {

Pathname::Pathname() : folder_delimiter_('/') {}

Pathname::Pathname(const std::string& pathname) : folder_delimiter_('/') { SetPathname(pathname); }

Pathname::Pathname(const std::string& folder, const std::string& filename) : folder_delimiter_('/') {
  SetPathname(folder, filename);
}

void Pathname::clear() {
  folder_.clear();
  basename_.clear();
  extension_.clear();
}

std::string Pathname::pathname() const {
  std::string path = folder_ + basename_ + extension_;
  if (path.empty()) {
    path.push_back('.');
    path.push_back(folder_delimiter_);
  }
  return path;
}

void Pathname::SetPathname(const std::string& pathname) {
  size_t pos = pathname.find_last_of("/\\");
  if (pos != std::string::npos) {
    // The delimiter stays with the folder: "/a/b.txt" gives folder "/a/", base name "b" and
    // extension ".txt".
    SetFolder(pathname.substr(0, pos + 1));
    SetFilename(pathname.substr(pos + 1));
  } else {
    SetFolder(std::string());
    SetFilename(pathname);
  }
}

void Pathname::SetPathname(const std::string& folder, const std::string& filename) {
  SetFolder(folder);
  SetFilename(filename);
}

void Pathname::SetFolder(const std::string& folder) {
  folder_.assign(folder);
  // Empty stays empty, so a bare file name doesn't turn into one at the root.
  if (!folder_.empty() && !IsFolderDelimiter(folder_.back())) folder_.push_back(folder_delimiter_);
}

void Pathname::AppendFolder(const std::string& folder) {
  folder_.append(folder);
  if (!folder_.empty() && !IsFolderDelimiter(folder_.back())) folder_.push_back(folder_delimiter_);
}

bool Pathname::SetBasename(const std::string& basename) {
  if (basename.find_first_of("/\\") != std::string::npos) return false;
  basename_.assign(basename);
  return true;
}

bool Pathname::SetExtension(const std::string& extension) {
  // Looking for a dot from index 1 on lets both ".gz" and "gz" through but refuses "tar.gz". A
  // refusal leaves the old extension in place.
  if (extension.find_first_of("/\\") != std::string::npos ||
      extension.find_first_of('.', 1) != std::string::npos) {
    return false;
  }
  extension_.assign(extension);
  if (!extension_.empty() && extension_[0] != '.') extension_.insert(extension_.begin(), '.');
  return true;
}

bool Pathname::SetFilename(const std::string& filename) {
  size_t pos = filename.rfind('.');
  // A leading dot alone starts no extension: ".profile" is all base name, while "a.tar.gz" gives
  // "a.tar" and ".gz".
  if (pos == std::string::npos || pos == 0) {
    return SetExtension(std::string()) && SetBasename(filename);
  }
  return SetExtension(filename.substr(pos)) && SetBasename(filename.substr(0, pos));
}

std::string Pathname::ParentFolder(const std::string& folder) {
  if (folder.size() < 2) return std::string();
  // Starting at size - 2 skips a trailing delimiter: for "/a/b/" the search begins at "b" and
  // finds index 2, which gives "/a/".
  size_t pos = folder.find_last_of("/\\", folder.size() - 2);
  if (pos == std::string::npos) return std::string();
  return folder.substr(0, pos + 1);
}

}  // namespace drell_base
