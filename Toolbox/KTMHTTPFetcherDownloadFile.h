// The temporary file a fetcher writes a download into, and the steps that
// put it in place: made empty when the fetch begins, emptied again when a
// new response starts, moved to the download path on success and deleted
// otherwise (also when the object goes). Owned by one fetcher and used
// under that fetcher's lock; not thread-safe on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

class KTMHTTPFetcherDownloadFile {
 public:
  // An empty file "ktmhttpfetcher_<n>_<random>" in the temporary folder, or
  // nullptr with the reason in `error`.
  static std::unique_ptr<KTMHTTPFetcherDownloadFile> create(std::optional<plat::Error>& error);
  ~KTMHTTPFetcherDownloadFile();
  KTMHTTPFetcherDownloadFile(const KTMHTTPFetcherDownloadFile&) = delete;
  KTMHTTPFetcherDownloadFile& operator=(const KTMHTTPFetcherDownloadFile&) = delete;

  // Empty once moved into place.
  const std::string& temporaryPath() const { return path_; }
  // The bytes written so far (the file offset).
  uint64_t length() const { return length_; }

  // Appends; a failed write answers "com.kavora.HTTPStatus" -4 with the reason.
  std::optional<plat::Error> append(const plat::Data& data);
  // Back to empty, for a new response on the same fetch.
  void truncate();
  // The file's content becomes `data` (a cached body replacing a 304).
  bool replaceContents(const plat::Data& data);
  // Closes the file and renames it to `path`, replacing what was there.
  std::optional<plat::Error> moveTo(const std::string& path);
  // Closes and deletes the file.
  void discard();

 private:
  KTMHTTPFetcherDownloadFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  bool close();

  std::string path_;
  int fd_ = -1;
  uint64_t length_ = 0;
};
