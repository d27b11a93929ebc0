#include "libdrellmobile/base/fileutils.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "libdrellmobile/base/stream.h"

namespace drell_base {
namespace {

std::string& AppTempFolder() {
  static std::string* folder = new std::string;
  return *folder;
}
std::string& AppDataFolder() {
  static std::string* folder = new std::string;
  return *folder;
}
UnixFilesystem::RenameFunction g_rename = ::rename;

// The folder's text without its trailing delimiter.
std::string FolderText(const Pathname& folder) {
  std::string text = folder.pathname();
  if (!text.empty() && Pathname::IsFolderDelimiter(text.back())) text.pop_back();
  return text;
}

}  // namespace

//------------------------------------------------------------------
// DirectoryIterator

DirectoryIterator::DirectoryIterator() : dir_(nullptr), dirent_(nullptr) { std::memset(&stat_, 0, sizeof(stat_)); }

DirectoryIterator::~DirectoryIterator() {
  if (dir_) closedir(dir_);
}

bool DirectoryIterator::Iterate(const Pathname& dir) {
  directory_ = dir.pathname();
  if (dir_ != nullptr) closedir(dir_);
  dir_ = ::opendir(directory_.c_str());
  if (dir_ == nullptr) return false;
  dirent_ = readdir(dir_);
  if (dirent_ == nullptr) return false;
  return ::stat((directory_ + "/" + dirent_->d_name).c_str(), &stat_) == 0;
}

bool DirectoryIterator::Next() {
  dirent_ = ::readdir(dir_);
  if (dirent_ == nullptr) return false;
  return ::stat((directory_ + "/" + dirent_->d_name).c_str(), &stat_) == 0;
}

std::string DirectoryIterator::Name() const { return dirent_ ? dirent_->d_name : ""; }

bool DirectoryIterator::IsDirectory() const { return S_ISDIR(stat_.st_mode); }

size_t DirectoryIterator::FileSize() const { return static_cast<size_t>(stat_.st_size); }

time_t DirectoryIterator::FileModifyTime() const { return stat_.st_mtime; }

//------------------------------------------------------------------
// FilesystemInterface

bool FilesystemInterface::DeleteFolderContents(const Pathname& folder) {
  bool success = true;
  std::unique_ptr<DirectoryIterator> di(NewDirectoryIterator());
  Pathname subdir;
  subdir.SetFolder(folder.pathname());
  if (di->Iterate(subdir)) {
    do {
      if (di->Name() == "." || di->Name() == "..") continue;
      Pathname filename;
      filename.SetFolder(subdir.pathname());
      if (di->IsDirectory()) {
        filename.AppendFolder(di->Name());
        if (!DeleteFolderAndContents(filename)) success = false;
      } else {
        filename.SetFilename(di->Name());
        if (!DeleteFile(filename)) success = false;
      }
    } while (di->Next());
  }
  return success;
}

bool FilesystemInterface::DeleteFolderAndContents(const Pathname& folder) {
  return DeleteFolderContents(folder) && DeleteEmptyFolder(folder);
}

bool FilesystemInterface::CopyFolder(const Pathname& old_path, const Pathname& new_path) {
  bool success = true;
  Pathname new_dir;
  new_dir.SetFolder(new_path.pathname());
  Pathname old_dir;
  old_dir.SetFolder(old_path.pathname());
  if (!CreateFolder(new_dir)) return false;
  std::unique_ptr<DirectoryIterator> di(NewDirectoryIterator());
  if (!di->Iterate(old_dir)) return true;
  do {
    if (di->Name() == "." || di->Name() == "..") continue;
    Pathname source;
    Pathname dest;
    source.SetFolder(old_dir.pathname());
    dest.SetFolder(new_dir.pathname());
    if (di->IsDirectory()) {
      source.AppendFolder(di->Name());
      dest.AppendFolder(di->Name());
    } else {
      source.SetFilename(di->Name());
      dest.SetFilename(di->Name());
    }
    if (!CopyFileOrFolder(source, dest)) success = false;
  } while (di->Next());
  return success;
}

bool FilesystemInterface::CopyFileOrFolder(const Pathname& old_path, const Pathname& new_path) {
  if (IsFile(old_path)) return CopyFile(old_path, new_path);
  return CopyFolder(old_path, new_path);
}

//------------------------------------------------------------------
// UnixFilesystem

void UnixFilesystem::SetAppTempFolder(const std::string& folder) { AppTempFolder() = folder; }
void UnixFilesystem::SetAppDataFolder(const std::string& folder) { AppDataFolder() = folder; }
void UnixFilesystem::SetRenameForTesting(RenameFunction rename) { g_rename = rename ? rename : ::rename; }

FileStream* UnixFilesystem::OpenFile(const Pathname& filename, const std::string& mode) {
  FileStream* fs = new FileStream();
  if (fs && !fs->Open(filename.pathname(), mode.c_str(), nullptr)) {
    delete fs;
    fs = nullptr;
  }
  return fs;
}

bool UnixFilesystem::CreateOwnerOnlyFile(const Pathname& filename) {
  int fd = open(filename.pathname().c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool UnixFilesystem::DeleteFile(const Pathname& filename) {
  if (!IsFile(filename)) return false;
  return ::unlink(filename.pathname().c_str()) == 0;
}

bool UnixFilesystem::DeleteEmptyFolder(const Pathname& folder) {
  if (!IsFolder(folder)) return false;
  return ::rmdir(FolderText(folder).c_str()) == 0;
}

bool UnixFilesystem::CreateFolder(const Pathname& path) {
  std::string pathname(path.pathname());
  size_t len = pathname.length();
  if ((len == 0) || (pathname[len - 1] != '/')) return false;
  struct stat st;
  int res = ::stat(pathname.c_str(), &st);
  if (res == 0) return S_ISDIR(st.st_mode) != 0;
  if (errno != ENOENT) return false;
  // Create the parents first.
  do {
    --len;
  } while ((len > 0) && (pathname[len - 1] != '/'));
  if (len > 0 && !CreateFolder(Pathname(pathname.substr(0, len)))) return false;
  return ::mkdir(pathname.c_str(), 0755) == 0;
}

bool UnixFilesystem::MoveFolder(const Pathname& old_path, const Pathname& new_path) {
  if (!IsFolder(old_path)) return false;
  if (g_rename(FolderText(old_path).c_str(), FolderText(new_path).c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Across devices: copy, and delete the original only once the copy is whole.
  if (!CopyFolder(old_path, new_path)) return false;
  return DeleteFolderAndContents(old_path);
}

bool UnixFilesystem::MoveFile(const Pathname& old_path, const Pathname& new_path) {
  if (!IsFile(old_path)) return false;
  if (g_rename(old_path.pathname().c_str(), new_path.pathname().c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  if (!CopyFile(old_path, new_path)) return false;
  return DeleteFile(old_path);
}

bool UnixFilesystem::CopyFile(const Pathname& old_path, const Pathname& new_path) {
  std::unique_ptr<FileStream> source(OpenFile(old_path, "rb"));
  if (!source) return false;
  std::unique_ptr<FileStream> dest(OpenFile(new_path, "wb"));
  if (!dest) return false;

  bool ok = true;
  char buf[256];
  size_t len;
  StreamResult read;
  while ((read = source->Read(buf, sizeof(buf), &len, nullptr)) == SR_SUCCESS) {
    size_t written;
    if (dest->WriteAll(buf, len, &written, nullptr) != SR_SUCCESS || written != len) {
      ok = false;
      break;
    }
  }
  if (read == SR_ERROR) ok = false;
  // Buffered write errors (a full disk) show only at the flush.
  if (!dest->Flush()) ok = false;
  dest->Close();
  if (!ok) {
    // Remove the partial copy, but never a device or other special file.
    struct stat st;
    if (::lstat(new_path.pathname().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(new_path.pathname().c_str());
  }
  return ok;
}

bool UnixFilesystem::IsFolder(const Pathname& path) {
  struct stat st;
  if (::stat(path.pathname().c_str(), &st) < 0) return false;
  return S_ISDIR(st.st_mode);
}

bool UnixFilesystem::IsFile(const Pathname& pathname) {
  struct stat st;
  int res = ::stat(pathname.pathname().c_str(), &st);
  return res == 0 && !S_ISDIR(st.st_mode);
}

bool UnixFilesystem::IsAbsent(const Pathname& pathname) {
  struct stat st;
  int res = ::stat(pathname.pathname().c_str(), &st);
  return res != 0 && errno == ENOENT;
}

bool UnixFilesystem::IsTemporaryPath(const Pathname& pathname) {
  if (AppTempFolder().empty()) return false;
  return pathname.pathname().compare(0, AppTempFolder().size(), AppTempFolder()) == 0;
}

bool UnixFilesystem::GetTemporaryFolder(Pathname& pathname, bool create, const std::string* append) {
  if (AppTempFolder().empty()) return false;
  pathname.SetPathname(AppTempFolder(), "");
  if (append) pathname.AppendFolder(*append);
  return !create || CreateFolder(pathname);
}

std::string UnixFilesystem::TempFilename(const Pathname& dir, const std::string& prefix) {
  std::string tmpl = FolderText(dir) + "/" + prefix + "XXXXXX";
  std::unique_ptr<char[]> name(new char[tmpl.size() + 1]);
  std::memcpy(name.get(), tmpl.c_str(), tmpl.size() + 1);
  int fd = ::mkstemp(name.get());
  if (fd < 0) return std::string();
  close(fd);
  return std::string(name.get());
}

bool UnixFilesystem::GetFileSize(const Pathname& pathname, size_t* size) {
  struct stat st;
  if (::stat(pathname.pathname().c_str(), &st) != 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

bool UnixFilesystem::GetFileTime(const Pathname& path, FileTimeType which, time_t* time) {
  struct stat st;
  if (::stat(path.pathname().c_str(), &st) != 0) return false;
  switch (which) {
    case FTT_CREATED:
      *time = st.st_ctime;
      break;
    case FTT_MODIFIED:
      *time = st.st_mtime;
      break;
    case FTT_ACCESSED:
      *time = st.st_atime;
      break;
    default:
      return false;
  }
  return true;
}

bool UnixFilesystem::GetAppPathname(Pathname* path) {
  char buffer[PATH_MAX + 1];
  ssize_t len = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (len <= 0) return false;
  buffer[len] = '\0';
  path->SetPathname(buffer);
  return true;
}

bool UnixFilesystem::GetAppDataFolder(Pathname* path) {
  if (AppDataFolder().empty()) return false;
  path->SetPathname(AppDataFolder(), "");
  if (!organization_name_.empty()) path->AppendFolder(organization_name_);
  if (!application_name_.empty()) path->AppendFolder(application_name_);
  return CreateFolder(*path);
}

bool UnixFilesystem::GetAppTempFolder(Pathname* path) {
  if (AppTempFolder().empty()) return false;
  path->SetPathname(AppTempFolder(), "");
  return true;
}

bool UnixFilesystem::GetDiskFreeSpace(const Pathname& path) {
  Pathname existing_path(path.folder(), "");
  while (!existing_path.folder().empty() && IsAbsent(existing_path)) {
    existing_path.SetFolder(existing_path.parent_folder());
  }
  struct statvfs vfs;
  std::memset(&vfs, 0, sizeof(vfs));
  return statvfs(existing_path.pathname().c_str(), &vfs) == 0;
}

Pathname UnixFilesystem::GetCurrentDirectory() {
  Pathname cwd;
  char buffer[PATH_MAX];
  char* path = getcwd(buffer, PATH_MAX);
  if (!path) return cwd;
  cwd.SetFolder(std::string(path));
  return cwd;
}

FilesystemInterface* Filesystem::EnsureDefaultFilesystem() {
  static FilesystemInterface* filesystem = new UnixFilesystem();  // never freed
  return filesystem;
}

}  // namespace drell_base
