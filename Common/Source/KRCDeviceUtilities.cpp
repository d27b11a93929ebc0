/*
 * Answers questions about the machine from Linux itself: V4L2 nodes under /dev for cameras, sysfs
 * for cores, uname for the hardware name, with the platform layer supplying languages and cookies.
 * Each probed answer sits behind a once token in its own function, so the first caller does the
 * work and later callers read the stored value; a camera plugged in after that is not noticed. The
 * rest return constants, clear the cookie storage or compute from their argument.
 */
#include "Common/Source/KRCDeviceUtilities.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "Platform/Dispatch/Once.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Net/HTTPCookieStorage.h"

namespace {

bool hasVideoCaptureDevice() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A node that cannot be opened, for example for lack of permission, does not count as a
    // camera.
    if (fd < 0) continue;
    v4l2_capability capability{};
    // device_caps describes this one node and capabilities the whole device, so the node's own
    // flags win: a webcam's metadata node is not mistaken for a capture node. Drivers that leave
    // device_caps at zero are judged by the wider field.
    const bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                         ((capability.device_caps ? capability.device_caps : capability.capabilities) &
                          V4L2_CAP_VIDEO_CAPTURE);
    ::close(fd);
    if (capture) return true;
  }
  return false;
}

uint32_t countPhysicalCores() {
  // Each physical core lists its hardware threads once; count the lists.
  std::set<std::string> cores;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", error)) {
    const std::string name = entry.path().filename().string();
    // Accepts "cpu0" and "cpu12" but not "cpufreq" or "cpuidle", which have a letter after the
    // prefix. The length test must come first, as name[3] is read last.
    if (name.size() < 4 || name.rfind("cpu", 0) != 0 || !std::isdigit(static_cast<unsigned char>(name[3]))) continue;
    std::ifstream siblings(entry.path() / "topology" / "thread_siblings_list");
    std::ifstream package(entry.path() / "topology" / "physical_package_id");
    std::string list, id;
    if (!std::getline(siblings, list)) continue;
    std::getline(package, id);
    // Threads of one core read the same list, so the set merges them: if cpu0 and cpu4 share a
    // core in package 0, both insert "0:0,4" and count once.
    cores.insert(id + ":" + list);
  }
  if (!cores.empty()) return static_cast<uint32_t>(cores.size());
  // Without any readable topology this counts configured logical processors, so hyper-threads are
  // counted separately here.
  const long online = ::sysconf(_SC_NPROCESSORS_CONF);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

}  // namespace

void KRCDeviceUtilities::clearCookiesAndCache() {
  plat::HTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
}

bool KRCDeviceUtilities::hasFrontCamera() {
  static plat::OnceToken once;
  static bool value;
  plat::dispatchOnce(once, [] { value = hasVideoCaptureDevice(); });
  return value;
}

bool KRCDeviceUtilities::hasBackCamera() { return false; }

uint32_t KRCDeviceUtilities::numberOfCores() {
  static plat::OnceToken once;
  static uint32_t value;
  plat::dispatchOnce(once, [] { value = std::max<uint32_t>(1, countPhysicalCores()); });
  return value;
}

bool KRCDeviceUtilities::hasPhoneCapabilities() { return false; }

bool KRCDeviceUtilities::isPad() { return false; }

std::string KRCDeviceUtilities::locale() {
  static plat::OnceToken once;
  // Held through a pointer that is never deleted, so a thread still running while the process
  // exits does not meet a destroyed string.
  static std::string* value;
  plat::dispatchOnce(once, [] {
    const auto languages = plat::Locale::preferredLanguages();
    std::string first = languages.empty() ? "en" : languages.front();
    std::replace(first.begin(), first.end(), '_', '-');
    value = new std::string(first.empty() ? "en" : first);
  });
  return *value;
}

std::optional<std::string> KRCDeviceUtilities::modelVersion() {
  static plat::OnceToken once;
  static std::optional<std::string>* value;
  plat::dispatchOnce(once, [] {
    struct utsname info;
    value = new std::optional<std::string>();
    if (::uname(&info) == 0) *value = std::string(info.machine);
  });
  return *value;
}

uint32_t KRCDeviceUtilities::uint32ForStringVersion(const std::string& version) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t component = i < parts.size() ? static_cast<uint32_t>(std::strtol(parts[i].c_str(), nullptr, 10)) : 0;
    // Adding before multiplying moves earlier components up a byte each round: "1.2.3" goes 0x100,
    // 0x10200, 0x1020300, and the lowest byte stays 0. Missing or non-numeric components add 0. A
    // component must be below 256 to stay within its byte.
    value = (value + component) * 256u;
  }
  return value;
}
