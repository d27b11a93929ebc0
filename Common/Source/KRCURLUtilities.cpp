#include "Common/Source/KRCURLUtilities.h"

#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PercentEncoding.h"

namespace {
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}
}  // namespace

bool KRCURLUtilities::setSkipBackupAttribute(const plat::URL& fileURL) {
  if (!fileURL.isFileURL()) return false;
  return plat::files::setExcludedFromBackup(fileURL.path());
}

bool KRCURLUtilities::isExcludedFromBackup(const plat::URL& fileURL) {
  if (!fileURL.isFileURL()) return false;
  return plat::files::isExcludedFromBackup(fileURL.path());
}

std::map<std::string, std::string> KRCURLUtilities::queryParams(const plat::URL& url) {
  std::map<std::string, std::string> params;
  if (!url.hasQuery()) return params;
  for (const std::string& part : split(url.query(), '&')) {
    if (part.empty()) continue;
    const auto pieces = split(part, '=');
    if (pieces.size() < 2) continue;
    auto value = plat::percentDecode(pieces[1], plat::PercentDecoding::ASCII);
    if (!value) {
      continue;
    }
    params[pieces[0]] = *value;
  }
  return params;
}
