// Writes the screens the key window shows as numbered PNG files
// (01-first-run.png, 02-alert.png, ...): a new file each time what is
// drawn (or, with a texts folder, what it says) changes, looked at after
// each launch step and on a short timer.
// With a texts folder, each picture's visible texts (KRAScreenTexts.h) go
// there too, under the picture's name with ".txt", written before the
// picture: a test waits for what a screen says without reading pixels.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Timer.h"

class KRAShellScreenshots {
 public:
  explicit KRAShellScreenshots(std::string folder, std::string textsFolder = "")
      : folder_(std::move(folder)), textsFolder_(std::move(textsFolder)) {}
  ~KRAShellScreenshots();
  // Makes the folder; false when it cannot.
  bool prepare();
  // Renders the key window and writes it when it differs from the last
  // one written (its pixels, its screen's name or its texts). False when
  // writing failed.
  bool recordIfChanged();
  // recordIfChanged() every `intervalSeconds` on the main run loop, once
  // the blocks already queued for the main queue have run; after a slow
  // look, the next waits three times as long as it took.
  void startTimer(double intervalSeconds);
  void stopTimer();
  const std::vector<std::string>& written() const { return written_; }
  bool failed() const { return failed_; }
  // Where a failure to write is said (none: standard error).
  void setFail(std::function<void(const std::string&)> fail) { fail_ = std::move(fail); }

 private:
  void sayFailure(const std::string& line) const;

  std::function<void(const std::string&)> fail_;
  std::string folder_;
  std::string textsFolder_;
  std::vector<uint32_t> last_;
  // What the last picture showed: a screen named anew is pictured again even
  // when its pixels are those of the last frame of the one before (a page
  // that slid away fully just before it was let go).
  std::string lastScreen_;
  // And the texts it held: a view that stops showing without a pixel
  // changing (a bar collapsed to no height, hidden only when its slide
  // ended) is pictured again, or the last texts would still list it.
  std::string lastTexts_;
  std::vector<std::string> written_;
  std::shared_ptr<plat::Timer> timer_;
  bool failed_ = false;
  bool lookQueued_ = false;
  int64_t nextLookNanos_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
