#include "RellixApp/Source/Shell/KRACrashMarker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "Platform/Foundation/Folders.h"

namespace {
// Prepared before any crash: the handler may not allocate.
char gMarkerPath[4096];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The actions installed before ours (a sanitizer's report, say), which the
// crash still goes on to.
struct sigaction gPrevious[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void onFatalSignal(int signo) {
  const int fd = ::open(gMarkerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const char text[] = "crashed\n";
    (void)!::write(fd, text, sizeof text - 1);
    ::close(fd);
  }
  bool restored = false;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == signo) restored = ::sigaction(signo, &gPrevious[i], nullptr) == 0;
  if (!restored) ::signal(signo, SIG_DFL);
  ::raise(signo);
}
}  // namespace

std::string KRACrashMarker::crashFolder() { return plat::Folders::cachesFolder() + "/Tarnwick"; }
std::string KRACrashMarker::markerPath() { return crashFolder() + "/crashed"; }

bool KRACrashMarker::exists() {
  std::error_code ec;
  return std::filesystem::exists(markerPath(), ec);
}

void KRACrashMarker::clear() {
  std::error_code ec;
  std::filesystem::remove(markerPath(), ec);
}

bool KRACrashMarker::write() {
  std::error_code ec;
  std::filesystem::create_directories(crashFolder(), ec);
  const std::string path = markerPath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void KRACrashMarker::installCrashHandler() {
  std::error_code ec;
  std::filesystem::create_directories(crashFolder(), ec);
  const std::string path = markerPath();
  if (path.size() >= sizeof gMarkerPath) return;
  std::memcpy(gMarkerPath, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    ::sigaction(kFatalSignals[i], &action, &gPrevious[i]);
}
