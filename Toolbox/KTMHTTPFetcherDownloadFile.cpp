/*
 * Keeps a download's bytes in a temporary file behind one descriptor, from create to either moveTo
 * or discard. Appends go to the descriptor's current offset, which also supplies length_, and
 * truncate takes both back to zero. Closing sets fd_ to -1, after which append fails with EBADF;
 * an empty path_ means there is no temporary file left to delete.
 */
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {

std::atomic<uint32_t> gTemporaryFileCounter{0};

// The generator is shared and each draw changes its state, so drawing takes the lock.
uint32_t random32() {
  static std::mutex m;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(generator());
}

plat::Error writeError(int errnoValue) {
  plat::Dictionary info;
  info[plat::kLocalizedDescriptionKey] = plat::Value(std::string(std::strerror(errnoValue)));
  return plat::Error(kKTMHTTPFetcherStatusDomain, kKTMHTTPFetcherErrorFileHandleException, std::move(info));
}

}  // namespace

std::unique_ptr<KTMHTTPFetcherDownloadFile> KTMHTTPFetcherDownloadFile::create(std::optional<plat::Error>& error) {
  char name[64];
  // The counter keeps names apart within the process, the random part between processes that share
  // the folder.
  std::snprintf(name, sizeof name, "ktmhttpfetcher_%u_%u", ++gTemporaryFileCounter, random32());
  const std::string folder = plat::Folders::temporaryFolder();
  plat::files::createFolder(folder);
  const std::string path = plat::files::appendingPathComponent(folder, name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = plat::Error::posixError(errno);
    return nullptr;
  }
  return std::unique_ptr<KTMHTTPFetcherDownloadFile>(new KTMHTTPFetcherDownloadFile(path, fd));
}

KTMHTTPFetcherDownloadFile::~KTMHTTPFetcherDownloadFile() { discard(); }

std::optional<plat::Error> KTMHTTPFetcherDownloadFile::append(const plat::Data& data) {
  if (fd_ < 0) return writeError(EBADF);
  size_t written = 0;
  std::optional<plat::Error> failure;
  while (written < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      failure = writeError(n < 0 ? errno : ENOSPC);
      break;
    }
    written += static_cast<size_t>(n);
  }
  // Asked for even after a failure, so that the bytes of a partial write count: if 100 of 150
  // bytes went out, length_ grows by 100.
  const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  length_ = offset < 0 ? length_ + written : static_cast<uint64_t>(offset);
  return failure;
}

void KTMHTTPFetcherDownloadFile::truncate() {
  // ftruncate leaves the offset where it was; without the seek the next write would land there,
  // behind a gap of zero bytes.
  if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0) ::lseek(fd_, 0, SEEK_SET);
  length_ = 0;
}

bool KTMHTTPFetcherDownloadFile::replaceContents(const plat::Data& data) {
  truncate();
  return !append(data);
}

bool KTMHTTPFetcherDownloadFile::close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

std::optional<plat::Error> KTMHTTPFetcherDownloadFile::moveTo(const std::string& path) {
  const bool closed = close();
  ::unlink(path.c_str());
  if (closed && ::rename(path_.c_str(), path.c_str()) == 0) {
    // With the path cleared, the discard in the destructor has nothing to delete.
    path_.clear();
    return std::nullopt;
  }
  // The body never reached its place: that is a failure, not a success.
  plat::Dictionary info;
  info[plat::kLocalizedDescriptionKey] =
      plat::Value("could not move the download into place: " + std::string(std::strerror(errno)));
  info[plat::kErrorFailingURLStringKey] = plat::Value(path);
  return plat::Error(kKTMHTTPFetcherStatusDomain, kKTMHTTPFetcherErrorFileHandleException, std::move(info));
}

void KTMHTTPFetcherDownloadFile::discard() {
  close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}
