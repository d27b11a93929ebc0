/*
 * Guards the backup attribute calls so that they only see paths of file URLs, and collects a URL's
 * query into a sorted map.
 */
#include "Common/Source/KRCURLUtilities.h"

#include <vector>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PercentEncoding.h"

bool KRCURLUtilities::setSkipBackupAttribute(const plat::URL& fileURL) {
  if (!fileURL.isFileURL()) return false;
  return plat::files::setExcludedFromBackup(fileURL.path());
}

bool KRCURLUtilities::isExcludedFromBackup(const plat::URL& fileURL) {
  // False also covers a URL that is not a file URL.
  if (!fileURL.isFileURL()) return false;
  return plat::files::isExcludedFromBackup(fileURL.path());
}

std::map<std::string, std::string> KRCURLUtilities::queryParams(const plat::URL& url) {
  std::map<std::string, std::string> params;
  if (!url.hasQuery()) return params;
  for (const std::string& part : plat::splitAt(url.query(), '&')) {
    if (part.empty()) continue;
    const auto pieces = plat::splitAt(part, '=');
    if (pieces.size() < 2) continue;
    auto value = plat::percentDecode(pieces[1], plat::PercentDecoding::ASCII);
    if (!value) {
      // An earlier entry under the same key stays in place.
      continue;
    }
    // Assignment overwrites, so "k=1&k=2" ends with k as "2".
    params[pieces[0]] = *value;
  }
  return params;
}
