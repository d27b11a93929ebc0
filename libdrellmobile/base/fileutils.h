// The base library's portable file-system layer: file streams, making and
// removing files and folders (whole trees too), moving, copying, path facts.
// UnixFilesystem implements it with POSIX calls; one process-wide instance
// (Filesystem::EnsureDefaultFilesystem) is created on first use.
//
// No locks: used from the signaling thread only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "libdrellmobile/base/pathutils.h"

namespace drell_base {

class FileStream;

class DirectoryIterator {
 public:
  DirectoryIterator();
  virtual ~DirectoryIterator();

  // Opens the folder and reads its first entry.
  virtual bool Iterate(const Pathname& path);
  virtual bool Next();
  virtual bool IsDirectory() const;
  virtual std::string Name() const;
  virtual size_t FileSize() const;
  virtual time_t FileModifyTime() const;

 private:
  std::string directory_;
  DIR* dir_;
  struct dirent* dirent_;
  struct stat stat_;
};

enum FileTimeType { FTT_CREATED = 0, FTT_MODIFIED = 1, FTT_ACCESSED = 2 };

class FilesystemInterface {
 public:
  virtual ~FilesystemInterface() {}

  virtual DirectoryIterator* NewDirectoryIterator() { return new DirectoryIterator(); }
  // Null on failure; the caller owns the stream.
  virtual FileStream* OpenFile(const Pathname& filename, const std::string& mode) = 0;
  virtual bool CreateOwnerOnlyFile(const Pathname& filename) = 0;
  virtual bool DeleteFile(const Pathname& filename) = 0;
  virtual bool DeleteEmptyFolder(const Pathname& folder) = 0;
  virtual bool DeleteFolderContents(const Pathname& folder);
  virtual bool DeleteFolderAndContents(const Pathname& folder);
  virtual bool CreateFolder(const Pathname& pathname) = 0;
  virtual bool MoveFolder(const Pathname& old_path, const Pathname& new_path) = 0;
  virtual bool MoveFile(const Pathname& old_path, const Pathname& new_path) = 0;
  // False when the copy is incomplete (a read or write error); a partial
  // copy is removed.
  virtual bool CopyFile(const Pathname& old_path, const Pathname& new_path) = 0;
  virtual bool IsFolder(const Pathname& pathname) = 0;
  virtual bool IsFile(const Pathname& pathname) = 0;
  virtual bool IsAbsent(const Pathname& pathname) = 0;
  virtual bool IsTemporaryPath(const Pathname& pathname) = 0;
  virtual bool GetTemporaryFolder(Pathname& path, bool create, const std::string* append) = 0;
  virtual std::string TempFilename(const Pathname& dir, const std::string& prefix) = 0;
  virtual bool GetFileSize(const Pathname& path, size_t* size) = 0;
  virtual bool GetFileTime(const Pathname& path, FileTimeType which, time_t* time) = 0;
  virtual bool GetAppPathname(Pathname* path) = 0;
  virtual bool GetAppDataFolder(Pathname* path) = 0;
  virtual bool GetAppTempFolder(Pathname* path) = 0;
  virtual bool GetDiskFreeSpace(const Pathname& path) = 0;
  virtual Pathname GetCurrentDirectory() = 0;

  bool CopyFolder(const Pathname& old_path, const Pathname& new_path);
  bool CopyFileOrFolder(const Pathname& old_path, const Pathname& new_path);

  void SetOrganizationName(const std::string& organization) { organization_name_ = organization; }
  void SetApplicationName(const std::string& application) { application_name_ = application; }

 protected:
  std::string organization_name_;
  std::string application_name_;
};

class UnixFilesystem : public FilesystemInterface {
 public:
  FileStream* OpenFile(const Pathname& filename, const std::string& mode) override;
  bool CreateOwnerOnlyFile(const Pathname& filename) override;
  bool DeleteFile(const Pathname& filename) override;
  bool DeleteEmptyFolder(const Pathname& folder) override;
  bool CreateFolder(const Pathname& pathname) override;
  bool MoveFolder(const Pathname& old_path, const Pathname& new_path) override;
  bool MoveFile(const Pathname& old_path, const Pathname& new_path) override;
  bool CopyFile(const Pathname& old_path, const Pathname& new_path) override;
  bool IsFolder(const Pathname& pathname) override;
  bool IsFile(const Pathname& pathname) override;
  bool IsAbsent(const Pathname& pathname) override;
  bool IsTemporaryPath(const Pathname& pathname) override;
  bool GetTemporaryFolder(Pathname& path, bool create, const std::string* append) override;
  std::string TempFilename(const Pathname& dir, const std::string& prefix) override;
  bool GetFileSize(const Pathname& path, size_t* size) override;
  bool GetFileTime(const Pathname& path, FileTimeType which, time_t* time) override;
  bool GetAppPathname(Pathname* path) override;
  bool GetAppDataFolder(Pathname* path) override;
  bool GetAppTempFolder(Pathname* path) override;
  bool GetDiskFreeSpace(const Pathname& path) override;
  Pathname GetCurrentDirectory() override;

  // Unset in this system: the operations that read them refuse to run.
  static void SetAppTempFolder(const std::string& folder);
  static void SetAppDataFolder(const std::string& folder);

  // The file-system call to rename with; tests replace it to cross devices.
  typedef int (*RenameFunction)(const char*, const char*);
  static void SetRenameForTesting(RenameFunction rename);
};

class Filesystem {
 public:
  static FilesystemInterface* EnsureDefaultFilesystem();
};

}  // namespace drell_base
