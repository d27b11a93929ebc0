/*
 * Keeps a single fact between runs, whether the marker file exists; its content plays no part.
 * File errors are not thrown.
 */
#include "RellixApp/Source/Shell/KRACrashMarker.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "CrashReporter/TarnwickReporter.h"
#include "Platform/Foundation/Folders.h"

std::string KRACrashMarker::crashFolder() { return plat::Folders::cachesFolder() + "/Tarnwick"; }
// The reporter's own name for it, in the folder the shell gives the reporter.
std::string KRACrashMarker::markerPath() { return crashFolder() + "/" + kTarnwickCrashMarkerName; }

bool KRACrashMarker::exists() {
  std::error_code ec;
  // A path that cannot be examined counts as no marker.
  return std::filesystem::exists(markerPath(), ec);
}

void KRACrashMarker::clear() {
  std::error_code ec;
  // Removing a marker that is not there is no error.
  std::filesystem::remove(markerPath(), ec);
}

bool KRACrashMarker::write() {
  std::error_code ec;
  // A failure here shows up when the file cannot be opened below.
  std::filesystem::create_directories(crashFolder(), ec);
  const std::string path = markerPath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
