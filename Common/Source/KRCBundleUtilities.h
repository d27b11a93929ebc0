// What the rest of the system asks about the application bundle: its id,
// versions for request headers and feedback reports, display and executable
// names. All read the main bundle's information dictionary: the
// application's "Info.plist" beside its executable, unless the application
// hands one in first. The client version and version string are computed
// once; any thread may read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

class KRCBundleUtilities {
 public:
  // Replaces the information dictionary read from Info.plist; call before
  // the first read (values computed once keep what they saw).
  static void setMainBundleInfoDictionary(plat::Dictionary info);
  static plat::Dictionary mainBundleInfoDictionary();

  static std::optional<std::string> bundleId();
  // "major.minor" from "CFBundleShortVersionString" ("0.0" when missing).
  static std::string majorMinorVersion();
  // From "CFBundleVersion": (c0 × 10,000 + c1) × 10^11 + c3, computed once.
  static int64_t clientVersion();
  // "CFBundleVersion", else the version the binary was built as; read once.
  static std::optional<std::string> versionString();
  static std::optional<std::string> bundleDisplayName();
  static std::optional<std::string> executableFileName();

  // The rules above for a given text.
  static std::string majorMinorVersionForShortVersion(const std::optional<std::string>& shortVersion);
  static int64_t clientVersionForBundleVersion(const std::optional<std::string>& bundleVersion);
};
