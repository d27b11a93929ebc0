/*
 * Answers questions about the app's identity and version from one info dictionary, which is read
 * from the Info.plist beside the executable on first need or set by the caller. String lookups go
 * through infoString(), which copies the dictionary under a mutex. clientVersion() and
 * versionString() keep their first answer for the life of the process, so a dictionary meant to
 * affect them must be set before they are first called.
 */
#include "Common/Source/KRCBundleUtilities.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/Once.h"
#include "Platform/Foundation/PropertyList.h"

namespace {

std::mutex& infoMutex() {
  static std::mutex m;
  return m;
}
// Touch the slot only with infoMutex() held. Empty means not loaded yet, which differs from a
// loaded dictionary without entries.
std::optional<plat::Dictionary>& infoSlot() {
  static std::optional<plat::Dictionary> info;
  return info;
}

plat::Dictionary readInfoPlist() {
  char path[PATH_MAX];
  // readlink() writes no terminating zero, so the string is built from the returned count.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string executable(path, static_cast<size_t>(n));
  // Keeps the slash: "/opt/app/main" gives "/opt/app/".
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  auto value = plat::PropertyList::readFile(folder + "Info.plist");
  if (!value || !value->isDictionary()) return {};
  return value->dictionaryValue();
}

std::optional<std::string> infoString(const char* key) {
  const plat::Dictionary info = KRCBundleUtilities::mainBundleInfoDictionary();
  auto it = info.find(key);
  // A value of another type, such as a number, reads as absent.
  if (it == info.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}

// Returns at least one part, so callers may use parts[0] unchecked; empty parts are kept, and
// "1..2" gives "1", "" and "2".
std::vector<std::string> components(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The leading integer of a component, as the platform reads number text.
int64_t integerValue(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

void KRCBundleUtilities::setMainBundleInfoDictionary(plat::Dictionary info) {
  std::lock_guard<std::mutex> lock(infoMutex());
  infoSlot() = std::move(info);
}

plat::Dictionary KRCBundleUtilities::mainBundleInfoDictionary() {
  std::lock_guard<std::mutex> lock(infoMutex());
  // A failed read is stored as an empty dictionary, so the file is not tried again.
  if (!infoSlot()) infoSlot() = readInfoPlist();
  return *infoSlot();
}

std::optional<std::string> KRCBundleUtilities::bundleId() { return infoString("CFBundleIdentifier"); }

std::string KRCBundleUtilities::majorMinorVersion() {
  return majorMinorVersionForShortVersion(infoString("CFBundleShortVersionString"));
}

// Works on text, without parsing numbers: "2.21.4" gives "2.21" and "2" gives "2.0".
std::string KRCBundleUtilities::majorMinorVersionForShortVersion(const std::optional<std::string>& shortVersion) {
  if (!shortVersion || shortVersion->empty()) return "0.0";
  const auto parts = components(*shortVersion);
  if (parts.size() == 1) return parts[0] + ".0";
  return parts[0] + "." + parts[1];
}

int64_t KRCBundleUtilities::clientVersionForBundleVersion(const std::optional<std::string>& bundleVersion) {
  const std::string text = (!bundleVersion || bundleVersion->empty()) ? "0.0.0.0" : *bundleVersion;
  const auto parts = components(text);
  // Wrapping arithmetic, as the platform's 64-bit integers do on overflow.
  auto wrap = [](uint64_t v) { return static_cast<int64_t>(v); };
  if (parts.size() >= 2) {
    uint64_t value = static_cast<uint64_t>(integerValue(parts[0])) * 10000u + static_cast<uint64_t>(integerValue(parts[1]));
    value *= 100000000000ull;
    if (parts.size() >= 4) value += static_cast<uint64_t>(integerValue(parts[3]));
    return wrap(value);
  }
  // 10^15 is 10000 * 10^11, so "2" gives the same number as "2.0".
  return wrap(static_cast<uint64_t>(integerValue(parts[0])) * 1000000000000000ull);
}

int64_t KRCBundleUtilities::clientVersion() {
  static plat::OnceToken once;
  static int64_t value;
  plat::dispatchOnce(once, [] { value = clientVersionForBundleVersion(infoString("CFBundleVersion")); });
  return value;
}

std::optional<std::string> KRCBundleUtilities::versionString() {
  static plat::OnceToken once;
  static std::optional<std::string>* value;
  plat::dispatchOnce(once, [] {
    // Allocated and never freed, so the value stays readable while other statics are destroyed at
    // exit. The built-in version stands in when the key is absent, so the result always holds a
    // string.
    value = new std::optional<std::string>(infoString("CFBundleVersion").value_or(RELLIX_VERSION));
  });
  return *value;
}

std::optional<std::string> KRCBundleUtilities::bundleDisplayName() { return infoString("CFBundleDisplayName"); }
std::optional<std::string> KRCBundleUtilities::executableFileName() { return infoString("CFBundleExecutable"); }
