/*
 * Holds the rules for turning one scheme's URLs into another form, and compiles the source pattern
 * through the factory as soon as it is set. Matching later relies on the pattern text and the
 * compiled expression, which are set together.
 */
#include "Common/Source/PlatformKit/KIPURLSchemeMapping.h"

KIPURLSchemeMapping::KIPURLSchemeMapping(std::shared_ptr<KIPFactoryDelegate> factory)
    : factoryDelegate_(factory ? std::move(factory) : std::make_shared<KIPDefaultRegularExpressionFactory>()) {}

void KIPURLSchemeMapping::setSourcePattern(const std::string& pattern) {
  sourcePattern_ = pattern;
  regexp_ = pattern.empty() ? nullptr : factoryDelegate_->newRegularExpression_options(pattern, KIPRegularExpressionCaseInsensitive);
}

void KIPURLSchemeMapping::setSourcePattern_tldList(const std::string& pattern, const std::vector<std::string>& tldList) {
  static const std::string marker = "$TLD$";
  if (pattern.find(marker) == std::string::npos || tldList.empty()) {
    setSourcePattern(pattern);
    return;
  }
  std::string alternatives;
  if (tldList.size() == 1) {
    alternatives = "(?:" + tldList.front() + ")";
  } else {
    // Each entry gets its own group, so an alternation inside one stays within it: "com" and "de"
    // become "(?:(?:com)|(?:de))".
    alternatives = "(?:(?:";
    for (size_t i = 0; i < tldList.size(); ++i) alternatives += (i ? ")|(?:" : "") + tldList[i];
    alternatives += "))";
  }
  std::string out = pattern;
  // The search goes on behind the inserted text, so a marker inside a list entry is not expanded
  // again and the loop ends.
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + alternatives.size()))
    out.replace(at, marker.size(), alternatives);
  setSourcePattern(out);
}

bool KIPURLSchemeMapping::sourcePatternMatches(const std::string& text) const {
  // No pattern means no restriction, while a pattern without an expression falls through to false.
  if (sourcePattern_.empty()) return true;
  return regexp_ && regexp_->numberOfMatchesInString(text) > 0;
}

std::string KIPURLSchemeMapping::description() const {
  // The first filled-in form wins: destination scheme, then pattern, then x-callback, and
  // otherwise the scheme unchanged.
  if (!destScheme_.empty())
    return destURLParameter_.empty() ? sourceScheme_ + " -> " + destScheme_ + "\n"
                                     : sourceScheme_ + " -> " + destScheme_ + "?" + destURLParameter_ + "\n";
  if (!sourcePattern_.empty()) return sourceScheme_ + " -> (" + sourcePattern_ + " => " + destPattern_ + ")\n";
  if (!xCallbackScheme_.empty())
    return sourceScheme_ + " -> " + xCallbackScheme_ + "://x-callback-url/" + xCallbackAction_ + "?" + xCallbackParamName_ +
           "=<url>\n";
  return sourceScheme_ + " -> " + sourceScheme_ + "\n";
}
