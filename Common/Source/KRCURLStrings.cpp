/*
 * Encodes query values and strips a leading http or https scheme by plain, case-sensitive prefix
 * tests.
 */
#include "Common/Source/KRCURLStrings.h"

#include "Platform/Foundation/PercentEncoding.h"

std::string KRCEncodeQueryParameterValue(const std::string& value) { return plat::formURLEncode(value); }

bool KRCIsEmptyOrSchemeRelativeURLString(const std::string& text) { return text.empty() || text.rfind("//", 0) == 0; }

std::string KRCSchemeRelativeURLString(const std::string& text) {
  if (KRCIsEmptyOrSchemeRelativeURLString(text)) return text;
  if (text.rfind("http:", 0) == 0) return text.substr(5);
  if (text.rfind("https:", 0) == 0) return text.substr(6);
  return text;
}
