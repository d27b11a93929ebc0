// A path name split into folder (ending in the delimiter unless empty), base
// name and extension (empty or starting with "."). Used by the file system.
//
// Plain value type.
#pragma once

#include <string>

namespace drell_base {

class Pathname {
 public:
  Pathname();
  explicit Pathname(const std::string& pathname);
  Pathname(const std::string& folder, const std::string& filename);

  char folder_delimiter() const { return folder_delimiter_; }
  static bool IsFolderDelimiter(char ch) { return ch == '/' || ch == '\\'; }

  void clear();
  bool empty() const { return folder_.empty() && basename_.empty() && extension_.empty(); }

  // folder + base name + extension, or "." and the delimiter when empty.
  std::string pathname() const;
  void SetPathname(const std::string& pathname);
  void SetPathname(const std::string& folder, const std::string& filename);

  const std::string& folder() const { return folder_; }
  void SetFolder(const std::string& folder);
  void AppendFolder(const std::string& folder);
  std::string parent_folder() const { return ParentFolder(folder_); }

  const std::string& basename() const { return basename_; }
  bool SetBasename(const std::string& basename);
  const std::string& extension() const { return extension_; }
  bool SetExtension(const std::string& extension);
  std::string filename() const { return basename_ + extension_; }
  bool SetFilename(const std::string& filename);

  // The text up to and including the last delimiter before its final
  // character; "" for short texts or texts without one.
  static std::string ParentFolder(const std::string& folder);

 private:
  std::string folder_, basename_, extension_;
  char folder_delimiter_;
};

}  // namespace drell_base
