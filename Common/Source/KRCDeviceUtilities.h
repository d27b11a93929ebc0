// What the rest of the system asks about the device: cameras and cores for
// calls, phone capability, the preferred language, the hardware model, and
// version packing. Values that cannot change while the app runs are decided
// once; any thread may read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class KRCDeviceUtilities {
 public:
  // Deletes every cookie of the shared HTTP cookie storage (sign-out leaves
  // no session behind). The URL loading layer keeps no response cache of
  // its own, so there is nothing further to remove.
  static void clearCookiesAndCache();
  // Video capture devices (V4L2). Linux reports no camera position; a
  // capture device is taken as facing the user (as built-in webcams do),
  // so there is a front camera whenever there is one and never a back one.
  static bool hasBackCamera();
  static bool hasFrontCamera();
  // Physical cores (hyper-threads of one core count once); 1 when unknown.
  static uint32_t numberOfCores();
  static bool hasMultipleCores() { return numberOfCores() > 1; }
  // No telephony on this platform: nothing opens "tel://".
  static bool hasPhoneCapabilities();
  // Never the tablet idiom here.
  static bool isPad();
  // The first preferred language with "_" written "-"; "en" without one.
  static std::string locale();
  // The machine field of uname ("x86_64"); nullopt when it cannot be read.
  static std::optional<std::string> modelVersion();
  // The first three dotted components packed one byte each, most
  // significant first ("1.2.3" gives 0x01020300).
  static uint32_t uint32ForStringVersion(const std::string& version);
};
