// URL helpers: excluding a file from backup, and a URL's query as a
// dictionary. Any thread.
#pragma once

#include <map>
#include <string>

#include "Platform/Foundation/URL.h"

class KRCURLUtilities {
 public:
  // Marks the file excluded from backup (the freedesktop extended attribute
  // "user.xdg.robots.backup" = "false"); whether that succeeded.
  static bool setSkipBackupAttribute(const plat::URL& fileURL);
  static bool isExcludedFromBackup(const plat::URL& fileURL);

  // Parts split at "&", each at "="; the second piece, percent-decoded as
  // ASCII, under the first (not decoded). Later keys win; a part without
  // "=" or whose value does not decode leaves no entry.
  static std::map<std::string, std::string> queryParams(const plat::URL& url);
};
